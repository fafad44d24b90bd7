/*
 * Checks how a velocity is worked out from a leak at a known position and then kept. The order in
 * use is a check of delay and segment count, a check of the typed distance, the calculation
 * itself, and finally the transfer of the accepted values to the pipe segment and, if wanted, to
 * the material's table of velocities by diameter. Refusals come back as return values. Warnings go
 * to a message sink, which the tests replace with a recording one to see exactly what the operator
 * would be shown.
 */
#include "pipes/velocity_calc.h"

#include <gtest/gtest.h>

#include "pipes/pipe_materials_db.h"
#include "pipes_test_support.h"

using namespace vex2;
using vex2::testing_pipes::Pipe;
using vex2::testing_pipes::Segment;

namespace {

TEST(VelocityFromLeak, Examples)
{
    // In bracket, the velocity is the difference of the two distances over the delay: (100 - 2 *
    // 20) / 0.05 = 1200. With the leak 80 m from A the difference is -60 and its sign is dropped.
    // Out of bracket, the whole length counts: 100 / 0.1 = 1000.
    struct Case {
        const char* why;
        float length;
        bool inBracket;
        float distance;
        float delay;
        float velocity;
    } cases[] = {
        {"leak 20 m from A, 0.05 s", 100, true, 20, 0.05f, 1200},
        {"outside the sensors, negative delay", 100, false, 0, -0.1f, 1000},
        {"the magnitude is taken", 100, true, 80, 0.05f, 1200},
    };
    for (const auto& c : cases) {
        const CalculatedVelocity v = CalculateVelocityFromLeak(c.length, c.inBracket, c.distance, c.delay);
        EXPECT_TRUE(v.bValid) << c.why;
        EXPECT_NEAR(v.flVelocity, c.velocity, 1e-2) << c.why;
    }
    EXPECT_FALSE(CalculateVelocityFromLeak(100, false, 0, 0.0f).bValid) << "no delay, no velocity";

    // The first flag selects feet, the second milliseconds. 1000 m/s is 3280.8 ft/s, shown as
    // 3281, or 3.28 ft/ms with two decimals.
    EXPECT_EQ(FormatCalculatedVelocity(1200, false, false), "1200");
    EXPECT_EQ(FormatCalculatedVelocity(1200, false, true), "1.20");
    EXPECT_EQ(FormatCalculatedVelocity(1000, true, false), "3281");
    EXPECT_EQ(FormatCalculatedVelocity(1000, true, true), "3.28");
}

TEST(VelocityFromLeak, StartNeedsADelayAndExactlyOneSegment)
{
    const Pipe one{Segment(2, 100, 100, 1000)};
    const Pipe two{Segment(2, 100, 100, 1000), Segment(2, 10, 100, 1000)};
    EXPECT_EQ(CheckVelocityCalculationStart(0.05f, one.segments), 0u);
    // The size of the delay counts, not its sign.
    EXPECT_EQ(CheckVelocityCalculationStart(-0.0101f, one.segments), 0u);
    EXPECT_EQ(CheckVelocityCalculationStart(0.01f, one.segments), pipe_msg::E_INVALID_TIME_DELAY)
        << "0.01 in single precision is just below the double 0.01";
    EXPECT_EQ(CheckVelocityCalculationStart(0.0099f, one.segments), pipe_msg::E_INVALID_TIME_DELAY);
    // Two segments and none give the same message.
    EXPECT_EQ(CheckVelocityCalculationStart(0.05f, two.segments), pipe_msg::E_NOT_ONE_SEGMENT);
    EXPECT_EQ(CheckVelocityCalculationStart(0.05f, Pipe{}.segments), pipe_msg::E_NOT_ONE_SEGMENT);
}

TEST(LeakDistance, Validation)
{
    // The middle of the 100 m pipe is at 50. A distance of 45 is 5 m away and is warned, 40 is
    // exactly 10 m away and is not. The warning is separate from the verdict: a warned distance
    // still passes, and a refused one isn't warned. Both ends of the pipe's length are judged
    // after conversion to metres.
    struct Case {
        const char* why;
        int radio;
        const char* text;
        bool imperial;
        bool passes;
        std::uint32_t message;
        bool centreWarning;
    } cases[] = {
        {"out of bracket passes whatever the text", LEAK_OUT_OF_BRACKET, "garbage", false, true, 0, false},
        {"neither choice made counts as out of bracket", -1, "", false, true, 0, false},
        {"a sound distance", LEAK_IN_BRACKET, "20", false, true, 0, false},
        {"within 10 m of the middle: warned, still passes", LEAK_IN_BRACKET, "45", false, true, 0, true},
        {"exactly 10 m from the middle is not warned", LEAK_IN_BRACKET, "40", false, true, 0, false},
        {"empty text counts as -1", LEAK_IN_BRACKET, "", false, false, 63278, false},
        {"unreadable text", LEAK_IN_BRACKET, "abc", false, false, 63278, false},
        {"beyond the pipe", LEAK_IN_BRACKET, "100.5", false, false, 63278, false},
        {"the far sensor itself", LEAK_IN_BRACKET, "100", false, true, 0, false},
        {"negative", LEAK_IN_BRACKET, "-1", false, false, 63278, false},
        {"not a number is refused, never compared", LEAK_IN_BRACKET, "nan", false, false, 63278, false},
        {"feet are converted: 65.6 ft is 20 m", LEAK_IN_BRACKET, "65.6", true, true, 0, false},
        {"feet: 150 ft is 45.7 m, near the middle", LEAK_IN_BRACKET, "150", true, true, 0, true},
    };
    for (const auto& c : cases) {
        // A new sink for each case, so that the count below belongs to this call alone.
        RecordingPipesMessages messages;
        const LeakDistanceCheck check = ValidateDistanceFromLeakToA(c.radio, 100.0f, c.text, c.imperial, &messages);
        EXPECT_EQ(check.bPasses, c.passes) << c.why;
        EXPECT_EQ(check.messageId, c.message) << c.why;
        EXPECT_EQ(check.bTooCloseToCentre, c.centreWarning) << c.why;
        // Only the warning reaches the sink. A refusal is just returned in messageId, and showing
        // it is left to the caller.
        EXPECT_EQ(messages.shown.size(), c.centreWarning ? 1u : 0u) << c.why;
        if (c.centreWarning && !messages.shown.empty()) {
            EXPECT_EQ(messages.shown[0],
                      std::make_pair(pipe_msg::E_LEAK_TOO_CLOSE_TO_CENTRE, int(IPipesMessageSink::WARNING)));
        }
    }
}

// Lists every leading diameter above 0, whereas the shared helper of this name stops below 1, so a
// stray tiny diameter would show up here.
std::vector<std::pair<float, float>> Entries(const MaterialRecord& m)
{
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < MAX_DIAMETER_ENTRIES && m.flDiameter[i] > 0; ++i)
        out.emplace_back(m.flDiameter[i], m.flVelocity[i]);
    return out;
}

