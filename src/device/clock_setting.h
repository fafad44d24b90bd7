// The texts and checks of the clock setting screen, without the screen: the
// date and time as shown in each format, the positions typed digits overwrite,
// and the checks of a typed date and time. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vex2 {

inline constexpr int DATE_FORMAT_DMY = 0;  // "%02d / %02d / %04d" day, month, year
inline constexpr int DATE_FORMAT_MDY = 1;
inline constexpr int DATE_FORMAT_YMD = 2;  // "%04d / %02d / %02d"
inline constexpr int TIME_FORMAT_12H = 0;  // with 上午 / 下午
inline constexpr int TIME_FORMAT_24H = 1;

// Messages of a refused date or time.
inline constexpr std::uint32_t E_ENTER_VALID_MONTH = 63222;
inline constexpr std::uint32_t E_ENTER_YEAR_1900_2100 = 63223;
inline constexpr std::uint32_t E_ENTER_VALID_DAY = 63224;
inline constexpr std::uint32_t E_ENTER_VALID_HOUR = 63225;
inline constexpr std::uint32_t E_ENTER_VALID_MINUTE = 63226;
inline constexpr std::uint32_t E_ENTER_VALID_SECOND = 63227;

struct ClockDate {
    int day = 1, month = 1, year = 2008;
};
struct ClockTime {
    int hour = 0, minute = 0, second = 0;  // hour 0..23
};

std::string FormatDateText(int dateFormat, const ClockDate& date);
// `am` and `pm` are the suffixes of the twelve-hour format (63216, 63217).
std::string FormatTimeText(int timeFormat, const ClockTime& time, std::string_view am, std::string_view pm);

// Where typed digits go, in typing order: two digits of each part, four of the
// year, in the order of the format.
std::array<int, 8> DateEditPositions(int dateFormat);
inline constexpr std::array<int, 6> TIME_EDIT_POSITIONS = {0, 1, 5, 6, 10, 11};
// The first typing step of each part (an index into the positions above).
struct DatePartSteps {
    int day, month, year;
};
DatePartSteps DateSteps(int dateFormat);
inline constexpr int TIME_STEP_HOUR = 0, TIME_STEP_MINUTE = 2, TIME_STEP_SECOND = 4;
// The twelve-hour suffix starts here (after "hh : mm : ss ").
inline constexpr std::size_t TIME_SUFFIX_AT = 13;

// Gregorian month lengths: 29 February only in leap years (2000, not 1900).
int DaysInMonth(int year, int month);

// Checks a typed date in the screen's order: month, year (1900..2100), day.
// Returns 0 when it is a real date, else the message id to show.
std::uint32_t CheckDate(const ClockDate& date);
// Reads a date text of `dateFormat`; a part that is not all digits reads as 0.
ClockDate ReadDateText(int dateFormat, std::string_view text);

// A typed time: hour, minute and second from positions 0, 5 and 10; the
// suffix is what follows the seconds (empty in the 24-hour format).
struct TypedTime {
    int hour = 0, minute = 0, second = 0;
    std::string suffix;
};
TypedTime ReadTimeText(std::string_view text);
// 0 when valid (hour 1..12 with a suffix, 0..23 without; minute and second
// 0..59), else the message id. On success `out` holds the 24-hour time.
std::uint32_t CheckTime(const TypedTime& typed, std::string_view am, std::string_view pm, ClockTime& out);

}  // namespace vex2
