/*
 * Pins down the one-line text form of the saved settings, read by ParseSettingsLine and written by
 * FormatSettingsLine. A field counts only when a comma follows it, numbers are taken from their
 * leading digits, and an absent field reads as zero or empty text. Both directions are checked
 * against literal lines and then against each other, so extreme values have to read back equal as
 * well. The number readers are also tested alone at the limits of 32 bits.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vex2;

namespace {

TEST(SettingsLine, ParsesEveryFieldByTheLeadingDigitsRule)
{
    struct Case {
        const char* why;
        std::u16string line;
        PersistedSettings expected;
    };
    // Traced values: 12ab gives 12, x9 gives 0, 0x10 stops at the x and gives 0, and 200.5 gives
    // 200. The format bytes keep value & 0xFF, so 258 becomes 2 and 511 becomes 255. An absent
    // field reads 0, not its default, which is why the truncated line does not equal
    // PersistedSettings{}.
    const Case cases[] = {
        {"the default line", u"0,0,6,COM1,15,30,127,0,0,3,", PersistedSettings{}},
        {"every field changed", u"1,1,10,COM2,5,60,200,2,1,2,", {1, 1, 10, "COM2", 5, 60, 200, 2, 1, 2}},
        {"truncated: missing fields read 0, the port empty", u"1,0,", {1, 0, 0, "", 0, 0, 0, 0, 0, 0}},
        {"no trailing comma: the last field is missing", u"0,0,6,COM1,15,30,127,0,0,3", {0, 0, 6, "COM1", 15, 30, 127, 0, 0, 0}},
        {"an empty line", u"", {0, 0, 0, "", 0, 0, 0, 0, 0, 0}},
        {"digits then junk; junk alone; signs and spaces",
         u"12ab,x9, -3,COM 4,+7,0x10,200.5,1,1,3,",
         {12, 0, -3, "COM 4", 7, 0, 200, 1, 1, 3}},
        {"the format bytes keep their low byte", u"0,0,6,COM1,15,30,127,258,511,3,", {0, 0, 6, "COM1", 15, 30, 127, 2, 255, 3}},
        {"a negative minute count wraps as the unsigned field does", u"0,0,6,COM1,-1,30,127,0,0,3,",
         {0, 0, 6, "COM1", 0xFFFFFFFFu, 30, 127, 0, 0, 3}},
        {"extra fields are ignored", u"0,0,6,COM1,15,30,127,0,0,3,99,junk", PersistedSettings{}},
        {"non-ASCII port names survive as UTF-8", u"0,0,6,串口1,15,30,127,0,0,3,", {0, 0, 6, "串口1", 15, 30, 127, 0, 0, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSettingsLine(c.line), c.expected) << c.why;
}

// The language is an eleventh field after the ten every reader knows.
TEST(SettingsLine, LanguageIsAnEleventhFieldThatOnlyEnglishWrites)
{
    struct Case {
        const char* why;
        std::u16string line;
        Language language;
    };
    // Only a complete field that reads as 1 selects English; 7, -1 and en fall back to Chinese.
    const Case cases[] = {
        {"a file of ten fields (every file before the setting)", u"0,0,6,COM1,15,30,127,0,0,3,", Language::Chinese},
        {"English", u"0,0,6,COM1,15,30,127,0,0,3,1,", Language::English},
        {"Chinese written out", u"0,0,6,COM1,15,30,127,0,0,3,0,", Language::Chinese},
        {"an unknown language", u"0,0,6,COM1,15,30,127,0,0,3,7,", Language::Chinese},
        {"a negative value", u"0,0,6,COM1,15,30,127,0,0,3,-1,", Language::Chinese},
        {"junk", u"0,0,6,COM1,15,30,127,0,0,3,en,", Language::Chinese},
        {"English without its comma is not a field", u"0,0,6,COM1,15,30,127,0,0,3,1", Language::Chinese},
    };
    for (const auto& c : cases) {
        const PersistedSettings read = ParseSettingsLine(c.line);
        EXPECT_EQ(read.language, c.language) << c.why;
        EXPECT_EQ(read.radioPower, 3) << c.why << ": the ten fields before it are read as always";
    }

    PersistedSettings english;
    english.language = Language::English;
    EXPECT_EQ(FormatSettingsLine(english), u"0,0,6,COM1,15,30,127,0,0,3,1,");
    EXPECT_EQ(ParseSettingsLine(FormatSettingsLine(english)), english);
    // Chinese writes no eleventh field, so its line ends after the tenth comma and reads back as
    // Chinese because the field is absent.
    PersistedSettings chinese = english;
    chinese.language = Language::Chinese;
    EXPECT_EQ(FormatSettingsLine(chinese), u"0,0,6,COM1,15,30,127,0,0,3,") << "a Chinese file is as it always was";
}

TEST(SettingsLine, LeadingDecimalSaturatesInsteadOfOverflowing)
{
    EXPECT_EQ(LeadingDecimal(u"99999999999999999999"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(LeadingDecimal(u"-99999999999999999999"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(LeadingDecimal(u"2147483647"), 2147483647);
    EXPECT_EQ(LeadingDecimal(u"-2147483648"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(LeadingDecimal(u"-"), 0);

    EXPECT_EQ(LeadingDecimalUnsigned(u"4294967295"), 4294967295u) << "the largest minute count reads back";
    EXPECT_EQ(LeadingDecimalUnsigned(u"99999999999"), 4294967295u);
    EXPECT_EQ(LeadingDecimalUnsigned(u"-1"), 4294967295u) << "as a signed value stored unsigned";
    // The value is first held at the signed minimum, -2147483648, and then stored unsigned, which
    // gives 4294967296 - 2147483648 = 2147483648.
    EXPECT_EQ(LeadingDecimalUnsigned(u"-99999999999"), 2147483648u);
}

TEST(SettingsLine, FormatsEveryFieldWithItsComma)
{
    EXPECT_EQ(FormatSettingsLine(PersistedSettings{}), u"0,0,6,COM1,15,30,127,0,0,3,");
    const PersistedSettings changed{1, 1, 10, "COM2", 5, 60, 200, 2, 1, 2};
    EXPECT_EQ(FormatSettingsLine(changed), u"1,1,10,COM2,5,60,200,2,1,2,");
    EXPECT_EQ(ParseSettingsLine(FormatSettingsLine(changed)), changed);

    PersistedSettings odd;
    // The comma and line feed are left out on writing, which turns this name into COM1; kept, the
    // comma would make the rest of the name the fifth field.
    odd.comPort = "CO,M\n1";
    odd.backLightTurnOffPeriod = 0xFFFFFFFFu;
    odd.contrastLevel = -5;
    EXPECT_EQ(FormatSettingsLine(odd), u"0,0,6,COM1,4294967295,30,-5,0,0,3,")
        << "a separator in the port name must not shift the later fields";
    // The name loses characters when written, so the round trip can only be compared with a plain
    // one.
    odd.comPort = "COM1";
    EXPECT_EQ(ParseSettingsLine(FormatSettingsLine(odd)), odd) << "extreme values read back unchanged";
}

}  // namespace
