// The time of the previous start, kept in "LastTime.txt" in the flash folder as
// one UTF-16LE line "LASTRUNTIME = YYYY/MM/DD-hh:mm:ss". At every start the
// clock is compared with it: a clock earlier than the last run was reset, and
// the operator is offered the clock screen. Screens' thread, at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/flash_folder.h"

namespace vex2 {

inline constexpr const char* LAST_RUN_TIME_FILE = "LastTime.txt";

// The line for a time.
std::string FormatLastRunTime(const platform::LocalTime& time);
// The time of a line, read from its fixed positions; nothing when a field is
// missing or outside year 2008..2050, month 1..12, day 1..31, hour 0..23,
// minute and second 0..59.
std::optional<platform::LocalTime> ParseLastRunTime(std::string_view line);

// Reads the file, decides whether the clock went back, and writes the current
// time in every case. Returns true when the operator should be asked (63291).
bool CheckLastRunTime(const platform::FlashFolder& flash, const platform::IClock& clock);

// Writes the clock's time now (after the operator set the clock). False when
// the file cannot be written.
bool WriteLastRunTime(const platform::FlashFolder& flash, const platform::IClock& clock);

}  // namespace vex2
