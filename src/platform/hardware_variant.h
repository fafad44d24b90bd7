// The hand-held's hardware variant. On the instrument it is read from two GPIO
// lines; here it is configured (`--device-config N`), since a PC has no such lines.
#pragma once

#include <optional>
#include <string>

namespace vex2::platform {

inline constexpr int DEVICE_CONFIG1 = 0;
inline constexpr int DEVICE_CONFIG2 = 1;
inline constexpr int DEVICE_CONFIG3 = 2;
inline constexpr int DEVICE_CONFIG4 = 3;
// The full instrument.
inline constexpr int DEFAULT_DEVICE_CONFIG = DEVICE_CONFIG2;

// Parses a `--device-config` value: one digit 0..3. Nothing for anything else.
std::optional<int> ParseDeviceConfig(const std::string& text);

// The variant to run as (the configured one, else the default), traced as
// "VEX/X is-DEVICE_CONFIG1" .. "VEX/X is-DEVICE_CONFIG4".
int ReadDeviceConfig(std::optional<int> configured);

}  // namespace vex2::platform
