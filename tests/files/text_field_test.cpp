/*
 * Checks how text is written into and read back from fixed-size char fields, by running tables of
 * cases through WriteTextField and ReadTextField. The first test writes into a field that sits
 * inside a larger marked buffer, reads it back, and then inspects the bytes behind the text and
 * just past the field. The second test hands raw field bytes straight to the reader, so it covers
 * contents such as broken UTF-8.
 */
#include "files/text_field.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vex2 {
namespace {

TEST(TextFieldTest, StoresWholeCharactersOnly)
{
    struct Case {
        const char* why;
        std::size_t fieldSize;
        bool keepTerminator;
        std::string text;
        std::string stored;
    };
    const std::string sixtyA(60, 'A');
    const std::string han = "漏";  // 3 bytes
    // The stored column serves twice: its length is the expected return value and its text the
    // expected read-back. With 59 x's and a 3-byte character, 62 bytes would be needed, so the
    // whole character goes and 59 is returned.
    const Case cases[] = {
        {"short text", 60, false, "Main St", "Main St"},
        {"exactly fills a title without terminator", 60, false, sixtyA, sixtyA},
        {"longer title is cut at the field", 60, false, sixtyA + "B", sixtyA},
        {"a 3-byte character that would straddle the end is dropped", 60, false, std::string(59, 'x') + han,
         std::string(59, 'x')},
        {"20 Chinese characters fill a title exactly", 60, false,
         [&] { std::string s; for (int i = 0; i < 20; ++i) s += han; return s; }(),
         [&] { std::string s; for (int i = 0; i < 20; ++i) s += han; return s; }()},
        {"date keeps its terminator", 13, true, "123456789012345", "123456789012"},
        {"elapsed time %H:%M:%S fills all 8 bytes", 8, false, "01:02:03", "01:02:03"},
        {"an embedded NUL ends the text", 60, false, std::string("ab\0cd", 5), "ab"},
        {"invalid UTF-8 becomes U+FFFD", 60, false, "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::array<char, 64> field;
        // The marker differs from NUL, so both an uncleared tail byte and a write beyond the field
        // show up.
        field.fill('#');
        const std::span<char> span(field.data(), c.fieldSize);
        EXPECT_EQ(WriteTextField(span, c.text, c.keepTerminator), c.stored.size());
        EXPECT_EQ(ReadTextField(span), c.stored);
        for (std::size_t i = c.stored.size(); i < c.fieldSize; ++i)
            ASSERT_EQ(field[i], '\0') << "byte " << i << " must be cleared";
        EXPECT_EQ(field[c.fieldSize], '#') << "wrote past the field";
    }
}

TEST(TextFieldTest, ReadingStopsAtTheFieldEndAndRepairsBrokenBytes)
{
    struct Case {
        const char* why;
        std::string field;  // exactly the field's bytes
        std::string text;
    };
    // Fields with an inner NUL need the explicit length, because a plain literal would end there.
    const Case cases[] = {
        {"no terminator: the whole field and no further", "ABCDEFGH", "ABCDEFGH"},
        {"terminator in the middle", std::string("AB\0DEFGH", 8), "AB"},
        {"half a character at the end", "ABCDEF\xE6\xBC", "ABCDEF\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an overlong encoding of '/'", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a UTF-16 surrogate encoded in UTF-8", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ReadTextField(std::span<const char>(c.field.data(), c.field.size())), c.text);
    }
}

}  // namespace
}  // namespace vex2
