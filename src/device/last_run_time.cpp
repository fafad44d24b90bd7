/*
 * Keeps the time of the last run as one line of UTF-16 text in the flash folder and tells whether
 * the clock now reads earlier than that. The formatter and the parser share one fixed layout, so a
 * change to either must be made in both.
 */
#include "device/last_run_time.h"

#include <cstdio>

#include "platform/text_file.h"
#include "platform/trace.h"

namespace vex2 {

std::string FormatLastRunTime(const platform::LocalTime& t)
{
    char line[64];
    std::snprintf(line, sizeof line, "LASTRUNTIME = %.4d/%.2d/%.2d-%.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return line;
}

std::optional<platform::LocalTime> ParseLastRunTime(std::string_view line)
{
    // "LASTRUNTIME = " takes 14 characters, so the year is at 14 to 17 and the month at 19, after
    // the slash. A short line or a non-digit gives -1, which fails the range checks below.
    auto field = [&](std::size_t at, std::size_t digits) -> int {
        if (at + digits > line.size())
            return -1;
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (line[i] < '0' || line[i] > '9')
                return -1;
            value = value * 10 + (line[i] - '0');
        }
        return value;
    };
    platform::LocalTime t;
    t.year = field(14, 4);
    t.month = field(19, 2);
    t.day = field(22, 2);
    t.hour = field(25, 2);
    t.minute = field(28, 2);
    t.second = field(31, 2);
    t.milliseconds = 0;
    if (t.year < 2008 || t.year > 2050 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 ||
        t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
        return std::nullopt;
    return t;
}

bool CheckLastRunTime(const platform::FlashFolder& flash, const platform::IClock& clock)
{
    const auto file = flash.PathOf(LAST_RUN_TIME_FILE);
    if (!file)
        return false;
    platform::LocalTime now = clock.GetLocalTime();
    bool ask = false;
    if (auto line = platform::ReadUtf16LeLine(*file)) {
        if (auto last = ParseLastRunTime(platform::Utf16ToUtf8(*line))) {
            // The stored line holds whole seconds, so the current time is cut to match; equal
            // times do not ask.
            now.milliseconds = 0;
            ask = platform::ToEpochSeconds(now) < platform::ToEpochSeconds(*last);
        }
    }
    // Written even when the clock went back, so the next check compares with the new time. The old
    // line must be read first.
    if (!platform::WriteUtf16LeLine(*file, platform::Utf8ToUtf16(FormatLastRunTime(now))))
        platform::Trace("LastTime.txt could not be written");
    return ask;
}

bool WriteLastRunTime(const platform::FlashFolder& flash, const platform::IClock& clock)
{
    const auto file = flash.PathOf(LAST_RUN_TIME_FILE);
    return file && platform::WriteUtf16LeLine(*file, platform::Utf8ToUtf16(FormatLastRunTime(clock.GetLocalTime())));
}

}  // namespace vex2
