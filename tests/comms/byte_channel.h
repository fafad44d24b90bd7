// An in-memory serial line for tests and benchmarks: two ISerialPort ends joined
// by a pair of byte queues, on a (virtual) clock.
//
// - Pacing: with bitsPerSecond set, each byte occupies the line for 10 bit times
//   and is readable only once it has fully arrived; 0 delivers at once.
// - Faults, per direction, applied to each Write: byte corruption and drops at a
//   rate, a whole write (a frame, as the link writes them) duplicated at a rate,
//   outages that swallow everything, and stalls that hold bytes back in order.
// - A hook per end runs at the start of each Read on that end. Single-threaded
//   tests use it to run the peer: the hand-held's blocking call reads its port
//   once per service pass, and the hook services the base unit right then.
//
// Not thread-safe: one thread drives both ends (use real pseudo-terminals for
// tests with threads).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace vex2::test {

struct ChannelFaults {
    double corruptRate = 0.0;    // per byte: XOR with a random non-zero value
    double dropRate = 0.0;       // per byte: lost
    double duplicateRate = 0.0;  // per write: the whole write is delivered twice
};

struct ChannelCounts {
    std::uint64_t bytesWritten = 0;
    std::uint64_t bytesCorrupted = 0;
    std::uint64_t bytesDropped = 0;  // dropped at random or during an outage
    std::uint64_t writesDuplicated = 0;
};

class ByteChannel {
public:
    enum Side { A = 0, B = 1 };

    class End final : public platform::ISerialPort {
    public:
        End(ByteChannel& channel, Side side) : m_Channel(channel), m_Side(side) {}

        int Open(std::string_view name) override
        {
            m_OpenedNames.emplace_back(name);
            if (m_nOpenResult == 0) {
                m_bOpen = true;
            }
            return m_nOpenResult;
        }
        void Close() override { m_bOpen = false; }
        bool IsOpen() const override { return m_bOpen; }

        std::ptrdiff_t Read(std::span<std::uint8_t> buffer) override
        {
            if (!m_bOpen) {
                return -1;
            }
            if (m_OnRead && !m_bInHook) {
                m_bInHook = true;
                m_OnRead();
                m_bInHook = false;
            }
            return m_Channel.Take(m_Side, buffer);
        }

        std::ptrdiff_t Write(std::span<const std::uint8_t> data) override
        {
            if (!m_bOpen) {
                return -1;
            }
            m_Written.insert(m_Written.end(), data.begin(), data.end());
            if (m_Channel.m_OnWrite) {
                m_Channel.m_OnWrite(m_Side, data);
            }
            m_Channel.Put(m_Side, data);
            return static_cast<std::ptrdiff_t>(data.size());
        }

        // Runs at the start of every Read on this end (not re-entered).
        void SetOnRead(std::function<void()> hook) { m_OnRead = std::move(hook); }
        // What Open returns from now on (0 opens the end).
        void SetOpenResult(int result) { m_nOpenResult = result; }
        void MarkOpen() { m_bOpen = true; }

        // Every byte this end wrote, before any fault.
        std::vector<std::uint8_t>& Written() { return m_Written; }
        const std::vector<std::string>& OpenedNames() const { return m_OpenedNames; }

    private:
        ByteChannel& m_Channel;
        Side m_Side;
        bool m_bOpen = false;
        int m_nOpenResult = 0;
        bool m_bInHook = false;
        std::function<void()> m_OnRead;
        std::vector<std::uint8_t> m_Written;
        std::vector<std::string> m_OpenedNames;
    };

    explicit ByteChannel(platform::IClock& clock, std::uint32_t bitsPerSecond = 0,
                         std::uint64_t seed = 1)
        : m_Clock(clock), m_Random(seed), m_Ends{End(*this, A), End(*this, B)}
    {
        m_nByteTimeNs = bitsPerSecond == 0 ? 0 : 10'000'000'000ULL / bitsPerSecond;
    }

