/*
 * Exercises text conversion, one-line UTF-16 files, the flash folder and the hardware setting at
 * their edges: malformed bytes, truncated files, names that would leave the folder, values out of
 * range. The tests that touch files share a fixture giving each its own directory, named after the
 * test. The flash location test works on process-wide environment variables instead, so its steps
 * depend on their order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/flash_folder.h"
#include "platform/hardware_variant.h"
#include "platform/text_file.h"

using namespace vex2::platform;

namespace {

TEST(Utf, ConvertsBothWaysAndReplacesInvalidInput)
{
    struct Case {
        const char* why;
        std::string utf8;
        std::u16string utf16;
        // False for malformed input: once U+FFFD stands in for a bad byte the original is lost, so
        // "a\x80z" could only come back as a, EF BF BD, z.
        bool roundTrips;
    } cases[] = {
        {"plain ASCII", "COM1", u"COM1", true},
        {"Chinese label", "\xE9\x95\xBF\xE5\xBA\xA6", u"\u957F\u5EA6", true},
        {"outside the basic plane: a surrogate pair", "\xF0\x9F\x92\xA7", u"\U0001F4A7", true},
        {"a lone continuation byte", "a\x80z", u"a\uFFFDz", false},
        {"a sequence cut short by the end", "ab\xE9\x95", u"ab\uFFFD", false},
        {"an overlong encoding of '/'", "\xC0\xAF", u"\uFFFD\uFFFD", false},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
    };
    // The number of replacements matters too. E9 95 is a valid start that merely ends early and
    // gives one U+FFFD, while C0 AF and ED A0 80 can never become valid and give one per byte, two
    // and three.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.why;
        if (c.roundTrips) {
            EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.why;
        }
    }
    EXPECT_EQ(Utf16ToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy") << "a lone high surrogate";
}

class FolderTest : public ::testing::Test {
protected:
    FolderTest()
    {
        root = std::filesystem::temp_directory_path() /
               ("vex2_folder_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that died before the destructor may have left under the same name.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    ~FolderTest() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

TEST_F(FolderTest, Utf16LineFileRoundTripsAndSurvivesOddInput)
{
    const auto file = root / "LastTime.txt";
    ASSERT_TRUE(WriteUtf16LeLine(file, u"15/12/2026 11:00"));
    // The text is 16 UTF-16 units, 32 bytes, so the writer adds exactly one further unit, which
    // must not show up in the text read back.
    EXPECT_EQ(std::filesystem::file_size(file), 34u);
    EXPECT_EQ(ReadUtf16LeLine(file), std::u16string(u"15/12/2026 11:00"));
    EXPECT_FALSE(ReadUtf16LeLine(root / "missing.txt").has_value());

    // The explicit length keeps the embedded zero bytes; a plain literal would stop after the
    // first a.
    std::ofstream(file, std::ios::binary) << std::string("a\0b\0c", 5);  // odd length, no line feed
    // Five bytes make two whole units, 61 00 and 62 00; the unpaired 63 is dropped and does not
    // fail the read.
    EXPECT_EQ(ReadUtf16LeLine(file), std::u16string(u"ab"));
    // The limit counts UTF-16 units, not bytes: 1 still yields a whole character.
    EXPECT_EQ(ReadUtf16LeLine(file, 1), std::u16string(u"a")) << "reading is bounded";
    EXPECT_FALSE(std::filesystem::exists(root / "LastTime.txt.tmp"));
}

TEST_F(FolderTest, NamesAreJoinedNeverInterpreted)
{
    FlashFolder flash(root / "flash");
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {
        {"VEX2Config.txt", true}, {"My leak.kcd", true}, {"..", false},       {".", false},
        {"../escape.txt", false}, {"a/b", false},         {"a\\b", false},    {"C:x", false},
        {"", false},              {"..hidden", true},
    };
    for (const auto& c : cases) {
        const auto path = flash.PathOf(c.name);
        EXPECT_EQ(path.has_value(), c.accepted) << c.name;
        if (path) {
            // An accepted name must land directly inside the folder. "..hidden" qualifies because
            // two dots are refused only as the entire name.
            EXPECT_EQ(path->parent_path(), root / "flash") << c.name;
        }
    }
    EXPECT_EQ(flash.Resolve("\\NOR Flash\\Database2.bin"), root / "flash" / "Database2.bin");
    // Neither letter case nor slash direction matters in the device's prefix, which is replaced by
    // the folder.
    EXPECT_EQ(flash.Resolve("/nor flash/Database2.bin"), root / "flash" / "Database2.bin");
    // What follows the prefix is still held to the rule for plain names, so ".." cannot climb out.
    EXPECT_FALSE(flash.Resolve("\\NOR Flash\\..\\etc\\passwd").has_value());
    EXPECT_FALSE(flash.Resolve("\\Windows\\x").has_value());
}

TEST_F(FolderTest, PrepareSeedsMissingFactoryFilesAndNeverOverwrites)
{
    const auto factory = root / "factory";
    std::filesystem::create_directories(factory);
    std::ofstream(factory / "mlist.fd") << "factory";
    std::ofstream(factory / "filters.fd") << "factory";
    std::ofstream(factory / "generate.py") << "print()";
    FlashFolder flash(root / "flash" / "nested");
    std::filesystem::create_directories(flash.Folder());
    std::ofstream(flash.Folder() / "mlist.fd") << "edited by the operator";

    ASSERT_TRUE(flash.Prepare(factory));
    std::ifstream kept(flash.Folder() / "mlist.fd");
    // The factory copy has other content, so an overwrite would show here.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "edited by the operator");
    EXPECT_TRUE(std::filesystem::exists(flash.Folder() / "filters.fd"));
    EXPECT_FALSE(std::filesystem::exists(flash.Folder() / "generate.py"));

    // Neither "new" nor "flash" exists yet, so Prepare has to create both levels before it can
    // copy.
    FlashFolder fresh(root / "new" / "flash");
    EXPECT_TRUE(fresh.Prepare(factory)) << "created on first use";
    EXPECT_TRUE(std::filesystem::exists(fresh.Folder() / "mlist.fd"));
}

TEST(FlashLocation, CommandLineThenEnvironmentThenXdg)
{
    ::setenv("VEX2_FLASH", "/tmp/from-env", 1);
    ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
    // Both variables are set at this point, so the argument has to win over each; removing them
    // one at a time then uncovers the next choice.
    EXPECT_EQ(FlashFolder::Locate(std::string("/tmp/from-args")), "/tmp/from-args");
    EXPECT_EQ(FlashFolder::Locate(std::nullopt), "/tmp/from-env");
    ::unsetenv("VEX2_FLASH");
    // Only the XDG directory gets vex2/flash appended, being shared between programs; the other
    // two are taken as given.
    EXPECT_EQ(FlashFolder::Locate(std::nullopt), std::filesystem::path("/tmp/xdg/vex2/flash"));
    ::unsetenv("XDG_DATA_HOME");
}

TEST(HardwareVariant, ConfiguredValueOrTheFullInstrument)
{
    EXPECT_EQ(ParseDeviceConfig("0"), 0);
    EXPECT_EQ(ParseDeviceConfig("3"), 3);
    EXPECT_FALSE(ParseDeviceConfig("4").has_value());
    // The whole string must be the number, so a valid leading digit is not enough.
    EXPECT_FALSE(ParseDeviceConfig("1x").has_value());
    EXPECT_FALSE(ParseDeviceConfig("").has_value());
    EXPECT_EQ(ReadDeviceConfig(std::nullopt), DEVICE_CONFIG2);
    EXPECT_EQ(ReadDeviceConfig(DEVICE_CONFIG1), DEVICE_CONFIG1);
    // An out-of-range value is treated like an absent one and falls back to DEVICE_CONFIG2.
    EXPECT_EQ(ReadDeviceConfig(9), DEVICE_CONFIG2);
}

}  // namespace
