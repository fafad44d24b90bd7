#include "correlation/correlation_confidence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "correlation/correlation.h"
#include "correlation/noise_synth.h"

namespace vex2 {
namespace {

TEST(CorrelationConfidenceTest, LevelNames) {
    EXPECT_STREQ(ConfidenceLevelName(ConfidenceLevel::None), "none");
    EXPECT_STREQ(ConfidenceLevelName(ConfidenceLevel::Unsure), "unsure");
    EXPECT_STREQ(ConfidenceLevelName(ConfidenceLevel::Interference), "interference");
    EXPECT_STREQ(ConfidenceLevelName(ConfidenceLevel::Trusted), "trusted");
    EXPECT_STREQ(ConfidenceLevelName(static_cast<ConfidenceLevel>(9)), "none");
    EXPECT_EQ(static_cast<int>(ConfidenceLevel::Trusted), 3);
}

TEST(CorrelationConfidenceTest, FindLinesMarksNarrowPeaksAndTheirShare) {
    BinValues power{};
    std::array<std::uint8_t, SPECTRUM_BINS> mask{};
    mask.fill(255);
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        power[k] = 1.0 + 0.1 * ((k * 7) % 5);  // a rough floor
    }
    power[47] = 3000.0;  // a line, 35 dB above the floor, with skirts
    power[46] = power[48] = 300.0;
    power[45] = power[49] = 20.0;
    power[600] = 8.0;  // a bump, not a line
    std::array<std::uint8_t, SPECTRUM_BINS> bins{};
    const LineSearch found = FindLines(power, mask, &bins);
    EXPECT_EQ(found.lines, 1u);
    for (int k = 45; k <= 49; ++k) {
        EXPECT_NE(bins[k], 0) << k;
    }
    EXPECT_EQ(bins[600], 0);
    EXPECT_EQ(bins[40], 0);
    double total = 0.0;
    for (int k = 1; k < SPECTRUM_BINS; ++k) {
        total += power[k];
    }
    double lined = 0.0;
    for (int k = 1; k < SPECTRUM_BINS; ++k) {
        lined += bins[k] != 0 ? power[k] : 0.0;
    }
    EXPECT_NEAR(found.share, lined / total, 1e-12);
    EXPECT_GT(found.share, 0.7);
    // Masked out, the line is not there.
    for (int k = 30; k < 60; ++k) {
        mask[k] = 0;
    }
    EXPECT_EQ(FindLines(power, mask).share, 0.0);
}

// Two sensors hearing one leak (sensor 2 later by `delay`), each with its own
// noise, plus lines common to both (a pump: fixed frequencies, a fixed phase at
// each sensor), coded as the units code them.
class LinePair {
public:
    struct Line {
        double hz;
        double amplitude;
        double phase1;
        double phase2;
    };
    LinePair(std::uint64_t seed, double leakRms, double delay, std::vector<Line> lines)
        : leak_(seed, leakRms),
          s1_(leak_, {0.0, 1.0, 1.0, seed + 1}),
          s2_(leak_, {delay, 1.0, 1.0, seed + 2}),
          lines_(std::move(lines)) {}

    SynthBlock Block(int sensor, std::int64_t index, std::uint16_t number) const {
        UnitBlock x;
        (sensor == 0 ? s1_ : s2_).FillBlock(index, x);
        for (const Line& l : lines_) {
            const double phase = sensor == 0 ? l.phase1 : l.phase2;
            for (int n = 0; n < UNIT_BLOCK_SAMPLES; ++n) {
                const double t = static_cast<double>(index * UNIT_BLOCK_SAMPLES + n) / UNIT_SAMPLE_RATE;
                x[n] += l.amplitude * std::cos(2.0 * std::numbers::pi * l.hz * t + phase);
            }
        }
        const CodedSpectrum coded = CodeUnitSpectrum(UnitBlockSpectrum(x));
        SynthBlock b;
        b.source = static_cast<std::uint8_t>(sensor + 1);
        b.block_number = number;
        b.gain_exponent = coded.gain_exponent;
        b.samples = coded.samples;
        return b;
    }

