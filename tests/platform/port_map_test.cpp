/*
 * Tables of cases check how a PortMap parses "COMn=device" assignments and turns port names into
 * device paths. Each row carries a phrase that is printed when it fails, so a broken rule names
 * itself. A rejected assignment is followed by a lookup, because a refusal must also leave the map
 * as it was.
 */
#include "platform/serial_port_posix.h"

#include <gtest/gtest.h>

using namespace vex2::platform;

namespace {

TEST(PortMap, CommandLineAssignments)
{
    struct Case {
        const char* why;
        const char* assignment;
        bool accepted;
    };
    const Case cases[] = {
        {"the usual form", "COM1=/dev/ttyUSB0", true},
        {"two-digit ports", "COM12=/dev/pts/4", true},
        {"lower case port name", "com2=/tmp/pty", true},
        {"no equals sign", "COM1/dev/ttyUSB0", false},
        {"no device", "COM1=", false},
        {"port zero does not exist", "COM0=/dev/ttyS0", false},
        {"not a COM name", "LPT1=/dev/lp0", false},
        {"three digits", "COM100=/dev/ttyS0", false},
        {"the colon belongs to device names, not here", "COM1:=/dev/ttyS0", false},
        {"trailing junk after the number", "COM1x=/dev/ttyS0", false},
    };
    for (const auto& c : cases) {
        // A fresh map per row keeps an accepted row, such as COM1=/dev/ttyUSB0, from changing the
        // default that the rejected rows look up.
        PortMap map;
        EXPECT_EQ(map.Add(c.assignment), c.accepted) << c.why;
        if (!c.accepted) {
            EXPECT_EQ(map.Resolve("COM1:"), std::filesystem::path("/dev/ttyS0")) << c.why << ": map unchanged";
        }
    }
}

TEST(PortMap, ResolvesNamesAndPaths)
{
    PortMap map;
    ASSERT_TRUE(map.Add("COM1=/dev/ttyUSB0"));
    ASSERT_TRUE(map.Add("COM2=/dev/pts/7"));
    struct Case {
        const char* why;
        const char* name;
        std::optional<std::filesystem::path> device;
    };
    const Case cases[] = {
        {"a later assignment replaces the default", "COM1:", "/dev/ttyUSB0"},
        {"without the colon", "COM2", "/dev/pts/7"},
        {"unmapped port", "COM3:", std::nullopt},
        {"an absolute path is the device", "/dev/pts/9", "/dev/pts/9"},
        {"a relative path is refused", "ttyS0", std::nullopt},
        {"an empty name is refused", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.Resolve(c.name), c.device) << c.why;
    // Needs a new map, since the one above has had its COM1 entry replaced.
    EXPECT_EQ(PortMap().Resolve("COM1:"), std::filesystem::path("/dev/ttyS0")) << "the default";
}

}  // namespace
