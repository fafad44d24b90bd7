/*
 * Checks the estimate of coherence between two sensors against signals whose answer is known. The
 * first tests build random spectra, sum their auto- and cross-spectra over pairs of blocks and
 * compare the mean result with theory, bias included. The next ones pass coherence curves drawn by
 * hand through the search for a filter band and the reduction to display columns. The last feed
 * synthetic blocks through the whole engine, where a live run, its recorrelation and a copy of its
 * document must agree.
 */
#include "correlation/coherence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numeric>
#include <random>

#include "correlation/correlation.h"
#include "correlation/noise_synth.h"

namespace vex2 {
namespace {

using Bins = std::array<ComplexBin, SPECTRUM_BINS>;

// The real and imaginary parts each have the given rms, so a bin's mean power is 2 x rms^2, or 2
// at the default. Bin 0 stays zero.
Bins RandomBins(std::mt19937& rng, double rms = 1.0) {
    std::normal_distribution<float> g(0.0f, static_cast<float>(rms));
    Bins b{};
    for (int k = 1; k < SPECTRUM_BINS; ++k) {
        b[k] = {g(rng), g(rng)};
    }
    return b;
}

Bins Sum(const Bins& a, const Bins& b) {
    Bins out{};
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        out[k] = {a[k].re + b[k].re, a[k].im + b[k].im};
    }
    return out;
}

// The engine's cross-spectrum, S2 x conj(S1), added to a sum.
void AddCross(const Bins& s1, const Bins& s2, Bins& sum) {
    // With s1 = i and s2 = 1 a bin gains 1 x conj(i) = -i: real part 0, imaginary part -1.
    // Swapping the arguments flips the sign of the imaginary part but keeps the magnitude.
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        sum[k].re += s1[k].re * s2[k].re + s1[k].im * s2[k].im;
        sum[k].im += s1[k].re * s2[k].im - s1[k].im * s2[k].re;
    }
}

// Leaves out bin 0, which carries no power, from both the sum and the divisor. The 0.0 makes
// accumulate add in double.
double MeanOverBins(const CoherenceValues& c) {
    return std::accumulate(c.begin() + 1, c.end(), 0.0) / (SPECTRUM_BINS - 1);
}

// Known answers of the estimate over N pairs: sensor 2 hears the common noise
// plus its own at the given power ratio; the true coherence is 1 / (1 + ratio)
// and the estimate's bias over N pairs is about (1 - true) / N.
TEST(CoherenceTest, KnownAnswersOfTheEstimate) {
    struct Case {
        const char* why;
        int pairs;
        double ownNoiseToCommon;  // < 0: the sensors share nothing
        double expected;
        double tolerance;
    };
    // Own noise 9 times the common gives 1 / (1 + 9) = 0.1, plus a bias of 0.9 / 400 = 0.00225.
    // With one pair the squared cross-spectrum equals the product of the two powers, so the ratio
    // is 1 even for unrelated signals.
    const Case cases[] = {
        {"identical signals are fully coherent", 20, 0.0, 1.0, 1e-5},
        {"a single pair is identically 1, whatever the signals", 1, -1.0, 1.0, 1e-5},
        {"independent noise leaves the bias 1/N", 10, -1.0, 0.1, 0.012},
        {"independent noise leaves the bias 1/N", 50, -1.0, 0.02, 0.0025},
        {"equal own noise halves it", 200, 1.0, 0.5 + 0.5 / 200, 0.02},
        {"own noise 9 times the common leaves 0.1", 400, 9.0, 0.1 + 0.9 / 400, 0.01},
    };
    for (const Case& c : cases) {
        // Seeded anew for each case, so adding or reordering cases does not change the numbers of
        // the others.
        std::mt19937 rng(1234);
        AutoSpectrumSums autos;
        Bins cross{};
        for (int p = 0; p < c.pairs; ++p) {
            const Bins common = RandomBins(rng);
            const Bins s1 = common;
            // The table gives a power ratio, and the square root turns it into the amplitude
            // RandomBins expects.
            const Bins s2 = c.ownNoiseToCommon < 0.0 ? RandomBins(rng)
                                                     : Sum(common, RandomBins(rng, std::sqrt(c.ownNoiseToCommon)));
            autos.Add(s1, s2);
            AddCross(s1, s2, cross);
        }
        const BinValues product = autos.Product();
        const CoherenceValues coherence = MagnitudeSquaredCoherence(cross, product);
        EXPECT_EQ(autos.Pairs, static_cast<std::uint32_t>(c.pairs));
        EXPECT_NEAR(MeanOverBins(coherence), c.expected, c.tolerance) << c.why << ", " << c.pairs << " pairs";
        EXPECT_EQ(coherence[0], 0.0f) << "bin 0 has no power and no coherence";
        for (float v : coherence) {
            // Written as a positive condition so that NaN fails too, since every ordered
            // comparison with NaN is false.
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << c.why;
        }
    }
}

