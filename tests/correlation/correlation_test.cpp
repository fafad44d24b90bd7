/*
 * Feeds synthetic data blocks to the correlation engine and checks what it files, sums and
 * analyses. A block goes from a spectrum through the encoder into the engine, which decodes it
 * into a three-place ring for its sensor. When both sensors stand at the same ring position, their
 * cross-spectra go into five sums, and the analysis turns these into segments and a result. The
 * order of calls matters: the document is set and its settings are filled in before the run
 * starts, and the blocks follow. The engine works on the caller's document through a pointer, so
 * several tests read the pair count there or change settings between runs.
 */
#include "correlation/correlation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "comms/data_block_record.h"
#include "correlation/noise_synth.h"

namespace vex2 {
namespace {

// The table below fits one bit per source number: Red is source 1 and Blue is source 2, so 2 + 4 =
// 6, while 3 is the base unit (source 0) with Red and 12 is Blue with Yellow.
constexpr std::int32_t kRedBlue = 6;

// A block whose spectrum is `values`, coded as a unit would code it.
SynthBlock Coded(std::uint8_t source, std::uint16_t number, const SpectrumValues& values, std::int8_t gain = 0) {
    SynthBlock b;
    b.source = source;
    b.block_number = number;
    b.gain_exponent = gain;
    // The encoder reports the values as they will decode. Requiring them to equal the input lets
    // the tests below compare sums and bins with exact numbers instead of tolerances.
    const auto e = SpectrumCodec::Encode(values, b.samples);
    EXPECT_TRUE(e.fits);
    EXPECT_EQ(e.coded, values) << "test spectra must be codable as they are";
    return b;
}

// One bin set, everything else 0.
SynthBlock Tone(std::uint8_t source, std::uint16_t number, int bin, std::int16_t re, std::int16_t im = 0) {
    SpectrumValues v{};
    // Values are interleaved, real part first: bin 3 occupies entries 6 and 7.
    v[2 * bin] = re;
    v[2 * bin + 1] = im;
    return Coded(source, number, v);
}

bool IsZero(const SpectrumBuffer& b) {
    return std::all_of(b.begin(), b.end(), [](const ComplexBin& c) { return c.re == 0.0f && c.im == 0.0f; });
}

// Gives each test a zeroed document and a started Red-Blue run. A test that changes run settings
// afterwards, such as the auto filter, calls StartRun again.
class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        std::memset(&doc_, 0, sizeof doc_);
        engine_.SetDocument(&doc_);
        engine_.SetSensorCombination(kRedBlue);
        engine_.StartRun();
    }
    // Red goes to Sensor2Data, Blue to Sensor1Data in Red-Blue.
    bool Pair(std::uint16_t number, int bin, std::int16_t red, std::int16_t blue) {
        // Red's result is dropped because a pair can only be completed by the second block. The
        // caller gets the answer for Blue, which tells whether the analysis ran.
        engine_.ProcessNewDataBlockRecord(Tone(1, number, bin, red));
        return engine_.ProcessNewDataBlockRecord(Tone(2, number, bin, blue));
    }

    // Declared before the engine so that it is destroyed after it; the engine keeps the pointer
    // given in SetUp.
    DocumentRecord doc_;
    CCorrelation engine_;
};

TEST(CorrelationAssignmentTest, EachSourceGoesToItsSensorArea) {
    const struct {
        const char* why;
        std::int32_t combination;
        std::uint8_t source;
        int area;  // 1 = Sensor1Data, 2 = Sensor2Data
    } cases[] = {
        {"base unit is always sensor 1 data", 3, 0, 1},
        {"Red is always sensor 2 data", 6, 1, 2},
        {"Blue with Red in the pair is sensor 1 data", 6, 2, 1},
        {"Blue without Red is sensor 2 data", 12, 2, 2},
        {"Blue with the base unit is sensor 2 data", 5, 2, 2},
        {"Yellow with the base unit is sensor 2 data", 9, 3, 2},
        {"Yellow with Red is sensor 1 data", 10, 3, 1},
        {"Yellow with Blue is sensor 1 data", 12, 3, 1},
        {"an unknown source is sensor 2 data", 6, 9, 2},
    };
    // A new engine for each case, because the last check needs the other area to have received no
    // block at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        DocumentRecord doc{};
        CCorrelation engine;
        engine.SetDocument(&doc);
        engine.SetSensorCombination(c.combination);
        engine.StartRun();
        engine.ProcessNewDataBlockRecord(Tone(c.source, 5, 3, 100));
        const SensorData& got = c.area == 1 ? engine.Sensor1Data() : engine.Sensor2Data();
        const SensorData& other = c.area == 1 ? engine.Sensor2Data() : engine.Sensor1Data();
        EXPECT_EQ(got.LastBlockNumber, 5u);
        // The ring position starts at 0 and moves on before a block is filed, so the first block
        // of a run lands in position 1. Other tests rely on this when they read Spectrum[1].
        EXPECT_EQ(got.LastBlockIdx, 1u);
        EXPECT_EQ(other.LastBlockNumber, NO_BLOCK_NUMBER);
    }
}

