// The settings file lives on a disk the operator can reach: any bytes must read
// as some settings, and what is written back must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vex2;
    // As the file is read: UTF-16LE units up to the first line feed, a final CR dropped.
    std::u16string line;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == u'\n')
            break;
        line += unit;
    }
    if (!line.empty() && line.back() == u'\r')
        line.pop_back();

    const PersistedSettings first = ParseSettingsLine(line);
    const std::u16string written = FormatSettingsLine(first);
    if (written.find(u'\n') != std::u16string::npos)
        std::abort();
    if (ParseSettingsLine(written) != first)
        std::abort();
    return 0;
}
