// The keypad scan: a state machine run from one timer whose period it chooses
// itself (10 ms idle, 50 ms debounce, 248 ms while held, 25/499/68 ms for the
// repeat of Up and Down, 33 ms while a multi-tap letter may still change).
//
// The owner calls Tick() when the timer fires, on the screens' thread, and
// starts the timer again with the period it returns. Nothing here sleeps.
#pragma once

#include <cstdint>

#include "device/key_matrix_source.h"
#include "device/multi_tap.h"

namespace vex2 {

// What a key press does before it is a key: waking the device from its power
// saving, and whether the charging screen takes the power key.
class IKeypadWakeUp {
public:
    virtual ~IKeypadWakeUp() = default;
    // The wake-up rules; true when the press was consumed by them.
    virtual bool WakeUpOnKey() = 0;
    virtual bool IsChargingScreenShown() const = 0;
};

class KeypadScanner {
public:
    enum State : int {
        IDLE_POLL = 1,
        KB_TMR_DEBOUNCE_DELAY = 2,
        WAIT_RELEASE = 3,
        REPEAT_DELAY = 4,
        REPEAT = 5,
        INDEX_POLL = 6,
    };

    KeypadScanner(platform::IKeyMatrix& matrix, MultiTap& multiTap, KeypadText& text,
                  IKeypadHost& host, IKeypadWakeUp& wakeUp);

    // One timer tick; returns the period in ms until the next one.
    std::uint32_t Tick();
    std::uint32_t Period() const { return m_nPeriod; }
    State CurrentState() const { return m_State; }

    // The power key was held through a debounce: the owner opens the power-key
    // dialog after restarting the timer (so the keypad keeps working inside it)
    // and calls PowerKeyDialogClosed() when it closes.
    bool TakePowerKeyDialogRequest();
    void PowerKeyDialogClosed() { m_bPowerDialogOpen = false; }

private:
    void debounce();
    void decode(const KeyRows& rows);
    bool rows_differ(const KeyRows& rows) const;

    platform::IKeyMatrix& m_Matrix;
    MultiTap& m_MultiTap;
    KeypadText& m_Text;
    IKeypadHost& m_Host;
    IKeypadWakeUp& m_WakeUp;

    State m_State = IDLE_POLL;
    std::uint32_t m_nPeriod = 10;
    KeyRows m_FirstScan = KEY_ROWS_NONE;
    bool m_bPowerAtFirstScan = false;
    KeyTableEntry m_CurrentEntry{};
    int m_nIndexPollCount = 0;
    int m_nRepeatCount = 0;
    bool m_bPowerDialogOpen = false;
    bool m_bPowerDialogRequested = false;
};

}  // namespace vex2