TEST_F(EngineTest, BlocksWithoutASensorSignalAndRepeatsAreIgnored) {
    const struct {
        const char* why;
        std::uint8_t status;
        bool filed;
    } cases[] = {
        {"status 1: sensor connected", 1, true}, {"status 0", 0, true},         {"status 2", 2, false},
        {"status 3", 3, false},                  {"status 4", 4, false},        {"status 5", 5, false},
        {"status 6 is not in the ignored range", 6, true},
    };
    std::uint16_t number = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The number rises for each case; with a fixed number the rule against repeats would
        // reject the block and hide what the status does.
        SynthBlock b = Tone(1, ++number, 3, 100);
        b.sensor_status = c.status;
        const std::uint32_t before = engine_.Sensor2Data().LastBlockIdx;
        engine_.ProcessNewDataBlockRecord(b);
        EXPECT_EQ(engine_.Sensor2Data().LastBlockNumber == number, c.filed);
        // The ring has three places: the blocks with status 1, 0 and 6 land in positions 1, 2 and
        // 0, and the ignored ones between them leave the position at 2.
        EXPECT_EQ(engine_.Sensor2Data().LastBlockIdx, c.filed ? (before + 1) % 3 : before);
    }
    // The same number again from the same sensor changes nothing.
    const SensorData before = engine_.Sensor2Data();
    // This counts as a repeat only because the last case in the table is a filed one, which leaves
    // its number, 17, as the last block number. The different bin and level would show up in the
    // comparison below if anything were written.
    EXPECT_FALSE(engine_.ProcessNewDataBlockRecord(Tone(1, number, 7, 999)));
    EXPECT_EQ(engine_.Sensor2Data().LastBlockIdx, before.LastBlockIdx);
    EXPECT_EQ(std::memcmp(&engine_.Sensor2Data().Spectrum, &before.Spectrum, sizeof before.Spectrum), 0);
}

TEST_F(EngineTest, GainExponentScalesTheDecodedBins) {
    // The worked example: +1 at value 2, N = 6, so two bins, bin 1 = (2^-g, 0).
    const std::uint8_t example[] = {0x21, 0x10, 0x00, 0x06, 0x00, 0x00, 0xC8};
    const struct {
        std::int8_t gain;
        float bin1;
    } cases[] = {{0, 1.0f}, {3, 0.125f}, {-2, 4.0f}};
    std::uint16_t number = 0;
    for (auto c : cases) {
        SCOPED_TRACE(static_cast<int>(c.gain));
        DataBlockView block;
        block.source = 1;
        block.sensor_status = 1;
        // Each case needs a new number, or the second and third blocks would be ignored as
        // repeats.
        block.block_number = number++;
        block.gain_exponent = c.gain;
        block.samples = example;
        engine_.ProcessNewDataBlock(block);
        const SensorData& s = engine_.Sensor2Data();
        // The three blocks land in positions 1, 2 and 0, so the buffer has to be found through
        // LastBlockIdx.
        const SpectrumBuffer& b = s.Spectrum[s.LastBlockIdx];
        EXPECT_EQ(b[0].re, 0.0f);
        // Exact comparison is allowed because powers of two have no rounding error in a float.
        EXPECT_EQ(b[1].re, c.bin1);
        EXPECT_EQ(b[1].im, 0.0f);
        EXPECT_TRUE(std::all_of(b.begin() + 2, b.end(), [](const ComplexBin& x) { return x.re == 0 && x.im == 0; }));
        // Power is the mean squared magnitude after scaling: gain -2 makes bin 1 equal to 4, so
        // the power is 16 / 2 = 8.
        EXPECT_DOUBLE_EQ(s.Power[s.LastBlockIdx], c.bin1 * c.bin1 / 2.0);  // mean over g = 2 bins
    }
}

