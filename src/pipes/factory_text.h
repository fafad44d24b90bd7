// Reading the factory text files the way their format strings describe them
// ("%x, %f, %f" and friends), without the C library's scanf: that one follows the
// process locale (a decimal comma would silently misread every velocity) and
// cannot tell us where it stopped. Internal to the pipes module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vex2::factory_text {

union ScanValue {
    std::uint32_t u;
    float f;
};

// Matches `text` against `format` as sscanf does and returns how many values
// were converted before the first mismatch. Supported: %x and %u (unsigned
// 32-bit; a leading minus wraps as strtoul does, too large saturates), %f
// (a decimal number; infinities and NaN count as a mismatch: no factory value
// may be one), a blank (any run of blanks, also none) and literal characters.
int Scan(std::string_view text, std::string_view format, ScanValue* out, int maxOut);

// Calls `line` for each line of `text` without its line end ("\n" or "\r\n").
void ForEachLine(std::string_view text, const std::function<void(std::string_view)>& line);

// The whole file as text, or nothing when it cannot be opened. Files larger than
// `maxBytes` are read only that far.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path, std::size_t maxBytes = 1u << 22);

}  // namespace vex2::factory_text
