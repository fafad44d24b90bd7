#include "device/string_table.h"

#include <gtest/gtest.h>

namespace vex2 {
namespace {

TEST(StringTable, ParsesIdsTextsAndEscapes)
{
    StringTable t;
    std::string error;
    ASSERT_TRUE(t.LoadText("# comment\n62080\t石棉水泥\r\n\n63181\ta\\nb\\tc\\\\d\\x\n", &error)) << error;
    EXPECT_EQ(t.Size(), 2u);
    EXPECT_EQ(t.Get(62080), "石棉水泥");
    EXPECT_EQ(t.Get(63181), "a\nb\tc\\d\\x");  // an unknown escape is kept as it is
    EXPECT_EQ(t.Get(1), "");
    EXPECT_FALSE(t.Find(1).has_value());
}

TEST(StringTable, MalformedFileIsRefusedWholeWithItsLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"1\tok\n2 no tab\n", "line 2: no tab"},
        {"x1\tbad id\n", "line 1: the id is not a number"},
        {"1\ta\n1\tb\n", "line 2: id 1 appears twice"},
        {"1\t\xff\xfe\n", "line 1: the text is not UTF-8"},
        {"1\t\xe9\x93\n", "line 1: the text is not UTF-8"},  // cut inside a character
        {"99999999999\ttoo big\n", "line 1: the id is not a number"},
    };
    for (const auto& c : cases) {
        StringTable t;
        ASSERT_TRUE(t.LoadText("7\tkept\n"));
        std::string error;
        EXPECT_FALSE(t.LoadText(c.text, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(t.Get(7), "kept");
    }
}

TEST(StringTable, ShippedCatalogueHoldsTheMessagesAndNames)
{
    StringTable t;
    std::string error;
    ASSERT_TRUE(t.LoadFile(VEX2_SOURCE_DIR "/resources/strings/strings.tsv", &error)) << error;
    EXPECT_EQ(t.Get(63181), "即将退出程序，是否继续？");
    EXPECT_EQ(t.Get(62080), "石棉水泥");
    EXPECT_EQ(t.Get(62099), "材质 20");
    EXPECT_EQ(t.Get(62113), "无法连接主机，\n\n请重启程序.");
    // A quote inside a catalogue text belongs to it.
    EXPECT_NE(t.Get(63285).find("按\"OK\"删除结果文件"), std::string::npos);
    EXPECT_FALSE(t.LoadFile("/nonexistent/strings.tsv", &error));
}

TEST(StringTable, PlaceHoldersAreFilledWithoutFormatting)
{
    EXPECT_EQ(FillPlaceholder("剩余空间为%d.", 9), "剩余空间为9.");
    EXPECT_EQ(FillPlaceholder("%u 尝试后", 3), "3 尝试后");
    EXPECT_EQ(FillPlaceholder("块 %ld", 12), "块 12");
    EXPECT_EQ(FillPlaceholder("删除文件 \"%s\"?", std::string("a%s%n.kcd")), "删除文件 \"a%s%n.kcd\"?");
    EXPECT_EQ(FillPlaceholder("no place holder", 1), "no place holder");
}

}  // namespace
}  // namespace vex2