bool AllFinite(std::span<const float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Covers the five sums by index: 2 is the product of blocks from the same pair, and the others
// combine blocks one or two pairs apart. isfinite rejects both NaN and infinity.
bool SumsFinite(const CCorrelation& e) {
    for (int k = 0; k < 5; ++k) {
        for (const ComplexBin& b : e.AccumulatedCrossSpectrum(k)) {
            if (!std::isfinite(b.re) || !std::isfinite(b.im)) return false;
        }
    }
    return true;
}

// The comms thread refuses a block reply by the same range, so that a damaged
// block is asked for again instead of being filed empty.
static_assert(DataBlockRecord::kMinGainExponent == MIN_GAIN_EXPONENT);
static_assert(DataBlockRecord::kMaxGainExponent == MAX_GAIN_EXPONENT);

// A gain byte from a damaged reply or a hostile file must never reach the sums;
// the pair keeps its place (the block counts like one that does not decode) and
// the run goes on as if the block had been silent.
TEST(CorrelationGainTest, GainsOutsideTheEnginesRangeAreRefusedAndTheRunGoesOn) {
    const struct {
        const char* why;
        int gain;
        bool refused;
    } cases[] = {
        {"-128: 2^143 is beyond any float", -128, true},
        {"-60: the cross products of one pair overflow the sums", -60, true},
        {"-11: one step louder than a full-scale pair's squares allow", -11, true},
        {"-10: the loudest accepted", -10, false},
        {"0: the scale as coded", 0, false},
        {"46: the quietest accepted", 46, false},
        {"47: a full-scale pair's squares fall below the normal floats", 47, true},
        {"127: the values themselves are below the normal floats", 127, true},
    };
    // Full-scale values at the peak bin, a quieter neighbour.
    SpectrumValues loud{};
    loud[2 * 40] = 32767;
    loud[2 * 41 + 1] = -1200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        DocumentRecord doc;
        std::memset(&doc, 0, sizeof doc);
        CCorrelation engine;
        engine.SetDocument(&doc);
        engine.SetSensorCombination(kRedBlue);
        engine.StartRun();

        // The gain is carried beside the coded samples and does not enter the encoding, so even a
        // refused gain comes with samples that decode properly.
        SynthBlock odd = Coded(2, 0, loud, static_cast<std::int8_t>(c.gain));
        EXPECT_FALSE(engine.ProcessNewDataBlockRecord(Coded(1, 0, loud, static_cast<std::int8_t>(c.gain))))
            << "the Red block alone makes no pair";
        EXPECT_TRUE(engine.ProcessNewDataBlockRecord(odd)) << "the pair keeps its place";
        // Blue is filed in Sensor1Data, and the first block of the run is at ring position 1. A
        // refused block still takes that place, but with zeros and a power of 0.
        const SpectrumBuffer& filed = engine.Sensor1Data().Spectrum[1];
        EXPECT_EQ(IsZero(filed), c.refused);
        EXPECT_EQ(engine.Sensor1Data().Power[1] == 0.0, c.refused);
        EXPECT_EQ(IsZero(engine.AccumulatedCrossSpectrum(2)), c.refused);
        EXPECT_TRUE(SumsFinite(engine));

        // The run goes on: two more ordinary pairs are summed as usual.
        for (std::uint16_t n = 1; n <= 2; ++n) {
            // Bin 9 is empty in the loud pair, so the expected sum there, 2 * 300 * 200 = 120000,
            // is the same whether that pair was accepted or refused.
            engine.ProcessNewDataBlockRecord(Tone(1, n, 9, 300));
            EXPECT_TRUE(engine.ProcessNewDataBlockRecord(Tone(2, n, 9, 200)));
        }
        // The count includes the first pair even when its blocks were refused.
        EXPECT_EQ(doc.SyncPairBlockCount, 3u);
        EXPECT_TRUE(SumsFinite(engine));
        EXPECT_EQ(engine.AccumulatedCrossSpectrum(2)[9].re, 2 * 300.0f * 200.0f);
        EXPECT_TRUE(AllFinite(engine.WholeCorrelation()));
        EXPECT_TRUE(std::isfinite(engine.Result().TimeDelay));
    }
}

