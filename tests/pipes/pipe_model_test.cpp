/*
 * Checks the pipe arithmetic: a pipe is a run of segments ordered from sensor 1 to sensor 2, and
 * its total travel time is the sum of length / velocity. That total feeds the leak position, the
 * out-of-bracket test, the bracket columns on the plot and the choice of correlation depth, so the
 * tests here often start from it. Further tests cover the material velocity table, unit conversion
 * and display text, the limits on entered values, and the material name shown to the user. Tests
 * share no state; those that need a material database build one in their own temporary folder.
 */
#include "pipes/pipe_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pipes/pipe_materials_db.h"
#include "pipes_test_support.h"

using namespace vex2;
using vex2::testing_pipes::Pipe;
using vex2::testing_pipes::Segment;

namespace {

TEST(PipeTotals, CountDelayLengthAndMixedMaterial)
{
    // With no segments the count comes back as NO_PIPES_DEFINED, while the sums are plain zeros,
    // so callers can divide or compare without a special value.
    const Pipe none{};
    EXPECT_EQ(GetPipeSegmentCount(none.segments), NO_PIPES_DEFINED);
    EXPECT_EQ(GetTotalPipeDelay(none.segments), 0.0f);
    EXPECT_EQ(GetTotalPipeLength(none.segments), 0.0f);
    EXPECT_FALSE(IsMixedMaterialPipe(none.segments));

    // Segment takes material, length, diameter and velocity. The delay is 60 / 1200 + 40 / 400 =
    // 0.05 + 0.1 = 0.15 s. Both segments use material 2, so differing velocities alone don't make
    // the pipe mixed.
    const Pipe two{Segment(2, 60, 100, 1200), Segment(2, 40, 100, 400)};
    EXPECT_EQ(GetPipeSegmentCount(two.segments), 2);
    EXPECT_FLOAT_EQ(GetTotalPipeDelay(two.segments), 0.15f);
    EXPECT_FLOAT_EQ(GetTotalPipeLength(two.segments), 100.0f);
    EXPECT_FALSE(IsMixedMaterialPipe(two.segments));

    const Pipe mixed{Segment(2, 60, 100, 1200), Segment(2, 40, 100, 400), Segment(8, 10, 100, 400)};
    EXPECT_TRUE(IsMixedMaterialPipe(mixed.segments));
}

TEST(LookupVelocity, InterpolatesAndHoldsTheEnds)
{
    MaterialRecord m{};
    // Entries are diameter and velocity pairs in ascending diameter. For 125 the lookup gives (25
    // / 50) x (1100 - 1200) + 1200 = 1150, and outside 100 to 200 it holds the end value instead
    // of extrapolating.
    testing_pipes::SetTable(m, {{100, 1200}, {150, 1100}, {200, 1000}});
    struct Case {
        const char* why;
        float diameter;
        float velocity;
    } cases[] = {
        {"between two entries: linear", 125, 1150},
        {"below the first entry: the first velocity", 80, 1200},
        {"above the last entry: the last velocity", 250, 1000},
        {"an exact diameter: its own velocity", 150, 1100},
        {"the first diameter exactly", 100, 1200},
        {"the last diameter exactly", 200, 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LookupVelocity(m, c.diameter), c.velocity) << c.why;

    // Single precision, in the instrument's order: ((D - d0) / (d1 - d0)) x (v1 - v0) + v0.
    const float D = 133.3f;
    // The comparison is exact, so this expression must keep the same float operations in the same
    // order as the lookup; an algebraically equal rearrangement may differ in the last bit.
    const float expected = ((D - 100.0f) / (150.0f - 100.0f)) * (1100.0f - 1200.0f) + 1200.0f;
    EXPECT_EQ(LookupVelocity(m, D), expected);

    MaterialRecord empty{};
    EXPECT_EQ(LookupVelocity(empty, 100), 0.0f) << "no diameters at all";
}

TEST(LookupVelocity, MaterialRangeAndTheSegmentScreensFloor)
{
    testing_pipes::TempFolder folder;
    // The database is declared after the folder, so it is destroyed first, while its directory
    // still exists.
    CPipeMaterialsDB db{platform::FlashFolder(folder.path())};
    testing_pipes::SetTable(db.Materials()[0], {{100, 1200}, {200, 0.5f}});
    EXPECT_EQ(db.LookupVelocity(20, 100), 0.0f);
    EXPECT_EQ(db.LookupVelocity(-1, 100), 0.0f);
    // The argument order differs between the two calls: the database method takes material then
    // diameter, GetVelocity takes diameter then material. Swapping them compiles silently.
    // GetVelocity also turns the 0 of an undefined or out-of-range material into 1.0, which keeps
    // a length / velocity division finite.
    EXPECT_EQ(GetVelocity(db, 100, 0), 1200.0f);
    EXPECT_EQ(GetVelocity(db, 200, 0), 1.0f) << "raised to 1.0";
    EXPECT_EQ(GetVelocity(db, 100, 1), 1.0f) << "material not defined";
    EXPECT_EQ(GetVelocity(db, 100, -1), 1.0f);
}

// One row for both leak position tables. A negative delay puts the leak nearer sensor 1, a
// positive one nearer sensor 2, and zero means equal travel time to both.
struct LeakCase {
    const char* why;
    float delay;
    float fromSensor1;
    float fromSensor2;
};

TEST(LeakPosition, OneSegment)
{
    // Total delay T is 100 / 1000 = 0.1 s, and the travel time from sensor 1 is (T + delay) / 2.
    // For -0.05 that is 0.025 s, or 25 at velocity 1000, leaving 75 to sensor 2.
    const Pipe pipe{Segment(2, 100, 100, 1000)};
    ASSERT_FLOAT_EQ(GetTotalPipeDelay(pipe.segments), 0.1f);
    const LeakCase cases[] = {
        {"no delay: the middle", 0.0f, 50, 50},
        {"minus the whole pipe delay: at sensor 1", -0.1f, 0, 100},
        {"beyond the pipe on sensor 1's side: held at sensor 1", -0.2f, 0, 100},
        {"the whole pipe delay: at sensor 2", 0.1f, 100, 0},
        {"a quarter", -0.05f, 25, 75},
    };
    for (const auto& c : cases) {
        const LeakPosition p = CalculateLeakPosition(pipe.segments, c.delay);
        EXPECT_NEAR(p.flDistanceFromSensor1, c.fromSensor1, 1e-3) << c.why;
        EXPECT_NEAR(p.flDistanceFromSensor2, c.fromSensor2, 1e-3) << c.why;
    }
}

TEST(LeakPosition, TwoSegmentsAndTheJoint)
{
    // T is 0.05 + 0.1 = 0.15 s. A delay of 0.05 gives 0.1 s from sensor 1: the first segment uses
    // 0.05 s for its 60, and the remaining 0.05 s at 400 adds 20, hence 80. A delay of 0.25 gives
    // 0.2 s, which runs on at the last segment's velocity to 60 + 60 = 120.
    const Pipe pipe{Segment(2, 60, 100, 1200), Segment(8, 40, 100, 400)};
    const LeakCase cases[] = {
        {"in the slower second segment", 0.05f, 80, 20},
        {"at the joint", -0.05f, 60, 40},
        {"in the first segment", -0.1f, 30, 70},
        {"beyond sensor 2: sensor 1's distance is not limited, sensor 2's is held at 0", 0.25f, 120, 0},
    };
    for (const auto& c : cases) {
        const LeakPosition p = CalculateLeakPosition(pipe.segments, c.delay);
        EXPECT_NEAR(p.flDistanceFromSensor1, c.fromSensor1, 1e-3) << c.why;
        EXPECT_NEAR(p.flDistanceFromSensor2, c.fromSensor2, 1e-3) << c.why;
    }
}

TEST(LeakPosition, ATooShortPipePutsTheLeakAtSensor1)
{
    // The usual formula would give about 0.5 here, far past the end, so the zero shows that the
    // short length is handled before any travel time is used.
    const Pipe pipe{Segment(2, 0.005f, 100, 1000)};
    const LeakPosition p = CalculateLeakPosition(pipe.segments, 0.001f);
    EXPECT_EQ(p.flDistanceFromSensor1, 0.0f);
    EXPECT_EQ(p.flDistanceFromSensor2, 0.005f);
    const Pipe none{};
    EXPECT_EQ(CalculateLeakPosition(none.segments, 0.3f).flDistanceFromSensor1, 0.0f);
}

TEST(LeakPosition, OutOfBracket)
{
    // The first argument is the total pipe delay, the second the leak delay, which is compared by
    // magnitude. A zero total has to be tested first, or the boundary rule would report a leak
    // outside for an undefined pipe.
    EXPECT_FALSE(IsLeakOutOfBracket(0.0f, 0.5f)) << "without segments the message never shows";
    EXPECT_FALSE(IsLeakOutOfBracket(0.1f, 0.05f));
    EXPECT_TRUE(IsLeakOutOfBracket(0.1f, 0.1f)) << "at the sensor counts as outside";
    EXPECT_TRUE(IsLeakOutOfBracket(0.1f, -0.2f));
}

TEST(BracketBoundaries, FromTheDelayAndTheDepth)
{
    // 450 columns from 10: standard depth spans 0.838860989 s.
    const float s = 0.838860989f / 450.0f;
    // The right edge, 460, is exclusive, so the middle is 10 + 450 / 2 = 235. The tolerance of one
    // column below absorbs the conversion to whole columns.
    const float T = 100 * s;  // the pipe covers 100 columns each side of the middle
    const BracketBoundaries b = CalculateOutOfBracketBoundaries(T, 0, 10, 460);
    EXPECT_NEAR(b.nLeft, 235 - 100, 1);
    EXPECT_NEAR(b.nRight, 235 + 100, 1);

    const BracketBoundaries wide = CalculateOutOfBracketBoundaries(10.0f, 0, 10, 460);
    EXPECT_EQ(wide.nLeft, 10) << "raised to the left edge";
    EXPECT_EQ(wide.nRight, 459) << "lowered to the last column";

    // An unknown depth spans nothing: every column is in the bracket, without an
    // undefined float-to-int conversion on the way.
    const BracketBoundaries unknown = CalculateOutOfBracketBoundaries(0.1f, 7, 10, 460);
    EXPECT_EQ(unknown.nLeft, 10);
    EXPECT_EQ(unknown.nRight, 459);

    const BracketBoundaries start = InitialBracketBoundaries(10, 460);
    EXPECT_EQ(start.nLeft, 10);
    EXPECT_EQ(start.nRight, 459);
}

TEST(BracketBoundaries, CursorDistances)
{
    const Pipe pipe{Segment(2, 100, 100, 1000)};
    const BracketBoundaries b{100, 300};
    // The left boundary stands for sensor 1 and the right for sensor 2, so column 200, halfway
    // between 100 and 300, maps to 50 of the 100. Without segments there is no distance to give
    // and the result is empty.
    EXPECT_EQ(DistancesAtCursor(pipe.segments, b, 100, 0.0f)->flDistanceFromSensor2, 100.0f);
    EXPECT_EQ(DistancesAtCursor(pipe.segments, b, 300, 0.0f)->flDistanceFromSensor1, 100.0f);
    EXPECT_NEAR(DistancesAtCursor(pipe.segments, b, 200, 0.0f)->flDistanceFromSensor1, 50.0f, 1e-3);
    const Pipe none{};
    EXPECT_FALSE(DistancesAtCursor(none.segments, b, 200, 0.0f).has_value());
}

TEST(CorrelationDepth, LimitsInSinglePrecision)
{
    // Find a delay whose single-precision product with 1.1 is exactly a limit.
    auto delay_at = [](float limit) {
        // The division is rounded, so T may be a few floats off; the loop steps towards the limit
        // one float at a time. Multiplying by 1.1 can skip a value, so the search is bounded and
        // may end without an exact hit.
        float T = limit / 1.1f;
        for (int i = 0; i < 64 && 1.1f * T != limit; ++i)
            T = std::nextafter(T, 1.1f * T < limit ? 10.0f : 0.0f);
        return T;
    };
    // The current depth passed in is 5, a value the limits never select, so a kept depth can't be
    // mistaken for a chosen one. Each limit belongs to the deeper side: equality moves on to the
    // next depth.
    struct Case {
        const char* why;
        float T;
        int depth;
    } cases[] = {
        {"1.1 x T exactly the first limit selects medium", delay_at(0.419430494f), 1},
        {"just below the first limit: standard", std::nextafter(delay_at(0.419430494f), 0.0f), 0},
        {"exactly the second limit: long", delay_at(1.25829148f), 2},
        {"exactly the third limit: the depth is kept", delay_at(2.09715247f), 5},
        {"far beyond: kept", 100.0f, 5},
        {"a short pipe", 0.1f, 0},
    };
    // These asserts pick rows by index, so keep them in step when reordering the table. They stop
    // the test if the search missed the limit, since the boundary rows would then prove nothing.
    ASSERT_EQ(1.1f * cases[0].T, 0.419430494f);
    ASSERT_EQ(1.1f * cases[2].T, 1.25829148f);
    for (const auto& c : cases)
        EXPECT_EQ(DetectionRangeForPipe(c.T, 5), c.depth) << c.why;
}

TEST(Units, ExactFactorsAndDisplayRounding)
{
    // Expected values are computed in double and narrowed to float once, at the end; doing the
    // product in float could change the last bit and fail the exact comparison.
    EXPECT_EQ(MetresToFeet(100.0f), static_cast<float>(100.0 * 3.28084));
    EXPECT_EQ(FeetToMetres(1.0f), static_cast<float>(0.3047999902464003));
    EXPECT_EQ(MillimetresToInches(100.0f), static_cast<float>(100.0 * 0.03937));
    EXPECT_EQ(InchesToMillimetres(4.0f), static_cast<float>(4.0 * 25.4000508001016));
    EXPECT_EQ(PerSecondToPerMillisecond(1200.0f), 1.2f);
    EXPECT_EQ(PerMillisecondToPerSecond(1.2f), static_cast<float>(1.2f * 1000.0));
    EXPECT_EQ(SecondsToMilliseconds(0.05f), static_cast<float>(0.05f * 1000.0));
    EXPECT_DOUBLE_EQ(RoundedFeetForDisplay(1.0f), 3.281);
    EXPECT_DOUBLE_EQ(RoundedInchesForDisplay(100.0f), 3.937);
}

TEST(Units, DisplayFormats)
{
    // The flags are imperial first, then per millisecond for velocities. Inputs stay metric
    // whatever the display unit: 1000 m/s becomes 3280.84 ft/s and is shown as 3281. The float
    // nearest 12.345 lies slightly above it, so two decimals give 12.35.
    struct Case {
        const char* why;
        ShownQuantity shown;
        const char* text;
        std::uint32_t unit;
    } cases[] = {
        {"metric length", FormatSegmentLength(12.345f, false), "12.35", unit_text::METRES},
        {"imperial length", FormatSegmentLength(10.0f, true), "32.8", unit_text::FEET},
        {"metric diameter", FormatSegmentDiameter(150.4f, false), "150", unit_text::MILLIMETRES},
        {"imperial diameter", FormatSegmentDiameter(150.0f, true), "5.9", unit_text::INCHES},
        {"velocity m/s", FormatVelocity(1234.4f, false, false), "1234", unit_text::METRES_PER_SECOND},
        {"velocity m/ms", FormatVelocity(1234.4f, false, true), "1.23", unit_text::METRES_PER_MILLISECOND},
        {"velocity ft/s", FormatVelocity(1000.0f, true, false), "3281", unit_text::FEET_PER_SECOND},
        {"velocity ft/ms", FormatVelocity(1000.0f, true, true), "3.28", unit_text::FEET_PER_MILLISECOND},
        {"leak distance keeps its trailing blank", FormatLeakDistance(25.04f, false), "25.0 ", unit_text::METRES},
        {"leak distance in feet", FormatLeakDistance(10.0f, true), "32.8 ", unit_text::FEET},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shown.text, c.text) << c.why;
        EXPECT_EQ(c.shown.unitId, c.unit) << c.why;
    }
}

TEST(EnteredValues, LimitsAndMessages)
{
    // Entered values are converted to metric before the limit is applied, while the message id
    // follows the unit system used for entry. As a double, 0.1f is slightly above 0.1, so it
    // passes. NaN compares false with everything, so a bare "less than the minimum" refusal would
    // let it through.
    struct Case {
        const char* why;
        EnteredValueCheck check;
        bool accepted;
        std::uint32_t message;
    } cases[] = {
        {"1 mm is accepted", ValidateDiameter(1.0f, false), true, 0},
        {"just under 1 mm", ValidateDiameter(0.99f, false), false, 62127},
        {"0.04 in is 1.016 mm", ValidateDiameter(0.04f, true), true, 0},
        {"0.03 in is too small, imperial message", ValidateDiameter(0.03f, true), false, 62128},
        {"0.1 m exactly (as float, compared as double)", ValidateLength(0.1f, false), true, 0},
        {"0.09 m", ValidateLength(0.09f, false), false, 62142},
        {"0.33 ft is 0.1006 m", ValidateLength(0.33f, true), true, 0},
        {"0.3 ft", ValidateLength(0.3f, true), false, 62143},
        {"1 m/s", ValidateVelocity(1.0f, false, false), true, 0},
        {"0.001 m/ms is 1 m/s", ValidateVelocity(0.001f, false, true), true, 0},
        {"0.0009 m/ms", ValidateVelocity(0.0009f, false, true), false, 62130},
        {"3 ft/s is under 1 m/s", ValidateVelocity(3.0f, true, false), false, 62129},
        {"3.28 ft/s is 0.99974 m/s: refused", ValidateVelocity(3.28f, true, false), false, 62129},
        {"3.3 ft/s", ValidateVelocity(3.3f, true, false), true, 0},
        {"an infinite velocity is refused", ValidateVelocity(INFINITY, false, false), false, 62130},
        {"NaN is refused", ValidateLength(NAN, false), false, 62142},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.check.bAccepted, c.accepted) << c.why;
        EXPECT_EQ(c.check.messageId, c.message) << c.why;
    }
    // The checked value is handed back in m/s even when entered in m/ms: 1.2 becomes 1200.
    EXPECT_FLOAT_EQ(ValidateVelocity(1.2f, false, true).flValue, 1200.0f);
}

TEST(PipeMaterial, NameForTheView)
{
    testing_pipes::TempFolder folder;
    CPipeMaterialsDB db{platform::FlashFolder(folder.path())};
    StoreMaterialName(db.Materials()[2], "球墨铸铁");
    const Pipe none{};
    EXPECT_EQ(PipeMaterialName(db, none.segments).text, "");
    // The diameters differ but the material index is 2 in both, so the stored name is shown.
    // Differing materials give the MIXED text id instead.
    const Pipe one{Segment(2, 10, 100, 1000), Segment(2, 10, 150, 1000)};
    EXPECT_EQ(PipeMaterialName(db, one.segments).text, "球墨铸铁");
    const Pipe mixed{Segment(2, 10, 100, 1000), Segment(3, 10, 100, 300)};
    EXPECT_EQ(PipeMaterialName(db, mixed.segments).unitId, unit_text::MIXED);
    // Segment indexes start at 0: 10 is past the end and gives no value, while 1 is the second
    // segment, with diameter 150.
    EXPECT_FALSE(GetPipeDetails(db, one.segments, 10).has_value());
    EXPECT_EQ(GetPipeDetails(db, one.segments, 1)->flDiameter, 150.0f);
}

}  // namespace