TEST(StoreVelocity, InsertReplaceAndFullTable)
{
    // The table is sorted by diameter and ends at the first zero. The stored velocity is 9, unlike
    // any value already there, so the new entry can be told from the moved ones.
    struct Case {
        const char* why;
        std::vector<std::pair<float, float>> before;
        float diameter;
        StoreVelocityOutcome outcome;
        std::vector<std::pair<float, float>> after;
    } cases[] = {
        {"125 moves 150 and 200 up", {{100, 1200}, {150, 1100}, {200, 1000}}, 125, StoreVelocityOutcome::Inserted,
         {{100, 1200}, {125, 9}, {150, 1100}, {200, 1000}}},
        {"150 replaces its velocity", {{100, 1200}, {150, 1100}, {200, 1000}}, 150, StoreVelocityOutcome::Replaced,
         {{100, 1200}, {150, 9}, {200, 1000}}},
        {"below the first goes first", {{100, 1200}, {150, 1100}}, 50, StoreVelocityOutcome::Inserted,
         {{50, 9}, {100, 1200}, {150, 1100}}},
        {"the first diameter is replaced", {{100, 1200}, {150, 1100}}, 100, StoreVelocityOutcome::Replaced,
         {{100, 9}, {150, 1100}}},
        {"above the last goes last", {{100, 1200}}, 300, StoreVelocityOutcome::Inserted, {{100, 1200}, {300, 9}}},
        {"an empty table", {}, 80, StoreVelocityOutcome::Inserted, {{80, 9}}},
    };
    for (const auto& c : cases) {
        MaterialRecord m{};
        for (std::size_t i = 0; i < c.before.size(); ++i) {
            m.flDiameter[i] = c.before[i].first;
            m.flVelocity[i] = c.before[i].second;
        }
        EXPECT_EQ(StoreVelocityInMaterial(m, c.diameter, 9, nullptr), c.outcome) << c.why;
        EXPECT_EQ(Entries(m), c.after) << c.why;
    }

    MaterialRecord full{};
    for (int i = 0; i < MAX_DIAMETER_ENTRIES; ++i) {
        // Diameters run from 100 to 290 in steps of 10 and use all 20 slots, with no zero at the
        // end.
        full.flDiameter[i] = 100.0f + 10 * i;
        full.flVelocity[i] = 1000;
    }
    RecordingPipesMessages messages;
    // 105 would belong in slot 1, but the last entry would have to fall out. The call warns
    // instead, and slot 1 still holds 110.
    EXPECT_EQ(StoreVelocityInMaterial(full, 105, 9, &messages), StoreVelocityOutcome::TableFull);
    EXPECT_EQ(full.flDiameter[1], 110.0f);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], std::make_pair(pipe_msg::E_MATERIAL_TABLE_FULL, int(IPipesMessageSink::WARNING)));
    // 290 is in the last slot, 19, and replacing needs no free one.
    EXPECT_EQ(StoreVelocityInMaterial(full, 290, 9, &messages), StoreVelocityOutcome::Replaced)
        << "a diameter that is there is replaced even in a full table";
    EXPECT_EQ(full.flVelocity[19], 9.0f);
}