TEST_F(EngineTest, APairNeedsTheSameNumberOfBlocksFromBothSensors) {
    EXPECT_FALSE(engine_.ProcessNewDataBlockRecord(Tone(1, 0, 3, 100)));
    EXPECT_FALSE(engine_.ProcessNewDataBlockRecord(Tone(1, 1, 3, 100)));
    EXPECT_FALSE(engine_.ProcessNewDataBlockRecord(Tone(2, 0, 3, 100)));  // ring positions 2 and 1
    EXPECT_EQ(doc_.SyncPairBlockCount, 0u);
    EXPECT_TRUE(engine_.ProcessNewDataBlockRecord(Tone(2, 1, 3, 100)));   // both at 2
    EXPECT_EQ(doc_.SyncPairBlockCount, 1u);
    EXPECT_EQ(engine_.GetBlockPairsSinceSync(), 1u);
}

TEST_F(EngineTest, UndecodableBlockKeepsThePairingInStepButIsNeverTheQuietest) {
    SynthBlock bad = Tone(2, 0, 3, 100);
    // Bytes 2 and 3 hold N, high byte first, as in the worked example where 0x00 0x06 means 6.
    // 2049 is one more than the 2048 values that 1024 bins can hold.
    bad.samples[2] = 0x08;  // N = 0x0801 = 2049
    bad.samples[3] = 0x01;
    engine_.ProcessNewDataBlockRecord(Tone(1, 0, 3, 100));
    EXPECT_TRUE(engine_.ProcessNewDataBlockRecord(bad));
    EXPECT_TRUE(IsZero(engine_.Sensor1Data().Spectrum[1]));
    EXPECT_EQ(engine_.Sensor1Data().Power[1], 0.0);
    // A power of 0 would give the smallest possible product and could never be beaten afterwards,
    // so such a pair must not be copied to the quietest buffers.
    EXPECT_TRUE(IsZero(engine_.Sensor1Data().Spectrum[QUIETEST_BUFFER]));
    EXPECT_TRUE(IsZero(engine_.Sensor2Data().Spectrum[QUIETEST_BUFFER]));

    // The first decodable pair becomes the quietest whatever its level, which shows that the
    // failed pair left no minimum behind.
    EXPECT_TRUE(Pair(1, 4, 50, 60));
    EXPECT_EQ(engine_.Sensor2Data().Spectrum[QUIETEST_BUFFER][4].re, 50.0f);
    EXPECT_EQ(engine_.Sensor1Data().Spectrum[QUIETEST_BUFFER][4].re, 60.0f);
}

// The level products of the four pairs are 10000, 600, 2500 and 4000, so the second one wins. The
// fourth has the lowest Red level, 10, and would win if only one sensor were looked at.
TEST_F(EngineTest, QuietestPairIsTheSmallestPowerProduct) {
    Pair(0, 5, 100, 100);
    Pair(1, 6, 20, 30);   // the quietest
    Pair(2, 7, 50, 50);
    Pair(3, 8, 10, 400);  // a smaller level on one side, but a larger product
    EXPECT_EQ(engine_.Sensor2Data().Spectrum[QUIETEST_BUFFER][6].re, 20.0f);
    EXPECT_EQ(engine_.Sensor1Data().Spectrum[QUIETEST_BUFFER][6].re, 30.0f);
    EXPECT_EQ(doc_.SyncPairBlockCount, 4u);
}

// Entry k tells whether sum k has received anything, which shows how far apart the blocks are that
// the engine has combined so far.
std::vector<bool> NonZeroSums(const CCorrelation& e) {
    std::vector<bool> r;
    for (int k = 0; k < 5; ++k) r.push_back(!IsZero(e.AccumulatedCrossSpectrum(k)));
    return r;
}

// Sums 1 and 3 need the previous pair and sums 0 and 4 the one before that, so they fill one and
// two pairs later than sum 2. The three ring places are just enough to hold the blocks this needs.
TEST_F(EngineTest, LaggedSumsStartWithTheSecondAndThirdPairAfterEveryRestart) {
    Pair(0, 9, 100, 100);
    EXPECT_EQ(NonZeroSums(engine_), (std::vector<bool>{false, false, true, false, false}));
    Pair(1, 9, 100, 100);
    EXPECT_EQ(NonZeroSums(engine_), (std::vector<bool>{false, true, true, true, false}));
    Pair(2, 9, 100, 100);
    EXPECT_EQ(NonZeroSums(engine_), (std::vector<bool>{true, true, true, true, true}));

    // Sums are never divided: three equal pairs give three times the product.
    EXPECT_FLOAT_EQ(engine_.AccumulatedCrossSpectrum(2)[9].re, 3 * 100.0f * 100.0f);

    // After a resynchronisation sum 1 waits for the second pair again.
    engine_.SensorsResynchronised();
    // Read after the resynchronisation, so the comparisons below measure only what the later pairs
    // add: pair 3 adds nothing to sums 1 and 0, pair 4 reaches sum 1, and pair 5 reaches sum 0
    // too.
    const float sum1 = engine_.AccumulatedCrossSpectrum(1)[9].re;
    const float sum0 = engine_.AccumulatedCrossSpectrum(0)[9].re;
    Pair(3, 9, 100, 100);
    EXPECT_EQ(engine_.AccumulatedCrossSpectrum(1)[9].re, sum1);
    Pair(4, 9, 100, 100);
    EXPECT_GT(engine_.AccumulatedCrossSpectrum(1)[9].re, sum1);
    EXPECT_EQ(engine_.AccumulatedCrossSpectrum(0)[9].re, sum0);
    Pair(5, 9, 100, 100);
    EXPECT_GT(engine_.AccumulatedCrossSpectrum(0)[9].re, sum0);
}

