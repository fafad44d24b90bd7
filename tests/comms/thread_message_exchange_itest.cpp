#include "comms/thread_message_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace vex2;

namespace {

// A screen thread queues normal and priority requests while the comms thread
// serves them: nothing may be lost or served twice, and normal requests keep
// their order. (Priority requests are served latest first among those waiting
// together, which a race cannot pin down; each must still appear exactly once.)
TEST(ExchangeThreads, QueueLosesAndDuplicatesNothing)
{
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange(poster);
    constexpr int kRequests = 20000;
    std::thread screen([&] {
        for (int i = 0; i < kRequests; ++i) {
            const bool priority = i % 7 == 0;
            CThreadMessage m = MakeThreadMessage(priority ? TM_STOP_CORRELATING : TM_GET_DATA_BLOCK);
            m.Unit = i;
            ASSERT_TRUE(priority ? exchange.AddPriorityMessage(m) : exchange.AddMessage(m));
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        exchange.AddMessage(MakeThreadMessage(TM_END_THREAD));
    });

    std::vector<int> normal;
    std::vector<int> priority;
    for (bool ended = false; !ended;) {
        CThreadMessage m;
        if (!exchange.TakeMessage(m)) {
            std::this_thread::yield();
            continue;
        }
        if (m.MessageType == TM_END_THREAD)
            ended = true;
        else if (m.MessageType == TM_STOP_CORRELATING)
            priority.push_back(m.Unit);
        else
            normal.push_back(m.Unit);
    }
    screen.join();

    EXPECT_TRUE(exchange.IsQueueEmpty()) << "TM_END_THREAD was queued last as a normal request";
    ASSERT_EQ(normal.size() + priority.size(), static_cast<std::size_t>(kRequests));
    EXPECT_TRUE(std::is_sorted(normal.begin(), normal.end())) << "normal requests keep their order";
    EXPECT_EQ(std::adjacent_find(normal.begin(), normal.end()), normal.end()) << "no normal request twice";
    std::sort(priority.begin(), priority.end());
    EXPECT_EQ(std::adjacent_find(priority.begin(), priority.end()), priority.end()) << "no priority request twice";
    EXPECT_EQ(priority.size(), static_cast<std::size_t>((kRequests + 6) / 7));
}

// The comms thread keeps posting while the view resets its handle and goes away:
// once the handle is 0 and the window unregistered, nothing reaches it.
TEST(ExchangeThreads, NoDeliveryAfterTheViewHasGone)
{
    platform::WindowRegistry registry;
    CThreadMessageExchange exchange(registry);
    std::atomic<bool> gone{false};
    std::atomic<int> delivered{0};
    std::atomic<int> lateDeliveries{0};
    const platform::WindowHandle view = registry.Register([&](std::uint32_t, platform::WPARAM, platform::LPARAM) {
        if (gone.load())
            ++lateDeliveries;
        ++delivered;
    });
    exchange.SetNotifyWnd(view);

    std::atomic<bool> stop{false};
    std::thread comms([&] {
        while (!stop.load())
            exchange.PostToNotifyWnd(WM_NEW_DATA_BLOCK, 0, 0);
    });
    while (delivered.load() < 1000)
        std::this_thread::yield();
    exchange.SetNotifyWnd(0);
    registry.Unregister(view);
    gone = true;
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    stop = true;
    comms.join();
    EXPECT_EQ(lateDeliveries.load(), 0);
}

}  // namespace