// A file has no auto sums: their product comes from the sums of blocks one
// apart. On independent blocks it must find the true product, also when one
// of the two holds the leak (a delay into the next block).
TEST(CoherenceTest, AutoProductFromTheSumsOfBlocksOneApart) {
    std::mt19937 rng(77);
    constexpr int kPairs = 60;
    constexpr double kPower1 = 4.0;  // 2 x rms^2 per complex bin
    constexpr double kPower2 = 0.5;
    std::vector<Bins> s1, s2;
    for (int p = 0; p < kPairs; ++p) {
        s1.push_back(RandomBins(rng, std::sqrt(kPower1 / 2)));
        s2.push_back(RandomBins(rng, std::sqrt(kPower2 / 2)));
    }
    Bins before{}, after{}, leaky{};
    // Resynchronised every 20 pairs: the first pair after each adds nothing.
    for (int p = 0; p < kPairs; ++p) {
        // Skips pairs 0, 20 and 40, so each sum holds 57 products, not 60; it also keeps p - 1
        // from going below 0.
        if (p % 20 == 0) {
            continue;
        }
        AddCross(s1[p], s2[p - 1], before);
        AddCross(s1[p - 1], s2[p], after);
        // Products of s1 with itself have power 4 x 4 = 16 against 4 x 0.5 = 2, and adding each
        // twice makes that 64, so this sum is about 32 times too strong. Averaging it with the
        // other would miss the truth by far; the result has to follow the weaker sum.
        AddCross(s1[p], s1[p - 1], leaky);  // stands for a sum full of the leak
        AddCross(s1[p], s1[p - 1], leaky);
    }
    // The product of both auto sums is (60 x 4.0) x (60 x 0.5) = 7200. A sum of N independent
    // products has a mean power of only N x 4.0 x 0.5, a factor N less, which the function must
    // make up.
    const double truth = kPairs * kPower1 * kPairs * kPower2;
    for (const auto& [why, a, b] : {std::tuple{"both independent", &before, &after},
                                    std::tuple{"one holds the leak", &leaky, &after}}) {
        const BinValues product = AutoProductFromLagSums(*a, *b, kPairs);
        const double mean = std::accumulate(product.begin() + 20, product.end() - 20, 0.0) / (SPECTRUM_BINS - 40);
        EXPECT_NEAR(mean / truth, 1.0, 0.15) << why;
    }
    EXPECT_EQ(AutoProductFromLagSums(before, after, 1)[100], 0.0) << "one pair: no block one apart";
}

// Both ends of a plateau are included, and a later plateau overwrites an earlier one, which is how
// a dip is cut into a band.
CoherenceValues Plateaus(std::initializer_list<std::tuple<int, int, float>> plateaus, float rest) {
    CoherenceValues c{};
    c.fill(rest);
    c[0] = 0.0f;
    for (const auto& [from, to, v] : plateaus) {
        for (int k = from; k <= to; ++k) {
            c[k] = v;
        }
    }
    return c;
}