TEST_F(EngineTest, CrossSpectrumIsSensor2TimesConjugateOfSensor1) {
    // Sensor1Data (Blue) = 3 + 4i, Sensor2Data (Red) = 1 + 2i: (1 + 2i)(3 - 4i) = 11 + 2i.
    engine_.ProcessNewDataBlockRecord(Tone(1, 0, 7, 1, 2));
    engine_.ProcessNewDataBlockRecord(Tone(2, 0, 7, 3, 4));
    EXPECT_EQ(engine_.AccumulatedCrossSpectrum(2)[7].re, 11.0f);
    // The imaginary part settles the orientation: 2 * 3 - 1 * 4 = 2. Conjugating the other factor
    // would leave the real part at 11 but give -2 here.
    EXPECT_EQ(engine_.AccumulatedCrossSpectrum(2)[7].im, 2.0f);
}

TEST_F(EngineTest, RepeatedBlockIsStillIgnoredAfterAResynchronisation) {
    Pair(0, 3, 100, 100);
    engine_.SensorsResynchronised();
    // The last block number survives the resynchronisation while the ring position goes back from
    // 1 to 0. Were the number cleared too, this repeat would move Red one place ahead of Blue.
    EXPECT_FALSE(engine_.ProcessNewDataBlockRecord(Tone(1, 0, 3, 100)));
    EXPECT_EQ(engine_.Sensor2Data().LastBlockIdx, 0u);
    // The next two new blocks land in ring position 1 together.
    EXPECT_FALSE(engine_.ProcessNewDataBlockRecord(Tone(1, 1, 3, 100)));
    EXPECT_TRUE(engine_.ProcessNewDataBlockRecord(Tone(2, 1, 3, 100)));
    EXPECT_EQ(engine_.Sensor1Data().LastBlockIdx, 1u);
}

TEST(CorrelationDepthTest, OnlyTheSegmentsOfTheDepthAreComputed) {
    for (int depth = 0; depth <= 2; ++depth) {
        SCOPED_TRACE(depth);
        DocumentRecord doc{};
        doc.m_nDetectionRange = depth;
        CCorrelation engine;
        engine.SetDocument(&doc);
        engine.SetSensorCombination(kRedBlue);
        engine.StartRun();
        std::vector<bool> results;
        for (std::uint16_t n = 0; n < 3; ++n) {
            engine.ProcessNewDataBlockRecord(Tone(1, n, 20, 100));
            // The return value means that the analysis ran, not merely that a pair was complete:
            // at depth 1 the three calls give false, true, true.
            results.push_back(engine.ProcessNewDataBlockRecord(Tone(2, n, 20, 100)));
        }
        // The analysis needs more pairs than the depth.
        for (int n = 0; n < 3; ++n) EXPECT_EQ(results[n], n + 1 > depth) << "pair " << n + 1;
        const auto segments = engine.CorrelationSegments();
        for (int k = 0; k < 5; ++k) {
            const auto seg = segments.subspan(k * SEGMENT_VALUES, SEGMENT_VALUES);
            const bool computed = std::any_of(seg.begin(), seg.end(), [](float v) { return v != 0.0f; });
            // Segment 2 belongs to zero block lag, and the depth widens the range on both sides:
            // depth 1 computes segments 1 to 3 and leaves 0 and 4 at exactly zero.
            EXPECT_EQ(computed, std::abs(k - 2) <= depth) << "segment " << k;
        }
        // All five sums are accumulated whatever the depth.
        EXPECT_EQ(NonZeroSums(engine), (std::vector<bool>{true, true, true, true, true}));
    }
}

