// A serial port between the link layer and the wire that damages the traffic as
// a poor line would: random byte corruption, dropped bytes and whole outages in
// both directions. The link layer above it must recover from all of these.
//
// Called from the simulator's loop thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_port.h"
#include "scenario.h"

namespace vex2::sim {

struct LineFaults {
    double corruptionRate = 0.0;  // per byte
    double dropRate = 0.0;        // per byte
    // at_s counts from construction; after_blocks from the totals given to BlocksSent.
    std::vector<LinkOutageSpec> outages;
};

struct LineFaultCounts {
    std::uint64_t corrupted = 0;
    std::uint64_t dropped = 0;
};

class FaultPort final : public platform::ISerialPort {
public:
    FaultPort(platform::ISerialPort& wire, platform::IClock& clock, LineFaults faults, std::uint32_t seed);

    int Open(std::string_view name) override { return wire_.Open(name); }
    void Close() override { wire_.Close(); }
    bool IsOpen() const override { return wire_.IsOpen(); }
    std::ptrdiff_t Read(std::span<std::uint8_t> buffer) override;
    std::ptrdiff_t Write(std::span<const std::uint8_t> data) override;

    // The total of valid data blocks sent so far, told once the latest has been
    // written: an outage waiting for that many starts now, so the block that
    // completes the count still gets through and nothing after it does.
    // Returns how many outages it started.
    int BlocksSent(std::uint64_t total);

    bool InOutage() const;
    // Outages whose start has come, whether or not they are over.
    int OutagesBegun() const;
    const LineFaultCounts& Counts() const { return counts_; }

private:
    // Damages bytes in place; returns how many are left (dropped ones removed).
    std::size_t damage(std::uint8_t* bytes, std::size_t count);
    // Milliseconds since outage i started; nothing while it has not.
    std::optional<std::uint32_t> since_start(std::size_t i) const;

    platform::ISerialPort& wire_;
    platform::IClock& clock_;
    LineFaults faults_;
    std::uint32_t startTick_;
    std::vector<std::optional<std::uint32_t>> blockOutageTick_;  // per outage: when a block-counted one began
    std::mt19937 rng_;
    LineFaultCounts counts_;
};

}  // namespace vex2::sim
