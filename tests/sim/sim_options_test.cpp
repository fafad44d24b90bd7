/*
 * Checks ParseCommandLine with good and bad argument lists, and that the help text keeps up with
 * the options. The list starts with the first option, without the program's name. A bad line gives
 * an empty optional and an error that begins with the option at fault.
 */
#include "sim_options.h"

#include <gtest/gtest.h>

namespace vex2::sim {
namespace {

TEST(SimOptionsTest, ValidCommandLines)
{
    std::string error;
    // Uses both edges: 0 is the lowest baud rate accepted, and 4294967295, or 2^32 - 1, is the
    // highest seed.
    auto cl = ParseCommandLine({"--scenario", "plastic-service", "--baud", "0", "--fast", "--record", "/tmp/r.bin",
                                "--link", "/tmp/ttyVEX", "--seed", "4294967295", "-v"},
                               error);
    ASSERT_TRUE(cl) << error;
    EXPECT_EQ(cl->scenario, "plastic-service");
    EXPECT_EQ(cl->baud, 0);
    EXPECT_TRUE(cl->fast);
    EXPECT_EQ(cl->record, "/tmp/r.bin");
    EXPECT_EQ(cl->link, "/tmp/ttyVEX");
    EXPECT_EQ(cl->seed, 4294967295u);
    EXPECT_TRUE(cl->verbose);

    // No arguments is a valid command line, and shows the defaults.
    auto defaults = ParseCommandLine({}, error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->scenario, "quiet-main");
    EXPECT_EQ(defaults->baud, 57600);
    EXPECT_FALSE(defaults->fast);
    EXPECT_FALSE(defaults->version);
    EXPECT_TRUE(ParseCommandLine({"--version"}, error)->version);
}

TEST(SimOptionsTest, BadCommandLinesSayWhichOptionAndWhy)
{
    // "12abc" must fail although it starts with a number, so the whole text has to be used up.
    // 4294967296 is 2^32, one more than a 32-bit seed can hold, and must be refused rather than
    // wrap to 0.
    const struct {
        const char* why;
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {"an unknown option", {"--fsat"}, "--fsat: unknown option"},
        {"a value missing at the end", {"--record"}, "--record: needs a value"},
        {"a baud rate that is not a number", {"--baud", "fast"}, "--baud: must be a whole number"},
        {"a negative baud rate", {"--baud", "-1"}, "--baud: must be a whole number from 0"},
        {"trailing garbage in a number", {"--seed", "12abc"}, "--seed: must be a whole number"},
        {"a seed beyond 32 bits", {"--seed", "4294967296"}, "--seed: must be a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        EXPECT_FALSE(ParseCommandLine(c.args, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(SimOptionsTest, TheHelpNamesEveryOption)
{
    const std::string usage = UsageText();
    // A new option has to be added to this list by hand. SIGINT is not an option, but the help
    // must mention it as well.
    for (const char* option : {"--scenario", "--baud", "--fast", "--record", "--link", "--seed", "--check",
                               "--list-scenarios", "--verbose", "--help", "--version", "SIGINT"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace vex2::sim
