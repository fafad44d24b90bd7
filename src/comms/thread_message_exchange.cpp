/*
 * Carries requests from the screens to the comms thread and brings status and results back, with
 * one mutex around all the shared fields. Requests enter a deque through push and leave it through
 * TakeMessage; results are left in fields that the other side reads when it likes. Plain getters
 * and setters copy one field under the lock, while the Take and Count functions read and change in
 * a single locked step, so that an update from the other thread cannot slip in between and be
 * lost. The mutex is not recursive, so a function holding it must not call another that locks it.
 */
#include "comms/thread_message_exchange.h"

#include <utility>

namespace vex2 {

// Plain field access under the lock.
#define VEX2_LOCKED_GET(field) \
    std::lock_guard lock(m_Lock); \
    return field
// Like the getter macro, this expands to two statements, and its lock lasts to the end of the
// enclosing scope. Use either as the whole body of a function, never under an if without braces. A
// getter's return value is copied before the lock is released.
#define VEX2_LOCKED_SET(field, value) \
    std::lock_guard lock(m_Lock); \
    field = value

// Only a reference is kept, so the poster must outlive the exchange.
CThreadMessageExchange::CThreadMessageExchange(platform::IWindowPoster& poster) : m_Poster(poster) {}

// ---- Queue ----

bool CThreadMessageExchange::add(const CThreadMessage& message, bool priority)
{
    // Only the upper bound is checked: 27 is queued and 28 refused, while a negative id passes.
    // This needs no lock, as it looks at nothing but the argument.
    if (message.MessageType >= TM_MESSAGE_COUNT)
        return false;
    std::lock_guard lock(m_Lock);
    push(message, priority);
    return true;
}

void CThreadMessageExchange::push(const CThreadMessage& message, bool priority)
{
    // The back is served next. Normal requests A and B followed by priority P lie front to back as
    // B, A, P and are served P, A, B. Of two waiting priority requests, the later one is served
    // first.
    if (priority)
        m_Queue.push_back(message);
    else
        m_Queue.push_front(message);
}

bool CThreadMessageExchange::AddMessage(const CThreadMessage& message) { return add(message, false); }

bool CThreadMessageExchange::AddPriorityMessage(const CThreadMessage& message) { return add(message, true); }

// The answer can be out of date as soon as the lock is released. To find and take a request in one
// step, go by the result of TakeMessage.
bool CThreadMessageExchange::IsQueueEmpty() const { VEX2_LOCKED_GET(m_Queue.empty()); }

std::size_t CThreadMessageExchange::QueueCount() const { VEX2_LOCKED_GET(m_Queue.size()); }

void CThreadMessageExchange::DestroyQueue()
{
    // Declared outside the inner scope so that it is destroyed after the lock is released. The
    // swap takes constant time however many requests wait, and a request added after it stays
    // queued.
    std::deque<CThreadMessage> discarded;
    {
        std::lock_guard lock(m_Lock);
        discarded.swap(m_Queue);
    }
    // The records (and their port names) are freed outside the lock.
}

bool CThreadMessageExchange::TakeMessage(CThreadMessage& message)
{
    std::lock_guard lock(m_Lock);
    // On an empty queue the caller's record is left as it was.
    if (m_Queue.empty())
        return false;
    // Moving takes over the port name without copying it; the emptied record is removed before the
    // lock is released, so it is not seen by others.
    message = std::move(m_Queue.back());
    m_Queue.pop_back();
    return true;
}

// ---- Notifications ----

bool CThreadMessageExchange::Post(Target target, std::uint32_t message, platform::WPARAM wParam,
                                  platform::LPARAM lParam)
{
    platform::WindowHandle window = 0;
    {
        std::lock_guard lock(m_Lock);
        switch (target) {
        case Target::Notify: window = m_hNotifyWnd; break;
        case Target::SignalMeter: window = m_hSignalMeterWnd; break;
        case Target::Diagnostics: window = m_hDiagnosticsWnd; break;
        }
    }
    // No window is registered for this target, so the notification is dropped rather than kept for
    // later.
    if (window == 0)
        return false;
    // The lock is already released here. If the handle is replaced in between, the message still
    // goes to the one read above.
    return m_Poster.PostMessage(window, message, wParam, lParam);
}

platform::WindowHandle CThreadMessageExchange::GetNotifyWnd() const { VEX2_LOCKED_GET(m_hNotifyWnd); }
void CThreadMessageExchange::SetNotifyWnd(platform::WindowHandle window) { VEX2_LOCKED_SET(m_hNotifyWnd, window); }
platform::WindowHandle CThreadMessageExchange::GetSignalMeterWnd() const { VEX2_LOCKED_GET(m_hSignalMeterWnd); }
void CThreadMessageExchange::SetSignalMeterWnd(platform::WindowHandle window)
{
    VEX2_LOCKED_SET(m_hSignalMeterWnd, window);
}
platform::WindowHandle CThreadMessageExchange::GetDiagnosticsWnd() const { VEX2_LOCKED_GET(m_hDiagnosticsWnd); }
void CThreadMessageExchange::SetDiagnosticsWnd(platform::WindowHandle window)
{
    VEX2_LOCKED_SET(m_hDiagnosticsWnd, window);
}

// ---- Comms status ----

bool CThreadMessageExchange::GetCommsStatus(bool& bStatus)
{
    // Reading and clearing share one lock, or a change arriving between them would be lost.
    // bStatus is written even when the result is false. Two changes before a call are reported as
    // one, with the later state.
    std::lock_guard lock(m_Lock);
    const bool changed = m_bCommsStatusChanged;
    bStatus = m_bCommsAlive;
    m_bCommsStatusChanged = false;
    return changed;
}

void CThreadMessageExchange::SetCommsStatus(bool alive)
{
    std::lock_guard lock(m_Lock);
    m_bCommsAlive = alive;
    // Set even when alive is the same as before, so repeating a state is reported as a change too.
    m_bCommsStatusChanged = true;
}

bool CThreadMessageExchange::IsCommsAlive() const { VEX2_LOCKED_GET(m_bCommsAlive); }

// ---- Unit status ----

bool CThreadMessageExchange::GetUnitResponded(int unit) const
{
    std::lock_guard lock(m_Lock);
    // The range test comes first, so an index outside 0..3 never reaches the array.
    return valid_unit(unit) && m_bResponded[unit];
}

void CThreadMessageExchange::SetUnitResponded(int unit, bool responded)
{
    std::lock_guard lock(m_Lock);
    if (valid_unit(unit))
        m_bResponded[unit] = responded;
}

bool CThreadMessageExchange::GetSensorConnected(int unit) const
{
    std::lock_guard lock(m_Lock);
    return valid_unit(unit) && m_bSensorConnected[unit];
}

void CThreadMessageExchange::SetSensorConnected(int unit, bool connected)
{
    std::lock_guard lock(m_Lock);
    if (valid_unit(unit))
        m_bSensorConnected[unit] = connected;
}

std::int32_t CThreadMessageExchange::GetMissCount(int unit) const
{
    std::lock_guard lock(m_Lock);
    // The lower limit is 1, not 0 as in valid_unit: the base unit has no miss count and reads as
    // 0, as does unit 4.
    return unit >= 1 && unit < UNIT_COUNT ? m_nMissCount[unit] : 0;
}

void CThreadMessageExchange::SetMissCount(int unit, std::int32_t count)
{
    std::lock_guard lock(m_Lock);
    if (unit >= 1 && unit < UNIT_COUNT)
        m_nMissCount[unit] = count;
}

bool CThreadMessageExchange::GetSensorStatusUpdated() const { VEX2_LOCKED_GET(m_bSensorStatusUpdated); }
void CThreadMessageExchange::SetSensorStatusUpdated(bool updated) { VEX2_LOCKED_SET(m_bSensorStatusUpdated, updated); }
bool CThreadMessageExchange::GetBaseUnitReset() const { VEX2_LOCKED_GET(m_bBaseUnitReset); }
void CThreadMessageExchange::SetBaseUnitReset(bool reset) { VEX2_LOCKED_SET(m_bBaseUnitReset, reset); }

bool CThreadMessageExchange::TakeBaseUnitReset()
{
    std::lock_guard lock(m_Lock);
    // A separate read and clear could wipe out a reset that was set between the two; here each one
    // set is either returned now or left for the next call.
    return std::exchange(m_bBaseUnitReset, false);
}

bool CThreadMessageExchange::GetChannelBusy() const { VEX2_LOCKED_GET(m_bChannelBusy); }
void CThreadMessageExchange::SetChannelBusy(bool busy) { VEX2_LOCKED_SET(m_bChannelBusy, busy); }

bool CThreadMessageExchange::TakeChannelBusy()
{
    std::lock_guard lock(m_Lock);
    return std::exchange(m_bChannelBusy, false);
}

bool CThreadMessageExchange::GetPortConfigured() const { VEX2_LOCKED_GET(m_bPortConfigured); }
void CThreadMessageExchange::SetPortConfigured(bool configured) { VEX2_LOCKED_SET(m_bPortConfigured, configured); }
bool CThreadMessageExchange::GetPortOpen() const { VEX2_LOCKED_GET(m_bPortOpen); }
void CThreadMessageExchange::SetPortOpen(bool open) { VEX2_LOCKED_SET(m_bPortOpen, open); }

// ---- Data blocks ----

DataBlockRecord CThreadMessageExchange::GetNewDataBlock() const { VEX2_LOCKED_GET(m_NewDataBlock); }

bool CThreadMessageExchange::TakeNewDataBlock(DataBlockRecord& block, std::uint32_t* samplingEpoch)
{
    std::lock_guard lock(m_Lock);
    // Without a new block neither the caller's block nor its epoch is touched.
    if (!m_bNewDataBlock)
        return false;
    // Copied, not moved: GetNewDataBlock can still return this block after it has been taken.
    block = m_NewDataBlock;
    if (samplingEpoch)
        *samplingEpoch = m_nNewDataBlockEpoch;
    m_bNewDataBlock = false;
    return true;
}

bool CThreadMessageExchange::GetNewDataBlockFlag() const { VEX2_LOCKED_GET(m_bNewDataBlock); }
// Touches the flag alone. Raising it again makes TakeNewDataBlock hand out the stored block a
// second time, with the same epoch.
void CThreadMessageExchange::SetNewDataBlockFlag(bool flag) { VEX2_LOCKED_SET(m_bNewDataBlock, flag); }

void CThreadMessageExchange::CountRefusedDataBlock()
{
    std::lock_guard lock(m_Lock);
    // The increment is a read and a write, so it needs the lock as much as a longer update does.
    ++m_ulRefusedDataBlocks;
}

std::uint32_t CThreadMessageExchange::GetRefusedDataBlockCount() const { VEX2_LOCKED_GET(m_ulRefusedDataBlocks); }

// ---- Thread control ----

void CThreadMessageExchange::SetThreadRunning(std::int32_t value) { VEX2_LOCKED_SET(m_nThreadRunning, value); }
std::int32_t CThreadMessageExchange::GetThreadRunning() const { VEX2_LOCKED_GET(m_nThreadRunning); }
// Stored as the number 0 or 1; the getter turns it back into a bool.
void CThreadMessageExchange::SetPollingEnabled(bool enabled) { VEX2_LOCKED_SET(m_bPollingEnabled, enabled ? 1 : 0); }
bool CThreadMessageExchange::GetPollingEnabled() const { VEX2_LOCKED_GET(m_bPollingEnabled != 0); }

// ---- Radio test reports ----

std::string CThreadMessageExchange::GetRadioTestFailureReport() const { VEX2_LOCKED_GET(m_strRadioTestFailureReport); }
void CThreadMessageExchange::SetRadioTestFailureReport(const std::string& text)
{
    VEX2_LOCKED_SET(m_strRadioTestFailureReport, text);
}

// Returns a copy, so the caller's text stays valid when the comms side replaces the report.
std::string CThreadMessageExchange::GetRadioDiagnosticsReport() const { VEX2_LOCKED_GET(m_strRadioDiagnosticsReport); }
void CThreadMessageExchange::SetRadioDiagnosticsReport(const std::string& text)
{
    VEX2_LOCKED_SET(m_strRadioDiagnosticsReport, text);
}

// ---- Radio test and signal meter ----

std::int32_t CThreadMessageExchange::GetRadioTestInitialised() const { VEX2_LOCKED_GET(m_nRadioTestInitialised); }
void CThreadMessageExchange::SetRadioTestInitialised(std::int32_t value)
{
    VEX2_LOCKED_SET(m_nRadioTestInitialised, value);
}
std::int32_t CThreadMessageExchange::GetRadioDiagnosticsDone() const { VEX2_LOCKED_GET(m_nRadioDiagnosticsDone); }
void CThreadMessageExchange::SetRadioDiagnosticsDone(std::int32_t value)
{
    VEX2_LOCKED_SET(m_nRadioDiagnosticsDone, value);
}
std::int32_t CThreadMessageExchange::GetRadioTestCycleComplete() const { VEX2_LOCKED_GET(m_nRadioTestCycleComplete); }
void CThreadMessageExchange::SetRadioTestCycleComplete(std::int32_t value)
{
    VEX2_LOCKED_SET(m_nRadioTestCycleComplete, value);
}
// The whole tally is copied under one lock, so the counts of all units and patterns come from the
// same update.
RadioTestTally CThreadMessageExchange::GetRadioTestTally() const { VEX2_LOCKED_GET(m_RadioTestTally); }
void CThreadMessageExchange::SetRadioTestTally(const RadioTestTally& tally)
{
    VEX2_LOCKED_SET(m_RadioTestTally, tally);
}
RadioTestSettings CThreadMessageExchange::GetRadioTestSettings() const { VEX2_LOCKED_GET(m_RadioTest); }
void CThreadMessageExchange::SetRadioTestSettings(const RadioTestSettings& settings)
{
    VEX2_LOCKED_SET(m_RadioTest, settings);
}
// Reading does not clear the value, unlike TakeChannelBusy; that takes a call of the setter.
std::int32_t CThreadMessageExchange::GetSignalMeterSettingsChanged() const
{
    VEX2_LOCKED_GET(m_nSignalMeterSettingsChanged);
}
void CThreadMessageExchange::SetSignalMeterSettingsChanged(std::int32_t value)
{
    VEX2_LOCKED_SET(m_nSignalMeterSettingsChanged, value);
}

CThreadMessageExchange::SignalCounters CThreadMessageExchange::GetSignalCounters(int unit) const
{
    std::lock_guard lock(m_Lock);
    // An unknown unit reads as four zeros.
    return valid_unit(unit) ? m_SignalCounters[unit] : SignalCounters{};
}

void CThreadMessageExchange::SetSignalCounters(int unit, const SignalCounters& counters)
{
    std::lock_guard lock(m_Lock);
    if (valid_unit(unit))
        m_SignalCounters[unit] = counters;
}

// From zero, each exchange adds to requests and to exactly one of failed and good, so requests =
// failed + good until a counter wraps. A perfect, a good and a failed exchange give requests 3,
// failed 1, good 2, perfect 1.
void CThreadMessageExchange::CountSignalExchange(int unit, bool good, bool perfect)
{
    std::lock_guard lock(m_Lock);
    if (!valid_unit(unit)) {
        return;
    }
    SignalCounters& c = m_SignalCounters[unit];
    // 16-bit counters, as the screen shows them: they wrap after 65535 exchanges.
    ++c[SIGNAL_REQUESTS];
    // perfect is ignored for a failed exchange, so the perfect count grows only together with the
    // good one.
    if (!good) {
        ++c[SIGNAL_FAILED];
        return;
    }
    ++c[SIGNAL_GOOD];
    if (perfect) {
        ++c[SIGNAL_PERFECT];
    }
}

std::array<std::int32_t, UNIT_COUNT> CThreadMessageExchange::GetSignalMeterUnits() const
{
    VEX2_LOCKED_GET(m_nSignalMeterUnits);
}
// Replaces all four entries at once, so a reader never gets a mix of the old and new choice.
void CThreadMessageExchange::SetSignalMeterUnits(const std::array<std::int32_t, UNIT_COUNT>& units)
{
    VEX2_LOCKED_SET(m_nSignalMeterUnits, units);
}

// SetSensorStatus and SetNewDataBlock (the status model) are in unit_status.cpp.

#undef VEX2_LOCKED_GET
#undef VEX2_LOCKED_SET

}  // namespace vex2
