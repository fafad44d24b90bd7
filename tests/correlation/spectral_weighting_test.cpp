#include "correlation/spectral_weighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "correlation/correlation.h"
#include "correlation/noise_synth.h"

namespace vex2 {
namespace {

using Bins = std::array<ComplexBin, SPECTRUM_BINS>;

TEST(SpectralWeightingTest, EachWeightingDividesByWhatItSays) {
    Bins bins{};
    BinValues product{};
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        bins[k] = {3.0f * k, -4.0f * k};  // magnitude 5k
        product[k] = 100.0 * k * k;       // sqrt: 10k
    }
    product[7] = -1.0;
    struct Case {
        SpectralWeighting w;
        int bin;
        ComplexBin expected;
        const char* why;
    };
    const Case cases[] = {
        {SpectralWeighting::Plain, 9, {27.0f, -36.0f}, "plain leaves the sums alone"},
        {SpectralWeighting::Phat, 9, {0.6f, -0.8f}, "PHAT keeps the phase only"},
        {SpectralWeighting::Phat, 0, {0.0f, 0.0f}, "PHAT of an empty bin is 0, not NaN"},
        {SpectralWeighting::Scot, 9, {0.3f, -0.4f}, "SCOT divides by the root of the auto product"},
        {SpectralWeighting::Scot, 0, {0.0f, 0.0f}, "SCOT without power is 0"},
        {SpectralWeighting::Scot, 7, {0.0f, 0.0f}, "SCOT of a damaged product is 0"},
    };
    for (const Case& c : cases) {
        Bins b = bins;
        WeightSpectrum(c.w, b, product);
        EXPECT_NEAR(b[c.bin].re, c.expected.re, 1e-6) << c.why;
        EXPECT_NEAR(b[c.bin].im, c.expected.im, 1e-6) << c.why;
    }
    // Fully coherent sums (product = |cross|^2): SCOT and PHAT agree.
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        product[k] = 25.0 * k * k;
    }
    Bins phat = bins, scot = bins;
    WeightSpectrum(SpectralWeighting::Phat, phat, product);
    WeightSpectrum(SpectralWeighting::Scot, scot, product);
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        EXPECT_NEAR(phat[k].re, scot[k].re, 1e-6);
        EXPECT_NEAR(phat[k].im, scot[k].im, 1e-6);
    }
}

TEST(SpectralWeightingTest, CoherenceWeightsKeepCoherentBinsAndDropIndependentOnes) {
    // 10 pairs: bins 100..199 fully coherent (|cross|^2 = product), the rest at
    // the 1 / pairs that independent noise gives, bins 300..309 masked out.
    // SCOT's weight is 1 / sqrt(product): a smaller product weighs more.
    constexpr std::uint32_t kPairs = 10;
    std::array<ComplexBin, SPECTRUM_BINS> cross{};
    BinValues product{};
    std::array<std::uint8_t, SPECTRUM_BINS> mask{};
    mask.fill(255);
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        product[k] = 4.0;
        const double g2 = k >= 100 && k < 200 ? 1.0 : 1.0 / kPairs;
        cross[k] = {static_cast<float>(std::sqrt(g2 * 4.0)), 0.0f};
    }
    for (int k = 300; k < 310; ++k) {
        mask[k] = 0;
        product[k] = 7.0;
    }
    BinValues weighted = product;
    WeightProductByCoherence(cross, kPairs, mask, weighted);
    // Inside the band the coherence is clamped to 0.9: weight 0.949 / 0.1.
    const double w = std::sqrt(0.9) / 0.1;
    EXPECT_NEAR(weighted[150], 4.0 / (w * w), 1e-9);
    // No evidence: the floor, the smoothed estimate's spread under independent
    // noise (1 / pairs over the square root of the 33 bins it averages).
    const double floor = 0.1 / std::sqrt(33.0);
    const double wFloor = std::sqrt(floor) / (1.0 - floor);
    EXPECT_NEAR(weighted[600], 4.0 / (wFloor * wFloor), 1e-9);
    EXPECT_NEAR(weighted[100 - COHERENCE_SMOOTHING_BINS - 1], 4.0 / (wFloor * wFloor), 1e-9);
    // A coherent bin outweighs an independent one by far more than SCOT's 1.
    EXPECT_GT(weighted[600] / weighted[150], 100.0);
    // Near the band's edges the smoothing shares the band's evidence.
    EXPECT_LT(weighted[95], weighted[600] / 10.0);
    // Masked bins neither change nor count.
    for (int k = 300; k < 310; ++k) {
        EXPECT_EQ(weighted[k], 7.0) << k;
    }
    // Too few pairs to say anything: SCOT as it is.
    BinValues few = product;
    WeightProductByCoherence(cross, MIN_COHERENCE_WEIGHTING_PAIRS - 1, mask, few);
    EXPECT_EQ(few, product);
}

