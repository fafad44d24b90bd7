// The settings file "\NOR Flash\VEX2Config.txt": one UTF-16LE line of ten
// comma-terminated fields, e.g. "0,0,6,COM1,15,30,127,0,0,3,", and an eleventh,
// the screens' language, written only when it is not Chinese: a Chinese
// instrument's file stays as it always was, and a reader of the ten fields
// reads an English one too (it ignores what follows the tenth). The line is
// parsed and formatted here as pure functions; CVEX2App reads and writes the
// file and keeps the values as its members.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comms/thread_message.h"
#include "device/string_table.h"

namespace vex2 {

inline constexpr std::int32_t METRIC = 0;
inline constexpr std::int32_t IMPERIAL = 1;
inline constexpr std::int32_t SECONDS = 0;
inline constexpr std::int32_t MILLISECONDS = 1;

inline constexpr const char* SETTINGS_FILE_NAME = "VEX2Config.txt";
inline constexpr const char* VERSION_FILE_NAME = "VEX2VerInfo.txt";
// The version file holds the part number and one zero byte: 15 bytes.
inline constexpr std::string_view SOFTWARE_PART_NUMBER{"SW-517-01-119H\0", 15};

// A clock reading later than this year is taken as unset at start-up.
inline constexpr int DEFAULT_CLOCK_UPPER_YEAR = 2099;

// The persisted fields, in file order, with their defaults.
struct PersistedSettings {
    std::int32_t units = METRIC;                   // m_UnitsSetting
    std::int32_t time = SECONDS;                   // m_TimeSetting
    std::int32_t sensorCombination = 6;            // m_SensorCombination (RED_BLUE)
    std::string comPort = "COM1";                  // m_strComPort, UTF-8
    std::uint32_t backLightTurnOffPeriod = 15;     // m_ulBackLightTurnOff_Peroid, minutes
    std::uint32_t devicePwrTurnOffPeriod = 30;     // m_ulDevicePwrTurnOff_Period, minutes
    std::int32_t contrastLevel = 127;              // m_ContrastLevel
    std::uint8_t dateFormatIdx = 0;                // m_dateFormatIdx
    std::uint8_t timeFormatIdx = 0;                // m_timeFormatIdx
    std::int32_t radioPower = RADIO_POWER_HIGH;    // m_RadioPower
    Language language = DEFAULT_LANGUAGE;          // m_Language (eleventh field)

    friend bool operator==(const PersistedSettings&, const PersistedSettings&) = default;
};

// Reads the line as the instrument always has: each field is the text before the
// next comma; integers by the leading-digits rule (optional sign, digits, anything
// after ignored; empty or non-numeric gives 0; out-of-range values saturate at
// the 32-bit limits, so a written value reads back unchanged); missing fields read as 0 and an empty port name. Values are
// not range-checked, except the language: missing or any value but English's
// reads as Chinese. Never fails.
PersistedSettings ParseSettingsLine(std::u16string_view line);

// The line without its line feed: every field followed by a comma.
std::u16string FormatSettingsLine(const PersistedSettings& settings);

// The display and power fields outside what their screens can set (contrast
// 1..255, both periods 1..60 minutes, date format 0..2, time format 0..1) are
// put back to their defaults, so that a damaged file cannot switch the
// hand-held off at every tick or blank its display. Every other field is left
// as it was read. Returns the names of the fields reset.
std::vector<std::string> NormaliseDeviceSettings(PersistedSettings& settings);

// The leading-digits conversion of the integer fields: optional spaces and sign,
// then digits; saturates at the type's limits. The unsigned form (the two
// minute counts) wraps negative values as a signed conversion would.
std::int32_t LeadingDecimal(std::u16string_view text);
std::uint32_t LeadingDecimalUnsigned(std::u16string_view text);

}  // namespace vex2
