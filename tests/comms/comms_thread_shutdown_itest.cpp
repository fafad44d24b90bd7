// Ending the application while the comms thread is inside an exchange: the
// thread on its own thread, a scripted base unit on a real pseudo-terminal
// serviced by a second thread, and the line cut part-way through a data-block
// reply. The hand-held's clock stands still, so none of the link's time-outs
// can end the exchange: only the application's exit can.
#include "comms/comms_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "comms/fake_comms_host.h"
#include "comms/pty_master_port.h"
#include "comms/scripted_base_unit.h"
#include "comms/thread_message_exchange.h"
#include "platform/clock.h"
#include "platform/window_post.h"

namespace vex2 {
namespace {

using namespace std::chrono_literals;

struct Cut {
    const char* name;
    std::int64_t bytesOfReply;  // of the second data-block reply (about 2900 bytes framed)
};

class ExitDuringAnExchange : public ::testing::TestWithParam<Cut> {};

TEST_P(ExitDuringAnExchange, EndsTheThreadWithoutReportingAFailureOrABlock)
{
    test::PtyMasterPort wire;
    ASSERT_TRUE(wire.IsOpen());
    test::CuttablePort basePort(wire);
    platform::RealClock baseClock;
    test::ScriptedBaseUnit base(basePort, baseClock);
    std::atomic<int> blocksAsked{0};
    base.OnRequest([&](const BaseUnitRequest& request) {
        if (request.type == CommandType::DataBlock && ++blocksAsked == 2) {
            basePort.CutAfter(GetParam().bytesOfReply);  // the reply about to be written is cut
        }
    });
    std::atomic<bool> stopBase{false};
    std::thread baseThread([&] {
        while (!stopBase) {
            base.Service();
            std::this_thread::sleep_for(2ms);
        }
    });

    test::PtySlavePort handHeldPort(wire.SlavePath());
    platform::VirtualClock clock;
    clock.SetAutoAdvanceOnSleep(false);
    LinkOptions linkOptions;
    linkOptions.lineBitsPerSecond = 0;
    CLinkLayer link(handHeldPort, clock, linkOptions);
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange(poster);
    exchange.SetPollingEnabled(true);
    exchange.SetNotifyWnd(0x77);
    test::FakeCommsHost host;

    bool ended = false;
    {
        CCommsThread thread(exchange, link, clock, host);
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(test::WaitFor([&] { return exchange.GetThreadRunning() == 1; }));
        CThreadMessage select = MakeThreadMessage(TM_SELECT_SENSORS);
        select.CorrelationSensors = 6;
        exchange.AddMessage(select);
        exchange.AddMessage(MakeThreadMessage(TM_START_SAMPLING));
        std::optional<StartSamplingResult> started;
        ASSERT_TRUE(test::WaitFor([&] { return (started = exchange.Take<cmd::StartSampling>()).has_value(); }));
        ASSERT_TRUE(started->succeeded);

        exchange.AddMessage(MakeThreadMessage(TM_GET_DATA_BLOCK));
        ASSERT_TRUE(test::WaitFor([&] { return exchange.GetNewDataBlockFlag(); }));
        DataBlockRecord first;
        ASSERT_TRUE(exchange.TakeNewDataBlock(first));

        // The second reply goes out cut; the thread waits for the rest of it.
        exchange.AddMessage(MakeThreadMessage(TM_GET_DATA_BLOCK));
        ASSERT_TRUE(test::WaitFor([&] { return basePort.BytesLost() > 0; }));

        // The application's exit: the end at priority, then the waits abandoned.
        exchange.AddPriorityMessage(MakeThreadMessage(TM_END_THREAD));
        link.AbandonWaits();
        ended = thread.WaitForExit(60000);
        EXPECT_TRUE(ended) << "the exchange in progress did not give up";
        EXPECT_TRUE(thread.Ended());
        if (!ended) {
            // Let the destructor's join end rather than hang the whole suite.
            clock.SetAutoAdvanceOnSleep(true);
        }
    }
    stopBase = true;
    baseThread.join();

    EXPECT_TRUE(exchange.IsQueueEmpty());
    EXPECT_FALSE(exchange.GetNewDataBlockFlag()) << "part of a block was stored";
    EXPECT_TRUE(exchange.IsCommsAlive()) << "ending is no failure of the line";
    int newBlocks = 0;
    for (const auto& post : poster.Posts()) {
        newBlocks += post.message == WM_NEW_DATA_BLOCK ? 1 : 0;
        EXPECT_NE(post.message, WM_COMMS_FAILURE) << "ending is no comms failure";
        EXPECT_NE(post.message, WM_DATA_BLOCK_FAILED);
    }
    EXPECT_EQ(newBlocks, 1) << "only the whole block was announced";
    EXPECT_EQ(blocksAsked, 2) << "the abandoned block was not asked for again";
    EXPECT_EQ(link.GetLastError(), TRANS_GET_MESSAGE_TIMEOUT) << "the wait for the reply was abandoned";
}

INSTANTIATE_TEST_SUITE_P(WhereTheReplyIsCut, ExitDuringAnExchange,
                         ::testing::Values(Cut{"NothingOfTheReply", 0}, Cut{"HalfTheBlock", 1450},
                                           Cut{"AllButItsEnd", 2800}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vex2
