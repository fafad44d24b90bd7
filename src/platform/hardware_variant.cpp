/*
 * Checks the configured variant digit and picks the variant to run as, falling back to the default
 * when the number is absent or out of range.
 */
#include "platform/hardware_variant.h"

#include "platform/trace.h"

namespace vex2::platform {

std::optional<int> ParseDeviceConfig(const std::string& text)
{
    if (text.size() != 1 || text[0] < '0' || text[0] > '3')
        return std::nullopt;
    return text[0] - '0';
}

int ReadDeviceConfig(std::optional<int> configured)
{
    int value = DEFAULT_DEVICE_CONFIG;
    if (configured && *configured >= DEVICE_CONFIG1 && *configured <= DEVICE_CONFIG4)
        value = *configured;
    // The traced name counts from 1: value 1 gives DEVICE_CONFIG2.
    TraceF("VEX/X is-DEVICE_CONFIG%d", value + 1);
    return value;
}

}  // namespace vex2::platform
