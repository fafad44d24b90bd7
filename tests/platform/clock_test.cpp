/*
 * Checks the calendar arithmetic and the two clocks built around it. The virtual clock moves only
 * when a test sleeps or advances it, which makes timing repeatable. The real clock adds an
 * operator's offset to the machine time and keeps that offset in a text file, so a second clock
 * opened on the same file shows the same shifted time.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace vex2::platform;

namespace {

struct CalendarCase {
    const char* why;
    LocalTime time;
    std::int64_t epoch;
};

TEST(Calendar, EpochSecondsRoundTrip)
{
    // The last number of each time is the weekday with Sunday as 0: 1 January 1970 was a Thursday,
    // 4. The way back from seconds has to work it out, since the whole struct is compared.
    const CalendarCase cases[] = {
        {"the epoch itself", {1970, 1, 1, 0, 0, 0, 0, 4}, 0},
        {"the instrument's reset time", {2008, 1, 1, 0, 0, 0, 0, 2}, 1199145600},
        {"a leap day", {2024, 2, 29, 23, 59, 59, 0, 4}, 1709251199},
        {"before the epoch", {1969, 12, 31, 23, 59, 59, 0, 3}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToEpochSeconds(c.time), c.epoch) << c.why;
        EXPECT_EQ(FromEpochSeconds(c.epoch), c.time) << c.why;
    }
}

TEST(Calendar, RejectsImpossibleDates)
{
    EXPECT_FALSE(IsValidLocalTime({2023, 2, 29, 0, 0, 0, 0, 0}));
    // The weekday given is 0 although that day was a Thursday, so validity doesn't depend on it.
    EXPECT_TRUE(IsValidLocalTime({2024, 2, 29, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(IsValidLocalTime({2024, 13, 1, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(IsValidLocalTime({2024, 1, 1, 24, 0, 0, 0, 0}));
}

TEST(VirtualClock, SleepAdvancesOnlyWhenAsked)
{
    VirtualClock clock(500);
    clock.Sleep(250);
    EXPECT_EQ(clock.GetTickCount(), 750u);
    // From here on sleeping leaves the ticks at 750, but the total slept still grows to 250 +
    // 1000.
    clock.SetAutoAdvanceOnSleep(false);
    clock.Sleep(1000);
    EXPECT_EQ(clock.GetTickCount(), 750u);
    EXPECT_EQ(clock.SleptMilliseconds(), 1250u);
    clock.Advance(1000);
    EXPECT_EQ(clock.GetLocalTime().second, 1);  // 250 + 1000 ms after 00:00:00
}

TEST(VirtualClock, TickCountWrapsLikeTheHandHeld)
{
    VirtualClock clock(0xFFFFFF00u);
    // The sum is 0x100000100, of which 32 bits keep 0x100. Unsigned subtraction still gives the
    // elapsed 0x200.
    clock.Advance(0x200);
    EXPECT_EQ(clock.GetTickCount(), 0x100u);
}

TEST(RealClock, OperatorOffsetSurvivesRestartWithoutTouchingMachineTime)
{
    const auto dir = std::filesystem::temp_directory_path() / "vex2_clock_test";
    std::filesystem::create_directories(dir);
    const auto file = dir / "ClockOffset.txt";
    std::filesystem::remove(file);
    const LocalTime wanted{2031, 6, 15, 12, 0, 0, 0, 0};
    {
        // This clock is gone before the next is made, so the offset can only come from the file.
        RealClock clock(file);
        ASSERT_TRUE(clock.SetLocalTime(wanted));
        EXPECT_NE(clock.OffsetSeconds(), 0);
    }
    RealClock restarted(file);
    const auto now = restarted.GetLocalTime();
    EXPECT_EQ(now.year, 2031);
    EXPECT_EQ(now.month, 6);
    EXPECT_EQ(now.day, 15);
    // The machine time runs on between setting and reading, hence the tolerance.
    EXPECT_NEAR(ToEpochSeconds(now), ToEpochSeconds(wanted), 5);
    RealClock memoryOnly;
    EXPECT_NE(memoryOnly.GetLocalTime().year, 2031);
    EXPECT_FALSE(restarted.SetLocalTime({2031, 2, 30, 0, 0, 0, 0, 0}));
    std::filesystem::remove_all(dir);
}

// Found with the clock-offset fuzz target: an offset near the 64-bit limit
// overflowed every reading of the clock.
TEST(RealClock, DamagedOffsetFileLeavesTheMachineTime)
{
    const auto dir = std::filesystem::temp_directory_path() / "vex2_clock_offset_test";
    std::filesystem::create_directories(dir);
    const auto file = dir / "ClockOffset.txt";
    struct Case {
        const char* content;
        std::int64_t offset;
    };
    // The limit is 1000000000000 seconds either way. One second more is dropped to 0, not cut to
    // the limit.
    const Case cases[] = {
        {"3600\n", 3600},
        {"-1000000000000\n", -1000000000000},
        {"9223372036854775807\n", 0},
        {"-9223372036854775808\n", 0},
        {"1000000000001\n", 0},
        {"99999999999999999999999\n", 0},
        {"soon\n", 0},
    };
    for (const Case& c : cases) {
        {
            // The inner block closes the stream, so the content is on file before the clock reads
            // it.
            std::ofstream out(file, std::ios::trunc);
            out << c.content;
        }
        RealClock clock(file);
        EXPECT_EQ(clock.OffsetSeconds(), c.offset) << c.content;
        // A valid date is required only without an offset: -1000000000000 seconds is some 31,700
        // years back.
        EXPECT_TRUE(IsValidLocalTime(clock.GetLocalTime()) || c.offset != 0) << c.content;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