TEST(SuggestedBandTest, WidestBandAboveTheThreshold) {
    struct Case {
        const char* why;
        CoherenceValues coherence;
        std::uint32_t pairs;
        bool found;
        int low, high;  // expected within the smoothing
    };
    // Width decides, not height: 201 bins at 0.4 beat 41 bins at 0.9, and the dip leaves 80 bins
    // below it and 101 above, so 200 to 300 wins. Three times the bias is 3 / 20 = 0.15 for 20
    // pairs, which hides 0.12, but 3 / 100 = 0.03 for 100 pairs, which does not.
    const Case cases[] = {
        {"one coherent band", Plateaus({{100, 300, 0.8f}}, 0.02f), 50, true, 100, 300},
        {"the wider of two", Plateaus({{50, 90, 0.9f}, {400, 600, 0.4f}}, 0.02f), 50, true, 400, 600},
        {"a dip below the threshold splits a band", Plateaus({{100, 300, 0.6f}, {180, 199, 0.01f}}, 0.02f), 50,
         true, 200, 300},
        {"a single coherent line is no band", Plateaus({{417, 417, 1.0f}}, 0.0f), 50, false, 0, 0},
        {"noise only", Plateaus({}, 0.02f), 50, false, 0, 0},
        {"above the threshold but within three times the bias of 20 pairs", Plateaus({{100, 300, 0.12f}}, 0.0f), 20, false,
         0, 0},
        {"the same after 100 pairs", Plateaus({{100, 300, 0.12f}}, 0.0f), 100, true, 100, 300},
        {"one pair is always coherent", Plateaus({}, 1.0f), 1, false, 0, 0},
        {"coherent up to the last bin", Plateaus({{700, 1023, 0.7f}}, 0.02f), 50, true, 700, 1023},
    };
    for (const Case& c : cases) {
        const SuggestedBand band = SuggestBand(c.coherence, c.pairs);
        ASSERT_EQ(band.Found, c.found) << c.why;
        if (!c.found) {
            continue;
        }
        EXPECT_NEAR(band.LowBin, c.low, SUGGESTED_BAND_SMOOTHING) << c.why;
        EXPECT_NEAR(band.HighBin, c.high, SUGGESTED_BAND_SMOOTHING) << c.why;
        // The cut-offs in whole hertz make the engine's mask pass only the band.
        FilterInfo filters{};
        filters.flLowCutoff = band.LowHz;
        filters.flHighCutoff = band.HighHz;
        CCorrelation engine;
        engine.BuildFilterMask(filters);
        const auto& mask = engine.FilterMask();
        const auto first = std::find_if(mask.begin(), mask.end(), [](std::uint8_t m) { return m != 0; });
        // Searched from the top, so the distance from rbegin counts downwards: with 1024 bins, a
        // last open bin of 300 is at distance 723, and 1023 - 723 = 300.
        const auto last = std::find_if(mask.rbegin(), mask.rend(), [](std::uint8_t m) { return m != 0; });
        ASSERT_NE(first, mask.end()) << c.why;
        // Rounding to whole hertz must go inwards, so the mask never opens a bin outside the band;
        // at the top it may cost up to two bins.
        EXPECT_GE(first - mask.begin(), band.LowBin) << c.why;
        EXPECT_LE(SPECTRUM_BINS - 1 - (last - mask.rbegin()), band.HighBin) << c.why;
        EXPECT_GE(SPECTRUM_BINS - 1 - (last - mask.rbegin()), band.HighBin - 2) << c.why;
        EXPECT_EQ(band.LowHz, std::round(band.LowHz));
        EXPECT_EQ(band.HighHz, std::round(band.HighHz));
    }
}

TEST(CoherenceColumnsTest, ColumnsAreTheMeansOfTheSpectrumDisplaysBins) {
    CoherenceValues c{};
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        // Even bins are 0 and odd bins 1, so a column made from a single bin would be 0 or 1 and
        // fall outside the limits below, while three bins give 1/3 or 2/3.
        c[k] = static_cast<float>(k % 2);
    }
    const auto columns = CoherenceColumns(c);
    EXPECT_FLOAT_EQ(columns[0], 0.5f) << "column 0 holds bins 0 and 1";
    for (int i = 1; i < COHERENCE_COLUMNS; ++i) {
        EXPECT_GT(columns[i], 0.2f) << i;
        EXPECT_LT(columns[i], 0.8f) << i;
    }
    c.fill(0.75f);
    for (float v : CoherenceColumns(c)) {
        EXPECT_FLOAT_EQ(v, 0.75f);
    }
}

// Needs a synth with two sensors and an engine whose run has started. The last argument counts 0
// to 19 and starts again after each resynchronisation, so 40 pairs make two full rounds and 8
// pairs none.
void RunSynth(CCorrelation& engine, NoiseSynth& synth, int pairs) {
    for (int n = 0; n < pairs; ++n) {
        engine.ProcessNewDataBlockRecord(synth.MakeBlock(0, n, 1, static_cast<std::uint16_t>(n % 20)));
        engine.ProcessNewDataBlockRecord(synth.MakeBlock(1, n, 2, static_cast<std::uint16_t>(n % 20)));
        if (n % 20 == 19) {
            engine.SensorsResynchronised();
        }
    }
}

