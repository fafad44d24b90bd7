/*
 * Turns a clock's date and time into fixed-width text for editing and turns the edited text back
 * into checked numbers. The Format functions pad each field with zeros, so every digit has a known
 * column, and the Read functions and the edit positions rely on those same columns. Reading does
 * not judge the values; CheckDate and CheckTime do that afterwards, returning 0 or the code of the
 * first field that fails. Nothing is kept between calls.
 */
#include "device/clock_setting.h"

#include <cstdio>

namespace vex2 {

namespace {

// A field that would run past the end of the text gives 0, while a non-digit inside it gives -1,
// which every range check below refuses.
int digits_at(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size())
        return 0;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string FormatDateText(int dateFormat, const ClockDate& d)
{
    char text[32];
    switch (dateFormat) {
    case DATE_FORMAT_MDY: std::snprintf(text, sizeof text, "%02d / %02d / %04d", d.month, d.day, d.year); break;
    case DATE_FORMAT_YMD: std::snprintf(text, sizeof text, "%04d / %02d / %02d", d.year, d.month, d.day); break;
    default: std::snprintf(text, sizeof text, "%02d / %02d / %04d", d.day, d.month, d.year); break;
    }
    return text;
}

std::string FormatTimeText(int timeFormat, const ClockTime& t, std::string_view am, std::string_view pm)
{
    char text[32];
    if (timeFormat == TIME_FORMAT_24H) {
        std::snprintf(text, sizeof text, "%02d : %02d : %02d", t.hour, t.minute, t.second);
        return text;
    }
    // Hours 0 and 12 both show as 12, and 13 shows as 01; only the suffix tells the halves of the
    // day apart.
    const int hour = t.hour == 0 || t.hour == 12 ? 12 : (t.hour > 12 ? t.hour - 12 : t.hour);
    std::snprintf(text, sizeof text, "%02d : %02d : %02d ", hour, t.minute, t.second);
    return std::string(text) + std::string(t.hour < 12 ? am : pm);
}

// Columns of the eight digits, skipping the three-character " / " separators; they must change
// together with FormatDateText and ReadDateText.
std::array<int, 8> DateEditPositions(int dateFormat)
{
    if (dateFormat == DATE_FORMAT_YMD)
        return {0, 1, 2, 3, 7, 8, 12, 13};
    return {0, 1, 5, 6, 10, 11, 12, 13};
}

// Where day, month and year start, counted in digits rather than columns: in year-first order the
// month is digit 4, which DateEditPositions puts at column 7.
DatePartSteps DateSteps(int dateFormat)
{
    switch (dateFormat) {
    case DATE_FORMAT_MDY: return {2, 0, 4};
    case DATE_FORMAT_YMD: return {6, 4, 0};
    default: return {0, 2, 4};
    }
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

std::uint32_t CheckDate(const ClockDate& d)
{
    if (d.month < 1 || d.month > 12)
        return E_ENTER_VALID_MONTH;
    if (d.year < 1900 || d.year > 2100)
        return E_ENTER_YEAR_1900_2100;
    // Comes last because the day limit needs a valid month and year: 29 February passes for 2000
    // but not for 1900.
    if (d.day < 1 || d.day > DaysInMonth(d.year, d.month))
        return E_ENTER_VALID_DAY;
    return 0;
}

ClockDate ReadDateText(int dateFormat, std::string_view text)
{
    ClockDate d;
    switch (dateFormat) {
    case DATE_FORMAT_MDY:
        d.month = digits_at(text, 0, 2);
        d.day = digits_at(text, 5, 2);
        d.year = digits_at(text, 10, 4);
        break;
    case DATE_FORMAT_YMD:
        d.year = digits_at(text, 0, 4);
        d.month = digits_at(text, 7, 2);
        d.day = digits_at(text, 12, 2);
        break;
    default:
        d.day = digits_at(text, 0, 2);
        d.month = digits_at(text, 5, 2);
        d.year = digits_at(text, 10, 4);
        break;
    }
    return d;
}

TypedTime ReadTimeText(std::string_view text)
{
    TypedTime t;
    t.hour = digits_at(text, 0, 2);
    t.minute = digits_at(text, 5, 2);
    t.second = digits_at(text, 10, 2);
    if (text.size() > TIME_SUFFIX_AT)
        t.suffix = std::string(text.substr(TIME_SUFFIX_AT));
    return t;
}

std::uint32_t CheckTime(const TypedTime& typed, std::string_view am, std::string_view pm, ClockTime& out)
{
    // The suffix alone decides between the 1..12 and 0..23 hour ranges.
    const bool twelve = !typed.suffix.empty();
    if (twelve ? typed.hour < 1 || typed.hour > 12 : typed.hour < 0 || typed.hour > 23)
        return E_ENTER_VALID_HOUR;
    if (typed.minute < 0 || typed.minute > 59)
        return E_ENTER_VALID_MINUTE;
    if (typed.second < 0 || typed.second > 59)
        return E_ENTER_VALID_SECOND;
    // Reached only when all fields pass, so a refused time leaves out untouched. 12 with the am
    // suffix becomes 0, 12 with pm stays 12, and 1 with pm becomes 13.
    out.hour = typed.hour;
    if (typed.suffix == pm && out.hour < 12)
        out.hour += 12;
    else if (typed.suffix == am && out.hour == 12)
        out.hour = 0;
    out.minute = typed.minute;
    out.second = typed.second;
    return 0;
}

}  // namespace vex2
