/*
 * Converts text between UTF-8 and UTF-16, and reads and writes one-line UTF-16LE files. The
 * converters put a replacement character where input is malformed and carry on, so callers get no
 * error from them. Writing builds the whole line in memory and passes it through
 * WriteFileAtomically to WriteFileReplacing. Bytes are split and joined by hand, low byte first,
 * so the files don't depend on the machine's byte order.
 */
#include "platform/text_file.h"

#include "platform/file_replace.h"

#include <fstream>
#include <system_error>

namespace vex2::platform {

namespace {
constexpr char16_t kReplacement = 0xFFFD;

// Picks the shortest form by range: U+20AC is below 0x10000 and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // Enough for any input: no sequence yields more units than it has bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1;
            cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2;
            cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3;
            cp = b0 & 0x07;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        // i + extra is the index of the sequence's last byte. With E2 82 at the end, i + 2 equals
        // the size, so one U+FFFD stands for both bytes.
        if (i + static_cast<std::size_t>(extra) >= text.size()) {
            out += kReplacement;  // sequence cut short by the end of the text
            break;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // Smallest code point for each count of continuation bytes, which rejects overlong forms:
        // C0 AF decodes to 0x2F, below 0x80, and gives two U+FFFD, one per byte.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += kReplacement;
            ++i;  // resynchronise on the next byte
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: the top ten bits give D83D, the low ten DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // The reverse: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step
                // of i skips the low half.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        append_utf8(out, cp);
    }
    return out;
}

std::optional<std::u16string> ReadUtf16LeLine(const std::filesystem::path& file, std::size_t maxUnits)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::u16string line;
    char pair[2];
    while (line.size() < maxUnits && in.read(pair, 2)) {
        // Without the unsigned casts, a byte from 0x80 up could sign-extend and spoil the high
        // half.
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(pair[0]) |
                                                (static_cast<unsigned char>(pair[1]) << 8));
        if (unit == u'\n')
            break;
        line += unit;
    }
    if (!line.empty() && line.back() == u'\r')
        line.pop_back();
    return line;
}

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes)
{
    // WriteFileReplacing's result tests true on failure, hence the negation.
    return !WriteFileReplacing(file, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

bool WriteUtf16LeLine(const std::filesystem::path& file, std::u16string_view line)
{
    std::string bytes;
    bytes.reserve((line.size() + 1) * 2);
    auto put = [&bytes](char16_t u) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    };
    for (char16_t u : line)
        put(u);
    // A line feed inside the line is written as it is, and ReadUtf16LeLine would stop there.
    put(u'\n');
    return WriteFileAtomically(file, bytes);
}

}  // namespace vex2::platform
