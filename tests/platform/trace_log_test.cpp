/*
 * Checks that a FlashFolder sends trace lines to a log which moves aside when its size limit would
 * be passed, and that ReadDeviceConfig traces the name of the variant it settles on. The trace
 * settings are shared by all the code that calls Trace, so the fixture gives each test an emptied
 * folder and switches file and capture off when it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "platform/flash_folder.h"
#include "platform/hardware_variant.h"
#include "platform/trace.h"

using namespace vex2::platform;
namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TraceLogTest : public ::testing::Test {
protected:
    // A folder of this process's own: ctest runs this fixture's tests side by
    // side, and one's set-up must not empty the other's folder.
    TraceLogTest()
        : root(fs::temp_directory_path() / ("vex2_trace_log_test." + std::to_string(::getpid()))), flash(root)
    {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~TraceLogTest() override
    {
        // The trace settings outlive the fixture, so the file is let go before its folder is
        // deleted.
        SetTraceFile({});
        SetTraceCapture(0);
        fs::remove_all(root);
    }
    fs::path root;
    FlashFolder flash;
};

TEST_F(TraceLogTest, LinesGoToACappedLogInTheFlashFolder)
{
    if (std::getenv("VEX2_TRACE"))
        GTEST_SKIP() << "VEX2_TRACE sends trace lines to standard error instead";
    // A log name with a directory part is refused, whether it leads out of the folder or below it.
    EXPECT_FALSE(flash.StartTraceLog("../outside.log"));
    EXPECT_FALSE(flash.StartTraceLog("logs/vex2.log"));

    ASSERT_TRUE(flash.StartTraceLog(FlashFolder::kTraceLogName, 40));
    Trace("CommsThread Started.");  // 21 bytes with its line feed
    EXPECT_EQ(read_text(root / "VEX2Trace.log"), "CommsThread Started.\n");
    Trace("COM port opened");  // would pass 40 bytes: the log starts again
    // 21 and 16 bytes make 37 and still fit the limit of 40; these 29 would make 66, so this is
    // the line that moves the log to .1 and starts a new one.
    Trace("TM_GET_SENSOR_STATUS - start");
    EXPECT_EQ(read_text(root / "VEX2Trace.log.1"), "CommsThread Started.\nCOM port opened\n");
    EXPECT_EQ(read_text(root / "VEX2Trace.log"), "TM_GET_SENSOR_STATUS - start\n");

    // A restart appends to the existing log and counts what is already there.
    ASSERT_TRUE(flash.StartTraceLog(FlashFolder::kTraceLogName, 40));
    // 29 bytes are there already and these 6 make 35, so the log does not move.
    Trace("again");
    EXPECT_EQ(read_text(root / "VEX2Trace.log"), "TM_GET_SENSOR_STATUS - start\nagain\n");
}

TEST_F(TraceLogTest, HardwareVariantIsTracedByItsName)
{
    SetTraceCapture(8);
    struct Case {
        const char* why;
        std::optional<int> configured;
        int value;
        const char* line;
    };
    const Case cases[] = {
        {"first variant", DEVICE_CONFIG1, 0, "VEX/X is-DEVICE_CONFIG1"},
        {"last variant", DEVICE_CONFIG4, 3, "VEX/X is-DEVICE_CONFIG4"},
        {"nothing configured", std::nullopt, DEFAULT_DEVICE_CONFIG, "VEX/X is-DEVICE_CONFIG2"},
        {"out of range falls back to the default", -1, DEFAULT_DEVICE_CONFIG, "VEX/X is-DEVICE_CONFIG2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadDeviceConfig(c.configured), c.value) << c.why;
        // back() on an empty list is undefined, hence the fatal check first.
        ASSERT_FALSE(CapturedTraceLines().empty());
        EXPECT_EQ(CapturedTraceLines().back(), c.line) << c.why;
    }
}

}  // namespace
