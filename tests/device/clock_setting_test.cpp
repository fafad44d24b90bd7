/*
 * Checks the clock screen's conversions between typed text and date or time values, and the checks
 * a typed entry must pass. Dates go from value to text and back in three layouts, and the typing
 * positions are tested against that same text. Times are read in two stages: ReadTimeText splits
 * the text into numbers and a suffix, then CheckTime judges them and produces the 24-hour value.
 * Both checks return 0 for an accepted entry, otherwise the id of the message for the part
 * refused.
 */
#include "device/clock_setting.h"

#include <gtest/gtest.h>

namespace vex2::test {
namespace {

const std::string AM = "上午", PM = "下午";

TEST(ClockSetting, DateTextsAndTypingPositionsFollowTheFormat)
{
    // Day, month, year: 7 March. Day and month differ, so a layout that swapped them would fail.
    const ClockDate date{7, 3, 2026};
    EXPECT_EQ(FormatDateText(DATE_FORMAT_DMY, date), "07 / 03 / 2026");
    EXPECT_EQ(FormatDateText(DATE_FORMAT_MDY, date), "03 / 07 / 2026");
    EXPECT_EQ(FormatDateText(DATE_FORMAT_YMD, date), "2026 / 03 / 07");
    // Every typing position of a format lands on a digit of its text, and the
    // text read back is the date.
    for (int format : {DATE_FORMAT_DMY, DATE_FORMAT_MDY, DATE_FORMAT_YMD}) {
        const std::string text = FormatDateText(format, date);
        // Positions are character indexes into the text. In "07 / 03 / 2026" the digits sit at 0,
        // 1, 5, 6 and 10 to 13; the rest are spaces and slashes.
        for (int at : DateEditPositions(format))
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[static_cast<std::size_t>(at)]))) << format;
        const ClockDate back = ReadDateText(format, text);
        EXPECT_EQ(back.day, 7);
        EXPECT_EQ(back.month, 3);
        EXPECT_EQ(back.year, 2026);
        // A refused part resumes at its first digit.
        const DatePartSteps steps = DateSteps(format);
        const auto positions = DateEditPositions(format);
        // A step is an index into the positions, not into the text, so the lookup goes step,
        // position, character. In "2026 / 03 / 07" the year must start at character 0, the month
        // at 7 and the day at 12.
        EXPECT_EQ(text.substr(static_cast<std::size_t>(positions[static_cast<std::size_t>(steps.year)]), 4), "2026");
        EXPECT_EQ(text.substr(static_cast<std::size_t>(positions[static_cast<std::size_t>(steps.month)]), 2), "03");
        EXPECT_EQ(text.substr(static_cast<std::size_t>(positions[static_cast<std::size_t>(steps.day)]), 2), "07");
    }
}

TEST(ClockSetting, TimeTextsInBothFormats)
{
    EXPECT_EQ(FormatTimeText(TIME_FORMAT_24H, {0, 5, 9}, AM, PM), "00 : 05 : 09");
    EXPECT_EQ(FormatTimeText(TIME_FORMAT_12H, {0, 5, 9}, AM, PM), "12 : 05 : 09 " + AM);
    EXPECT_EQ(FormatTimeText(TIME_FORMAT_12H, {12, 0, 0}, AM, PM), "12 : 00 : 00 " + PM);
    EXPECT_EQ(FormatTimeText(TIME_FORMAT_12H, {23, 59, 59}, AM, PM), "11 : 59 : 59 " + PM);
    // Reading does not convert: the hour stays 11 although the suffix says afternoon. Adding the
    // 12 hours is left to CheckTime.
    const TypedTime typed = ReadTimeText("11 : 59 : 59 " + PM);
    EXPECT_EQ(typed.hour, 11);
    EXPECT_EQ(typed.second, 59);
    EXPECT_EQ(typed.suffix, PM);
    EXPECT_EQ(ReadTimeText("23 : 00 : 00").suffix, "");
}

TEST(ClockSetting, ImpossibleDatesAreRefusedInTheScreensOrder)
{
    struct Case {
        const char* why;
        ClockDate date;
        std::uint32_t message;
    };
    // Century years are leap years when 400 divides them, so 2000 has a 29 February while 1900 and
    // 2100 do not. The year 2100 itself is still accepted, as the last row shows.
    const Case cases[] = {
        {"29 February of a leap year", {29, 2, 2024}, 0},
        {"29 February of 2000 (divisible by 400)", {29, 2, 2000}, 0},
        {"29 February 1900: divisible by 4 but no leap year, no such day", {29, 2, 1900}, E_ENTER_VALID_DAY},
        {"29 February 2100: the same", {29, 2, 2100}, E_ENTER_VALID_DAY},
        {"29 February of a common year", {29, 2, 2023}, E_ENTER_VALID_DAY},
        {"day 0", {0, 1, 2024}, E_ENTER_VALID_DAY},
        {"31 April", {31, 4, 2024}, E_ENTER_VALID_DAY},
        {"year 1899", {1, 1, 1899}, E_ENTER_YEAR_1900_2100},
        {"year 2101", {1, 1, 2101}, E_ENTER_YEAR_1900_2100},
        {"year 0", {1, 1, 0}, E_ENTER_YEAR_1900_2100},
        {"month 13 is named before a bad year and day", {0, 13, 0}, E_ENTER_VALID_MONTH},
        {"month 0", {1, 0, 2024}, E_ENTER_VALID_MONTH},
        {"a part that is not digits", {1, -1, 2024}, E_ENTER_VALID_MONTH},
        {"the first and last years", {31, 12, 2100}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckDate(c.date), c.message) << c.why;
}

TEST(ClockSetting, TypedTimesAreCheckedAndTurnedIntoTwentyFourHours)
{
    struct Case {
        const char* why;
        std::string text;
        std::uint32_t message;
        int hour;  // when accepted
    };
    // With a suffix the hour must be 1 to 12, and 12 counts as 0 before the afternoon's 12 hours
    // are added: 12 AM gives 0, 12 PM gives 12, 1 PM gives 13. Without one, 0 to 23 is accepted as
    // it stands.
    const Case cases[] = {
        {"12 in the morning is midnight", "12 : 00 : 00 " + AM, 0, 0},
        {"12 in the afternoon stays noon", "12 : 30 : 00 " + PM, 0, 12},
        {"1 in the afternoon is 13", "01 : 00 : 00 " + PM, 0, 13},
        {"11 in the morning stays", "11 : 00 : 00 " + AM, 0, 11},
        {"hour 0 with a suffix", "00 : 00 : 00 " + AM, E_ENTER_VALID_HOUR, 0},
        {"hour 13 with a suffix", "13 : 00 : 00 " + PM, E_ENTER_VALID_HOUR, 0},
        {"24-hour 23:59:59", "23 : 59 : 59", 0, 23},
        {"24-hour 00:00:00", "00 : 00 : 00", 0, 0},
        {"hour 24", "24 : 00 : 00", E_ENTER_VALID_HOUR, 0},
        {"minute 60 is named before a bad second", "10 : 60 : 99", E_ENTER_VALID_MINUTE, 0},
        {"second 60", "10 : 00 : 60", E_ENTER_VALID_SECOND, 0},
    };
    for (const Case& c : cases) {
        ClockTime out;
        EXPECT_EQ(CheckTime(ReadTimeText(c.text), AM, PM, out), c.message) << c.why;
        // Refused rows carry 0 as a filler hour, so the result is compared just for accepted ones.
        if (c.message == 0) {
            EXPECT_EQ(out.hour, c.hour) << c.why;
        }
    }
}

}  // namespace
}  // namespace vex2::test