    End& end(Side side) { return m_Ends[side]; }
    End& a() { return m_Ends[A]; }
    End& b() { return m_Ends[B]; }

    // Faults on the bytes written by `from`.
    void SetFaults(Side from, ChannelFaults faults) { m_Dir[from].faults = faults; }
    const ChannelCounts& Counts(Side from) const { return m_Dir[from].counts; }

    // Everything written in either direction during the next `ms` is lost.
    void StartOutage(std::uint32_t ms) { m_ulOutageUntilNs = NowNs() + ms * 1'000'000ULL; }
    // Nothing is delivered in either direction for `ms`; bytes keep their order.
    void Stall(std::uint32_t ms)
    {
        const std::uint64_t until = NowNs() + ms * 1'000'000ULL;
        for (Direction& d : m_Dir) {
            for (auto& [at, byte] : d.queue) {
                at = std::max(at, until);
            }
            d.lineFreeNs = std::max(d.lineFreeNs, until);
        }
    }

    // Bytes that arrive at `to` as if written by its peer, without pacing or faults.
    void Inject(Side to, std::span<const std::uint8_t> bytes)
    {
        Direction& d = m_Dir[1 - to];
        for (std::uint8_t b : bytes) {
            d.queue.emplace_back(0, b);
        }
    }

    // Sees every write (before faults): a wire tap for tracing.
    void SetOnWrite(std::function<void(Side, std::span<const std::uint8_t>)> tap) { m_OnWrite = std::move(tap); }

    // Bytes written toward `to` that have not yet been read, arrived or not.
    std::size_t InFlight(Side to) const { return m_Dir[1 - to].queue.size(); }

private:
    struct Direction {
        std::deque<std::pair<std::uint64_t, std::uint8_t>> queue;  // arrival time (ns), byte
        std::uint64_t lineFreeNs = 0;
        ChannelFaults faults;
        ChannelCounts counts;
    };

    std::uint64_t NowNs() const { return m_Clock.GetTickCount() * 1'000'000ULL; }

    void Put(Side from, std::span<const std::uint8_t> data)
    {
        Direction& d = m_Dir[from];
        d.counts.bytesWritten += data.size();
        const std::uint64_t now = NowNs();
        if (now < m_ulOutageUntilNs) {
            d.counts.bytesDropped += data.size();
            return;
        }
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        const int copies = chance(m_Random) < d.faults.duplicateRate ? 2 : 1;
        if (copies == 2) {
            ++d.counts.writesDuplicated;
        }
        for (int copy = 0; copy < copies; ++copy) {
            for (std::uint8_t byte : data) {
                if (d.faults.dropRate > 0 && chance(m_Random) < d.faults.dropRate) {
                    ++d.counts.bytesDropped;
                    continue;
                }
                if (d.faults.corruptRate > 0 && chance(m_Random) < d.faults.corruptRate) {
                    byte ^= static_cast<std::uint8_t>(
                        std::uniform_int_distribution<int>(1, 255)(m_Random));
                    ++d.counts.bytesCorrupted;
                }
                d.lineFreeNs = std::max(d.lineFreeNs, now) + m_nByteTimeNs;
                d.queue.emplace_back(d.lineFreeNs, byte);
            }
        }
    }

    std::ptrdiff_t Take(Side to, std::span<std::uint8_t> buffer)
    {
        Direction& d = m_Dir[1 - to];
        const std::uint64_t now = NowNs();
        std::size_t n = 0;
        while (n < buffer.size() && !d.queue.empty() && d.queue.front().first <= now) {
            buffer[n++] = d.queue.front().second;
            d.queue.pop_front();
        }
        return static_cast<std::ptrdiff_t>(n);
    }

    platform::IClock& m_Clock;
    std::function<void(Side, std::span<const std::uint8_t>)> m_OnWrite;

    std::mt19937_64 m_Random;
    std::uint64_t m_nByteTimeNs = 0;
    std::uint64_t m_ulOutageUntilNs = 0;
    Direction m_Dir[2];
    End m_Ends[2];
};

}  // namespace vex2::test
