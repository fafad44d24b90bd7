/*
 * Drives a FaultPort over an in-memory wire and a virtual clock to check when line outages begin
 * and end and what they do to the traffic. Time moves only through Advance and block totals arrive
 * only through BlocksSent, so each edge can be tested to the millisecond without waiting. The
 * first test checks the schedule alone, and the second sends bytes both ways during an outage and
 * after it.
 */
#include "fault_port.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

#include "platform/clock.h"

namespace vex2::sim {
namespace {

// The wire under the fault port: what was written, and what waits to be read.
class MemoryWire final : public platform::ISerialPort {
public:
    int Open(std::string_view) override { return 0; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    // Hands over as much as fits and removes it from the queue, returning 0 when nothing waits. An
    // empty queue afterwards therefore shows that the port did take the bytes off the wire.
    std::ptrdiff_t Read(std::span<std::uint8_t> buffer) override
    {
        std::size_t n = 0;
        for (; n < buffer.size() && !inbound.empty(); ++n) {
            buffer[n] = inbound.front();
            inbound.pop_front();
        }
        return static_cast<std::ptrdiff_t>(n);
    }
    std::ptrdiff_t Write(std::span<const std::uint8_t> data) override
    {
        written.insert(written.end(), data.begin(), data.end());
        return static_cast<std::ptrdiff_t>(data.size());
    }

    std::deque<std::uint8_t> inbound;
    std::vector<std::uint8_t> written;
};

// Sets only the time trigger and the duration, leaving the block trigger at its default.
// AfterBlocks does the reverse.
LinkOutageSpec AtSeconds(double at, double duration)
{
    LinkOutageSpec o;
    o.at_s = at;
    o.duration_s = duration;
    return o;
}

LinkOutageSpec AfterBlocks(int blocks, double duration)
{
    LinkOutageSpec o;
    o.after_blocks = blocks;
    o.duration_s = duration;
    return o;
}

TEST(FaultPortTest, OutagesStartOnTheirTriggerAndLastTheirDuration)
{
    struct Step {
        std::uint32_t advanceMs;                // clock moves first
        // A running total, not an increment. Without a value the step makes no report, so only the
        // clock can change the state.
        std::optional<std::uint64_t> blocksSent;  // then the simulator reports its total
        bool inOutage;
        // Counts the outages begun since the port was built, including those already over, so it
        // never falls within a case.
        int begun;
    };
    // In the overlapping case the first outage runs from 0 to 2000 ms and the second from 100 to
    // 600 ms. The check at 700 ms still finds the line down, and the one at 2000 ms finds it up.
    const struct {
        const char* why;
        std::vector<LinkOutageSpec> outages;
        std::vector<Step> steps;
    } cases[] = {
        {"seconds count from construction; the end is exclusive",
         {AtSeconds(2.0, 1.5)},
         {{1999, {}, false, 0}, {1, {}, true, 1}, {1499, {}, true, 1}, {1, {}, false, 1}}},
        {"blocks sent do not move a timed outage",
         {AtSeconds(2.0, 1.0)},
         {{0, 1000, false, 0}, {2000, {}, true, 1}}},
        {"a block-counted outage waits for its count, however long that takes",
         {AfterBlocks(4, 1.0)},
         {{60000, 3, false, 0}, {5, {}, false, 0}, {0, 4, true, 1}, {999, {}, true, 1}, {1, {}, false, 1}}},
        {"a total that jumps past the count starts it too",
         {AfterBlocks(4, 1.0)},
         {{0, 2, false, 0}, {0, 7, true, 1}}},
        {"it happens once: later blocks do not start it again",
         {AfterBlocks(2, 0.5)},
         {{0, 2, true, 1}, {500, 3, false, 1}, {1000, 10, false, 1}}},
        {"after no blocks it starts with the port",
         {AfterBlocks(0, 0.25)},
         {{249, {}, true, 1}, {1, {}, false, 1}}},
        {"two outages keep their own clocks",
         {AfterBlocks(1, 1.0), AtSeconds(3.0, 1.0)},
         {{0, 1, true, 1}, {1000, {}, false, 1}, {2000, 5, true, 2}, {1000, {}, false, 2}}},
        {"overlapping outages: the line is down until the later ends",
         {AfterBlocks(3, 2.0), AfterBlocks(5, 0.5)},
         {{0, 3, true, 1}, {100, 5, true, 2}, {600, {}, true, 2}, {1300, {}, false, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        platform::VirtualClock clock;
        MemoryWire wire;
        // Clock and wire are declared before the port and so outlive it. Each case gets its own,
        // which makes its times count from zero.
        FaultPort port(wire, clock, LineFaults{0.0, 0.0, c.outages}, 1);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const Step& s = c.steps[i];
            // The clock moves before the total is reported, so an outage started by a count begins
            // at the new time. In the case that waits for 4 blocks it starts at 60005 ms and is
            // over at 61005 ms.
            clock.Advance(s.advanceMs);
            if (s.blocksSent) {
                port.BlocksSent(*s.blocksSent);
            }
            // No bytes are read or written in this test, so the state has to follow from the clock
            // and the reported totals without any traffic to prompt it.
            EXPECT_EQ(port.InOutage(), s.inOutage);
            EXPECT_EQ(port.OutagesBegun(), s.begun);
        }
    }
}

TEST(FaultPortTest, AnOutageLosesTheBytesOfBothDirectionsAndTheLineCarriesThemAfterIt)
{
    platform::VirtualClock clock;
    MemoryWire wire;
    FaultPort port(wire, clock, LineFaults{0.0, 0.0, {AfterBlocks(1, 1.0)}}, 1);
    const std::vector<std::uint8_t> bytes{0x24, 0x02, 0xBF, 0x41};
    std::vector<std::uint8_t> buffer(16);

    // BlocksSent returns how many outages this call started, whereas OutagesBegun gives the total.
    EXPECT_EQ(port.BlocksSent(1), 1) << "the count is reached: the outage starts";
    EXPECT_EQ(port.BlocksSent(2), 0) << "and is not started twice";
    EXPECT_EQ(port.Write(bytes), 4) << "a write is taken whole, as by a line that loses it";
    EXPECT_TRUE(wire.written.empty());
    wire.inbound.assign(bytes.begin(), bytes.end());
    EXPECT_EQ(port.Read(buffer), 0);
    EXPECT_TRUE(wire.inbound.empty()) << "what arrived during the outage is gone, not kept for later";
    // Four bytes lost in writing and four in reading share one counter.
    EXPECT_EQ(port.Counts().dropped, 8u);

    // The outage began at 0 ms and lasts 1.0 s, so this lands exactly on its exclusive end and the
    // very next write must pass.
    clock.Advance(1000);
    EXPECT_EQ(port.Write(bytes), 4);
    EXPECT_EQ(wire.written, bytes);
    wire.inbound.assign(bytes.begin(), bytes.end());
    ASSERT_EQ(port.Read(buffer), 4);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 4), bytes);
    // The counter keeps its total after the outage, and bytes that got through do not add to it.
    EXPECT_EQ(port.Counts().dropped, 8u);
}

}  // namespace
}  // namespace vex2::sim
