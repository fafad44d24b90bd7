/*
 * Checks the key script parser on literal texts and on script files read from the source tree.
 * ParseKeyScript turns a whole text into a list of steps, or gives a false result and fills the
 * caller's error string. The tests cover the accepted forms, the refused lines with the start of
 * their error text, and the scripts under resources.
 */
#include "instrument/key_script.h"

#include <gtest/gtest.h>

#include <QFile>

namespace vex2::ui::test {
namespace {

TEST(KeyScript, ParsesCommandsAndRefusesBadLinesWithTheirNumber)
{
    std::string error;
    // Seven steps come from five commands: press gives one step per key, so 9, 7 and enter take
    // indices 1 to 3 and hold lands at 4. The comment line and the trailing comment add none.
    auto steps = ParseKeyScript("# demo\nwait 500\npress 9 7 enter  # three taps\nhold up 1200\n"
                                "screenshot a.png\nquit\n",
                                &error);
    ASSERT_TRUE(steps) << error;
    // Stops here on a wrong count, since the indexing below is unchecked.
    ASSERT_EQ(steps->size(), 7u);
    EXPECT_EQ((*steps)[0].kind, KeyScriptStep::WAIT);
    EXPECT_EQ((*steps)[0].milliseconds, 500);
    EXPECT_EQ((*steps)[1].qtKey, Qt::Key_9);
    EXPECT_EQ((*steps)[3].qtKey, Qt::Key_Return);
    EXPECT_EQ((*steps)[4].kind, KeyScriptStep::HOLD);
    EXPECT_EQ((*steps)[4].milliseconds, 1200);
    EXPECT_EQ((*steps)[5].file, "a.png");
    EXPECT_EQ((*steps)[6].kind, KeyScriptStep::QUIT);

    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"press\n", "line 1: press needs"},
        {"wait 1\npress shift\n", "line 2: unknown key \"shift\""},
        {"wait -5\n", "line 1: wait takes"},
        {"wait 99999999999\n", "line 1: wait takes"},
        {"hold up\n", "line 1: hold takes"},
        {"screenshot a.jpg\n", "line 1: screenshot takes"},
        {"screenshot\n", "line 1: screenshot takes"},
        {"jump 3\n", "line 1: unknown command \"jump\""},
        {"fields a.png\n", "line 1: fields takes"},
        {"wait-ready\n", "line 1: wait-ready takes"},
        {"wait-pairs 10\n", "line 1: wait-pairs takes"},
        {"wait-pairs 0 1000\n", "line 1: wait-pairs takes"},
        {"wait-pairs x 1000\n", "line 1: wait-pairs takes"},
        {"wait-message 62158\n", "line 1: wait-message takes"},
        {"wait-message 0 1000\n", "line 1: wait-message takes"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseKeyScript(c.text, &error)) << c.text;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and the rest of the message may change freely.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(KeyScript, WaitsAndFieldDumpsParse)
{
    std::string error;
    auto steps =
        ParseKeyScript("wait-ready 60000\nwait-pairs 12 300000\nfields view.txt\nwait-message 62158 9000\n", &error);
    ASSERT_TRUE(steps) << error;
    ASSERT_EQ(steps->size(), 4u);
    EXPECT_EQ((*steps)[0].kind, KeyScriptStep::WAIT_READY);
    EXPECT_EQ((*steps)[0].milliseconds, 60000);
    EXPECT_EQ((*steps)[1].kind, KeyScriptStep::WAIT_PAIRS);
    EXPECT_EQ((*steps)[1].count, 12);
    // With two numbers the first goes to count and the second to milliseconds; wait-message below
    // likewise keeps 62158 in count.
    EXPECT_EQ((*steps)[1].milliseconds, 300000);
    EXPECT_EQ((*steps)[2].kind, KeyScriptStep::FIELDS);
    EXPECT_EQ((*steps)[2].file, "view.txt");
    EXPECT_EQ((*steps)[3].kind, KeyScriptStep::WAIT_MESSAGE);
    EXPECT_EQ((*steps)[3].count, 62158);
    EXPECT_EQ((*steps)[3].milliseconds, 9000);
}

TEST(KeyScript, TheShippedScriptsParse)
{
    for (const char* name : {"/resources/demo/demo.keys", "/resources/demo/correlate.keys",
                             "/resources/e2e/quiet-main.keys", "/resources/e2e/mixed-pipe.keys"}) {
        QFile file(QStringLiteral(VEX2_SOURCE_DIR) + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        std::string error;
        auto steps = ParseKeyScript(file.readAll().toStdString(), &error);
        ASSERT_TRUE(steps) << name << ": " << error;
        // Guards against a script that parses without error but yields hardly any steps.
        EXPECT_GT(steps->size(), 10u) << name;
    }
}

}  // namespace
}  // namespace vex2::ui::test
