#include "app/vex2_app.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "app/fake_app_parts.h"

using namespace vex2;
namespace fs = std::filesystem;

namespace {

// The application starts and stops the real comms thread on a pseudo-terminal
// whose far end never answers: the thread must report, serve TM_END_THREAD and
// be gone, and the settings must be saved. The thread runs on its own virtual
// clock (its start-up sleeps and time-outs pass at once); the application waits
// in real time, as it does on the hand-held.
TEST(CommsThreadRunner, StartsReportsAndStopsOnAQuietLine)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    platform::PortMap ports;
    ports.Set(1, ::ptsname(master));

    const fs::path flash = fs::temp_directory_path() / ("vex2_runner_itest_" + std::to_string(::getpid()));
    fs::remove_all(flash);
    fs::create_directories(flash);
    {
        platform::VirtualClock threadClock;
        platform::RealClock appClock;
        platform::RecordingPoster poster;
        StringTable strings;
        CommsThreadOptions options;
        options.debugFile = flash / "DebugFile.txt";
        fakes::QuietApp quiet(appClock, poster, flash, strings, [&](ICommsThreadHost& host) {
            return std::make_unique<CommsThreadRunner>(threadClock, ports, host, options);
        });
        CVEX2App& app = quiet.app;

        ASSERT_TRUE(app.StartCommsThread());
        EXPECT_EQ(app.Exchange().GetThreadRunning(), 1);
        EXPECT_TRUE(fs::exists(flash / "DebugFile.txt"));
        EXPECT_TRUE(app.ExitInstanceCore()) << "the thread ended within the wait";
        EXPECT_TRUE(fs::exists(flash / SETTINGS_FILE_NAME));
        EXPECT_TRUE(app.Exchange().IsQueueEmpty()) << "the thread emptied the queue when it ended";
    }
    fs::remove_all(flash);
    ::close(master);
}

}  // namespace
