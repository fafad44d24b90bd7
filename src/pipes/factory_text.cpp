/*
 * Picks numbers out of text by a small scanf-like format, splits text into lines and loads a file
 * up to a size limit. Scan walks the format and the text side by side and leaves each number to
 * scan_unsigned or scan_float, which move the shared position past it only on success. Bad input
 * ends the scan, and the returned count tells how many values were filled.
 */
#include "pipes/factory_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <fstream>

namespace vex2::factory_text {

namespace {

bool is_blank(char c)
{
    // The cast is needed because isspace is undefined for negative char values. Line ends count as
    // blanks too, so a conversion can find its number on a later line.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

void skip_blanks(std::string_view text, std::size_t& pos)
{
    while (pos < text.size() && is_blank(text[pos]))
        ++pos;
}

int digit_value(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // A digit too large for the base is no digit: 'a' is 10 in base 16 but -1 in base 10.
    return v < base ? v : -1;
}

bool scan_unsigned(std::string_view text, std::size_t& pos, int base, std::uint32_t& out)
{
    skip_blanks(text, pos);
    std::size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        negative = text[p++] == '-';
    // The prefix is skipped only when a hex digit follows it. "0x1F" gives 31, while "0xg" gives 0
    // and stops at the 'x'.
    if (base == 16 && p + 2 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        digit_value(text[p + 2], 16) >= 0)
        p += 2;
    std::uint64_t value = 0;
    bool any = false;
    while (p < text.size()) {
        const int d = digit_value(text[p], base);
        if (d < 0)
            break;
        any = true;
        // The value never exceeds 0x100000000 before this step, so 64 bits suffice; once saturated
        // it stays so, whatever digits follow.
        value = value * base + d;
        if (value > 0xFFFFFFFFull)
            value = 0x100000000ull;  // saturate, keep consuming digits
        ++p;
    }
    if (!any)
        return false;
    std::uint32_t v = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    // A minus sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF. A saturated number stays
    // 0xFFFFFFFF with either sign.
    if (negative && value <= 0xFFFFFFFFull)
        v = static_cast<std::uint32_t>(0u - v);
    out = v;
    pos = p;
    return true;
}

// Finds the end of the number by hand and then converts that stretch. "5." and ".5" are accepted,
// a lone "." is not.
bool scan_float(std::string_view text, std::size_t& pos, float& out)
{
    skip_blanks(text, pos);
    std::size_t p = pos;
    const std::size_t start = p;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        ++p;
    const std::size_t digits_start = p;
    bool any = false;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
        ++p;
        any = true;
    }
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
            ++p;
            any = true;
        }
    }
    if (!any)
        return false;
    // An exponent counts only with a digit in it: "2e+" gives 2 and leaves "e+" unread.
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-'))
            ++q;
        if (q < text.size() && std::isdigit(static_cast<unsigned char>(text[q]))) {
            while (q < text.size() && std::isdigit(static_cast<unsigned char>(text[q])))
                ++q;
            p = q;
        }
    }
    // from_chars takes no leading '+'; the sign is applied by hand.
    const bool negative = text[start] == '-';
    double value = 0;
    const auto result = std::from_chars(text.data() + digits_start, text.data() + p, value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return false;
    if (negative)
        value = -value;
    // The largest finite float. The check comes before the cast, because converting a double
    // beyond it would be undefined.
    if (std::fabs(value) > 3.4028234663852886e38)
        return false;
    out = static_cast<float>(value);
    pos = p;
    return true;
}

}  // namespace

// With "%u,%f", the text "12, 3.5" gives 12 and 3.5 and returns 2, whereas "12 ,3.5" returns 1: a
// conversion skips blanks before its number, but a literal must match at once. An unknown
// conversion letter ends the scan like a mismatch.
int Scan(std::string_view text, std::string_view format, ScanValue* out, int maxOut)
{
    std::size_t pos = 0;
    int converted = 0;
    for (std::size_t f = 0; f < format.size(); ++f) {
        const char fc = format[f];
        if (fc == '%' && f + 1 < format.size()) {
            const char conv = format[++f];
            if (converted >= maxOut)
                return converted;
            bool ok = false;
            if (conv == 'x')
                ok = scan_unsigned(text, pos, 16, out[converted].u);
            else if (conv == 'u')
                ok = scan_unsigned(text, pos, 10, out[converted].u);
            else if (conv == 'f')
                ok = scan_float(text, pos, out[converted].f);
            if (!ok)
                return converted;
            ++converted;
        } else if (is_blank(fc)) {
            skip_blanks(text, pos);
        } else {
            if (pos >= text.size() || text[pos] != fc)
                return converted;
            ++pos;
        }
    }
    return converted;
}

// "a\r\n\nb\n" gives "a", an empty line and "b"; the final newline adds no further line, and empty
// text gives none. The views point into the text and last no longer than it does.
void ForEachLine(std::string_view text, const std::function<void(std::string_view)>& line)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last)
            end = text.size();
        std::string_view one = text.substr(start, end - start);
        if (!one.empty() && one.back() == '\r')
            one.remove_suffix(1);
        line(one);
        if (last)
            break;
        start = end + 1;
    }
}

// Nothing is returned only when the file cannot be opened. A longer file yields its first maxBytes
// bytes without notice.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char chunk[4096];
    while (text.size() < maxBytes && in) {
        in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, maxBytes - text.size())));
        // The last read usually comes up short and sets the stream's fail state, so gcount, not
        // the chunk size, says what to keep.
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

}  // namespace vex2::factory_text
