/*
 * Tests a version check in three parts: comparing a version string with the minimum, waiting for
 * the base unit's version, and queueing the version requests of the units. The wait runs on one
 * thread over a virtual clock. Check() sleeps one poll interval at a time, and the clock's hook
 * uses that sleep to act as the comms thread, taking the queued request and storing an answer in
 * the exchange. The Poll that follows the sleep then finds the answer or goes on waiting until it
 * gives up.
 */
#include "comms/firmware_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "comms/thread_message_exchange.h"
#include "platform/clock.h"
#include "platform/window_post.h"

namespace vex2 {
namespace {

TEST(CheckVersionString, AgainstTheMinimum)
{
    // A version that can pass has 14 characters: the ten of "FW-517-02-", three digits and one
    // letter. The number decides first and the letter only breaks a tie, so 300A passes although
    // 'A' sorts below 'C', and 199Z fails.
    const struct {
        const char* version;
        bool compatible;
        const char* why;
    } cases[] = {
        {"FW-517-02-200C", true, "the minimum itself"},
        {"FW-517-02-200B", false, "same number, earlier letter"},
        {"FW-517-02-200D", true, "same number, later letter"},
        {"FW-517-02-199Z", false, "a smaller number whatever the letter"},
        {"FW-517-02-300A", true, "a larger number whatever the letter"},
        {"FW-517-02-105A", false, "an old outstation that answered"},
        {"FW-517-02-200?", false, "an unknown letter code sorts below 'C'"},
        {"FW-517-02-1000A", false, "15 characters: wrong length"},
        {"FW-517-02-20C", false, "13 characters: wrong length"},
        {"FW-518-02-200C", false, "another family"},
        {"fw-517-02-200C", false, "the prefix is compared exactly"},
        {"FW-517-02-2X9Z", false, "the number stops at the first non-digit: 2 < 200"},
        {"FW-517-02-XYZZ", false, "no digits read as 0"},
        {"", false, "empty: nothing received"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckVersionString(c.version), c.compatible) << c.version << ": " << c.why;
    }
}

// A virtual clock that lets the test act as the comms thread during the waits.
class HookedClock final : public platform::IClock {
public:
    // Runs at the end of each Sleep, after the time has advanced and the count has gone up, so a
    // hook that tests sleeps == 1 acts during the first sleep.
    std::function<void()> onSleep;

    std::uint32_t GetTickCount() const override { return m_Clock.GetTickCount(); }
    void Sleep(std::uint32_t ms) override
    {
        m_Clock.Sleep(ms);
        ++sleeps;
        if (onSleep) {
            onSleep();
        }
    }
    platform::LocalTime GetLocalTime() const override { return m_Clock.GetLocalTime(); }
    bool SetLocalTime(const platform::LocalTime& t) override { return m_Clock.SetLocalTime(t); }

    int sleeps = 0;

private:
    platform::VirtualClock m_Clock;
};

class DSPRevisionCheckTest : public ::testing::Test {
protected:
    // The exchange keeps using the poster it is built with, so the poster has to be declared
    // first.
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange{poster};
    HookedClock clock;

    // The check as its owner's timer drives it: a poll every POLL_MS.
    bool Check()
    {
        FirmwareCheck check(exchange, clock);
        check.Begin();
        FirmwareCheck::State state = FirmwareCheck::State::Waiting;
        while (state == FirmwareCheck::State::Waiting) {
            // The sleep comes before the poll, so an answer stored during sleep n is seen by the
            // poll right after it and the loop ends with clock.sleeps at n. Without an answer the
            // loop relies on Poll giving up by itself.
            clock.Sleep(FirmwareCheck::POLL_MS);
            state = check.Poll();
        }
        return state == FirmwareCheck::State::Compatible;
    }

