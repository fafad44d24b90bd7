/*
 * Passes reads and writes through to the wire, testing for an outage first and rolling the random
 * drops and bit flips per byte after that. BlocksSent stores the start tick of outages that wait
 * for a block count, while timed ones are worked out from the construction tick. since_start turns
 * both kinds into one elapsed time for InOutage and OutagesBegun. Both directions draw from one
 * generator, so the damage depends on the seed and on the order of the traffic.
 */
#include "fault_port.h"

#include <algorithm>
#include <cmath>

namespace vex2::sim {

FaultPort::FaultPort(platform::ISerialPort& wire, platform::IClock& clock, LineFaults faults, std::uint32_t seed)
    : wire_(wire),
      clock_(clock),
      faults_(std::move(faults)),
      startTick_(clock.GetTickCount()),
      blockOutageTick_(faults_.outages.size()),
      rng_(seed)
{
    // An outage set to follow 0 blocks begins at construction, without waiting for the first
    // report.
    BlocksSent(0);
}

int FaultPort::BlocksSent(std::uint64_t total)
{
    int started = 0;
    for (std::size_t i = 0; i < faults_.outages.size(); ++i) {
        const auto& after = faults_.outages[i].after_blocks;
        // The stored tick keeps an outage from starting twice. With after_blocks 3, totals 1 and 2
        // do nothing, 3 starts it and 4 leaves it alone.
        if (after && !blockOutageTick_[i] && total >= static_cast<std::uint64_t>(*after)) {
            blockOutageTick_[i] = clock_.GetTickCount();
            ++started;
        }
    }
    return started;
}

std::optional<std::uint32_t> FaultPort::since_start(std::size_t i) const
{
    const std::uint32_t now = clock_.GetTickCount();
    // A start time takes precedence over a block count when an outage has both.
    if (const auto& at = faults_.outages[i].at_s) {
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        const std::uint32_t elapsed = now - startTick_;
        if (static_cast<double>(elapsed) < *at * 1000.0) {
            return std::nullopt;
        }
        // With at_s 2.5 and 3000 ms elapsed this gives 500. A whole elapsed value that passed the
        // test above is not below the rounded start, so the difference cannot go negative.
        return static_cast<std::uint32_t>(elapsed - static_cast<std::uint32_t>(std::llround(*at * 1000.0)));
    }
    if (blockOutageTick_[i]) {
        return now - *blockOutageTick_[i];
    }
    return std::nullopt;
}

bool FaultPort::InOutage() const
{
    for (std::size_t i = 0; i < faults_.outages.size(); ++i) {
        const auto since = since_start(i);
        // The end is exclusive: a 0.5 s outage covers 0 to 499 ms, and a zero duration blocks
        // nothing.
        if (since && static_cast<double>(*since) < faults_.outages[i].duration_s * 1000.0) {
            return true;
        }
    }
    return false;
}

int FaultPort::OutagesBegun() const
{
    int begun = 0;
    for (std::size_t i = 0; i < faults_.outages.size(); ++i) {
        begun += since_start(i) ? 1 : 0;
    }
    return begun;
}

std::size_t FaultPort::damage(std::uint8_t* bytes, std::size_t count)
{
    if (faults_.corruptionRate <= 0 && faults_.dropRate <= 0) {
        return count;
    }
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> bit(0, 7);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (faults_.dropRate > 0 && chance(rng_) < faults_.dropRate) {
            ++counts_.dropped;
            continue;
        }
        std::uint8_t b = bytes[i];
        if (faults_.corruptionRate > 0 && chance(rng_) < faults_.corruptionRate) {
            // Flipping one bit changes the byte for certain, so what is counted as corrupted
            // really differs: 0x41 with bit 1 becomes 0x43.
            b ^= static_cast<std::uint8_t>(1u << bit(rng_));
            ++counts_.corrupted;
        }
        // kept does not run ahead of i, so closing the gaps in place overwrites no unread byte.
        bytes[kept++] = b;
    }
    return kept;
}

std::ptrdiff_t FaultPort::Read(std::span<std::uint8_t> buffer)
{
    std::ptrdiff_t n = wire_.Read(buffer);
    if (n <= 0) {
        return n;
    }
    // The bytes have been taken off the wire by now, so what arrives during an outage is lost
    // rather than delivered late.
    if (InOutage()) {
        counts_.dropped += static_cast<std::uint64_t>(n);
        return 0;
    }
    return static_cast<std::ptrdiff_t>(damage(buffer.data(), static_cast<std::size_t>(n)));
}

std::ptrdiff_t FaultPort::Write(std::span<const std::uint8_t> data)
{
    // Success is claimed so that the caller sees silence on the line, not a port error.
    if (InOutage()) {
        counts_.dropped += data.size();
        return static_cast<std::ptrdiff_t>(data.size());
    }
    if (faults_.corruptionRate <= 0 && faults_.dropRate <= 0) {
        return wire_.Write(data);
    }
    // Damage a copy, then claim the whole input written once the damaged bytes
    // are out; a short write of the copy is finished here.
    std::vector<std::uint8_t> copy(data.begin(), data.end());
    std::size_t kept = damage(copy.data(), copy.size());
    std::size_t done = 0;
    int stalls = 0;
    while (done < kept) {
        std::ptrdiff_t n = wire_.Write(std::span<const std::uint8_t>(copy.data() + done, kept - done));
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            // The count covers the whole call and is not reset by progress, which limits the
            // waiting to 200 sleeps of 1 ms.
            if (++stalls > 200) {
                break;  // nobody reads: the rest is lost as on a dead line
            }
            clock_.Sleep(1);
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(data.size());
}

}  // namespace vex2::sim
