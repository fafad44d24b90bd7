#include "app/settings.h"

#include <limits>

#include "platform/text_file.h"

namespace vex2 {

namespace {

constexpr int kFieldCount = 10;

bool is_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string decimal(std::int64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::int32_t LeadingDecimal(std::u16string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing past the 32-bit range, so that a
    // long run of digits saturates instead of overflowing.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > kLimit)
            value = kLimit;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

PersistedSettings ParseSettingsLine(std::u16string_view line)
{
    std::u16string_view fields[kFieldCount];
    bool present[kFieldCount] = {};
    for (int f = 0; f < kFieldCount; ++f) {
        const auto comma = line.find(u',');
        if (comma == std::u16string_view::npos)
            break;  // fewer commas than fields: the rest read as 0
        fields[f] = line.substr(0, comma);
        present[f] = true;
        line.remove_prefix(comma + 1);
    }
    auto number = [&](int f) { return present[f] ? LeadingDecimal(fields[f]) : 0; };

    PersistedSettings s;
    s.units = number(0);
    s.time = number(1);
    s.sensorCombination = number(2);
    s.comPort = present[3] ? platform::Utf16ToUtf8(fields[3]) : std::string();
    s.backLightTurnOffPeriod = static_cast<std::uint32_t>(number(4));
    s.devicePwrTurnOffPeriod = static_cast<std::uint32_t>(number(5));
    s.contrastLevel = number(6);
    s.dateFormatIdx = static_cast<std::uint8_t>(number(7));
    s.timeFormatIdx = static_cast<std::uint8_t>(number(8));
    s.radioPower = number(9);
    return s;
}

std::u16string FormatSettingsLine(const PersistedSettings& s)
{
    std::u16string line;
    line += decimal(s.units) + u',';
    line += decimal(s.time) + u',';
    line += decimal(s.sensorCombination) + u',';
    // A separator inside the port name would shift every later field on reading.
    for (char16_t c : platform::Utf8ToUtf16(s.comPort)) {
        if (c != u',' && c != u'\n' && c != u'\r')
            line += c;
    }
    line += u',';
    line += decimal(s.backLightTurnOffPeriod) + u',';
    line += decimal(s.devicePwrTurnOffPeriod) + u',';
    line += decimal(s.contrastLevel) + u',';
    line += decimal(s.dateFormatIdx) + u',';
    line += decimal(s.timeFormatIdx) + u',';
    line += decimal(s.radioPower) + u',';
    return line;
}

}  // namespace vex2
