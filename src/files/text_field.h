// The UTF-8 text fields of the fixed records (title, comments, date, elapsed
// time...). A field holds at most its size in bytes; a shorter text is followed
// by zeros. Texts are cut at a whole character so that a field never ends in
// half a character, and reading never goes past the field, terminator or not.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vex2 {

// Stores `text` in `field`. With `keepTerminator` the text takes at most
// size - 1 bytes so that a NUL always follows it (the date and time fields);
// otherwise it may fill the field (title, comments, elapsed time). Invalid UTF-8
// in `text` is replaced by U+FFFD first; the text ends at its first NUL.
// Returns the number of bytes stored.
std::size_t WriteTextField(std::span<char> field, std::string_view text, bool keepTerminator = false);

// The text of a field up to its first NUL or its end, as valid UTF-8 (bytes that
// do not form a character read as U+FFFD).
std::string ReadTextField(std::span<const char> field);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string SanitiseUtf8(std::string_view text);

template <std::size_t N>
std::size_t SetTextField(char (&field)[N], std::string_view text, bool keepTerminator = false)
{
    return WriteTextField(std::span<char>(field, N), text, keepTerminator);
}

template <std::size_t N>
std::string GetTextField(const char (&field)[N])
{
    return ReadTextField(std::span<const char>(field, N));
}

}  // namespace vex2
