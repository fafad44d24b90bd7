#include "correlation/correlation_confidence.h"

#include <gtest/gtest.h>

#include <cmath>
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

    // `pairs` pairs into `engine`, restarting sampling every 20 as the instrument does.
    void Run(CCorrelation& engine, int pairs) const {
        std::uint16_t number = 0;
        for (int p = 0; p < pairs; ++p) {
            engine.ProcessNewDataBlockRecord(Block(0, p, number));
            engine.ProcessNewDataBlockRecord(Block(1, p, number));
            ++number;
            if ((p + 1) % 20 == 0) {
                engine.SensorsResynchronised();
                number = 0;
            }
        }
    }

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

}  // namespace
}  // namespace vex2
