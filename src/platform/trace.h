// Trace lines: the developers' record of what the instrument did. They never
// reach the user. Lines go to standard error when VEX2_TRACE is set, otherwise to
// a size-capped log file (set once at start-up, in the flash folder); before a
// file is set and without VEX2_TRACE they are dropped.
//
// Called from any thread; each line is written whole.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vex2::platform {

void Trace(std::string_view line);
void TraceF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Starts writing to `file` (appending). When it passes `maxBytes` it is moved to
// `file`.1 (replacing the older one) and a new file is begun.
void SetTraceFile(const std::filesystem::path& file, std::size_t maxBytes = 1u << 20);

// Tests: keep the last lines in memory as well (0 switches it off).
void SetTraceCapture(std::size_t lines);
std::vector<std::string> CapturedTraceLines();

}  // namespace vex2::platform