    // Answers the queued version request as the comms thread would.
    void AnswerAfter(int sleeps, const std::string& version)
    {
        // The count and the version are captured by value because the hook runs long after
        // AnswerAfter has returned. The test for equality makes it answer once, not on each later
        // sleep.
        clock.onSleep = [this, sleeps, version] {
            if (clock.sleeps == sleeps) {
                CThreadMessage m;
                ASSERT_TRUE(exchange.TakeMessage(m));
                ASSERT_EQ(m.MessageType, TM_GET_INTERFACE_VERSION);
                exchange.Store<cmd::GetInterfaceFirmwareVersion>({true, version});
            }
        };
    }
};

TEST_F(DSPRevisionCheckTest, AsksWithPriorityAndChecksWhatArrives)
{
    // Queued ahead of the version request, so the hook's TakeMessage returns the version request
    // first only if that one was queued with priority.
    exchange.AddMessage(MakeThreadMessage(TM_GET_CHARGE_STATUS));
    // A stale reply must not count as an answer.
    exchange.Store<cmd::GetInterfaceFirmwareVersion>({true, "FW-517-02-300A"});
    AnswerAfter(3, "FW-517-02-201A");
    EXPECT_TRUE(Check());
    EXPECT_EQ(clock.sleeps, 3);
    EXPECT_FALSE(exchange.Take<cmd::GetInterfaceFirmwareVersion>(0).has_value());
    EXPECT_EQ(exchange.Peek<cmd::GetInterfaceFirmwareVersion>(0).text, "FW-517-02-201A") << "the refreshed text stays";
}

TEST_F(DSPRevisionCheckTest, AnIncompatibleAnswerFails)
{
    AnswerAfter(1, "FW-517-02-200B");
    EXPECT_FALSE(Check());
}

TEST_F(DSPRevisionCheckTest, NoAnswerGivesUpAfterAboutTenSeconds)
{
    const std::uint32_t start = clock.GetTickCount();
    EXPECT_FALSE(Check());
    // Unsigned subtraction gives the right span even if the tick count wraps during the wait.
    const std::uint32_t waited = clock.GetTickCount() - start;
    EXPECT_GT(waited, 9000u);
    EXPECT_LE(waited, 11000u);
    EXPECT_FALSE(exchange.IsQueueEmpty()) << "the request is still there for the comms thread";
}

// The comms thread could not reach the base unit at all: there is no version
// to check, and nothing to wait for. A report left from an earlier request
// does not end a new check.
TEST_F(DSPRevisionCheckTest, ARequestThatFoundNobodyEndsTheWaitAtOnce)
{
    exchange.Store<cmd::GetInterfaceFirmwareVersion>(UnitVersion{});  // answered false
    clock.onSleep = [this] {
        if (clock.sleeps == 2) {
            CThreadMessage m;
            ASSERT_TRUE(exchange.TakeMessage(m));
            ASSERT_EQ(m.MessageType, TM_GET_INTERFACE_VERSION);
            exchange.Store<cmd::GetInterfaceFirmwareVersion>(UnitVersion{});  // answered false
        }
    };
    // The loop of Check() is written out here because Check() folds the final state into a bool,
    // and this test has to tell NoAnswer from an incompatible version.
    FirmwareCheck check(exchange, clock);
    check.Begin();
    FirmwareCheck::State state = FirmwareCheck::State::Waiting;
    while (state == FirmwareCheck::State::Waiting) {
        clock.Sleep(FirmwareCheck::POLL_MS);
        state = check.Poll();
    }
    EXPECT_EQ(state, FirmwareCheck::State::NoAnswer);
    EXPECT_EQ(clock.sleeps, 2);
}

TEST_F(DSPRevisionCheckTest, ACalendarClockSetBackDoesNotStretchTheWait)
{
    // Halfway through, the calendar goes back a year while the tick count runs on. A wait measured
    // on the calendar would last about a year longer; the bound of 10100 ms shows that it is
    // measured in ticks.
    clock.onSleep = [this] {
        if (clock.sleeps == 20) {
            platform::LocalTime t = clock.GetLocalTime();
            t.year -= 1;
            ASSERT_TRUE(clock.SetLocalTime(t));
        }
    };
    const std::uint32_t start = clock.GetTickCount();
    EXPECT_FALSE(Check());
    EXPECT_LE(clock.GetTickCount() - start, 10100u);
}

TEST(RequestFirmwareVersionNumbers, ClearsTheFlagsAndQueuesFourRequestsInOrder)
{
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange{poster};
    // Each unit starts with a version marked as received, so that the empty Take results below
    // prove the request cleared the flags.
    for (int unit = 0; unit < UNIT_COUNT; ++unit) {
        exchange.Store<cmd::GetInterfaceFirmwareVersion>({true, "FW-517-02-200C"}, unit);
    }
    RequestFirmwareVersionNumbers(exchange);
    for (int unit = 0; unit < UNIT_COUNT; ++unit) {
        EXPECT_FALSE(exchange.Take<cmd::GetInterfaceFirmwareVersion>(unit).has_value());
    }
    // Expected order: the base unit's own version first, then outstations 1, 2 and 3. The
    // outstation requests share one message type, so Unit is what tells them apart.
    CThreadMessage m;
    ASSERT_TRUE(exchange.TakeMessage(m));
    EXPECT_EQ(m.MessageType, TM_GET_INTERFACE_VERSION);
    for (int unit = 1; unit <= 3; ++unit) {
        ASSERT_TRUE(exchange.TakeMessage(m));
        EXPECT_EQ(m.MessageType, TM_GET_OUTSTATION_VERSION);
        EXPECT_EQ(m.Unit, unit);
    }
    EXPECT_TRUE(exchange.IsQueueEmpty());
}

}  // namespace
}  // namespace vex2