    // The blocks of `pairs` pairs, numbered as the instrument numbers them
    // (from 0 again after each restart of sampling, every 20 pairs).
    std::vector<SynthBlock> Blocks(int pairs) const {
        std::vector<SynthBlock> blocks;
        for (int p = 0; p < pairs; ++p) {
            const auto number = static_cast<std::uint16_t>(p % 20);
            blocks.push_back(Block(0, p, number));
            blocks.push_back(Block(1, p, number));
        }
        return blocks;
    }
    static void Feed(CCorrelation& engine, const std::vector<SynthBlock>& blocks) {
        for (std::size_t i = 0; i + 1 < blocks.size(); i += 2) {
            engine.ProcessNewDataBlockRecord(blocks[i]);
            engine.ProcessNewDataBlockRecord(blocks[i + 1]);
            if ((i / 2 + 1) % 20 == 0) {
                engine.SensorsResynchronised();
            }
        }
    }
    void Run(CCorrelation& engine, int pairs) const { Feed(engine, Blocks(pairs)); }

private:
    NoiseStream leak_;
    SensorSignal s1_;
    SensorSignal s2_;
    std::vector<Line> lines_;
};

struct Rig {
    DocumentRecord doc{};
    CCorrelation engine;
    explicit Rig(SpectralWeighting w, int depth = 0) {
        doc.m_nDetectionRange = depth;
        engine.SetDocument(&doc);
        engine.SetSpectralWeighting(w);
        engine.StartRun();
    }
};

constexpr SpectralWeighting kWeightings[] = {SpectralWeighting::Plain, SpectralWeighting::Phat,
                                             SpectralWeighting::Scot};

TEST(CorrelationConfidenceTest, NoneUntilThereIsAResult) {
    Rig rig(SpectralWeighting::Plain, 1);
    EXPECT_EQ(rig.engine.Confidence().level, ConfidenceLevel::None);
    const LinePair pair(5, 1.0, 0.02, {});
    pair.Run(rig.engine, 1);  // one pair is not above depth 1
    EXPECT_EQ(rig.engine.Confidence().level, ConfidenceLevel::None);
}

TEST(CorrelationConfidenceTest, AClearLeakIsTrustedByEveryWeighting) {
    const double delay = 40 / UNIT_SAMPLE_RATE;
    const LinePair pair(21, 1.0, delay, {});
    for (SpectralWeighting w : kWeightings) {
        Rig rig(w);
        pair.Run(rig.engine, 10);
        const CorrelationConfidence& c = rig.engine.Confidence();
        EXPECT_EQ(c.level, ConfidenceLevel::Trusted) << SpectralWeightingName(w);
        // Sensor 2 hears it later: a negative delay (correlation.h).
        EXPECT_NEAR(rig.engine.Result().TimeDelay, -delay, 2 * CORRELATION_STEP_SECONDS) << SpectralWeightingName(w);
        EXPECT_EQ(c.delay, rig.engine.Result().TimeDelay);
        EXPECT_EQ(c.pairs, 10u);
        EXPECT_GT(c.significance, TRUSTED_SIGNIFICANCE);
        // Zooming leaves it alone.
        const CorrelationConfidence before = c;
        rig.engine.SetZoom(225, 4);
        rig.engine.AnalyseCorrelation();
        EXPECT_EQ(rig.engine.Confidence().significance, before.significance);
        EXPECT_EQ(rig.engine.Confidence().level, before.level);
    }
}

TEST(CorrelationConfidenceTest, IndependentNoiseIsNeverTrusted) {
    for (std::uint64_t seed : {31u, 32u}) {
        const LinePair pair(seed, 0.0, 0.0, {});
        for (SpectralWeighting w : kWeightings) {
            Rig rig(w, 1);
            pair.Run(rig.engine, 20);
            EXPECT_NE(rig.engine.Confidence().level, ConfidenceLevel::Trusted)
                << SpectralWeightingName(w) << " seed " << seed;
        }
    }
}

// A pump's lines (55.7 Hz and five harmonics) at both sensors, each with a
// fixed phase difference, the fundamental's bin 60 dB above a unit-RMS noise's.
constexpr double kLeakDelay = 40 / UNIT_SAMPLE_RATE;
std::vector<LinePair::Line> PumpLines() {
    // A line of amplitude A puts (A N / 2)^2 into its bin; white noise of unit
    // RMS puts N into each bin.
    const double a = 2.0 * std::sqrt(UNIT_BLOCK_SAMPLES * 1e6) / UNIT_BLOCK_SAMPLES;
    std::vector<LinePair::Line> lines;
    for (int h = 1; h <= 6; ++h) {
        lines.push_back({55.7 * h, a / h, 0.7 * h, 0.7 * h + 1.1 + 0.3 * h});
    }
    return lines;
}

void Before(CCorrelation& engine) {
    engine.SetWhitenedSums(CCorrelation::WhitenedSums::Plain);
    engine.SetExcludeLines(false);
}

TEST(CorrelationConfidenceTest, WhiteningSurvivesLinesCommonToBothSensors) {
    const LinePair pair(41, 0.5, kLeakDelay, PumpLines());
    const auto blocks = pair.Blocks(20);
    for (SpectralWeighting w : {SpectralWeighting::Phat, SpectralWeighting::Scot}) {
        // Whitened as before issue 27: the lines' leakage into every bin puts
        // the peak at zero delay with a high SNR, a confident wrong answer (the
        // leak 6 dB below each sensor's own noise).
        Rig before(w);
        Before(before.engine);
        LinePair::Feed(before.engine, blocks);
        EXPECT_LT(std::abs(before.engine.Result().TimeDelay), 0.002f) << SpectralWeightingName(w);
        EXPECT_GE(before.engine.Result().SNR, 8u) << SpectralWeightingName(w);
        EXPECT_EQ(before.engine.Confidence().level, ConfidenceLevel::Interference) << SpectralWeightingName(w);

        // Now: the windowed sums with the lines left out find the leak, and trust it.
        Rig now(w);
        LinePair::Feed(now.engine, blocks);
        EXPECT_TRUE(now.engine.WhitenedFromWindowedSums()) << SpectralWeightingName(w);
        EXPECT_NEAR(now.engine.Result().TimeDelay, -kLeakDelay, 2 * CORRELATION_STEP_SECONDS)
            << SpectralWeightingName(w);
        EXPECT_EQ(now.engine.Confidence().level, ConfidenceLevel::Trusted) << SpectralWeightingName(w);
        EXPECT_GT(now.engine.Confidence().lineShare, INTERFERENCE_LINE_SHARE) << SpectralWeightingName(w);
    }
    // The plain correlation is carried by the lines and says so.
    Rig plain(SpectralWeighting::Plain);
    LinePair::Feed(plain.engine, blocks);
    EXPECT_NE(plain.engine.Confidence().level, ConfidenceLevel::Trusted);
}

TEST(CorrelationConfidenceTest, LinesWithoutALeakAreNeverTrusted) {
    const LinePair pair(43, 0.0, 0.0, PumpLines());
    const auto blocks = pair.Blocks(20);
    for (SpectralWeighting w : kWeightings) {
        for (bool before : {false, true}) {
            Rig rig(w);
            if (before) {
                Before(rig.engine);
            }
            LinePair::Feed(rig.engine, blocks);
            const CorrelationConfidence& c = rig.engine.Confidence();
            EXPECT_NE(c.level, ConfidenceLevel::Trusted) << SpectralWeightingName(w) << (before ? " before" : "");
            if (c.peakAtZero) {
                EXPECT_EQ(c.level, ConfidenceLevel::Interference) << SpectralWeightingName(w);
            }
        }
    }
}

TEST(CorrelationConfidenceTest, AFilesSumsGiveTheSameConfidenceWithoutWindowedSums) {
    // A document's sums alone (a file opened, kcdtool): PHAT of the plain sums,
    // lines left out, and never trusted while the lines dominate them.
    const LinePair pair(47, 1.0, kLeakDelay, PumpLines());
    Rig live(SpectralWeighting::Phat);
    pair.Run(live.engine, 20);
    live.engine.StopRun();
    DocumentRecord loaded = live.doc;
    CCorrelation file;
    file.SetDocument(&loaded);
    file.SetSpectralWeighting(SpectralWeighting::Phat);
    ASSERT_TRUE(file.ReCorrelate());
    EXPECT_FALSE(file.WhitenedFromWindowedSums());
    const CorrelationConfidence& c = file.Confidence();
    EXPECT_FALSE(c.windowed);
    EXPECT_GE(c.lineShare, LINE_DOMINANCE);
    EXPECT_NE(c.level, ConfidenceLevel::Trusted);
    // The live engine recorrelating its own sums (a filter change after the
    // run) still has the windowed ones.
    ASSERT_TRUE(live.engine.ReCorrelate());
    EXPECT_TRUE(live.engine.WhitenedFromWindowedSums());
    EXPECT_EQ(live.engine.Confidence().level, ConfidenceLevel::Trusted);
}

// The plain correlation is what it was: its sums are the single-precision sums
// of S2 x conj S1 over the decoded blocks, its segments the masked sums through
// the inverse transform and the fold, bit for bit; the windowed sums, the line
// search and the confidence beside them change none of it. (The benchmark's
// hash of every plain graph, docs/performance.md, holds the same over 22 000
// graphs against the engine before issue 27.)
TEST(CorrelationConfidenceTest, ThePlainCorrelationIsBitForBitTheSumsThroughTheTransform) {
    const LinePair pair(53, 0.7, kLeakDelay, PumpLines());
    const auto blocks = pair.Blocks(12);
    Rig rig(SpectralWeighting::Plain, 1);
    rig.doc.Filters.flLowCutoff = 40.0f;
    rig.doc.Filters.Notch[0] = {300.0f, 320.0f};
    rig.engine.StartRun();
    LinePair::Feed(rig.engine, blocks);

    // The same-block sum from the blocks themselves.
    std::array<ComplexBin, SPECTRUM_BINS> sum{};
    for (std::size_t i = 0; i + 1 < blocks.size(); i += 2) {
        std::array<std::array<ComplexBin, SPECTRUM_BINS>, 2> s{};
        for (int j = 0; j < 2; ++j) {
            const SynthBlock& b = blocks[i + j];
            SpectrumValues values{};
            const SpectrumDecodeResult d = SpectrumCodec::Decode(std::span(b.samples).first(b.block_size), values);
            ASSERT_TRUE(d.ok());
            const double q = std::ldexp(1.0, -b.gain_exponent);
            for (int k = 0; k < d.Bins(); ++k) {
                s[j][k] = {static_cast<float>(values[2 * k] * q), static_cast<float>(values[2 * k + 1] * q)};
            }
        }
        // Red (source 1) files into Sensor2Data, Blue into Sensor1Data.
        const auto& s1 = s[1];
        const auto& s2 = s[0];
        for (int k = 0; k < SPECTRUM_BINS; ++k) {
            sum[k].re += s1[k].re * s2[k].re + s1[k].im * s2[k].im;
            sum[k].im += s1[k].re * s2[k].im - s1[k].im * s2[k].re;
        }
    }
    const auto& engineSum = rig.engine.AccumulatedCrossSpectrum(2);
    EXPECT_EQ(std::memcmp(sum.data(), engineSum.data(), sizeof sum), 0);

    // Each segment of the depth: the masked sum, transformed and folded.
    FftwInverseReal fft;
    for (int k = 1; k <= 3; ++k) {
        std::array<ComplexBin, SPECTRUM_BINS> masked{};
        for (int b = 0; b < SPECTRUM_BINS; ++b) {
            masked[b] = rig.engine.FilterMask()[b] != 0 ? rig.engine.AccumulatedCrossSpectrum(k)[b] : ComplexBin{};
        }
        fft.Transform(masked);
        const float* x = fft.Values();
        const auto segment = rig.engine.CorrelationSegments().subspan(k * SEGMENT_VALUES, SEGMENT_VALUES);
        int differing = 0;
        for (int v = 0; v < SEGMENT_VALUES; ++v) {
            const int at = v < SEGMENT_VALUES / 2 ? v + SEGMENT_VALUES / 2 : v - SEGMENT_VALUES / 2;
            const float* part = x + (v < SEGMENT_VALUES / 2 ? 0 : SEGMENT_VALUES);
            const int w = v < SEGMENT_VALUES / 2 ? v : v - SEGMENT_VALUES / 2;
            const float expected = std::sqrt(part[2 * w] * part[2 * w] + part[2 * w + 1] * part[2 * w + 1]);
            differing += std::memcmp(&expected, &segment[at], sizeof expected) != 0;
        }
        EXPECT_EQ(differing, 0) << "segment " << k;
    }
    // The mask left the notch and the bins below 40 Hz out.
    EXPECT_EQ(rig.engine.FilterMask()[10], 0);
    EXPECT_EQ(rig.engine.FilterMask()[260], 0);
    EXPECT_NE(rig.engine.FilterMask()[500], 0);
}

}  // namespace
}  // namespace vex2