// A leak heard only in bins 60..359 (72..428 Hz), in each bin at a quarter of
// the power of each sensor's own noise (a coherence of 0.04 there) and none in
// the other 720 bins. SCOT over every bin leaves the leak's peak within noise
// of its own lobes after 10 pairs (unsure); weighted by the coherence it is
// trusted at the right delay, so SCOT as shipped, whose graph stays its own,
// is trusted there as corroborated. Without a leak, none is trusted.
TEST(SpectralWeightingTest, CoherenceWeightedScotTrustsANarrowLeakThatFlatScotCannot) {
    constexpr int kDelay = 150;  // samples, sensor 2 later
    enum class Mode { Alone, Corroborated, Weighted };
    struct Outcome {
        CorrelationConfidence confidence;
        float delay;
        std::vector<float> graph;
    };
    auto run = [](Mode mode, double leakRms) {
        std::mt19937 random(77);
        std::normal_distribution<double> gauss(0.0, 1.0);
        DocumentRecord doc{};
        CCorrelation engine;
        engine.SetDocument(&doc);
        engine.SetSpectralWeighting(SpectralWeighting::Scot);
        engine.SetCoherenceWeighting(mode == Mode::Weighted);
        engine.SetCoherenceCorroboration(mode == Mode::Corroborated);
        engine.StartRun();
        for (int p = 0; p < 10; ++p) {
            UnitSpectrum x1{};
            UnitSpectrum x2{};
            for (int k = 1; k < UNIT_SPECTRUM_BINS; ++k) {
                const double scale = 40.0;
                const std::complex<double> leak =
                    k >= 60 && k < 360 ? leakRms * std::complex<double>(gauss(random), gauss(random))
                                       : std::complex<double>();
                const double phase = 2.0 * std::numbers::pi * k * kDelay / UNIT_BLOCK_SAMPLES;
                x1[k] = scale * (leak + std::complex<double>(gauss(random), gauss(random)));
                x2[k] = scale * (leak * std::polar(1.0, phase) + std::complex<double>(gauss(random), gauss(random)));
            }
            for (int s = 0; s < 2; ++s) {
                const CodedSpectrum coded = CodeUnitSpectrum(s == 0 ? x1 : x2);
                SynthBlock b;
                b.source = static_cast<std::uint8_t>(s + 1);
                b.block_number = static_cast<std::uint16_t>(p);
                b.gain_exponent = coded.gain_exponent;
                b.samples = coded.samples;
                engine.ProcessNewDataBlockRecord(b);
            }
        }
        const auto whole = engine.WholeCorrelation();
        return Outcome{engine.Confidence(), engine.Result().TimeDelay, std::vector<float>(whole.begin(), whole.end())};
    };
    const double delay = kDelay / UNIT_SAMPLE_RATE;
    const Outcome alone = run(Mode::Alone, 0.5);
    EXPECT_EQ(alone.confidence.level, ConfidenceLevel::Unsure);
    const Outcome weighted = run(Mode::Weighted, 0.5);
    EXPECT_EQ(weighted.confidence.level, ConfidenceLevel::Trusted) << weighted.confidence.lead;
    // Sensor 2 hears it later: a negative delay.
    EXPECT_NEAR(weighted.delay, -delay, 2 * CORRELATION_STEP_SECONDS);
    EXPECT_GT(weighted.confidence.lead, alone.confidence.lead);
    const Outcome shipped = run(Mode::Corroborated, 0.5);
    EXPECT_EQ(shipped.confidence.level, ConfidenceLevel::Trusted);
    EXPECT_TRUE(shipped.confidence.corroborated);
    EXPECT_FALSE(alone.confidence.corroborated);
    EXPECT_NEAR(shipped.delay, -delay, 2 * CORRELATION_STEP_SECONDS);
    // What SCOT shows is SCOT's own: graph, peak and figures.
    EXPECT_EQ(shipped.graph, alone.graph);
    EXPECT_EQ(shipped.delay, alone.delay);
    EXPECT_EQ(shipped.confidence.lead, alone.confidence.lead);
    for (Mode mode : {Mode::Alone, Mode::Corroborated, Mode::Weighted}) {
        EXPECT_NE(run(mode, 0.0).confidence.level, ConfidenceLevel::Trusted) << static_cast<int>(mode);
    }
}

TEST(SpectralWeightingTest, NamesReadBack) {
    for (int w = 0; w < SPECTRAL_WEIGHTINGS; ++w) {
        SpectralWeighting parsed = SpectralWeighting::Plain;
        ASSERT_TRUE(ParseSpectralWeighting(SpectralWeightingName(static_cast<SpectralWeighting>(w)), parsed));
        EXPECT_EQ(parsed, static_cast<SpectralWeighting>(w));
    }
    SpectralWeighting parsed = SpectralWeighting::Scot;
    EXPECT_TRUE(ParseSpectralWeighting("phat", parsed));
    EXPECT_EQ(parsed, SpectralWeighting::Phat);
    for (const char* bad : std::initializer_list<const char*>{"", "PHATT", "roth", nullptr}) {
        EXPECT_FALSE(ParseSpectralWeighting(bad, parsed)) << (bad ? bad : "null");
    }
}

