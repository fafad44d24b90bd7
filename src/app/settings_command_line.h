// The start-up options that choose the machine-side settings a hand-held has
// built in: where the flash disk is, which device each "COMn:" is, the hardware
// variant and the latest believable clock year.
//
//   --flash DIR             the flash folder (else $VEX2_FLASH, $XDG_DATA_HOME/vex2/flash)
//   --port COMn=PATH        a serial device for a port name; repeatable
//   --device-config N       hardware variant 0..3 (DEVICE_CONFIG1..4)
//   --clock-upper-year Y    a clock beyond year Y is reset at start (2008..9999)
//
// Each option also accepts the "--name=value" form. Called once from main().
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "platform/serial_port_posix.h"

namespace vex2 {

struct CommandLineOptions {
    std::optional<std::string> flashFolder;
    platform::PortMap ports;
    std::optional<int> deviceConfig;
    int clockUpperYear = DEFAULT_CLOCK_UPPER_YEAR;
    // Arguments that are not ours, in order (the caller may have its own).
    std::vector<std::string> others;
};

// False with a one-line reason in `error` (naming the option and the value) when
// one of our options is malformed or lacks its value; `options` is then unusable.
bool ParseCommandLine(std::span<const std::string> args, CommandLineOptions& options, std::string& error);

}  // namespace vex2
