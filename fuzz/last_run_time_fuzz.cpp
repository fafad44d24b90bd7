// "LastTime.txt" sits in the flash folder: any line must give a time inside the
// accepted calendar or nothing, and a time read formats back to a line that
// reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device/last_run_time.h"
#include "platform/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vex2;
    // As the file is read: UTF-16LE units up to the first line feed, then UTF-8.
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == u'\n')
            break;
        units += unit;
    }
    const std::string line = platform::Utf16ToUtf8(units);
    const auto time = ParseLastRunTime(line);
    if (!time)
        return 0;
    if (time->year < 2008 || time->year > 2050 || time->month < 1 || time->month > 12 || time->day < 1 ||
        time->day > 31 || time->hour < 0 || time->hour > 23 || time->minute < 0 || time->minute > 59 ||
        time->second < 0 || time->second > 59 || time->milliseconds != 0)
        std::abort();
    const auto again = ParseLastRunTime(FormatLastRunTime(*time));
    if (!again || again->year != time->year || again->month != time->month || again->day != time->day ||
        again->hour != time->hour || again->minute != time->minute || again->second != time->second)
        std::abort();
    // The start-up compares it with the clock.
    (void)platform::ToEpochSeconds(*time);
    return 0;
}
