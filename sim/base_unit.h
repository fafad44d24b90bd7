// The simulated base unit and its three outstations, as the hand-held sees them
// through the command set: every request gets the reply a real base unit would
// give for the scenario's units, sampling and faults.
//
// Pure request -> reply logic on a clock; no I/O. The simulator's loop thread
// owns it and hands it one request at a time (the base unit serves requests in
// order). A reply carries the tick at which it may be sent: at real speed a
// data block goes out only once its 0.8388608 s have been sampled.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "comms/command_set.h"
#include "leak_physics.h"
#include "platform/clock.h"
#include "scenario.h"

namespace vex2::sim {

struct BaseUnitOptions {
    bool fast = false;  // serve blocks as fast as they are asked for
};

struct PendingReply {
    std::vector<std::uint8_t> bytes;
    std::uint32_t readyTick = 0;  // do not send before this tick
    bool isDataBlock = false;
};

struct BaseUnitCounts {
    std::uint64_t requests = 0;
    std::uint64_t rejected = 0;     // undecodable requests (no reply)
    std::uint64_t blocksServed = 0; // data-block replies with valid data
    std::uint64_t startAttempts = 0;
    std::uint64_t startFailures = 0;
    std::uint64_t radioModeSets = 0;  // set-radio-mode requests answered
};

class BaseUnit {
public:
    BaseUnit(const Scenario& scenario, platform::IClock& clock, BaseUnitOptions options = {});
    ~BaseUnit();

    // The reply to one request, or nothing when a real base unit would not
    // answer it (an undecodable request). `why` says what was wrong.
    std::optional<PendingReply> Handle(std::span<const std::uint8_t> request, std::string* why = nullptr);

    const BaseUnitCounts& Counts() const { return counts_; }
    bool Sampling() const { return sampling_; }
    int SelectedSensors() const { return selected_; }
    const LeakPhysics& Physics() const { return *physics_; }

    // Unit state as the faults have left it.
    bool UnitAnswers(int unit) const;
    bool UnitHasSensor(int unit) const;
    // The outstations' radio mode byte as last set (0 before any request).
    std::uint8_t RadioMode() const { return radioMode_; }

private:
    PendingReply reply_now(std::vector<std::uint8_t> bytes, std::uint32_t extraDelayMs = 0) const;
    PendingReply handle_status(std::uint8_t mask);
    PendingReply handle_start_sampling();
    PendingReply handle_data_block();
    PendingReply handle_radio_stats(std::uint8_t unit);
    PendingReply handle_diagnostics(std::uint8_t unit);
    std::vector<int> unit_list() const;
    void apply_block_events(int unit);
    void apply_radio_events(int unit);

    Scenario scenario_;
    platform::IClock& clock_;
    BaseUnitOptions options_;
    std::unique_ptr<LeakPhysics> physics_;
    std::mt19937 rng_;
    BaseUnitCounts counts_;

    int selected_ = 6;  // Red and Blue until the hand-held selects
    std::array<bool, kUnitCount> stopped_{};   // stopped answering (fault)
    std::array<bool, kUnitCount> pulled_{};    // sensor pulled out (fault)
    std::array<std::uint64_t, kUnitCount> unitBlocks_{};  // blocks each unit has served, ever
    std::array<std::uint64_t, kUnitCount> unitRadioExchanges_{};  // radio statistics it answered, ever
    std::uint8_t radioMode_ = 0;
    std::vector<int> startFailuresLeft_;       // per scenario start failure

    // Sampling run.
    bool sampling_ = false;
    bool resetDuringRun_ = false;    // the data-block replies carry the reset flag
    bool resetReported_ = true;      // the next status reply carries it once
    bool resetDone_ = false;         // the scenario's reset happens once
    std::uint32_t runStartTick_ = 0;
    std::uint64_t instant_ = 0;      // block instant being served
    std::size_t cursor_ = 0;         // position in the unit list
    std::array<TimeBlock, kUnitCount> current_;  // the blocks of the instant being served
    std::uint64_t blocksInRun_ = 0;
    std::uint64_t blocksTotal_ = 0;
    std::array<std::uint8_t, 3> lcd_{50, 100, 10};
};

}  // namespace vex2::sim
