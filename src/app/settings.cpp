/*
 * Device settings are turned into one line of comma-ended decimal fields and back.
 * ParseSettingsLine splits the line and converts each field leniently, without checking ranges;
 * NormaliseDeviceSettings then puts defaults in place of device values that are out of range, so
 * it belongs after parsing. FormatSettingsLine writes the fields in the order the parser reads
 * them, and the two must be changed together.
 */
#include "app/settings.h"

#include <algorithm>
#include <limits>

#include "platform/text_file.h"

namespace vex2 {

namespace {

// Ten fields that are always written, plus the language, which may be left out.
constexpr int kFieldCount = 11;

bool is_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Taking 64 bits lets signed and unsigned 32-bit fields share it without a change of sign; the
// digits are plain ASCII, so each char widens directly.
std::u16string decimal(std::int64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Sign and leading digits, saturating at +-2^32 so a long run of digits cannot overflow.
std::int64_t leading_digits(std::u16string_view text)
{
    // " -12abc" gives -12; empty text, a lone sign or "abc" gives 0.
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The limit lies just outside both 32-bit ranges, so the callers can still tell an overflow
    // and clamp it. Applied after each digit, it keeps the product near 2^32 * 10, far below the
    // 64-bit maximum.
    constexpr std::int64_t kLimit = std::int64_t{1} << 32;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(value * 10 + (text[i] - u'0'), kLimit);
    return negative ? -value : value;
}

}  // namespace

// Out-of-range text sticks at the nearest limit: "3000000000" gives 2147483647.
std::int32_t LeadingDecimal(std::u16string_view text)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(leading_digits(text), std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// "-1" gives 4294967295, and so does "4294967296".
std::uint32_t LeadingDecimalUnsigned(std::u16string_view text)
{
    const std::int64_t value = leading_digits(text);
    // Negative values wrap as a signed conversion stored in an unsigned field
    // would; positive ones saturate, so every written value reads back unchanged.
    if (value < 0)
        return static_cast<std::uint32_t>(LeadingDecimal(text));
    return static_cast<std::uint32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

PersistedSettings ParseSettingsLine(std::u16string_view line)
{
    std::u16string_view fields[kFieldCount];
    bool present[kFieldCount] = {};
    for (int f = 0; f < kFieldCount; ++f) {
        // A field counts only when a comma ends it: "1,2" sets the first field and ignores the 2.
        // Text after the eleventh comma is ignored too.
        const auto comma = line.find(u',');
        if (comma == std::u16string_view::npos)
            break;  // fewer commas than fields: the rest read as 0
        fields[f] = line.substr(0, comma);
        present[f] = true;
        line.remove_prefix(comma + 1);
    }
    auto number = [&](int f) { return present[f] ? LeadingDecimal(fields[f]) : 0; };
    auto unsigned_number = [&](int f) { return present[f] ? LeadingDecimalUnsigned(fields[f]) : 0u; };

    PersistedSettings s;
    s.units = number(0);
    s.time = number(1);
    s.sensorCombination = number(2);
    s.comPort = present[3] ? platform::Utf16ToUtf8(fields[3]) : std::string();
    s.backLightTurnOffPeriod = unsigned_number(4);
    s.devicePwrTurnOffPeriod = unsigned_number(5);
    s.contrastLevel = number(6);
    s.dateFormatIdx = static_cast<std::uint8_t>(number(7));
    s.timeFormatIdx = static_cast<std::uint8_t>(number(8));
    s.radioPower = number(9);
    // A missing language means the default, unlike an empty field, which is converted as 0.
    s.language = present[10] ? LanguageFromSetting(number(10)) : DEFAULT_LANGUAGE;
    return s;
}

// The comma after the last field is needed, since the parser drops a field without one.
std::u16string FormatSettingsLine(const PersistedSettings& s)
{
    std::u16string line;
    line += decimal(s.units) + u',';
    line += decimal(s.time) + u',';
    line += decimal(s.sensorCombination) + u',';
    // A separator inside the port name would shift every later field on reading.
    for (char16_t c : platform::Utf8ToUtf16(s.comPort)) {
        if (c != u',' && c != u'\n')
            line += c;
    }
    line += u',';
    line += decimal(s.backLightTurnOffPeriod) + u',';
    line += decimal(s.devicePwrTurnOffPeriod) + u',';
    line += decimal(s.contrastLevel) + u',';
    line += decimal(s.dateFormatIdx) + u',';
    line += decimal(s.timeFormatIdx) + u',';
    line += decimal(s.radioPower) + u',';
    // Left out when it is the default, giving a ten-field line that the parser reads back as the
    // default.
    if (s.language != DEFAULT_LANGUAGE)
        line += decimal(static_cast<std::int32_t>(s.language)) + u',';
    return line;
}

// Corrects the values in place and returns the names of those it reset, empty when none was. The
// other settings, such as the port and the radio power, are not checked.
std::vector<std::string> NormaliseDeviceSettings(PersistedSettings& s)
{
    const PersistedSettings defaults;
    std::vector<std::string> reset;
    // A field missing from the line was read as 0, which is out of range here and for both
    // periods, so a short line ends up with their defaults.
    if (s.contrastLevel < 1 || s.contrastLevel > 255) {
        s.contrastLevel = defaults.contrastLevel;
        reset.emplace_back("m_ContrastLevel");
    }
    if (s.backLightTurnOffPeriod < 1 || s.backLightTurnOffPeriod > 60) {
        s.backLightTurnOffPeriod = defaults.backLightTurnOffPeriod;
        reset.emplace_back("m_ulBackLightTurnOff_Peroid");
    }
    if (s.devicePwrTurnOffPeriod < 1 || s.devicePwrTurnOffPeriod > 60) {
        s.devicePwrTurnOffPeriod = defaults.devicePwrTurnOffPeriod;
        reset.emplace_back("m_ulDevicePwrTurnOff_Period");
    }
    // The format indexes are unsigned, so only the upper bound needs a test; 0 is a valid index
    // and stays.
    if (s.dateFormatIdx > 2) {
        s.dateFormatIdx = defaults.dateFormatIdx;
        reset.emplace_back("m_dateFormatIdx");
    }
    if (s.timeFormatIdx > 1) {
        s.timeFormatIdx = defaults.timeFormatIdx;
        reset.emplace_back("m_timeFormatIdx");
    }
    return reset;
}

}  // namespace vex2
