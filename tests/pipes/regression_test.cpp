/*
 * Checks the fit of pipe length against time delay, from single points through the plot to the
 * .krf file. Points go into a RegressionDataSet, CalculateRegression leaves slope and intercept in
 * it, and the formatting and line functions work from those two values, so the fit has to run
 * first. The plot scale, in contrast, comes from the entries themselves. The file tests share a
 * fixture that saves a known set and then damages single bytes of the image, so they depend on the
 * exact layout: a header of 27 bytes and ten slots of 593.
 */
#include "pipes/regression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "pipes_test_support.h"

using namespace vex2;
using vex2::testing_pipes::Pipe;
using vex2::testing_pipes::Segment;
using vex2::testing_pipes::TempFolder;

namespace {

// Everything not given stays zero, including the detection range, so a point is valid for saving
// as it is.
RegressionEntry Point(float delay, float length, std::uint8_t included = 1)
{
    RegressionEntry e{};
    e.flTimeDelay = delay;
    e.flPipeLength = length;
    e.bIncluded = included;
    return e;
}

TEST(RegressionFit, SlopeIsTheVelocityAndHalfTheInterceptTheDistance)
{
    RegressionDataSet set;
    // Slope is (220 - 160) / (0.10 - 0.05) = 1200 and intercept 160 - 1200 * 0.05 = 100, half of
    // which is the 50 expected below.
    set.AddEntry(Point(0.05f, 160));
    set.AddEntry(Point(0.10f, 220));
    ASSERT_TRUE(set.CalculateRegression());
    EXPECT_NEAR(set.flSlope, 1200.0f, 0.05);
    EXPECT_NEAR(set.flIntercept, 100.0f, 0.01);
    // Only the leading digits are compared, which leaves the rest of the text open.
    EXPECT_EQ(FormatRegressionVelocity(set.flSlope, false, false).substr(0, 6), "1200.0");
    EXPECT_EQ(FormatRegressionDistance(set.flIntercept, false).substr(0, 5), "50.00");

    // An excluded point takes no part.
    set.AddEntry(Point(0.30f, 10, 0));
    // A least-squares line through all three points would have a slope of about -729, so an
    // unchanged 1200 shows that the flag is honoured.
    ASSERT_TRUE(set.CalculateRegression());
    EXPECT_NEAR(set.flSlope, 1200.0f, 0.05);
}

TEST(RegressionFit, NeedsTwoIncludedPointsAndSurvivesEqualDelays)
{
    RegressionDataSet set;
    set.AddEntry(Point(0.05f, 160));
    // Two entries, but only one included: the included ones are what counts.
    set.AddEntry(Point(0.10f, 220, 0));
    EXPECT_FALSE(set.CalculateRegression());
    EXPECT_EQ(set.flSlope, 0.0f);

    RegressionDataSet same;
    same.AddEntry(Point(0.05f, 160));
    // With equal delays the line is flat at the mean length, (160 + 180) / 2 = 170.
    same.AddEntry(Point(0.05f, 180));
    ASSERT_TRUE(same.CalculateRegression());
    EXPECT_EQ(same.flSlope, 0.0f) << "no spread in delay: slope 0, not a division by zero";
    EXPECT_FLOAT_EQ(same.flIntercept, 170.0f);
}

TEST(RegressionList, AddDeleteRestoreAndClear)
{
    RegressionDataSet set;
    // Entry i gets the length 10 * i, so a length tells later which entry has moved where.
    for (int i = 0; i < MAX_REGRESSION_ENTRIES; ++i)
        EXPECT_TRUE(set.AddEntry(Point(0.01f * i, 10.0f * i)));
    EXPECT_FALSE(set.AddEntry(Point(1, 1))) << "an eleventh is refused";

    set.Entries[3].bIncluded = 0;
    // The same call does two things, depending on the flag: an excluded entry comes back, and an
    // included one is taken out for good. Hence the two calls on index 3 with different results.
    set.DeleteOrRestore(3);
    EXPECT_EQ(set.Entries[3].bIncluded, 1) << "an excluded entry is restored";
    set.DeleteOrRestore(3);
    EXPECT_EQ(set.nEntryCount, 9) << "an included entry is removed";
    // The entry of 30 m is gone and the one of 40 m has moved from slot 4 to slot 3.
    EXPECT_EQ(float{set.Entries[3].flPipeLength}, 40.0f) << "the later ones move up";
    // An index beyond the entries is ignored.
    set.DeleteOrRestore(42);
    EXPECT_EQ(set.nEntryCount, 9);
    set.Clear();
    EXPECT_EQ(set.nEntryCount, 0);
}

TEST(RegressionPipe, FilesMustDescribeOnePipe)
{
    // Compared only when entries already exist: the fourth and fifth cases use the same 200 mm
    // pipe, and just the flag decides between refusal and acceptance. Length and velocity may
    // differ from the reference, as the last case shows.
    const PipeSegment reference = Segment(2, 100, 150, 1200);
    struct Case {
        const char* why;
        Pipe pipe;
        bool entriesExist;
        std::uint32_t message;
    } cases[] = {
        {"no segment", {}, false, pipe_msg::E_NO_PIPE_IN_FILE},
        {"two materials", {Segment(2, 50, 150, 1200), Segment(3, 50, 150, 300)}, false, pipe_msg::E_SEGMENTS_DIFFER},
        {"two diameters", {Segment(2, 50, 150, 1200), Segment(2, 50, 200, 1200)}, false, pipe_msg::E_SEGMENTS_DIFFER},
        {"another diameter than the first file", {Segment(2, 80, 200, 1200)}, true,
         pipe_msg::E_PIPE_DIFFERS_FROM_PREVIOUS},
        {"the first file sets the reference", {Segment(2, 80, 200, 1200)}, false, 0},
        {"same material and diameter, other length", {Segment(2, 80, 150, 1100), Segment(2, 10, 150, 1100)}, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckRegressionPipe(c.pipe.segments, c.entriesExist, reference), c.message) << c.why;
}

TEST(RegressionEntryFromFile, DetailsAndName)
{
    std::uint8_t head[DOCUMENT_DETAILS_BYTES]{};
    // The date is expected at offset 0 and the title at offset 26. Both copies are 12 bytes long,
    // 11 characters and the terminating zero.
    std::memcpy(head, "15 Dec 2026", 12);
    std::memcpy(head + 26, "Main street", 12);
    // The entry's length is the sum over the segments, 60 + 40.5 = 100.5.
    const Pipe pipe{Segment(2, 60, 150, 1200), Segment(2, 40.5f, 150, 1200)};
    // The name loses its folder, its extension and the blanks around it, while the blank inside
    // "Run 7" stays.
    const RegressionEntry e = MakeRegressionEntry(0.02f, pipe.segments, 1, head, "/flash/  Run 7 .kcd");
    EXPECT_EQ(float{e.flPipeLength}, 100.5f);
    EXPECT_EQ(e.bIncluded, 1);
    EXPECT_EQ(e.nDetectionRange, 1);
    EXPECT_STREQ(e.DateText, "15 Dec 2026");
    EXPECT_STREQ(e.Title, "Main street");
    EXPECT_EQ(EntryFileName(e), "Run 7");

    // Each character takes three bytes in UTF-8, so the name has 300. The 85 that are kept take
    // 255, which leaves one byte for the terminating zero.
    std::string longName;
    for (int i = 0; i < 100; ++i)
        longName += "管";
    const RegressionEntry cut = MakeRegressionEntry(0, pipe.segments, 0, head, longName + ".kcd");
    EXPECT_EQ(EntryFileName(cut), longName.substr(0, 255)) << "85 whole characters fit 256 bytes";
}

TEST(RegressionPlot, ScalesFollowTheEntries)
{
    // The highest detection range present sets the span and the delay tick: 0 gives 0.8 s and 50
    // ms, 1 gives 2.5 s and 125 ms, 2 gives 4.2 s and 300 ms. The longest usable length sets the
    // length range, for example 420 m gives 500 and 500 m gives 600. The length tick is 50 up to a
    // range of 300, 100 at 500 and 600, and a tenth of the range for 6123.5.
    struct Case {
        const char* why;
        std::vector<std::pair<float, int>> entries;  // length, detection range
        float span, range, lengthTick;
        int tickMs;
    } cases[] = {
        {"no entries", {}, 0.8f, 200, 50, 50},
        {"short pipes: at least 200 m", {{120, 0}}, 0.8f, 200, 50, 50},
        {"the next multiple of 100 above the longest", {{160, 0}, {420, 1}}, 2.5f, 500, 100, 125},
        {"a multiple itself goes one up", {{500, 2}}, 4.2f, 600, 100, 300},
        {"beyond 4900 m the longest itself", {{6123.5f, 0}}, 0.8f, 6123.5f, 612.35f, 50},
        {"a damaged length is ignored", {{INFINITY, 0}, {250, 0}}, 0.8f, 300, 50, 50},
    };
    for (const auto& c : cases) {
        RegressionDataSet set;
        for (auto [length, range] : c.entries) {
            // The delay is the same throughout, so the expected span can only come from the
            // detection range.
            RegressionEntry e = Point(0.1f, length);
            e.nDetectionRange = static_cast<std::uint8_t>(range);
            set.AddEntry(e);
        }
        const RegressionPlotScale scale = GetRegressionPlotScale(set);
        EXPECT_FLOAT_EQ(scale.flDelaySpan, c.span) << c.why;
        EXPECT_FLOAT_EQ(scale.flLengthRange, c.range) << c.why;
        EXPECT_FLOAT_EQ(scale.flLengthTick, c.lengthTick) << c.why;
        EXPECT_EQ(scale.nDelayTickMs, c.tickMs) << c.why;
    }
}

TEST(RegressionPlot, PointsMapToColumnsAndRows)
{
    // A 400-pixel area with 20-pixel margins: 360 pixels for 800 ms.
    EXPECT_EQ(RegressionPlotColumn(0.0f, 0.8f, 400, 20), 200) << "t = 0 in the middle";
    // Half the span is half of the 360 pixels: 200 + 180 = 380.
    EXPECT_EQ(RegressionPlotColumn(0.4f, 0.8f, 400, 20), 380);
    EXPECT_EQ(RegressionPlotColumn(-0.4f, 0.8f, 400, 20), 20);
    EXPECT_EQ(RegressionPlotRow(0.0f, 200.0f, 30, 230), 230);
    // Rows grow downwards, so length 0 is at the bottom row 230 and half the range is 100 rows
    // above it.
    EXPECT_EQ(RegressionPlotRow(100.0f, 200.0f, 30, 230), 130);
    EXPECT_EQ(RegressionPlotRow(200.0f, 200.0f, 30, 230), 30);
    // Nothing to draw, and nothing a painter cannot take.
    EXPECT_FALSE(RegressionPlotColumn(NAN, 0.8f, 400, 20).has_value());
    // NaN and infinity have no position at all and give an empty result, unlike the huge finite
    // values below.
    EXPECT_FALSE(RegressionPlotRow(INFINITY, 200.0f, 30, 230).has_value());
    // Huge finite values are limited to a position outside the area, here column 800 of a
    // 400-pixel width, so the conversion to an integer can't overflow.
    EXPECT_EQ(RegressionPlotColumn(1e30f, 0.8f, 400, 20), 800);
    EXPECT_EQ(RegressionPlotRow(-1e30f, 200.0f, 30, 230), 630);
}

TEST(RegressionPlot, TheLineIsKeptInsideTheLengthRange)
{
    RegressionDataSet set;
    set.AddEntry(Point(0.05f, 160));
    set.AddEntry(Point(0.10f, 220));
    ASSERT_TRUE(set.CalculateRegression());
    // The longest entry is 220 m, so the range is 300. The span of 0.8 s runs from -0.4 to +0.4 s.
    const RegressionPlotScale scale = GetRegressionPlotScale(set);  // 0.8 s, 300 m
    const auto line = GetRegressionLine(set, scale);
    ASSERT_TRUE(line.has_value());
    // L = 1200 t + 100: at -0.4 s it is -380 m, so that end moves to L = 0 at t = -1/12 s;
    // at +0.4 s it is 580 m, so that end moves to L = 300 at t = 1/6 s.
    EXPECT_NEAR(line->flLength1, 0.0f, 1e-3);
    EXPECT_NEAR(line->flDelay1, -1.0f / 12.0f, 1e-4);
    EXPECT_NEAR(line->flLength2, 300.0f, 1e-3);
    EXPECT_NEAR(line->flDelay2, 1.0f / 6.0f, 1e-4);

    RegressionDataSet one;
    one.AddEntry(Point(0.05f, 160));
    // A single point has no fit, so there is no line even with a valid scale.
    EXPECT_FALSE(GetRegressionLine(one, scale).has_value());
}

// Gives each test its own folder, a set with known contents and the bytes that set has on disk.
class KrfFiles : public ::testing::Test {
protected:
    TempFolder folder;
    RegressionDataSet Filled()
    {
        RegressionDataSet set;
        set.AddEntry(Point(0.05f, 160));
        // One included and one excluded entry, and a negative material index below, so that a lost
        // flag or sign would show after loading.
        set.AddEntry(Point(0.10f, 220, 0));
        std::strcpy(set.Entries[1].FileName, "second");
        set.nFixedSensor = 2;
        set.ReferenceSegment = Segment(-3, 100, 150, 1200);
        return set;
    }
    std::string Bytes(const RegressionDataSet& set)
    {
        // Saving records its error in the set, so the constant argument is copied first.
        RegressionDataSet copy = set;
        EXPECT_TRUE(copy.SaveDataFile(folder / "x.krf"));
        return folder.Read("x.krf");
    }
};

TEST_F(KrfFiles, RoundTrip)
{
    RegressionDataSet set = Filled();
    ASSERT_TRUE(set.SaveDataFile(folder / "points.krf"));
    const std::string bytes = folder.Read("points.krf");
    // All ten slots are written although two are in use, so the size is 5957 bytes whatever the
    // entry count.
    ASSERT_EQ(bytes.size(), 27u + 10u * 593u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xBE\xBA\xDA\xBE", 4)) << "magic, little-endian";
    EXPECT_EQ(bytes[4], 1) << "version";
    // The slot size is stored low byte first. The casts keep a byte above 127 from being
    // sign-extended before the two are joined.
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8, 593);
    EXPECT_EQ(bytes[10], 2) << "entry count";
    EXPECT_EQ(bytes[11], 2) << "fixed sensor";
    EXPECT_EQ(folder.FileCount(), 1u) << "no temporary file left";

    RegressionDataSet loaded;
    ASSERT_TRUE(loaded.LoadDataFile(folder / "points.krf"));
    EXPECT_EQ(loaded.nEntryCount, 2);
    EXPECT_EQ(loaded.nFixedSensor, 2);
    EXPECT_EQ(loaded.ReferenceSegment.nMaterialIndex, -3);
    EXPECT_EQ(loaded.ReferenceSegment.flDiameter, 150.0f);
    EXPECT_EQ(loaded.ReferenceSegment.bInUse, 1);
    EXPECT_EQ(loaded.Entries[1].bIncluded, 0);
    EXPECT_EQ(EntryFileName(loaded.Entries[1]), "second");
    // Compares all ten slots, the unused ones included.
    EXPECT_EQ(std::memcmp(loaded.Entries, set.Entries, sizeof set.Entries), 0);
}

TEST_F(KrfFiles, RefusedFilesLeaveTheSetUnchanged)
{
    const std::string good = Bytes(Filled());
    // Each case damages its own copy of the good image in one place, so the error can only come
    // from that place.
    auto with = [&](std::size_t offset, char value) {
        std::string b = good;
        b[offset] = value;
        return b;
    };
    auto withFloat = [&](std::size_t offset, float value) {
        std::string b = good;
        // Copied bytewise because the offsets aren't multiples of the float size.
        std::memcpy(b.data() + offset, &value, sizeof value);
        return b;
    };
    // Slot k starts at 27 + 593 * k, with the delay at +0, the length at +4 and the detection
    // range at +9. The infinite length sits in slot 1, which is the excluded entry: excluded
    // entries are checked like the others.
    struct Case {
        const char* why;
        std::string bytes;
        std::uint32_t error;
    } cases[] = {
        {"version 2", with(4, 2), pipe_msg::E_KRF_NOT_SUPPORTED},
        {"header cut short", good.substr(0, 20), pipe_msg::E_CANNOT_READ_FILE},
        {"slots cut short", good.substr(0, good.size() - 1), pipe_msg::E_CANNOT_READ_FILE},
        {"an entry count beyond the slots", with(10, 11), pipe_msg::E_CANNOT_READ_FILE},
        {"an unknown fixed sensor", with(11, 4), pipe_msg::E_CANNOT_READ_FILE},
        {"a delay that is not a number", withFloat(27 + 0, NAN), pipe_msg::E_CANNOT_READ_FILE},
        {"an infinite length", withFloat(27 + 593 + 4, INFINITY), pipe_msg::E_CANNOT_READ_FILE},
        {"a detection range of 3", with(27 + 9, 3), pipe_msg::E_CANNOT_READ_FILE},
    };
    for (const auto& c : cases) {
        folder.Write("bad.krf", c.bytes);
        RegressionDataSet set;
        // One entry of length 2, while the file holds two of other lengths, so even a partial load
        // would be noticed.
        set.AddEntry(Point(1, 2));
        EXPECT_FALSE(set.LoadDataFile(folder / "bad.krf")) << c.why;
        EXPECT_EQ(set.nLastError, c.error) << c.why;
        EXPECT_EQ(set.nEntryCount, 1) << c.why;
        EXPECT_EQ(float{set.Entries[0].flPipeLength}, 2.0f) << c.why;
    }
    // The magic number is read but not checked, nor are the slots not in use.
    folder.Write("magic.krf", with(0, 0));
    RegressionDataSet set;
    EXPECT_TRUE(set.LoadDataFile(folder / "magic.krf"));
    // Slot 2 is the first one beyond the entry count of 2, so its NaN does no harm.
    folder.Write("unused.krf", withFloat(27 + 2 * 593, NAN));
    EXPECT_TRUE(set.LoadDataFile(folder / "unused.krf"));

    EXPECT_FALSE(set.LoadDataFile(folder / "missing.krf"));
    EXPECT_EQ(set.nLastError, pipe_msg::E_CANNOT_OPEN_FILE);
}

TEST_F(KrfFiles, SaveErrors)
{
    RegressionDataSet set = Filled();
    // Without the parent folder nothing can be created, which is reported differently from a
    // failure to put the file in place.
    EXPECT_FALSE(set.SaveDataFile(folder / "no-such-folder" / "x.krf"));
    EXPECT_EQ(set.nLastError, pipe_msg::E_CANNOT_CREATE_FILE);

    // A folder that isn't empty occupies the target name, so the save can't replace it. That
    // folder is the one entry counted below.
    std::filesystem::create_directories(folder / "taken.krf" / "inside");
    EXPECT_FALSE(set.SaveDataFile(folder / "taken.krf"));
    EXPECT_EQ(set.nLastError, pipe_msg::E_CANNOT_WRITE_FILE);
    EXPECT_EQ(folder.FileCount(), 1u) << "the temporary file is removed";
}

}  // namespace