// A document whose same-instant sum is a pure delay of `lag` correlation
// values, coloured by a sharp resonance at bin 300 (a pipe that rings).
DocumentRecord PureDelayDocument(int lag) {
    DocumentRecord doc{};
    doc.m_nDetectionRange = 0;
    doc.SyncPairBlockCount = 1;
    for (int k = 1; k < SPECTRUM_BINS; ++k) {
        const double x = (k - 300) / 4.0;
        const double m = 1000.0 / (1.0 + x * x) + 1.0;
        const double phase = 2.0 * std::numbers::pi * lag * k / SEGMENT_VALUES;
        doc.Accumulators[2].Bins[k] = {static_cast<float>(m * std::cos(phase)),
                                       static_cast<float>(m * std::sin(phase))};
    }
    return doc;
}

int ValuesAboveHalfThePeak(std::span<const float> values) {
    const float peak = *std::max_element(values.begin(), values.end());
    return static_cast<int>(std::count_if(values.begin(), values.end(), [&](float v) { return v > peak / 2; }));
}

TEST(SpectralWeightingTest, PhatTurnsAPureDelayIntoASharpPeakAtTheDelay) {
    for (int lag : {0, 100, -357}) {
        DocumentRecord doc = PureDelayDocument(lag);
        CCorrelation engine;
        engine.SetDocument(&doc);
        ASSERT_TRUE(engine.ReCorrelate());
        const float plainDelay = engine.Result().TimeDelay;
        const int plainWidth = ValuesAboveHalfThePeak(engine.WholeCorrelation());

        engine.SetSpectralWeighting(SpectralWeighting::Phat);
        ASSERT_TRUE(engine.ReCorrelate());
        EXPECT_NEAR(std::abs(engine.Result().TimeDelay), std::abs(lag) * CORRELATION_STEP_SECONDS, 1e-7) << lag;
        EXPECT_EQ(engine.Result().TimeDelay, plainDelay) << "the same peak, " << lag;
        EXPECT_LE(ValuesAboveHalfThePeak(engine.WholeCorrelation()), 3) << "the peak and its two neighbours, " << lag;
        EXPECT_GE(plainWidth, 20) << "the resonance spreads the plain peak, " << lag;
        EXPECT_EQ(engine.Result().SNR, 99u) << "one sharp peak over a flat floor";
    }
}

// Over a run of leak noise all three weightings find the same delay, each
// draws its own graph, and choosing plain again gives back the plain result
// bit for bit.
TEST(SpectralWeightingTest, EveryWeightingLocatesALeakAndPlainIsUntouched) {
    constexpr double kDelay = 0.05;
    DocumentRecord doc{};
    doc.m_nDetectionRange = 0;
    CCorrelation engine;
    engine.SetDocument(&doc);
    engine.StartRun();
    NoiseSynth synth(17);
    synth.AddSensor({0.0, 1.0, 0.7, 31});
    synth.AddSensor({kDelay, 1.0, 0.7, 32});
    for (int n = 0; n < 12; ++n) {
        engine.ProcessNewDataBlockRecord(synth.MakeBlock(0, n, 1, static_cast<std::uint16_t>(n)));
        engine.ProcessNewDataBlockRecord(synth.MakeBlock(1, n, 2, static_cast<std::uint16_t>(n)));
    }
    engine.StopRun();
    const CorrelationResult plain = engine.Result();
    const std::vector<float> plainValues(engine.WholeCorrelation().begin(), engine.WholeCorrelation().end());
    EXPECT_NEAR(std::abs(plain.TimeDelay), kDelay, 2 * CORRELATION_STEP_SECONDS);
    for (SpectralWeighting w : {SpectralWeighting::Phat, SpectralWeighting::Scot}) {
        engine.SetSpectralWeighting(w);
        EXPECT_EQ(engine.GetSpectralWeighting(), w);
        ASSERT_TRUE(engine.ReCorrelate());
        EXPECT_EQ(engine.Result().TimeDelay, plain.TimeDelay) << SpectralWeightingName(w);
        EXPECT_NE(engine.Result().GraphHeights, plain.GraphHeights) << SpectralWeightingName(w);
    }
    engine.SetSpectralWeighting(SpectralWeighting::Plain);
    ASSERT_TRUE(engine.ReCorrelate());
    EXPECT_EQ(engine.Result().GraphHeights, plain.GraphHeights);
    EXPECT_EQ(engine.Result().SNR, plain.SNR);
    EXPECT_TRUE(std::equal(plainValues.begin(), plainValues.end(), engine.WholeCorrelation().begin()));
}

}  // namespace
}  // namespace vex2
