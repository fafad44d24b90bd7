/*
 * Moves text in and out of fixed-size byte fields, stepping one UTF-8 character at a time. Writing
 * and reading both pass the text through the same replacement of invalid bytes, and writing then
 * measures the cleaned text to find the last whole character that fits.
 */
#include "files/text_field.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vex2 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 character at the start of `s`, or 0 when the bytes
// there do not form one (overlong forms, surrogates and values above U+10FFFF
// included).
std::size_t valid_char_length(std::string_view s)
{
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    // Includes the bounds check, so a character cut off by the end of the text counts as invalid.
    const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const std::uint8_t c = b(0);
    if (c < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if (c == 0xE0 && b(1) < 0xA0)
            return 0;  // overlong
        if (c == 0xED && b(1) >= 0xA0)
            return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if (c == 0xF0 && b(1) < 0x90)
            return 0;
        if (c == 0xF4 && b(1) >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

}  // namespace

std::string SanitiseUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t n = valid_char_length(text);
        if (n == 0) {
            out += kReplacement;
            // Steps a single byte, so E2 82 41 becomes two replacements followed by "A".
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        }
    }
    return out;
}

std::size_t WriteTextField(std::span<char> field, std::string_view text, bool keepTerminator)
{
    std::fill(field.begin(), field.end(), '\0');
    if (field.empty())
        return 0;
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    // Cleaning comes before measuring because a replacement takes three bytes and can lengthen the
    // text. It also means n below is never 0, which would loop forever.
    const std::string clean = SanitiseUtf8(text);
    const std::size_t room = keepTerminator ? field.size() - 1 : field.size();
    std::size_t used = 0;
    std::string_view rest = clean;
    while (!rest.empty()) {
        const std::size_t n = valid_char_length(rest);
        // With 7 bytes of room and three 3-byte characters, this stops at 6 bytes; the seventh
        // stays zero.
        if (used + n > room)
            break;
        used += n;
        rest.remove_prefix(n);
    }
    std::memcpy(field.data(), clean.data(), used);
    return used;
}

std::string ReadTextField(std::span<const char> field)
{
    const auto end = std::find(field.begin(), field.end(), '\0');
    return SanitiseUtf8(std::string_view(field.data(), static_cast<std::size_t>(end - field.begin())));
}

}  // namespace vex2
