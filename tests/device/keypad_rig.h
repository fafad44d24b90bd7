// A keypad on the virtual clock: a key matrix that shows the keys a test holds
// at the current virtual time, and a scanner driven tick by tick as its timer
// would drive it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "device/keypad_messages.h"
#include "device/keypad_scanner.h"
#include "device/power_saving.h"
#include "platform/clock.h"

namespace vex2::test {

// (row, column) of a key: '1'..'9', '0', '.', 'E'nter, 'X' Esc, '^' Up, 'v' Down.
inline std::pair<int, int> KeyPosition(char key)
{
    switch (key) {
    case 'X': return {0, 3};
    case '^': return {0, 4};
    case '.': return {1, 3};
    case 'E': return {1, 4};
    case '0': return {2, 3};
    case 'v': return {2, 4};
    default: {
        // '5' gives 4 and so row 1, column 1; '7' gives 6 and so row 2, column 0. A character
        // outside the list above would give a position off the matrix, so callers must keep to it.
        const int n = key - '1';  // '1'..'9'
        return {n / 3, n % 3};
    }
    }
}

// Presses are stored as time spans and looked up at each scan, so a test can schedule them ahead
// of the clock. The clock is held by reference and must outlive the matrix.
class TimedKeyMatrix final : public platform::IKeyMatrix {
public:
    explicit TimedKeyMatrix(const platform::IClock& clock) : m_Clock(clock) {}

    // Holds `key` from `from` for `duration` ms (tick counts).
    void Hold(char key, std::uint32_t from, std::uint32_t duration) { m_Presses.push_back({key, from, from + duration}); }
    // Raw row codes for a time span (for odd matrix readings).
    void HoldRows(KeyRows rows, std::uint32_t from, std::uint32_t duration)
    {
        m_RawRows.push_back({rows, from, from + duration});
    }
    // The 'P' just fills the key field; power presses are kept apart and do not go through
    // KeyPosition.
    void HoldPower(std::uint32_t from, std::uint32_t duration) { m_Power.push_back({'P', from, from + duration}); }

    KeyRows ScanRows() override
    {
        KeyRows rows = KEY_ROWS_NONE;
        const auto now = m_Clock.GetTickCount();
        for (const auto& p : m_Presses) {
            // The end is exclusive: a key held from 100 for 150 ms reads as down at 249 and as
            // released at 250.
            if (now >= p.from && now < p.to) {
                auto [r, c] = KeyPosition(p.key);
                // A pressed key clears its column's bit, so a row of 31 becomes 30 for column 0
                // and 15 for column 4. Keys held together in one row combine: '1' and '2' give 28.
                rows[r] = static_cast<std::uint8_t>(rows[r] & ~(1u << c));
            }
        }
        // A raw span replaces all rows, hiding any key held at that moment; where spans overlap,
        // the one added last wins.
        for (const auto& raw : m_RawRows)
            if (now >= raw.from && now < raw.to)
                rows = raw.rows;
        return rows;
    }
    bool PowerKeyPressed() override
    {
        const auto now = m_Clock.GetTickCount();
        for (const auto& p : m_Power)
            if (now >= p.from && now < p.to)
                return true;
        return false;
    }

private:
    struct Press {
        char key;
        std::uint32_t from, to;
    };
    struct Raw {
        KeyRows rows;
        std::uint32_t from, to;
    };
    const platform::IClock& m_Clock;
    std::vector<Press> m_Presses;
    std::vector<Raw> m_RawRows;
    std::vector<Press> m_Power;
};

struct Post {
    std::uint32_t tick;
    std::uint32_t message;
};

// Stands in for both the window side and the device side of the keypad. Device requests are
// recorded and not acted on, so any change of power state a test sees comes from the code under
// test.
class RecordingHost final : public IKeypadHost, public IDeviceRequests {
public:
    explicit RecordingHost(const platform::IClock& clock) : m_Clock(clock) {}
    void PostToActiveWindow(std::uint32_t message) override { posts.push_back({m_Clock.GetTickCount(), message}); }
    void ResetPowerSavingCounters() override
    {
        ++resets;
        // The watch is built with a reference to this host, so it can be attached only afterwards.
        // Until then resets are just counted.
        if (watch)
            watch->ResetCounters();
    }
    void AddMessage(std::int32_t id) override { requests.push_back(id); }
    void AddPriorityMessage(std::int32_t id) override { priorityRequests.push_back(id); }
    void SetPollingEnabled(bool enabled) override { polling = enabled; }

    std::vector<std::uint32_t> Messages() const
    {
        std::vector<std::uint32_t> out;
        for (const auto& p : posts)
            out.push_back(p.message);
        return out;
    }
    std::vector<std::uint32_t> KeyMessages() const  // without WM_TEXT_INPUT
    {
        std::vector<std::uint32_t> out;
        for (const auto& p : posts)
            if (p.message != WM_TEXT_INPUT)
                out.push_back(p.message);
        return out;
    }

    std::vector<Post> posts;
    std::vector<std::int32_t> requests;
    std::vector<std::int32_t> priorityRequests;
    bool polling = false;
    int resets = 0;
    PowerSavingWatch* watch = nullptr;

private:
    const platform::IClock& m_Clock;
};

// Members are built in the order declared, and the later ones hold references to the earlier ones,
// so the order must be kept: clock first, scanner last.
struct KeypadRig {
    platform::VirtualClock clock{0};
    TimedKeyMatrix matrix{clock};
    RecordingHost host{clock};
    KeypadText text;
    MultiTap multiTap{text, host};
    PowerSavingWatch power{host};
    KeypadScanner scanner{matrix, multiTap, text, host, power};
    std::uint32_t nextTick = 10;
    std::vector<std::uint32_t> periods;

    KeypadRig() { host.watch = &power; }

    // Runs the keypad timer until virtual time `until`.
    void RunUntil(std::uint32_t until)
    {
        // Each tick returns the delay before the next one, as a timer that sets its own period
        // would, so scan times depend on the scanner's state.
        while (nextTick <= until) {
            clock.Advance(nextTick - clock.GetTickCount());
            const auto period = scanner.Tick();
            periods.push_back(period);
            nextTick += period;
        }
        // Brings the clock up to `until` even when no tick falls on it. Advance takes a difference
        // of unsigned ticks, so successive calls must not go back in time.
        clock.Advance(until - clock.GetTickCount());
    }

    // Types `keys` one after another: each held 150 ms, then `gap` ms released.
    std::uint32_t Type(const std::string& keys, std::uint32_t gap, std::uint32_t start)
    {
        std::uint32_t t = start;
        for (char k : keys) {
            matrix.Hold(k, t, 150);
            t += 150 + gap;
        }
        // The time after the last gap, ready to be the start of a further call. Typing "12" with
        // gap 100 from 1000 holds the keys at 1000 and 1250 and returns 1500; nothing is scanned
        // until RunUntil.
        return t;
    }
};

}  // namespace vex2::test
