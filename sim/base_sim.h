// basesim as a component: a pseudo-terminal, the base unit's end of the link
// layer, a line that can be made faulty, the simulated base unit and the record
// file, driven by one loop.
//
// Who calls it: basesim's main, the application's --simulate start-up and the
// tests. Create() on any thread; then either Run() on the caller's thread until
// the stop flag is set, or Start() a thread of its own and Stop() it (Stop is
// also done by the destructor). DevicePath() and Counts() may be read from any
// thread while it runs.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "scenario.h"

namespace vex2::sim {

struct SimOptions {
    Scenario scenario;
    int baud = 57600;       // 0: no pacing
    bool fast = false;      // serve blocks without waiting for them to be sampled
    std::filesystem::path record;  // empty: no recording
    std::filesystem::path link;    // empty: no symbolic link
    bool verbose = false;   // one line per request and reply on standard error
};

struct SimCounts {
    std::uint64_t requests = 0;
    std::uint64_t replies = 0;
    std::uint64_t rejectedRequests = 0;
    std::uint64_t startAttempts = 0;
    std::uint64_t blocksServed = 0;     // valid data blocks
    std::uint64_t blocksRecorded = 0;
    std::uint64_t bytesCorrupted = 0;
    std::uint64_t bytesDropped = 0;
    std::uint64_t linkOutagesBegun = 0;  // as of the latest reply
    std::uint64_t radioModeSets = 0;     // set-radio-mode requests answered
    std::uint8_t radioMode = 0;          // the mode byte they last set (0: none yet)
};

class BaseSim {
public:
    // Nothing, with the reason in `error`, when the pseudo-terminal, the link or
    // the record file cannot be set up.
    static std::unique_ptr<BaseSim> Create(const SimOptions& options, std::string& error);
    ~BaseSim();
    BaseSim(const BaseSim&) = delete;
    BaseSim& operator=(const BaseSim&) = delete;

    // The hand-held's end: open this as the serial port.
    const std::string& DevicePath() const;

    // Serves until `stop` becomes true.
    void Run(const std::atomic<bool>& stop);
    void Start();
    void Stop();

    SimCounts Counts() const;

private:
    struct Impl;
    explicit BaseSim(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vex2::sim
