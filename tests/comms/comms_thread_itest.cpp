// The comms thread as the application runs it: its own thread, the real clock,
// a pseudo-terminal to a scripted base unit serviced by a second thread.
#include "comms/comms_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "comms/fake_comms_host.h"
#include "comms/pty_master_port.h"
#include "comms/scripted_base_unit.h"
#include "comms/thread_message_exchange.h"
#include "platform/clock.h"
#include "platform/serial_port_posix.h"
#include "platform/window_post.h"

namespace vex2 {
namespace {

using namespace std::chrono_literals;

using test::PtyMasterPort;
using test::WaitFor;

TEST(CommsThreadOnItsThread, StartsServesARunAndEndsWithinTheApplicationsWait)
{
    // The pseudo-terminal is opened before anything else because its slave path is what the
    // hand-held's port map needs below.
    PtyMasterPort basePort;
    ASSERT_TRUE(basePort.IsOpen());
    platform::RealClock baseClock;
    test::ScriptedBaseUnit base(basePort, baseClock);
    // Atomic because this thread sets it while the base unit's thread reads it between services.
    std::atomic<bool> stopBase{false};
    std::thread baseThread([&] {
        while (!stopBase) {
            base.Service();
            std::this_thread::sleep_for(5ms);
        }
    });

    platform::PortMap map;
    // Number 1 leads to the pseudo-terminal's slave side, so the thread's ordinary port opening
    // reaches the scripted base unit.
    map.Set(1, basePort.SlavePath());
    platform::RealClock clock;
    platform::PosixSerialPort handHeldPort(map, clock);
    CLinkLayer link(handHeldPort, clock);
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange(poster);
    exchange.SetPollingEnabled(true);
    constexpr platform::WindowHandle kView = 0x77;
    exchange.SetNotifyWnd(kView);

    {
        // This scope ends the comms thread before the base unit is stopped. Until then the base
        // unit must go on answering, and the exchange and link the thread refers to must stay
        // alive.
        test::FakeCommsHost host;
        CCommsThread thread(exchange, link, clock, host);
        ASSERT_TRUE(thread.Start());
        // The application's start-up wait: up to 5 s, looking every 500 ms.
        ASSERT_TRUE(WaitFor([&] { return exchange.GetThreadRunning() == 1; }, 5000ms));
        bool alive = false;
        exchange.GetCommsStatus(alive);
        EXPECT_TRUE(alive) << "the start-up interface status was answered";

        CThreadMessage select = MakeThreadMessage(TM_SELECT_SENSORS);
        // A sum of unit bits: 2 for Red and 4 for Blue, which is why the two blocks below come
        // from sources 1 and 2.
        select.CorrelationSensors = 6;
        exchange.AddMessage(select);
        exchange.AddMessage(MakeThreadMessage(TM_START_SAMPLING));
        std::optional<StartSamplingResult> started;
        // Take empties the slot, so the predicate keeps the result in `started` for the check that
        // follows.
        ASSERT_TRUE(WaitFor([&] { return (started = exchange.Take<cmd::StartSampling>()).has_value(); }, 10000ms));
        EXPECT_TRUE(started->succeeded);

        for (int i = 0; i < 2; ++i) {
            exchange.AddMessage(MakeThreadMessage(TM_GET_DATA_BLOCK));
            ASSERT_TRUE(WaitFor([&] { return exchange.GetNewDataBlockFlag(); }, 10000ms));
            DataBlockRecord block;
            ASSERT_TRUE(exchange.TakeNewDataBlock(block));
            EXPECT_EQ(block.source, i == 0 ? 1 : 2);
            // The scripted samples count upwards, so sample 100 holds 100; a shifted or damaged
            // block would show here.
            EXPECT_EQ(block.samples[100], static_cast<std::uint8_t>(100));
        }

        exchange.AddMessage(MakeThreadMessage(TM_END_THREAD));
        EXPECT_TRUE(thread.WaitForExit(15000));
    }
    stopBase = true;
    baseThread.join();

    int newBlocks = 0;
    // The posts are read once the comms thread has ended, so nothing is still being added to them.
    for (const auto& p : poster.Posts()) {
        EXPECT_EQ(p.window, kView);
        newBlocks += p.message == WM_NEW_DATA_BLOCK ? 1 : 0;
    }
    EXPECT_EQ(newBlocks, 2);
    EXPECT_TRUE(base.Malformed().empty());
    for (auto t : base.RequestTypes()) std::fprintf(stderr, "REQ %s\n", CommandTypeName(t));
}

}  // namespace
}  // namespace vex2
