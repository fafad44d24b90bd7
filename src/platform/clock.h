// Time for the whole system: the millisecond tick count, sleeping and the local
// (wall-clock) time. Everything that waits or times out takes an IClock, so that
// tests run it on a VirtualClock in microseconds and deterministically.
//
// Called from any thread; implementations are thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>

namespace vex2::platform {

// Local calendar time as the instrument shows and stores it.
struct LocalTime {
    int year = 2008;
    int month = 1;        // 1..12
    int day = 1;          // 1..31
    int hour = 0;         // 0..23
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
    int dayOfWeek = 2;    // 0 = Sunday; 1 January 2008 was a Tuesday

    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start; wraps at 2^32 like the hand-held's.
    virtual std::uint32_t GetTickCount() const = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
    virtual LocalTime GetLocalTime() const = 0;
    // Returns false when the time is not a valid calendar time.
    virtual bool SetLocalTime(const LocalTime& time) = 0;
};

// Time moves only when a test says so: Advance(), or Sleep() when auto-advance is
// on (the default), so that a single-threaded loop that sleeps makes progress.
class VirtualClock final : public IClock {
public:
    explicit VirtualClock(std::uint32_t startTick = 1000, LocalTime start = {});

    std::uint32_t GetTickCount() const override;
    void Sleep(std::uint32_t milliseconds) override;
    LocalTime GetLocalTime() const override;
    bool SetLocalTime(const LocalTime& time) override;

    void Advance(std::uint32_t milliseconds);
    void SetAutoAdvanceOnSleep(bool on) { autoAdvance_.store(on); }
    // Total milliseconds asked for through Sleep(), whether or not time advanced.
    std::uint64_t SleptMilliseconds() const { return slept_.load(); }

private:
    std::atomic<std::uint32_t> tick_;
    std::atomic<std::uint64_t> elapsed_{0};  // since construction, for the local time
    std::atomic<bool> autoAdvance_{true};
    std::atomic<std::uint64_t> slept_{0};
    mutable std::mutex timeMutex_;  //!< Protects base_ and baseElapsed_
    LocalTime base_;
    std::uint64_t baseElapsed_ = 0;
};

// The machine's clock. The operator's setting never changes the machine's time:
// it is kept as an offset (seconds) in a small file and applied to every reading,
// so it survives a restart.
class RealClock final : public IClock {
public:
    // offsetFile empty: the offset lives in memory only.
    explicit RealClock(std::filesystem::path offsetFile = {});

    std::uint32_t GetTickCount() const override;
    void Sleep(std::uint32_t milliseconds) override;
    LocalTime GetLocalTime() const override;
    bool SetLocalTime(const LocalTime& time) override;

    std::int64_t OffsetSeconds() const { return offset_.load(); }

private:
    std::filesystem::path offsetFile_;
    std::atomic<std::int64_t> offset_{0};
};

// Calendar helpers shared by both clocks.
bool IsValidLocalTime(const LocalTime& t);
// Seconds since 1970-01-01 00:00:00 of a calendar time taken as UTC (no zone rules).
std::int64_t ToEpochSeconds(const LocalTime& t);
LocalTime FromEpochSeconds(std::int64_t seconds, int milliseconds = 0);

}  // namespace vex2::platform
