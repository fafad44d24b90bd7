#include "correlation/spectral_weighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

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