TEST(CorrelationFilterTest, FilterMaskFromCutOffsAndNotches) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A frequency is multiplied by about 0.839 bins per Hz and truncated. The 50 to 60 Hz notch
    // gives 41.9 and 50.3, so it clears bins 41 up to but not including 50. The low cut-off clears
    // the bins below its own, the high cut-off clears its own bin and those above.
    const struct {
        const char* why;
        float low, high;
        std::vector<std::pair<float, float>> notches;
        std::vector<std::pair<int, int>> zeroed;  // [from, to) ranges of bins
    } cases[] = {
        {"no filter passes everything", 0, 0, {}, {}},
        {"10 Hz low cut-off: 8.39 bins, bins 0..7", 10, 0, {}, {{0, 8}}},
        {"1300 Hz high cut-off maps to bin 1090: nothing", 0, 1300, {}, {}},
        {"500 Hz high cut-off: bins 419 up", 0, 500, {}, {{419, 1024}}},
        {"low cut-off beyond the bins: everything", 2000, 0, {}, {{0, 1024}}},
        {"notch 50..50 Hz: not a band", 0, 0, {{50, 50}}, {}},
        {"notch 50..60 Hz: bins 41..49", 0, 0, {{50, 60}}, {{41, 50}}},
        {"notch with no upper edge is not in use", 0, 0, {{50, 0}}, {}},
        {"notch reaching past the bins is limited", 0, 0, {{1200, 5000}}, {{1006, 1024}}},
        {"negative cut-offs mean none", -5, -5, {}, {}},
        {"NaN cut-offs mean none", nan, nan, {{nan, nan}}, {}},
        {"infinite low cut-off: everything", inf, 0, {}, {{0, 1024}}},
        {"second notch in use as well", 0, 0, {{50, 60}, {100, 110}}, {{41, 50}, {83, 92}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FilterInfo f{};
        f.flLowCutoff = c.low;
        f.flHighCutoff = c.high;
        for (std::size_t i = 0; i < c.notches.size(); ++i) {
            // Notches that a case does not list stay zero from the initialisation, which counts as
            // not in use.
            f.Notch[i] = {c.notches[i].first, c.notches[i].second};
        }
        // No document is set: the mask is built from the given filter settings alone.
        CCorrelation engine;
        engine.BuildFilterMask(f);
        std::array<std::uint8_t, 1024> expected;
        expected.fill(255);
        // 255 passes a bin and 0 removes it.
        for (auto [from, to] : c.zeroed) std::fill(expected.begin() + from, expected.begin() + to, 0);
        EXPECT_EQ(engine.FilterMask(), expected);
    }
}

TEST(CorrelationFilterTest, AutoFilterWindowFollowsAGaussian) {
    // The index is the distance in bins from the centre, so one table of 100 entries serves both
    // sides. The centre itself has weight 1 and passes unchanged.
    const auto w = CCorrelation::MakeAutoFilterWindow();
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_NEAR(w[33], 0.61, 0.01);
    EXPECT_NEAR(w[99], 0.022, 0.001);
    for (int j = 1; j < 100; ++j) EXPECT_LT(w[j], w[j - 1]);
}

TEST_F(EngineTest, AutoFilterFindsItsCentreAtTheTwelfthPairAndWindowsFromTheThirteenth) {
    // SetUp has already started a run with this flag at 0, so the run is started again with it
    // set.
    doc_.Filters.bAutoFilter = 1;
    engine_.StartRun();
    // Energy at bins 300..302 (the centre is the last of the three), and at bin 700,
    // which the window (100 bins either side) must cut off once locked.
    auto pair = [&](std::uint16_t n) {
        SpectrumValues v{};
        for (int b = 300; b <= 302; ++b) v[2 * b] = 200;
        v[2 * 700] = 50;
        // 78 bins from the centre at 302, so this bin is inside the window and is reduced, while
        // bin 700 is 398 bins away and gets nothing.
        v[2 * 380] = 50;
        engine_.ProcessNewDataBlockRecord(Coded(1, n, v));
        engine_.ProcessNewDataBlockRecord(Coded(2, n, v));
    };
    for (std::uint16_t n = 0; n < 11; ++n) pair(n);
    EXPECT_FALSE(engine_.AutoFilterLocked());
    pair(11);
    EXPECT_TRUE(engine_.AutoFilterLocked());
    EXPECT_EQ(engine_.AutoFilterCentreBin(), 302);
    // Taken after the twelfth pair, so that the differences below are the contribution of the
    // thirteenth pair alone.
    const float far = engine_.AccumulatedCrossSpectrum(2)[700].re;
    const float near = engine_.AccumulatedCrossSpectrum(2)[380].re;
    const float centre = engine_.AccumulatedCrossSpectrum(2)[302].re;
    EXPECT_EQ(far, 12 * 50.0f * 50.0f);  // not windowed through the twelfth pair
    // The first pair to be windowed. Sum 1 has only twelve terms after these thirteen pairs,
    // because it starts with the second one.
    pair(12);
    EXPECT_EQ(engine_.AccumulatedCrossSpectrum(2)[700].re, far);
    EXPECT_NEAR(engine_.AccumulatedCrossSpectrum(2)[380].re - near, 2500.0f * engine_.AutoFilterWindow()[78], 0.01);
    EXPECT_FLOAT_EQ(engine_.AccumulatedCrossSpectrum(2)[302].re - centre, 40000.0f);
    // The lagged sums always get the unwindowed cross-spectrum.
    EXPECT_EQ(engine_.AccumulatedCrossSpectrum(1)[700].re, 12 * 2500.0f);
}

TEST(CorrelationFilterTest, AutoFilterDoesNothingBeyondDepthZero) {
    DocumentRecord doc{};
    doc.Filters.bAutoFilter = 1;
    doc.m_nDetectionRange = 1;
    CCorrelation engine;
    engine.SetDocument(&doc);
    // No sensor combination is set here, so the test relies on a new engine putting sources 1 and
    // 2 in different sensor areas.
    engine.StartRun();
    // Fourteen pairs go past the twelfth, where the filter would lock at depth 0. The full sum of
    // 14 * 2500 shows that no window was applied.
    for (std::uint16_t n = 0; n < 14; ++n) {
        engine.ProcessNewDataBlockRecord(Tone(1, n, 700, 50));
        engine.ProcessNewDataBlockRecord(Tone(2, n, 700, 50));
    }
    EXPECT_FALSE(engine.AutoFilterLocked());
    EXPECT_EQ(engine.AccumulatedCrossSpectrum(2)[700].re, 14 * 2500.0f);
}

TEST_F(EngineTest, WithoutFlippingSegmentValuesCanBeNegative) {
    // The flip setting is static and so shared by all engines in the process. The destructor puts
    // it back to true however the test ends, or later tests would run with flipping off.
    struct Restore {
        ~Restore() { CCorrelation::SetFlipNegativeCorrelations(true); }
    } restore;
    for (bool flip : {true, false}) {
        CCorrelation::SetFlipNegativeCorrelations(flip);
        // Both passes send block number 0. Restarting the run is what keeps the second pass from
        // being ignored as a repeat.
        engine_.StartRun();
        SpectrumValues v{};
        // A band without bin 0, equal in both sensors, correlates to a sum of cosines: they add up
        // at lag 0 and swing below zero beside it, which gives the unflipped pass its negative
        // values.
        for (int b = 10; b < 200; ++b) v[2 * b] = 100;
        engine_.ProcessNewDataBlockRecord(Coded(1, 0, v));
        engine_.ProcessNewDataBlockRecord(Coded(2, 0, v));
        const auto seg = engine_.CorrelationSegments().subspan(2 * SEGMENT_VALUES, SEGMENT_VALUES);
        const float lowest = *std::min_element(seg.begin(), seg.end());
        if (flip) {
            EXPECT_GE(lowest, 0.0f);
        } else {
            EXPECT_LT(lowest, 0.0f);
        }
        // Zero lag at index 2048 either way: equal spectra correlate at lag 0.
        EXPECT_EQ(std::max_element(seg.begin(), seg.end()) - seg.begin(), 2048);
    }
}

// A short run of synthetic noise, for the document round trip.
void RunNoise(CCorrelation& engine, int pairs, double delaySeconds) {
    NoiseSynth synth(99);
    synth.AddSensor({0.0, 1.0, 0.3, 11});
    synth.AddSensor({delaySeconds, 1.0, 0.3, 12});
    for (int n = 0; n < pairs; ++n) {
        // The two synthetic sensors are sent as sources 1 and 2 with the same block number, so
        // each turn of the loop completes a pair.
        engine.ProcessNewDataBlockRecord(synth.MakeBlock(0, n, 1, static_cast<std::uint16_t>(n)));
        engine.ProcessNewDataBlockRecord(synth.MakeBlock(1, n, 2, static_cast<std::uint16_t>(n)));
    }
}

TEST(CorrelationDocumentTest, StopRunStoresWhatReCorrelateRebuilds) {
    DocumentRecord doc{};
    doc.m_nDetectionRange = 1;
    CCorrelation engine;
    engine.SetDocument(&doc);
    engine.StartRun();
    RunNoise(engine, 6, 0.05);
    engine.StopRun();
    const CorrelationResult live = engine.Result();

    DocumentRecord loaded;
    // The copy stands for a saved and reloaded document. The second engine shares nothing with the
    // first, so whatever it reproduces must have been stored by StopRun.
    std::memcpy(&loaded, &doc, sizeof doc);
    CCorrelation other;
    other.SetDocument(&loaded);
    ASSERT_TRUE(other.ReCorrelate());
    // Exact equality is expected, as the same stored sums go through the same analysis.
    EXPECT_EQ(other.Result().TimeDelay, live.TimeDelay);
    EXPECT_EQ(other.Result().GraphHeights, live.GraphHeights);
    EXPECT_EQ(other.Result().SNR, live.SNR);
    EXPECT_EQ(other.Result().SpectrumHeights1, live.SpectrumHeights1);
    EXPECT_EQ(other.Result().SpectrumHeights2, live.SpectrumHeights2);
    // Keeps the comparisons above from passing on two empty spectra.
    EXPECT_GT(*std::max_element(live.SpectrumHeights1.begin(), live.SpectrumHeights1.end()), 0u);

    // A new filter changes the result; the same document without it gives it back.
    loaded.Filters.flLowCutoff = 600.0f;
    // The new cut-off takes effect on sums that were stored without it, so filtering must happen
    // during the analysis: 600 Hz is about bin 503, and the bins below it drop out.
    ASSERT_TRUE(other.ReCorrelate());
    EXPECT_NE(other.Result().GraphHeights, live.GraphHeights);
}

TEST(CorrelationDocumentTest, ReCorrelateWithTooFewPairsKeepsThePreviousResult) {
    DocumentRecord doc{};
    doc.m_nDetectionRange = 2;
    CCorrelation engine;
    engine.SetDocument(&doc);
    engine.StartRun();
    RunNoise(engine, 4, 0.1);
    engine.StopRun();
    const CorrelationResult before = engine.Result();
    // The pair count has to exceed the depth, as in a live run. The four recorded pairs were
    // enough for a result, so there is one to preserve.
    doc.SyncPairBlockCount = 2;  // not above depth 2
    EXPECT_FALSE(engine.ReCorrelate());
    EXPECT_EQ(engine.Result().GraphHeights, before.GraphHeights);
    EXPECT_EQ(engine.Result().TimeDelay, before.TimeDelay);
}

TEST(CorrelationDocumentTest, DamagedDocumentsNeitherCrashNorDrawGarbage) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* why;
        std::int32_t depth;
        float fill;
        bool result;
    } cases[] = {
        {"depth outside 0..2 is refused", 7, 1.0f, false},
        {"negative depth is refused", -1, 1.0f, false},
        {"NaN sums", 0, nan, true},
        {"infinite sums", 2, inf, true},
        {"huge sums", 1, 3e38f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto doc = std::make_unique<DocumentRecord>();
        std::memset(doc.get(), 0, sizeof *doc);
        doc->m_nDetectionRange = c.depth;
        // The largest count there is, so a refusal can only come from the depth and never from too
        // few pairs.
        doc->SyncPairBlockCount = 0xFFFFFFFFu;
        for (auto& slot : doc->Accumulators) {
            // The fill of 3e38 is itself a valid float, close to the maximum of about 3.4e38, but
            // adding two such values gives infinity. That case therefore tests overflow inside the
            // analysis, not bad input values.
            for (auto& b : slot.Bins) b = {c.fill, c.fill};
        }
        for (auto& b : doc->Spectrum1) b = {c.fill, -c.fill};
        CCorrelation engine;
        engine.SetDocument(doc.get());
        EXPECT_EQ(engine.ReCorrelate(), c.result);
        // The limits are checked after a refusal as well, where they apply to the result a new
        // engine starts with; its SNR must therefore already be at least 1.
        const auto& r = engine.Result();
        for (auto h : r.GraphHeights) EXPECT_LE(h, 135u);
        for (auto h : r.SpectrumHeights1) EXPECT_LE(h, 155u);
        EXPECT_GE(r.SNR, 1u);
        EXPECT_LE(r.SNR, 99u);
    }
}

}  // namespace
}  // namespace vex2
