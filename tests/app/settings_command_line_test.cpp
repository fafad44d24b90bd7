/*
 * Drives the command-line parser with argument lists and checks both outcomes. An accepted list is
 * read back through the options object, including what is passed on and what stays at its default.
 * A refused list is judged by its error text, which has to name the cause and stay on one line.
 */
#include "app/settings_command_line.h"

#include <gtest/gtest.h>

using namespace vex2;

namespace {

bool parse(std::vector<std::string> args, CommandLineOptions& options, std::string& error)
{
    // The list is taken by value, so a test can write it in braces and the parser gets a named
    // vector of this call's own.
    return ParseCommandLine(args, options, error);
}

TEST(CommandLine, AcceptsOurOptionsInBothFormsAndPassesOthersOn)
{
    CommandLineOptions o;
    std::string error;
    // Only the first equals sign ends the option name: --port=COM1=/dev/pts/3 leaves
    // COM1=/dev/pts/3 as the value, which is split again at its own sign.
    ASSERT_TRUE(parse({"--flash", "/tmp/flash", "--port=COM1=/dev/pts/3", "-platform", "offscreen", "--port", "COM2=/dev/ttyUSB0",
                       "--device-config=0", "--clock-upper-year", "2150"},
                      o, error))
        << error;
    EXPECT_EQ(o.flashFolder, "/tmp/flash");
    // Ports are given as COM1 but looked up as COM1: with the colon.
    EXPECT_EQ(o.ports.Resolve("COM1:"), std::filesystem::path("/dev/pts/3"));
    EXPECT_EQ(o.ports.Resolve("COM2:"), std::filesystem::path("/dev/ttyUSB0"));
    EXPECT_EQ(o.deviceConfig, 0);
    EXPECT_EQ(o.clockUpperYear, 2150);
    EXPECT_EQ(o.others, (std::vector<std::string>{"-platform", "offscreen"}));

    CommandLineOptions defaults;
    ASSERT_TRUE(parse({}, defaults, error));
    EXPECT_FALSE(defaults.flashFolder.has_value());
    EXPECT_EQ(defaults.ports.Resolve("COM1:"), std::filesystem::path("/dev/ttyS0"));
    EXPECT_FALSE(defaults.deviceConfig.has_value());
    EXPECT_EQ(defaults.clockUpperYear, DEFAULT_CLOCK_UPPER_YEAR);
}

TEST(CommandLine, RefusesMalformedValuesWithAReason)
{
    struct Case {
        const char* why;
        std::vector<std::string> args;
        const char* mentions;
    };
    const Case cases[] = {
        {"value missing at the end", {"--flash"}, "--flash needs a value"},
        {"empty folder", {"--flash="}, "--flash needs a folder"},
        {"port without a path", {"--port", "COM1"}, "COMn=PATH"},
        {"port number out of range", {"--port", "COM0=/dev/ttyS0"}, "COM0"},
        {"variant out of range", {"--device-config", "4"}, "0, 1, 2 or 3"},
        {"variant with junk", {"--device-config=1x"}, "'1x'"},
        {"year below the reset year", {"--clock-upper-year", "2007"}, "2008 to 9999"},
        {"year not a number", {"--clock-upper-year", "soon"}, "'soon'"},
        {"year overflowing an int", {"--clock-upper-year", "99999999999999"}, "2008 to 9999"},
        // Found by fuzzing: a line feed in the value split the one-line reason.
        {"line feed in a value", {"--port", "COM0=\n"}, "'COM0=\\x0A'"},
        {"terminal escape in a value", {"--device-config=\x1b[2J"}, "'\\x1B[2J'"},
    };
    for (const auto& c : cases) {
        CommandLineOptions o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error)) << c.why;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.why << ": " << error;
        // The refused value is quoted in the text, so its control characters must come out
        // escaped: the byte 0x1B appears as the four characters \x1B.
        EXPECT_EQ(error.find_first_of("\n\r\x1b"), std::string::npos) << c.why << ": " << error;
    }
}

}  // namespace
