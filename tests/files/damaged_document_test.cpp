// Results files whose fields no run could have written: opening refuses them
// before anything is copied, so the current document, the materials table in
// memory and the user filter stay as they were; the screens say 63274.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "files/results_document.h"
#include "files/results_file.h"
#include "files/three_station_file.h"
#include "files_test_support.h"

namespace vex2 {
namespace {

// NaN compares false with everything, so a range check that only asks whether a value is too small
// or too large would let it through. That is why it is tried as well as infinities and plain
// out-of-range numbers.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Holds the tables an open may write to. The 0x5A bytes and the raised saveFlag are markers: a
// successful open replaces the materials and clears the flag, so finding both unchanged shows that
// the refusal came first.
class Tables final : public IMaterialsTables {
public:
    Tables() { std::memset(materials_, 0x5A, sizeof materials_); }
    std::span<MaterialRecord, MAX_MATERIALS> MaterialsTable() override { return materials_; }
    std::span<HydrophoneFilterRecord, MAX_HYDROPHONE_FILTERS> HydrophoneFilterTable() override
    {
        return hydrophone_;
    }
    void SetSaveDBFlag(bool save) override { saveFlag = save; }

    bool saveFlag = true;
    MaterialRecord materials_[MAX_MATERIALS];
    HydrophoneFilterRecord hydrophone_[MAX_HYDROPHONE_FILTERS]{};
};

// One way to damage a sound record, with the exact text the check must return for it.
struct Spoil {
    const char* field;  // what FindDamagedField names
    std::function<void(DocumentRecord&)> apply;
};

// Array index 1 is reported as segment 2, since the text counts from one. The other values of each
// pipe entry are acceptable (material 3, length 5, diameter 100, velocity 1200), so only the named
// check can refuse it. The sum of -1e16 is refused while 1e15 passes in the next test, which
// places the limit between them.
const Spoil SPOILS[] = {
    {"pipe segment 2: material 20", [](DocumentRecord& r) { r.Pipe[1] = {20, {}, 5, 100, 1200, 1, {}}; }},
    {"pipe segment 2: material -1", [](DocumentRecord& r) { r.Pipe[1] = {-1, {}, 5, 100, 1200, 1, {}}; }},
    {"pipe segment 2: length", [](DocumentRecord& r) { r.Pipe[1] = {3, {}, NaN, 100, 1200, 1, {}}; }},
    {"pipe segment 2: length", [](DocumentRecord& r) { r.Pipe[1] = {3, {}, 0, 100, 1200, 1, {}}; }},
    {"pipe segment 2: length", [](DocumentRecord& r) { r.Pipe[1] = {3, {}, 2e6f, 100, 1200, 1, {}}; }},
    {"pipe segment 2: diameter", [](DocumentRecord& r) { r.Pipe[1] = {3, {}, 5, -Inf, 1200, 1, {}}; }},
    {"pipe segment 2: velocity", [](DocumentRecord& r) { r.Pipe[1] = {3, {}, 5, 100, 0.5f, 1, {}}; }},
    {"pipe segment 2: velocity", [](DocumentRecord& r) { r.Pipe[1] = {3, {}, 5, 100, Inf, 1, {}}; }},
    {"filter cut-off", [](DocumentRecord& r) { r.Filters.flHighCutoff = NaN; }},
    {"filter cut-off", [](DocumentRecord& r) { r.Filters.flLowCutoff = -1; }},
    {"notch filter", [](DocumentRecord& r) { r.Filters.Notch[4].flNotchHigh = 1e9f; }},
    {"depth 3", [](DocumentRecord& r) { r.m_nDetectionRange = 3; }},
    {"depth -2147483648", [](DocumentRecord& r) { r.m_nDetectionRange = std::numeric_limits<std::int32_t>::min(); }},
    {"quietest spectra", [](DocumentRecord& r) { r.Spectrum1[1023].im = Inf; }},
    {"accumulated cross-spectra", [](DocumentRecord& r) { r.Accumulators[4].Bins[0].re = NaN; }},
    {"accumulated cross-spectra", [](DocumentRecord& r) { r.Accumulators[1].Bins[7].im = -1e16f; }},
    {"materials copy", [](DocumentRecord& r) { r.Materials[19].flVelocity[0] = NaN; }},
};

class DamagedDocumentTest : public test::ScratchFolder {};

TEST_F(DamagedDocumentTest, EachDamagedFieldIsNamedAndTheOpenChangesNothing)
{
    const auto sound = test::SoundPatternRecord(21);
    // The message dereferences the optional, which is fine because gtest evaluates the streamed
    // part only when the assertion fails, and then there is a value.
    ASSERT_EQ(FindDamagedField(*sound), std::nullopt) << *FindDamagedField(*sound);
    for (const Spoil& spoil : SPOILS) {
        // A fresh copy for each entry keeps the damages from adding up, since the first one found
        // would hide the rest.
        auto record = std::make_unique<DocumentRecord>(*sound);
        spoil.apply(*record);
        // If the damage is missed, value_or turns the empty result into "sound", so the failure
        // shows both texts.
        EXPECT_EQ(FindDamagedField(*record).value_or("sound"), spoil.field);
        // Saving accepts the damaged record and returns Ok; the fields are checked when the file
        // is opened.
        ASSERT_EQ(SaveResultsFile(Path("bad.kcd"), *record), ResultsFileStatus::Ok);

        Tables db;
        // Built from seed 22, not 21 like the file, so even a partial copy into the current
        // document would change its bytes.
        auto current = test::PatternRecord(22);
        const auto before = test::Bytes(*current);
        FilterInfo user{};
        user.flLowCutoff = 321;
        EXPECT_EQ(OpenResultsDocument(Path("bad.kcd"), *current, &db, user), ResultsFileStatus::Damaged)
            << spoil.field;
        EXPECT_EQ(test::Bytes(*current), before) << spoil.field;
        EXPECT_TRUE(db.saveFlag) << spoil.field;
        EXPECT_EQ(db.materials_[0].chMaterialName[0], 0x5A) << spoil.field;
        EXPECT_EQ(user.flLowCutoff, 321) << spoil.field;
    }
    EXPECT_EQ(MessageIdFor(ResultsFileStatus::Damaged), E_FILE_OPEN_ERROR);
}

// What is never read, or read only within its bounds, does not refuse a file.
TEST_F(DamagedDocumentTest, FieldsReadSafelyWhateverTheyHoldDoNotRefuseTheFile)
{
    // The unused segment 10 holds an impossible material, NaN and an infinity, yet passes because
    // its in-use byte is 0. The same values in a segment in use would be refused. The largest
    // block count and a negative sensor combination pass too.
    const std::function<void(DocumentRecord&)> harmless[] = {
        [](DocumentRecord& r) { r.Pipe[9] = {-32768, {}, NaN, -Inf, NaN, 0, {}}; },  // not in use
        [](DocumentRecord& r) { std::memset(r.Title, 'X', sizeof r.Title); },       // no terminator
        [](DocumentRecord& r) { std::memset(r.ElapsedTimeText, '9', sizeof r.ElapsedTimeText); },
        [](DocumentRecord& r) { r.SyncPairBlockCount = 0xFFFFFFFFu; },
        [](DocumentRecord& r) { r.SensorCombination = -7; },
        [](DocumentRecord& r) { r.Accumulators[2].Bins[9] = {1e15f, -1e15f}; },  // large, within the engine's range
        [](DocumentRecord& r) { std::memset(r.HydrophoneFilters, 0xFF, sizeof r.HydrophoneFilters); },  // not copied in
    };
    for (const auto& change : harmless) {
        // Every change gets a new sound record, so a refusal can only come from that one change.
        auto record = test::SoundPatternRecord(23);
        change(*record);
        EXPECT_EQ(FindDamagedField(*record), std::nullopt) << *FindDamagedField(*record);
    }
}

TEST(DamagedThreeStationFile, EachDamagedFieldIsNamed)
{
    // All three pair documents must be sound first, because they are checked as well as the result
    // block and the setup velocities.
    auto sound = std::make_unique<ThreeStationFileContents>();
    for (auto& pair : sound->Pairs)
        pair = *test::SoundPatternRecord(31);
    sound->Setup = {900, 1500, 1200};
    ASSERT_EQ(FindDamagedThreeStationField(*sound), std::nullopt) << *FindDamagedThreeStationField(*sound);

    // Writes a value's raw bytes at a byte offset of the result block. memcpy is needed because an
    // offset such as 93 is not aligned for a float, and the argument's type sets how many bytes
    // are written, hence the explicit std::int32_t for depths.
    auto put = [](ThreeStationFileContents& c, std::size_t offset, auto value) {
        std::memcpy(c.Result.data() + offset, &value, sizeof value);
    };
    // The offsets follow from three pair results of 20 bytes each, starting at byte 4: Red-Blue at
    // 4, Blue-Yellow at 24, Red-Yellow at 44. The depth is 12 bytes into each, so Red-Yellow's is
    // at 4 + 40 + 12 = 56. The third one ends at 64, where the velocity is.
    const struct {
        const char* field;
        std::function<void(ThreeStationFileContents&)> apply;
    } spoils[] = {
        {"Blue-Yellow document: depth 5", [](ThreeStationFileContents& c) { c.Pairs[1].m_nDetectionRange = 5; }},
        {"Red-Yellow result: depth 3", [&](ThreeStationFileContents& c) { put(c, 4 + 40 + 12, std::int32_t{3}); }},
        {"Red-Blue result: depth -1", [&](ThreeStationFileContents& c) { put(c, 4 + 12, std::int32_t{-1}); }},
        {"Blue-Yellow result: a delay, distance or ratio", [&](ThreeStationFileContents& c) { put(c, 24 + 4, NaN); }},
        {"Red-Blue result: a delay, distance or ratio", [&](ThreeStationFileContents& c) { put(c, 4 + 16, Inf); }},
        {"velocity", [&](ThreeStationFileContents& c) { put(c, 64, -Inf); }},
        {"leak distances", [&](ThreeStationFileContents& c) { put(c, 93, NaN); }},
        {"setup velocities", [](ThreeStationFileContents& c) { c.Setup.Mean = NaN; }},
        {"setup velocities", [](ThreeStationFileContents& c) { c.Setup.Lowest = -900; }},
    };
    for (const auto& spoil : spoils) {
        auto contents = std::make_unique<ThreeStationFileContents>(*sound);
        spoil.apply(*contents);
        EXPECT_EQ(FindDamagedThreeStationField(*contents).value_or("sound"), spoil.field);
    }
}

}  // namespace
}  // namespace vex2
