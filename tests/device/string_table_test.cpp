#include "device/string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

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

TEST(StringTable, EachLanguageHasItsColumnAndChineseStandsInForAMissingEnglish)
{
    StringTable t;
    std::string error;
    ASSERT_TRUE(t.LoadText("1\t开始\tStart\n2\t石棉水泥\n3\t行\\n二\tline\\ntwo\n4\t空\t\n", &error)) << error;
    struct Case {
        const char* why;
        std::uint32_t id;
        const char* chinese;
        const char* english;  // what an English screen shows
    };
    const Case cases[] = {
        {"both columns", 1, "开始", "Start"},
        {"an older two-column line", 2, "石棉水泥", "石棉水泥"},
        {"escapes in both columns", 3, "行\n二", "line\ntwo"},
        {"an empty English column", 4, "空", "空"},
    };
    EXPECT_EQ(t.CurrentLanguage(), Language::Chinese);
    for (const auto& c : cases)
        EXPECT_EQ(t.Get(c.id), c.chinese) << c.why;
    t.SetLanguage(Language::English);
    for (const auto& c : cases) {
        EXPECT_EQ(t.Get(c.id), c.english) << c.why;
        EXPECT_EQ(t.Find(c.id, Language::Chinese), c.chinese) << c.why;
    }
    EXPECT_EQ(t.Find(2, Language::English), "");  // as the file has it: untranslated
    // A reload keeps the language chosen.
    ASSERT_TRUE(t.LoadText("1\t开始\tStart\n"));
    EXPECT_EQ(t.Get(1), "Start");
    std::string tooMany;
    EXPECT_FALSE(t.LoadText("1\ta\tb\tc\n", &tooMany));
    EXPECT_EQ(tooMany.rfind("line 1: more than two texts", 0), 0u) << tooMany;
}

TEST(StringTable, SettingValuesOtherThanEnglishMeanChinese)
{
    const std::pair<std::int32_t, Language> cases[] = {
        {0, Language::Chinese}, {1, Language::English}, {2, Language::Chinese}, {-1, Language::Chinese}, {1000, Language::Chinese}};
    for (const auto& [value, language] : cases)
        EXPECT_EQ(LanguageFromSetting(value), language) << value;
}

TEST(StringTable, ScreensFindTheOtherLanguageOfACatalogueText)
{
    StringTable t;
    ASSERT_TRUE(t.LoadText("5\t取消\tCancel\n9\t取消\tCancel\n7\t开始\tStart\n8\t石棉水泥\n"));
    EXPECT_EQ(t.IdOfText("取消", Language::Chinese), 5u);  // the lowest id of a repeated text
    EXPECT_EQ(t.IdOfText("Start", Language::English), 7u);
    EXPECT_FALSE(t.IdOfText("Start", Language::Chinese));
    t.SetLanguage(Language::English);
    EXPECT_EQ(t.Translate("开始", Language::Chinese), "Start");
    EXPECT_EQ(t.Translate("石棉水泥", Language::Chinese), "石棉水泥");
    EXPECT_FALSE(t.Translate("12.5", Language::Chinese));  // not a catalogue text: left alone
    t.SetLanguage(Language::Chinese);
    EXPECT_EQ(t.Translate("Start", Language::English), "开始");
    // A screen drawn in English from an untranslated entry shows its Chinese.
    EXPECT_EQ(t.Translate("石棉水泥", Language::English), "石棉水泥");
}

// Every number and label the instrument can show has both texts; the English
// one is plain printable ASCII (the crew's screens and the key legends draw it
// in the screen font without a CJK fall-back).
TEST(StringTable, ShippedCatalogueHasEveryTextInBothLanguages)
{
    StringTable t;
    std::string error;
    ASSERT_TRUE(t.LoadFile(VEX2_SOURCE_DIR "/resources/strings/strings.tsv", &error)) << error;
    ASSERT_FALSE(t.Ids().empty());
    for (std::uint32_t id : t.Ids()) {
        const std::string chinese = t.Find(id, Language::Chinese).value_or("");
        const std::string english = t.Find(id, Language::English).value_or("");
        EXPECT_FALSE(chinese.empty()) << id;
        EXPECT_FALSE(english.empty()) << id << " has no English text";
        for (char c : english)
            EXPECT_TRUE(c == '\n' || std::isprint(static_cast<unsigned char>(c)))
                << id << ": \"" << english << "\" is not printable ASCII";
        // The raiser fills the same place holders in either language.
        for (const char* holder : {"%d", "%u", "%s", "%ld", "%0.0f"})
            EXPECT_EQ(chinese.find(holder) == std::string::npos, english.find(holder) == std::string::npos)
                << id << " " << holder;
    }
}

// A screen open while the language changes finds each text's entry by the
// text it shows: two Chinese texts sharing one English would come back as the
// wrong one. (The service menu's own English texts are their Chinese too.)
TEST(StringTable, ShippedEnglishTextsNameOneChineseTextEach)
{
    StringTable t;
    ASSERT_TRUE(t.LoadFile(VEX2_SOURCE_DIR "/resources/strings/strings.tsv"));
    std::map<std::string, std::pair<std::uint32_t, std::string>> chineseOfEnglish;
    for (std::uint32_t id : t.Ids()) {
        const std::string chinese = *t.Find(id, Language::Chinese);
        const std::string english = *t.Find(id, Language::English);
        if (chinese == english)
            continue;
        const auto [it, first] = chineseOfEnglish.emplace(english, std::pair{id, chinese});
        EXPECT_TRUE(first || it->second.second == chinese)
            << "\"" << english << "\" is the English of " << it->second.first << " and " << id;
    }
}

// A label a screen writes in its source in Chinese is shown in English only
// through its catalogue entry: every text of the sources holding a character
// beyond ASCII (outside comments) must be a catalogue text. A new label written
// without one fails here, naming its file and line.
TEST(StringTable, EveryChineseTextInTheSourcesIsACatalogueText)
{
    StringTable t;
    ASSERT_TRUE(t.LoadFile(VEX2_SOURCE_DIR "/resources/strings/strings.tsv"));
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VEX2_SOURCE_DIR "/src")) {
        const auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int lineNo = 1; std::getline(in, line); ++lineNo) {
            // Texts in double quotes up to a comment that is not inside one.
            bool quoted = false;
            std::string text;
            for (std::size_t i = 0; i < line.size(); ++i) {
                const char c = line[i];
                if (!quoted && c == '/' && i + 1 < line.size() && line[i + 1] == '/')
                    break;
                if (quoted && c == '\\' && i + 1 < line.size()) {
                    text += line.substr(i, 2);
                    ++i;
                } else if (c == '"') {
                    if (quoted && std::any_of(text.begin(), text.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; })) {
                        EXPECT_TRUE(t.IdOfText(text, Language::Chinese).has_value())
                            << entry.path().filename().string() << ":" << lineNo << " \"" << text << "\" has no catalogue entry";
                        ++checked;
                    }
                    quoted = !quoted;
                    text.clear();
                } else if (quoted) {
                    text += c;
                } else if (c == '\'' && i + 2 < line.size()) {
                    i += line[i + 1] == '\\' ? 3 : 2;  // a character constant such as '"'
                }
            }
        }
    }
    EXPECT_GT(checked, 100) << "the sources' labels were not found";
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
