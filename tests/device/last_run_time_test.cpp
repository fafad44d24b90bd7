/*
 * Checks the line that records when the instrument last ran, first as text and then through a real
 * file. The first test formats a time, parses it back and feeds the parser lines that it must
 * refuse. The second plants a previous line, or no file, in a temporary folder, runs
 * CheckLastRunTime under a virtual clock and reads the file back, so the answer and the rewritten
 * line are both checked.
 */
#include "device/last_run_time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/text_file.h"

namespace vex2 {
namespace {

TEST(LastRunTime, LineRoundTripsAndOutOfRangeFieldsAreIgnored)
{
    // Hour 9, minute 5 and second 7 have one digit each, so the expected 09:05:07 also proves the
    // zero padding. The last two values have no place in the line.
    const platform::LocalTime t{2026, 12, 15, 9, 5, 7, 0, 2};
    EXPECT_EQ(FormatLastRunTime(t), "LASTRUNTIME = 2026/12/15-09:05:07");
    auto back = ParseLastRunTime(FormatLastRunTime(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->year, 2026);
    EXPECT_EQ(back->second, 7);

    struct Case {
        const char* line;
        const char* why;
    };
    const Case cases[] = {
        {"LASTRUNTIME = 2007/12/31-23:59:59", "year before 2008"},
        {"LASTRUNTIME = 2051/01/01-00:00:00", "year after 2050"},
        {"LASTRUNTIME = 2020/13/01-00:00:00", "month 13"},
        {"LASTRUNTIME = 2020/01/00-00:00:00", "day 0"},
        {"LASTRUNTIME = 2020/01/01-24:00:00", "hour 24"},
        {"LASTRUNTIME = 2020/01/01-00:60:00", "minute 60"},
        {"LASTRUNTIME = 2020/01/01-00:00:6", "cut short"},
        {"LASTRUNTIME = 20x0/01/01-00:00:00", "not a number"},
        {"", "empty"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ParseLastRunTime(c.line)) << c.why;
}

TEST(LastRunTime, AsksOnlyWhenTheClockWentBackAndAlwaysRewritesTheFile)
{
    // The process id keeps test processes running at the same time out of each other's folder; the
    // remove_all clears what an earlier process with the same id left.
    const auto folder = std::filesystem::temp_directory_path() / ("vex2_lastrun_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    platform::FlashFolder flash(folder);
    const auto file = folder / LAST_RUN_TIME_FILE;

    struct Case {
        const char* previous;  // nullptr: no file
        bool ask;
        const char* why;
    };
    const Case cases[] = {
        {nullptr, false, "first start: nothing to compare"},
        {"LASTRUNTIME = 2020/01/01-00:00:00", false, "the clock moved on"},
        {"LASTRUNTIME = 2030/06/01-12:00:00", true, "the clock is earlier than the last run: it was reset"},
        {"LASTRUNTIME = 2060/06/01-12:00:00", false, "a year after 2050 is ignored"},
        {"garbage", false, "a malformed file is ignored"},
    };
    platform::VirtualClock clock(0, platform::LocalTime{2026, 12, 15, 10, 0, 0, 0, 2});
    for (const auto& c : cases) {
        // The check leaves a file behind after each case, so it is removed here: a null previous
        // line then means no file wherever that case stands in the table.
        std::filesystem::remove(file);
        if (c.previous) {
            ASSERT_TRUE(platform::WriteUtf16LeLine(file, platform::Utf8ToUtf16(c.previous)));
        }
        EXPECT_EQ(CheckLastRunTime(flash, clock), c.ask) << c.why;
        auto written = platform::ReadUtf16LeLine(file);
        ASSERT_TRUE(written) << c.why;
        EXPECT_EQ(platform::Utf16ToUtf8(*written), "LASTRUNTIME = 2026/12/15-10:00:00") << c.why;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vex2
