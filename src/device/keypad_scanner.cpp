/*
 * Turns raw row codes and the power key's level into key presses, repeats and letter timeouts.
 * Each tick does the work of the current state, chooses the next state and returns the wait until
 * the next tick. The idle state takes a snapshot, and a key counts only when a later scan matches
 * it. Decoded keys go to the multi-tap object, while the power key is posted to the active window
 * or left as a request for the owner to collect.
 */
#include "device/keypad_scanner.h"

#include "device/keypad_messages.h"
#include "platform/trace.h"

namespace vex2 {

namespace {

constexpr std::uint32_t PERIOD_IDLE = 10;
constexpr std::uint32_t PERIOD_DEBOUNCE = 50;
constexpr std::uint32_t PERIOD_HELD = 248;
constexpr std::uint32_t PERIOD_REPEAT_DELAY = 25;
constexpr std::uint32_t PERIOD_REPEAT_FIRST = 499;
constexpr std::uint32_t PERIOD_REPEAT = 68;
constexpr std::uint32_t PERIOD_INDEX_POLL = 33;
constexpr std::uint32_t PERIOD_RELEASED = 1;
// The count must exceed this, so the letter is committed on the 41st poll, about 41 x 33 = 1353 ms
// after the release was noticed.
constexpr int INDEX_POLL_LIMIT = 40;

// Column of a row code with a single key, -1 for none or several.
int column_of(std::uint8_t code)
{
    // A pressed key pulls its bit low: 30 is 11110 binary, column 0, and 15 is 01111, column 4.
    // Two keys, such as 28 (11100), match no case.
    switch (code) {
    case 30: return 0;
    case 29: return 1;
    case 27: return 2;
    case 23: return 3;
    case 15: return 4;
    default: return -1;
    }
}

bool any_key_in_rows_0_to_2(const KeyRows& rows)
{
    return rows[0] != KEY_ROW_NONE || rows[1] != KEY_ROW_NONE || rows[2] != KEY_ROW_NONE;
}

}  // namespace

KeypadScanner::KeypadScanner(platform::IKeyMatrix& matrix, MultiTap& multiTap, KeypadText& text,
                             IKeypadHost& host, IKeypadWakeUp& wakeUp)
    : m_Matrix(matrix), m_MultiTap(multiTap), m_Text(text), m_Host(host), m_WakeUp(wakeUp)
{
}

bool KeypadScanner::TakePowerKeyDialogRequest()
{
    // Reading clears the flag, so one press opens the dialog once.
    const bool requested = m_bPowerDialogRequested;
    m_bPowerDialogRequested = false;
    return requested;
}

bool KeypadScanner::rows_differ(const KeyRows& rows) const
{
    return rows[0] != m_FirstScan[0] || rows[1] != m_FirstScan[1] || rows[2] != m_FirstScan[2];
}

std::uint32_t KeypadScanner::Tick()
{
    switch (m_State) {
    case IDLE_POLL: {
        m_nPeriod = PERIOD_IDLE;
        m_FirstScan = m_Matrix.ScanRows();
        m_bPowerAtFirstScan = m_Matrix.PowerKeyPressed();
        // This looks at all the rows, but decoding uses rows 0 to 2 only; a code seen only in the
        // last row goes back to idle after the debounce.
        for (auto code : m_FirstScan) {
            if (code != KEY_ROW_NONE) {
                m_State = KB_TMR_DEBOUNCE_DELAY;
                m_nPeriod = PERIOD_DEBOUNCE;
                break;
            }
        }
        if (m_bPowerAtFirstScan)
            m_State = KB_TMR_DEBOUNCE_DELAY;
        break;
    }
    case KB_TMR_DEBOUNCE_DELAY:
        debounce();
        break;
    case WAIT_RELEASE: {
        const KeyRows rows = m_Matrix.ScanRows();
        const bool power = m_Matrix.PowerKeyPressed();
        if (any_key_in_rows_0_to_2(rows) || power) {
            m_nPeriod = PERIOD_HELD;
        } else if (m_Text.m_nMultiTapMode == MULTITAP_LETTERS && m_CurrentEntry.letters > 0) {
            // Another tap may still change the letter, so it is not committed yet. m_CurrentEntry
            // must survive until then, as the timeout commits it.
            platform::Trace("Release-to-IndexPoll");
            m_nIndexPollCount = 0;
            m_State = INDEX_POLL;
            m_nPeriod = PERIOD_INDEX_POLL;
        } else {
            platform::Trace("Key Released");
            m_State = IDLE_POLL;
            m_nPeriod = PERIOD_RELEASED;
        }
        break;
    }
    case REPEAT_DELAY: {
        const KeyRows rows = m_Matrix.ScanRows();
        ++m_nRepeatCount;
        if (rows_differ(rows)) {
            m_State = WAIT_RELEASE;
            m_nPeriod = PERIOD_HELD;
        } else {
            // The first repeat comes 25 + 499 = 524 ms after the key was decoded, later ones every
            // 68 ms.
            m_State = REPEAT;
            m_nPeriod = PERIOD_REPEAT_FIRST;
        }
        break;
    }
    case REPEAT: {
        const KeyRows rows = m_Matrix.ScanRows();
        // Releasing the key or pressing another in rows 0 to 2 changes the scan and ends the
        // repeat.
        if (rows_differ(rows)) {
            m_State = WAIT_RELEASE;
            m_nPeriod = PERIOD_HELD;
        } else {
            m_MultiTap.OnKeyRepeated(m_CurrentEntry);
            m_nPeriod = PERIOD_REPEAT;
        }
        break;
    }
    case INDEX_POLL: {
        if (++m_nIndexPollCount > INDEX_POLL_LIMIT) {
            m_MultiTap.CommitOnTimeout(m_CurrentEntry);
            m_State = IDLE_POLL;
            m_nPeriod = PERIOD_IDLE;
            break;
        }
        // The snapshot of the previous press is kept: the same key is decoded at
        // once, another one first falls back to a new snapshot.
        const KeyRows rows = m_Matrix.ScanRows();
        if (any_key_in_rows_0_to_2(rows)) {
            m_MultiTap.MarkLetterPending();
            m_State = KB_TMR_DEBOUNCE_DELAY;
            m_nPeriod = PERIOD_DEBOUNCE;
        } else {
            m_nPeriod = PERIOD_INDEX_POLL;
        }
        break;
    }
    }
    return m_nPeriod;
}

void KeypadScanner::debounce()
{
    // Done before the key is confirmed, so even a bounce or a press that only wakes the device
    // restarts the power-saving counters.
    m_Host.ResetPowerSavingCounters();
    if (m_WakeUp.WakeUpOnKey()) {
        // The press only wakes the device; the screen never sees it.
        m_State = WAIT_RELEASE;
        m_nPeriod = PERIOD_HELD;
        return;
    }

    decode(m_Matrix.ScanRows());

    const bool power = m_Matrix.PowerKeyPressed();
    // The power key must show in both the snapshot and this scan. Pressed alone it leaves decode
    // without a row and the state idle, so the state is set here, after decode; otherwise a held
    // key would be reported again and again.
    if (m_bPowerAtFirstScan && power) {
        m_State = WAIT_RELEASE;
        if (m_WakeUp.IsChargingScreenShown()) {
            m_Host.PostToActiveWindow(WM_POWER_KEY);
        } else if (!m_bPowerDialogOpen) {
            // Stays set until PowerKeyDialogClosed, so presses while the dialog is open raise no
            // further request.
            m_bPowerDialogOpen = true;
            m_bPowerDialogRequested = true;
        }
    }

    switch (m_State) {
    case IDLE_POLL: m_nPeriod = PERIOD_IDLE; break;
    case WAIT_RELEASE: m_nPeriod = PERIOD_HELD; break;
    case REPEAT_DELAY: m_nPeriod = PERIOD_REPEAT_DELAY; break;
    default: m_nPeriod = PERIOD_DEBOUNCE; break;
    }
}

void KeypadScanner::decode(const KeyRows& rows)
{
    if (rows_differ(rows)) {
        m_State = IDLE_POLL;  // the key bounced
        return;
    }
    int row = -1;
    // With keys down in several rows, the lowest row number wins, except in the case handled
    // below.
    for (int r = 0; r < 3; ++r) {
        if (m_FirstScan[r] != KEY_ROW_NONE) {
            row = r;
            break;
        }
    }
    if (row < 0) {
        m_State = IDLE_POLL;
        return;
    }
    std::uint8_t code = m_FirstScan[row];
    // Row 1's lines show through on rows 0 and 2 when row 1 reads empty.
    if (m_FirstScan[0] == m_FirstScan[2] && m_FirstScan[1] == KEY_ROW_NONE) {
        // Rows reading {27, none, 27} become row 1 with code 27, column 2. The code cannot be
        // empty here, since three empty rows have already returned above.
        row = 1;
        code = m_FirstScan[0];
    }
    const int column = column_of(code);
    if (column < 0) {
        m_State = IDLE_POLL;  // two keys in one row
        return;
    }
    m_CurrentEntry = KEY_TABLE[row][column];
    m_MultiTap.OnKeyDecoded(m_CurrentEntry);
    // A key that does not repeat goes straight to waiting for its release, so holding it gives one
    // press.
    if (m_CurrentEntry.repeats) {
        m_nRepeatCount = 0;
        m_State = REPEAT_DELAY;
    } else {
        m_State = WAIT_RELEASE;
    }
}

}  // namespace vex2
