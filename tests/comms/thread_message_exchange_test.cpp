/*
 * Exercises the exchange between a screen thread and the comms thread from a single thread, so
 * that each outcome is exact. Requests enter through AddMessage or AddPriorityMessage and leave
 * through TakeMessage. Replies travel back in typed slots: Store fills the values and raises a
 * flag, Take returns them and lowers it, and Peek reads the values whatever the flag says. Window
 * messages go out through a poster, replaced here by one that records them. Each fixture test gets
 * a new exchange, so no state carries over between tests.
 */
#include "comms/thread_message_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vex2;
using vex2::platform::RecordingPoster;

namespace {

CThreadMessage request(std::int32_t type, std::int32_t unit = 0)
{
    CThreadMessage m = MakeThreadMessage(type);
    m.Unit = unit;
    return m;
}

// Takes until TakeMessage reports an empty queue, so the result is in serving order and the
// exchange is left empty for the next table case.
std::vector<CThreadMessage> drain(CThreadMessageExchange& exchange)
{
    std::vector<CThreadMessage> served;
    CThreadMessage m;
    while (exchange.TakeMessage(m))
        served.push_back(m);
    return served;
}

// The exchange is built from the poster, so poster must be declared first: members are constructed
// in declaration order and destroyed in reverse.
struct ExchangeTest : ::testing::Test {
    RecordingPoster poster;
    CThreadMessageExchange exchange{poster};
};

// The check has only an upper limit: 28 and 1000 are refused, while -1 is queued like a real id.
// Normal and priority requests must follow the same rule.
TEST_F(ExchangeTest, RefusesIdsFromTwentyEightUp)
{
    struct Case {
        const char* why;
        std::int32_t id;
        bool accepted;
    };
    const Case cases[] = {
        {"the last real id", TM_DSP_POWER_OFF_BACKLIGHT_ON, true},
        {"first id past the table", 28, false},
        {"far out of range", 1000, false},
        {"negative ids pass; the thread ignores them", -1, true},
        {"TM_END_THREAD is id 0", TM_END_THREAD, true},
    };
    for (const auto& c : cases) {
        for (bool priority : {false, true}) {
            // Nothing takes the accepted requests here, so without this the count would be 2, not
            // 1, at the second accepted attempt.
            exchange.DestroyQueue();
            const CThreadMessage m = request(c.id);
            const bool added = priority ? exchange.AddPriorityMessage(m) : exchange.AddMessage(m);
            EXPECT_EQ(added, c.accepted) << c.why << (priority ? " (priority)" : "");
            EXPECT_EQ(exchange.QueueCount(), c.accepted ? 1u : 0u) << c.why;
        }
    }
}

// Priority requests act as a stack in front of a first-in, first-out queue. In the last case A is
// queued, P goes before it, Q goes before P and B joins the end: QPAB.
TEST_F(ExchangeTest, ServesNormalInOrderAndLatestPriorityFirst)
{
    struct Case {
        const char* why;
        std::vector<std::pair<char, bool>> added;  // (tag, priority)
        std::string served;
    };
    const Case cases[] = {
        {"normal requests are first in, first out", {{'A', false}, {'B', false}, {'C', false}}, "ABC"},
        {"a priority request overtakes every normal one",
         {{'A', false}, {'B', false}, {'C', false}, {'P', true}},
         "PABC"},
        {"of two priority requests the later is served first",
         {{'A', false}, {'P', true}, {'Q', true}, {'B', false}},
         "QPAB"},
    };
    for (const auto& c : cases) {
        for (auto [tag, priority] : c.added) {
            const CThreadMessage m = request(TM_GET_SENSOR_STATUS, tag);
            ASSERT_TRUE(priority ? exchange.AddPriorityMessage(m) : exchange.AddMessage(m));
        }
        std::string served;
        for (const auto& m : drain(exchange))
            served += static_cast<char>(m.Unit);
        EXPECT_EQ(served, c.served) << c.why;
        EXPECT_TRUE(exchange.IsQueueEmpty()) << c.why;
    }
}

TEST_F(ExchangeTest, RecordsAreCopiedWhole)
{
    CThreadMessage m = MakeThreadMessage(TM_CONFIGURE_COM_PORT);
    m.PortName = "COM2:";
    m.Unit = 3;
    m.UnitMask = 15;
    m.BeaconsOn = 1;
    m.RadioMode = RADIO_POWER_LOW;
    m.CorrelationSensors = 10;
    m.ThreeStationMode = 1;
    ASSERT_TRUE(exchange.AddMessage(m));
    m.PortName = "changed after queuing";
    CThreadMessage out;
    ASSERT_TRUE(exchange.TakeMessage(out));
    EXPECT_EQ(out.PortName, "COM2:");
    // PortName was changed on purpose after queuing; making it equal again lets one comparison
    // cover all the other fields.
    out.PortName = m.PortName;
    EXPECT_EQ(out, m);
    EXPECT_FALSE(exchange.TakeMessage(out)) << "taking from an empty queue reports nothing";
}

TEST_F(ExchangeTest, DestroyQueueEmptiesAndIsHarmlessWhenEmpty)
{
    exchange.DestroyQueue();
    EXPECT_TRUE(exchange.IsQueueEmpty());
    for (int i = 0; i < 25; ++i)
        exchange.AddMessage(request(TM_GET_DATA_BLOCK));
    exchange.AddPriorityMessage(request(TM_STOP_CORRELATING));
    EXPECT_FALSE(exchange.IsQueueEmpty());
    exchange.DestroyQueue();
    EXPECT_TRUE(exchange.IsQueueEmpty());
    EXPECT_EQ(exchange.QueueCount(), 0u);
    ASSERT_TRUE(exchange.AddMessage(request(TM_GET_CHARGE_STATUS)));
    EXPECT_EQ(drain(exchange).size(), 1u) << "the queue works again after being destroyed";
}

TEST_F(ExchangeTest, CommsStatusReportsAChangeOnce)
{
    bool alive = false;
    EXPECT_FALSE(exchange.GetCommsStatus(alive)) << "nothing has changed at construction";
    EXPECT_FALSE(alive);

    exchange.SetCommsStatus(true);
    EXPECT_TRUE(exchange.GetCommsStatus(alive));
    EXPECT_TRUE(alive);
    // Set to the wrong value so that the next check can tell a written argument from one left
    // alone.
    alive = false;
    EXPECT_FALSE(exchange.GetCommsStatus(alive)) << "the change is reported only once";
    EXPECT_TRUE(alive) << "but the alive value is reported every time";

    // The value ends as it was last read, yet a change is reported: the flag remembers that a
    // change happened and does not compare the present value with the one last read.
    exchange.SetCommsStatus(false);
    exchange.SetCommsStatus(true);
    EXPECT_TRUE(exchange.GetCommsStatus(alive)) << "two changes read as one";
    EXPECT_TRUE(alive) << "the newest value wins";
}

TEST_F(ExchangeTest, PostsOnlyToASetHandle)
{
    EXPECT_FALSE(exchange.PostToNotifyWnd(WM_NEW_DATA_BLOCK, 0, 0)) << "handle 0 posts nothing";
    EXPECT_FALSE(exchange.Post(CThreadMessageExchange::Target::SignalMeter, WM_SIGNAL_STATS_READY, 0, 0));
    EXPECT_FALSE(exchange.Post(CThreadMessageExchange::Target::Diagnostics, WM_RADIO_DIAGNOSTICS_DONE, 0, 0));
    EXPECT_TRUE(poster.Posts().empty());

    exchange.SetNotifyWnd(0x101);
    exchange.SetSignalMeterWnd(0x102);
    exchange.SetDiagnosticsWnd(0x103);
    EXPECT_TRUE(exchange.PostToNotifyWnd(WM_SAMPLING_PROGRESS, SAMPLING_EXPECT_RED, 7));
    EXPECT_TRUE(exchange.Post(CThreadMessageExchange::Target::SignalMeter, WM_SIGNAL_STATS_READY, 0, 0));
    EXPECT_TRUE(exchange.Post(CThreadMessageExchange::Target::Diagnostics, WM_RADIO_DIAGNOSTICS_DONE, 0, 0));
    exchange.SetNotifyWnd(0);  // the view is going away
    EXPECT_FALSE(exchange.PostToNotifyWnd(WM_DATA_BLOCK_FAILED, -1, 0));

    // The messages are spelled as numbers, so a renumbered constant fails here:
    // WM_SAMPLING_PROGRESS is 33807 and SAMPLING_EXPECT_RED is 4. The four refused posts must have
    // left no entry.
    const std::vector<RecordingPoster::Post> expected = {
        {0x101, 33807, 4, 7},
        {0x102, 33808, 0, 0},
        {0x103, 33813, 0, 0},
    };
    EXPECT_EQ(poster.Posts(), expected);
}

TEST_F(ExchangeTest, PostingHoldsNoLock)
{
    // A poster that reads the exchange would deadlock if the lock were held.
    struct ReadingPoster : platform::IWindowPoster {
        CThreadMessageExchange* exchange = nullptr;
        // Starts false, so true at the end proves that PostMessage was called and that its read of
        // the queue returned.
        bool sawQueueEmpty = false;
        bool PostMessage(platform::WindowHandle, std::uint32_t, platform::WPARAM, platform::LPARAM) override
        {
            sawQueueEmpty = exchange->IsQueueEmpty();
            return true;
        }
    } reading;
    CThreadMessageExchange own(reading);
    // The poster and the exchange need each other, so this pointer is filled in after
    // construction, but before the first post, which dereferences it.
    reading.exchange = &own;
    own.SetNotifyWnd(0x200);
    EXPECT_TRUE(own.PostToNotifyWnd(WM_NEW_DATA_BLOCK, 0, 0));
    EXPECT_TRUE(reading.sawQueueEmpty);
}

TEST_F(ExchangeTest, ReadAndClearSlots)
{
    const ChargeStatus charge{200, 150, 100, 50, 0, 3, 1};
    exchange.Reset<cmd::FetchChargeStatus>();
    EXPECT_FALSE(exchange.Take<cmd::FetchChargeStatus>()) << "clearing values does not claim a reply arrived";
    exchange.Store<cmd::FetchChargeStatus>(charge);
    // Take returns an optional, and an empty one never equals a value, so this checks the flag and
    // the values together.
    EXPECT_EQ(exchange.Take<cmd::FetchChargeStatus>(), charge);
    EXPECT_FALSE(exchange.Take<cmd::FetchChargeStatus>()) << "taking the charge status clears its flag";
    EXPECT_EQ(exchange.Peek<cmd::FetchChargeStatus>(), charge) << "the values stay";
    // A reply that came before the request is not its answer.
    exchange.Store<cmd::FetchChargeStatus>(charge);
    ASSERT_TRUE(exchange.Request<cmd::FetchChargeStatus>());
    EXPECT_FALSE(exchange.Take<cmd::FetchChargeStatus>());
    CThreadMessage queued;
    ASSERT_TRUE(exchange.TakeMessage(queued));
    EXPECT_EQ(queued.MessageType, TM_GET_CHARGE_STATUS);
    // A refused request leaves the slot as it was.
    exchange.Store<cmd::FetchChargeStatus>(charge);
    // The id is out of range and the queue refuses it. If the flag were lowered before that answer
    // is known, the reply stored above would be lost.
    EXPECT_FALSE(exchange.Request<cmd::FetchChargeStatus>(MakeThreadMessage(TM_MESSAGE_COUNT)));
    EXPECT_TRUE(exchange.IsQueueEmpty());
    EXPECT_EQ(exchange.Take<cmd::FetchChargeStatus>(), charge);

    exchange.SetChannelBusy(true);
    EXPECT_TRUE(exchange.TakeChannelBusy());
    EXPECT_FALSE(exchange.TakeChannelBusy());
    exchange.SetBaseUnitReset(true);
    EXPECT_TRUE(exchange.TakeBaseUnitReset());
    EXPECT_FALSE(exchange.GetBaseUnitReset());

    DataBlockRecord block;
    EXPECT_FALSE(exchange.TakeNewDataBlock(block)) << "no block stored yet";
    DataBlockRecord stored;
    stored.source = 2;
    // 513 would come back as 1 if cut to a byte, and sample 2799 is the last of the 2800, so a
    // copy that stops short is noticed.
    stored.block_number = 513;
    stored.block_size = 2800;
    stored.samples[2799] = 0xAB;
    exchange.SetNewDataBlock(stored);
    ASSERT_TRUE(exchange.TakeNewDataBlock(block));
    EXPECT_EQ(block.block_number, 513);
    EXPECT_EQ(block.samples[2799], 0xAB);
    EXPECT_FALSE(exchange.TakeNewDataBlock(block)) << "a block is taken once";
}

// An index outside 0 to 3 is ignored on storing and gives an empty value on reading. Unit 3 is
// filled before 4 is tried, so an index clamped to the last unit would read V2.13 and fail.
TEST_F(ExchangeTest, UnitIndexedSlotsIgnoreOtherUnits)
{
    struct Case {
        const char* why;
        int unit;
        bool stored;
    };
    const Case cases[] = {
        {"base unit", 0, true},
        {"Yellow, the last unit", 3, true},
        {"one past the units", 4, false},
        {"negative index", -1, false},
    };
    for (const auto& c : cases) {
        exchange.Store<cmd::GetInterfaceFirmwareVersion>({true, "V2.13"}, c.unit);
        exchange.Store<cmd::GetDiagnostics>(DiagnosticsResult{std::nullopt, {"3.3V", ""}}, c.unit);
        EXPECT_EQ(exchange.Peek<cmd::GetInterfaceFirmwareVersion>(c.unit).text, c.stored ? "V2.13" : "") << c.why;
        EXPECT_EQ(exchange.Take<cmd::GetInterfaceFirmwareVersion>(c.unit).has_value(), c.stored) << c.why;
        EXPECT_EQ(exchange.Peek<cmd::GetDiagnostics>(c.unit).texts.textA, c.stored ? "3.3V" : "") << c.why;
        EXPECT_EQ(exchange.Take<cmd::GetDiagnostics>(c.unit).has_value(), c.stored) << c.why;
    }
    EXPECT_EQ(exchange.Peek<cmd::GetInterfaceFirmwareVersion>(1).text, "") << "other units untouched";
}

// TM_START_SAMPLING_RESTART shares the name of the plain start, and an id past either end of the
// table gives TM_UNKNOWN, not a null pointer.
TEST(ThreadMessageName, NamesEveryIdAndOnlyThose)
{
    EXPECT_STREQ(ThreadMessageName(TM_END_THREAD), "TM_END_THREAD");
    EXPECT_STREQ(ThreadMessageName(TM_GET_SENSOR_STATUS), "TM_GET_SENSOR_STATUS");
    EXPECT_STREQ(ThreadMessageName(TM_START_SAMPLING_RESTART), "TM_START_SAMPLING");
    EXPECT_STREQ(ThreadMessageName(TM_DSP_POWER_OFF_BACKLIGHT_ON), "TM_DSP_POWER_OFF_BACKLIGHT_ON");
    EXPECT_STREQ(ThreadMessageName(TM_MESSAGE_COUNT), "TM_UNKNOWN");
    EXPECT_STREQ(ThreadMessageName(-1), "TM_UNKNOWN");
}

}  // namespace