TEST(EngineCoherenceTest, SensorsHearingTheSameAreFullyCoherent) {
    DocumentRecord doc{};
    CCorrelation engine;
    engine.SetDocument(&doc);
    engine.StartRun();
    NoiseSynth synth(3);
    synth.AddSensor({0.0, 1.0, 0.0, 1});
    synth.AddSensor({0.0, 1.0, 0.0, 2});
    RunSynth(engine, synth, 8);
    const CoherenceValues c = engine.Coherence();
    const BinValues product = engine.AutoSpectrumProduct();
    EXPECT_EQ(engine.CoherencePairs(), 8u);
    int bins = 0;
    for (int k = 1; k < SPECTRUM_BINS; ++k) {
        if (product[k] > 0.0) {  // the units' coding leaves some bins empty
            ASSERT_NEAR(c[k], 1.0f, 1e-5) << k;
            ++bins;
        }
    }
    // Guards the skip above: if most bins were empty, the loop would pass having compared almost
    // nothing.
    EXPECT_GT(bins, 900);
}

// The engine keeps the auto sums beside its cross sums: a run, its document
// recorrelated after a filter change, and the same document opened elsewhere
// (a file, estimated from the sums alone) must tell the same coherence.
TEST(EngineCoherenceTest, RunRecorrelationAndFileAgree) {
    DocumentRecord doc{};
    doc.m_nDetectionRange = 0;
    CCorrelation engine;
    engine.SetDocument(&doc);
    engine.StartRun();
    NoiseSynth synth(5);
    // Own noise as loud as the leak; the units' lossy coding adds its own.
    synth.AddSensor({0.0, 1.0, 1.0, 21});
    synth.AddSensor({0.03, 1.0, 1.0, 22});
    constexpr int kPairs = 40;
    RunSynth(engine, synth, kPairs);
    engine.StopRun();
    const CoherenceValues live = engine.Coherence();
    EXPECT_EQ(engine.CoherencePairs(), static_cast<std::uint32_t>(kPairs));
    // With noise as loud as the leak at both sensors, theory gives 1 / (2 x 2) = 0.25 before
    // coding losses. The limits are 5 / 40 = 0.125, five times the bias of noise, and 0.5.
    const double band = std::accumulate(live.begin() + 50, live.begin() + 950, 0.0) / 900;
    EXPECT_GT(band, 5.0 / kPairs) << "well above the bias of noise";
    EXPECT_LT(band, 0.5) << "below one sensor's share";

    doc.Filters.flLowCutoff = 100.0f;
    ASSERT_TRUE(engine.ReCorrelate());
    EXPECT_EQ(engine.Coherence(), live) << "the run's auto sums still belong to the document's sums";

    DocumentRecord file;
    // A bytewise copy carries over only what the record itself holds. The second engine has seen
    // no blocks, so it has no auto sums and must estimate their product.
    std::memcpy(&file, &doc, sizeof doc);
    CCorrelation opened;
    opened.SetDocument(&file);
    ASSERT_TRUE(opened.ReCorrelate());
    const CoherenceValues estimated = opened.Coherence();
    EXPECT_EQ(opened.CoherencePairs(), static_cast<std::uint32_t>(kPairs));
    const double fileBand = std::accumulate(estimated.begin() + 50, estimated.begin() + 950, 0.0) / 900;
    EXPECT_NEAR(fileBand / band, 1.0, 0.2) << "estimated from the sums of blocks one apart";
    const SuggestedBand a = SuggestBand(live, kPairs);
    const SuggestedBand b = SuggestBand(estimated, kPairs);
    ASSERT_TRUE(a.Found && b.Found);
    EXPECT_NEAR(a.LowBin, b.LowBin, 10);
    EXPECT_NEAR(a.HighBin, b.HighBin, 10);

    // A new run forgets the old auto sums.
    engine.StartRun();
    EXPECT_EQ(engine.CoherencePairs(), 0u);
    // Coherence is never negative, so a mean of exactly 0 means that each bin from 1 up is 0.
    EXPECT_EQ(MeanOverBins(engine.Coherence()), 0.0);
}

}  // namespace
}  // namespace vex2