TEST(StoreVelocity, AcceptUpdatesTheSegmentAndTheDatabaseInMemoryOnly)
{
    testing_pipes::TempFolder folder;
    CPipeMaterialsDB db{platform::FlashFolder(folder.path())};
    testing_pipes::SetTable(db.Materials()[2], {{100, 1200}, {200, 1000}});
    db.Materials()[2].flLowCutoff[0] = 222;
    db.Materials()[2].flHighCutoff[0] = 888;
    // Differs from the accepted values in material, length, diameter and velocity, so each field
    // has to be written to pass.
    Pipe pipe{Segment(4, 50, 90, 800)};
    FilterInfo filter{};

    VelocityCalcAccepted accepted;
    // The values arrive in the units on display and are stored in metric: 328.084 * 0.3048 = 100
    // m, 5 * 25.4 = 127 mm, and 3.937 * 1000 * 0.3048 = 1200 m/s.
    accepted.flPipeLength = 328.084f;  // ft
    accepted.flPipeDiameter = 5.0f;    // in
    accepted.flVelocity = 3.937f;      // ft/ms
    accepted.nMaterialIndex = 2;
    accepted.bStoreVelocity = true;
    accepted.bImperial = true;
    accepted.bMilliseconds = true;
    ASSERT_TRUE(ApplyVelocityCalculation(db, accepted, pipe.segments, filter, 1, nullptr));
    const PipeSegment& s = pipe.segments[0];
    EXPECT_EQ(s.nMaterialIndex, 2);
    EXPECT_NEAR(s.flLength, 100.0f, 1e-3);
    EXPECT_NEAR(s.flDiameter, 127.0f, 1e-3);
    EXPECT_NEAR(s.flVelocity, 1200.0f, 0.1);
    // The converted 127 mm is what enters the table, not the 5 that was typed.
    EXPECT_NEAR(db.Materials()[2].flDiameter[1], 127.0f, 1e-3) << "stored between 100 and 200";
    EXPECT_FALSE(std::filesystem::exists(folder / "Database2.bin")) << "memory only";

    RecordingPipesMessages messages;
    // Refused as a corrupt index. The segment must still have material 2 from the call above, so
    // the index is checked before the segment's material is written.
    accepted.nMaterialIndex = 20;
    const PipeSegment before = pipe.segments[0];
    EXPECT_FALSE(ApplyVelocityCalculation(db, accepted, pipe.segments, filter, 1, &messages));
    EXPECT_EQ(pipe.segments[0].nMaterialIndex, before.nMaterialIndex);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].first, pipe_msg::E_MATERIAL_INDEX_CORRUPT);
}

}  // namespace
