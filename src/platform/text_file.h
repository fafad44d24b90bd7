// Small text files of the flash folder (the settings and last-run-time files):
// one line of UTF-16LE text without a byte-order mark, ended by a UTF-16LE line
// feed; and conversion between UTF-8 (used everywhere inside) and UTF-16.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vex2::platform {

// Invalid input (bad UTF-8 sequences, lone surrogates) becomes U+FFFD; it never throws.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The first line of a UTF-16LE file, up to its line feed, a carriage return
// before it dropped. Nothing when the file cannot be opened. A trailing odd byte
// is ignored. At most `maxUnits` code units are read.
std::optional<std::u16string> ReadUtf16LeLine(const std::filesystem::path& file, std::size_t maxUnits = 4096);

// Replaces the file with `line` and a line feed, in UTF-16LE. Written to a
// temporary file in the same folder and renamed, so the old file stays whole if
// anything fails. Returns false on failure.
bool WriteUtf16LeLine(const std::filesystem::path& file, std::u16string_view line);

// Writes `bytes` to `file` through a temporary file in the same folder and a
// rename. Returns false (and leaves any old file as it was) on failure.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vex2::platform
