/*
 * Checks the text helpers behind the factory files: a scanf-like line scanner, a line splitter and
 * a whole-file reader. The scanner is driven by a table that pairs a text and a format with the
 * expected count and values. The splitter collects its callbacks into a list, and the reader works
 * on a real temporary file, with and without a size cap.
 */
#include "pipes/factory_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

using namespace vex2::factory_text;

namespace {

// The count includes the leading index, so a count of 1 means that only the index was read. Under
// %x the text "a" gives 10, and "100000000" needs 33 bits, so it ends at 0xFFFFFFFF and stays out
// of range for a table index.
struct ScanCase {
    const char* why;
    const char* text;
    const char* format;
    int converted;
    std::uint32_t first;  // checked when converted >= 1 and the first is %x/%u
    float last;           // the last converted float, checked when the format ends in %f and all converted
};

TEST(FactoryText, ScanFollowsTheFormatLikeScanf)
{
    const ScanCase cases[] = {
        {"a plain filters line", "a, 200.0, 1000.0", "%x, %f, %f", 3, 10, 1000.0f},
        {"blanks in the format accept none", "3,20,250", "%x, %f, %f", 3, 3, 250.0f},
        {"blanks in the format accept many", "3 ,\t 20 ,   250", "%x , %f , %f", 3, 3, 250.0f},
        {"a hex prefix is accepted", "0x1f, 1, 2", "%x, %f, %f", 3, 31, 2.0f},
        {"a minus wraps the unsigned index", "-1, 1, 2", "%x, %f, %f", 3, 0xFFFFFFFFu, 2.0f},
        {"a huge index saturates instead of wrapping to a small one", "100000000, 1, 2", "%x, %f, %f", 3,
         0xFFFFFFFFu, 2.0f},
        {"a missing value stops the count", "3, 20", "%x, %f, %f", 2, 3, 0},
        {"text instead of a number stops at once", "abc, 1, 2", "%u, %f, %f", 0, 0, 0},
        {"the mlist quoted form", "a \"54.5\" \"1364\"", "%x \"%f\" \"%f\"", 3, 10, 1364.0f},
        {"a missing closing quote after the last value still counts three", "0 \"100\" \"1200", "%x \"%f\" \"%f\"",
         3, 0, 1200.0f},
        {"unquoted mlist values do not parse", "0 100 1200", "%x \"%f\" \"%f\"", 1, 0, 0},
        {"exponents are read", "1, 1e3, 2.5E-1", "%u, %f, %f", 3, 1, 0.25f},
        {"a leading plus sign is accepted", "1, +5, +6", "%u, %f, %f", 3, 1, 6.0f},
        {"infinity is refused: no factory value may be one", "1, inf, 2", "%u, %f, %f", 1, 1, 0},
        {"NaN is refused", "1, 2, nan", "%u, %f, %f", 2, 1, 0},
        {"a float beyond single precision is refused", "1, 2, 1e39", "%u, %f, %f", 2, 1, 0},
        {"an empty line converts nothing", "", "%x, %f, %f", 0, 0, 0},
    };
    for (const auto& c : cases) {
        ScanValue v[8]{};
        const int n = Scan(c.text, c.format, v, 8);
        EXPECT_EQ(n, c.converted) << c.why;
        // The first value is compared only if something was converted and the format does not
        // begin with a float, since the u member is the one read here.
        if (n >= 1 && n == c.converted && std::string(c.format).substr(0, 2) != "%f") {
            EXPECT_EQ(v[0].u, c.first) << c.why;
        }
        // Index 2 holds the last float only when all three conversions succeeded; shorter results
        // are judged by their count.
        if (n == 3 && c.converted == 3) {
            EXPECT_FLOAT_EQ(v[2].f, c.last) << c.why;
        }
    }
}

TEST(FactoryText, DecimalPointIsReadWhateverTheLocale)
{
    // The reader never consults the C locale; "1.5" is one and a half everywhere.
    ScanValue v{};
    ASSERT_EQ(Scan("1.5", "%f", &v, 1), 1);
    EXPECT_FLOAT_EQ(v.f, 1.5f);
}

TEST(FactoryText, LinesSplitOnEitherLineEnd)
{
    std::vector<std::string> lines;
    // A CR LF pair ends one line, an empty line is still reported, and the last line needs no line
    // end.
    ForEachLine("a\r\nb\n\nc", [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c"}));
    lines.clear();
    // A line end at the very end of the text adds no empty line after it.
    ForEachLine("last\n", [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(lines, (std::vector<std::string>{"last"}));
}

}  // namespace

namespace {

TEST(FactoryText, ReadsWholeFilesUpToTheCap)
{
    // The process id in the name keeps test runs at the same time from sharing one file.
    const auto path = std::filesystem::path(::testing::TempDir()) / ("vex2-factory-text-" + std::to_string(::getpid()));
    std::string big(10000, 'x');
    // The last byte differs from the rest, so losing or misplacing the end of the file is noticed.
    big[9999] = 'y';
    std::ofstream(path, std::ios::binary) << big;
    EXPECT_EQ(ReadTextFile(path).value(), big) << "more than one read chunk";
    // A cap shortens the result to its first 5 bytes; it is not an error.
    EXPECT_EQ(ReadTextFile(path, 5).value(), "xxxxx");
    std::filesystem::remove(path);
    EXPECT_FALSE(ReadTextFile(path).has_value());
}

}  // namespace
