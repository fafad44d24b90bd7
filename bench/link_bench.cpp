// One data-block exchange (a 6-byte request, a 2808-byte reply) over a line paced
// at 57600 bit/s, on the virtual clock. Reported per exchange: the virtual time
// it took, the pure wire time of its request and reply frames (stuffing
// included), and their ratio. The CPU time is what the link costs the host.
//
// The base unit runs its own loop every `arg` ms of virtual time: 5 models a
// base unit that answers at once, 100 one serviced only at the hand-held's pace.
#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <random>

#include "../tests/comms/byte_channel.h"
#include "comms/link_layer.h"
#include "platform/clock.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBitsPerSecond = 57600;
constexpr std::size_t kReplySize = 2808;

// The hand-held's clock: a sleep passes in steps, and the base unit's loop runs
// after each step.
class SteppingClock final : public vex2::platform::IClock {
public:
    SteppingClock(vex2::platform::VirtualClock& time, std::uint32_t stepMs, std::function<void()> onStep)
        : m_Time(time), m_nStepMs(stepMs), m_OnStep(std::move(onStep))
    {
    }
    std::uint32_t GetTickCount() const override { return m_Time.GetTickCount(); }
    void Sleep(std::uint32_t ms) override
    {
        for (std::uint32_t done = 0; done < ms; done += m_nStepMs) {
            m_Time.Advance(std::min(m_nStepMs, ms - done));
            m_OnStep();
        }
    }
    vex2::platform::LocalTime GetLocalTime() const override { return m_Time.GetLocalTime(); }
    bool SetLocalTime(const vex2::platform::LocalTime& t) override { return m_Time.SetLocalTime(t); }

private:
    vex2::platform::VirtualClock& m_Time;
    std::uint32_t m_nStepMs;
    std::function<void()> m_OnStep;
};

Bytes DataBlock(std::uint32_t seed)
{
    // Coded spectra look like noise: about 2 bytes in 256 need stuffing.
    Bytes b(kReplySize);
    std::mt19937 random(seed);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(random());
    }
    return b;
}

std::size_t WireBytes(std::size_t length, const Bytes& content)
{
    std::size_t total = 0;
    for (std::size_t off = 0; off < length; off += vex2::MAX_FRAME_PAYLOAD) {
        const std::size_t n = std::min(vex2::MAX_FRAME_PAYLOAD, length - off);
        total += vex2::EncodeFrame(0xC0, std::span<const std::uint8_t>(content.data() + off, n)).size();
    }
    return total;
}

void BM_DataBlockExchange(benchmark::State& state)
{
    const auto baseLoopMs = static_cast<std::uint32_t>(state.range(0));
    vex2::platform::VirtualClock time;
    vex2::test::ByteChannel channel(time, kBitsPerSecond);
    vex2::CLinkLayer base(channel.b(), time, vex2::LinkOptions{.role = vex2::LinkRole::BaseUnit});
    const Bytes block = DataBlock(1);
    std::deque<Bytes> outbox;
    auto run_base = [&] {
        base.Service();
        Bytes request;
        while (base.TryGetMessage(request)) {
            Bytes reply = block;
            reply[0] = request[0];
            outbox.push_back(std::move(reply));
        }
        while (!outbox.empty() && base.QueueMessage(outbox.front().data(), outbox.front().size())) {
            outbox.pop_front();
        }
    };
    SteppingClock handClock(time, baseLoopMs, run_base);
    vex2::CLinkLayer hand(channel.a(), handClock);
    channel.b().MarkOpen();
    hand.OpenDefaultPort(1);

    const Bytes request = {0x07, 0x01, 0x00, 0x00, 0x00, 0x02};
    Bytes reply(4096);
    Bytes replyContent = block;
    replyContent[0] = request[0];
    const double wireMs = static_cast<double>(WireBytes(request.size(), request) +
                                              WireBytes(kReplySize, replyContent)) *
                          10.0 * 1000.0 / kBitsPerSecond;
    // Settle the sync first so that every measured exchange is alike.
    std::size_t length = 0;
    hand.TransExchangeMessage(request.data(), request.size(), reply.data(), reply.size(), 18000, &length);

    std::uint64_t virtualMs = 0;
    std::int64_t failures = 0;
    for (auto _ : state) {
        const std::uint32_t start = time.GetTickCount();
        if (!hand.TransExchangeMessage(request.data(), request.size(), reply.data(), reply.size(), 18000,
                                       &length) ||
            length != kReplySize) {
            ++failures;
        }
        virtualMs += time.GetTickCount() - start;
    }
    const double perExchange = static_cast<double>(virtualMs) / static_cast<double>(state.iterations());
    state.counters["virtual_ms"] = perExchange;
    state.counters["wire_ms"] = wireMs;
    state.counters["ratio"] = perExchange / wireMs;
    state.counters["failures"] = static_cast<double>(failures);
}

BENCHMARK(BM_DataBlockExchange)->Arg(5)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
