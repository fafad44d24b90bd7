// The one object the screens and the comms thread share: the request queue, the
// comms and unit status, the result slots of requests, the newest data block and
// the handles of the windows that want notifications.
//
// Called from both threads. Every member function takes the exchange's single
// lock for the copy or flag update it makes and releases it before returning;
// nothing here sleeps, does I/O, or posts while holding it. Notifications are
// posted with Post() after the handle has been read under the lock.
//
// Units are indexed 0 base unit, 1 Red, 2 Blue, 3 Yellow; an index outside 0..3
// is ignored by setters and reads as 0 / empty from getters.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "comms/command_set.h"
#include "comms/data_block_record.h"
#include "comms/thread_message.h"
#include "platform/window_post.h"

namespace vex2 {

inline constexpr int UNIT_COUNT = 4;

// The seven charge values in reply order: battery level of the base unit, Red,
// Blue, Yellow; an unused value; the charge state code; the charger-connected value.
using ChargeStatus = std::array<std::int32_t, 7>;
inline constexpr std::size_t CHARGE_STATE_CODE = 5;
inline constexpr std::size_t CHARGER_CONNECTED = 6;

// The five choices of the radio test.
struct RadioTestSettings {
    bool testRed = false;
    bool testBlue = false;
    bool testYellow = false;
    bool testPrbs = false;
    bool testZero = false;
    friend bool operator==(const RadioTestSettings&, const RadioTestSettings&) = default;
};

// What the radio test found for one unit and one pattern, step by step: a step
// passes, finds errors, gets counts that no link can give, or finds the
// outstation silent (the exchange failed or no packet went over the radio).
struct RadioTestCounts {
    std::uint32_t passed = 0;
    std::uint32_t errors = 0;
    std::uint32_t invalid = 0;
    std::uint32_t unanswered = 0;
    std::uint32_t Failed() const { return errors + invalid + unanswered; }
    friend bool operator==(const RadioTestCounts&, const RadioTestCounts&) = default;
};
inline constexpr std::size_t RADIO_PATTERN_PRBS = 0;
inline constexpr std::size_t RADIO_PATTERN_ZERO = 1;
// Per unit (base unit, Red, Blue, Yellow), per pattern (PRBS, zero).
using RadioTestTally = std::array<std::array<RadioTestCounts, 2>, UNIT_COUNT>;

class CThreadMessageExchange {
public:
    // Which handle a notification goes to.
    enum class Target { Notify, SignalMeter, Diagnostics };

    explicit CThreadMessageExchange(platform::IWindowPoster& poster);
    CThreadMessageExchange(const CThreadMessageExchange&) = delete;
    CThreadMessageExchange& operator=(const CThreadMessageExchange&) = delete;

    // ---- Queue ----
    // Normal request: served after everything queued before it. False (nothing
    // queued) for an id of TM_MESSAGE_COUNT or more.
    bool AddMessage(const CThreadMessage& message);
    // Priority request: served next, before every queued one.
    bool AddPriorityMessage(const CThreadMessage& message);
    bool IsQueueEmpty() const;
    std::size_t QueueCount() const;
    void DestroyQueue();
    // Comms thread: takes the next request to serve; false when the queue is empty.
    bool TakeMessage(CThreadMessage& message);

    // ---- Notifications ----
    // Reads the target's handle under the lock, releases it, then posts. A 0
    // handle posts nothing; returns whether a live window got the message.
    bool Post(Target target, std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    bool PostToNotifyWnd(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
    {
        return Post(Target::Notify, message, wParam, lParam);
    }

    platform::WindowHandle GetNotifyWnd() const;
    void SetNotifyWnd(platform::WindowHandle window);
    platform::WindowHandle GetSignalMeterWnd() const;
    void SetSignalMeterWnd(platform::WindowHandle window);
    platform::WindowHandle GetDiagnosticsWnd() const;
    void SetDiagnosticsWnd(platform::WindowHandle window);

    // ---- Comms status ----
    // Returns whether the status changed since the last call (and clears that),
    // and writes whether the link is alive to bStatus.
    bool GetCommsStatus(bool& bStatus);
    // Sets comms-alive and marks the status changed.
    void SetCommsStatus(bool alive);
    bool IsCommsAlive() const;

    // ---- Unit status (rules of the status model in unit_status.cpp) ----
    // Only the units whose bit (1 base, 2 Red, 4 Blue, 8 Yellow) is in whichMask change.
    void SetSensorStatus(int respondedMask, int sensorMask, int whichMask);
    bool GetUnitResponded(int unit) const;
    void SetUnitResponded(int unit, bool responded);
    bool GetSensorConnected(int unit) const;
    void SetSensorConnected(int unit, bool connected);
    // Outstations only (unit 1..3).
    std::int32_t GetMissCount(int unit) const;
    void SetMissCount(int unit, std::int32_t count);

    bool GetSensorStatusUpdated() const;
    void SetSensorStatusUpdated(bool updated);
    bool GetBaseUnitReset() const;
    void SetBaseUnitReset(bool reset);
    bool TakeBaseUnitReset();  // reads and clears
    bool GetChannelBusy() const;
    void SetChannelBusy(bool busy);
    bool TakeChannelBusy();  // reads and clears
    bool GetPortConfigured() const;
    void SetPortConfigured(bool configured);
    bool GetPortOpen() const;
    void SetPortOpen(bool open);

    // ---- Charge status ----
    // Stores the values only; the comms thread sets the updated flag itself
    // (a failed charge reply stores zeros without setting it).
    void SetChargeStatus(const ChargeStatus& values);
    // Copies the values out and clears the charge-status-updated flag.
    ChargeStatus GetChargeStatus();
    // Copies the values without touching the flag.
    ChargeStatus PeekChargeStatus() const;
    // The values when an update has arrived since the last take (the flag is
    // cleared with the copy), else nothing.
    std::optional<ChargeStatus> TakeChargeStatus();
    bool GetChargeStatusUpdated() const;
    void SetChargeStatusUpdated(bool updated);

    // ---- Versions ----
    void SetUnitVersion(int unit, const std::string& text);
    std::string GetUnitVersion(int unit) const;
    void SetVersionReceived(int unit, bool received);
    bool GetVersionReceived(int unit) const;
    // The unit's version text when it has arrived since the flag was cleared
    // (flag cleared with the copy), else nothing.
    std::optional<std::string> TakeUnitVersion(int unit);
    // A version request that reached nobody (the link failed): the firmware
    // check need not wait out its time for an answer that cannot come.
    void SetVersionUnanswered(int unit, bool unanswered);
    // True once after the comms thread reported it (cleared with the take).
    bool TakeVersionUnanswered(int unit);

    // ---- Data blocks ----
    // Stores the newest block, with the sampling epoch of the request that
    // brought it, and sets the new-data-block flag.
    void SetNewDataBlock(const DataBlockRecord& block, std::uint32_t samplingEpoch = 0);
    // Copies the newest block out; the flag is left to the reader (ClearNewDataBlock).
    DataBlockRecord GetNewDataBlock() const;
    // Copies the block (and its request's sampling epoch) out and clears the
    // flag in one step; false when no new block.
    bool TakeNewDataBlock(DataBlockRecord& block, std::uint32_t* samplingEpoch = nullptr);
    bool GetNewDataBlockFlag() const;
    void SetNewDataBlockFlag(bool flag);
    // Data-block replies the comms thread refused as damaged (a gain byte the
    // correlation engine would not take); they were asked for again.
    void CountRefusedDataBlock();
    std::uint32_t GetRefusedDataBlockCount() const;

    // ---- Sampling ----
    void SetStartSamplingStatusReceivedStatus(bool received);
    bool GetStartSamplingStatusReceivedStatus() const;
    void SetStartSamplingSucceeded(bool succeeded);
    bool GetStartSamplingSucceeded() const;
    // The outcome of the last start-sampling request when the comms thread has
    // reported it (the received flag cleared with the copy), else nothing.
    std::optional<bool> TakeStartSamplingResult();
    // Why the last start of sampling failed (a message id: a unit without its
    // sensor, not answering or not synchronising, or the base unit not
    // answering); E_NO_ERROR after a start that worked. Written before the
    // received flag.
    void SetStartSamplingFailure(int resultCode);
    int GetStartSamplingFailure() const;

    // ---- Thread control ----
    void SetThreadRunning(std::int32_t value);
    std::int32_t GetThreadRunning() const;
    void SetPollingEnabled(bool enabled);
    bool GetPollingEnabled() const;

    // ---- Listening and headphones ----
    bool GetListeningReply() const;
    void SetListeningReply(bool flag);
    bool GetHeadphoneReply() const;
    void SetHeadphoneReply(bool flag);
    bool GetListeningModeActive() const;
    void SetListeningModeActive(bool active);
    bool GetHeadphonesConnected() const;
    void SetHeadphonesConnected(bool connected);

    // ---- Diagnostics ----
    // set 0 or 1: the two received flags per unit; the reply sets both.
    bool GetDiagnosticsReceived(int set, int unit) const;
    void SetDiagnosticsReceived(int set, int unit, bool received);
    void SetDiagnosticsReceived(int unit, bool received);  // both sets
    std::string GetDiagnosticsTextA(int unit) const;       // analogue readings
    void SetDiagnosticsTextA(int unit, const std::string& text);
    std::string GetDiagnosticsTextB(int unit) const;       // raw readings
    void SetDiagnosticsTextB(int unit, const std::string& text);
    // The eleven readings of the unit's last diagnostics reply as they came
    // (nothing: the unit did not answer, or no reply yet), for the screen's
    // verdict; the texts above keep the last readings a unit did send.
    std::optional<DiagnosticsReadings> GetDiagnosticsReadings(int unit) const;
    void SetDiagnosticsReadings(int unit, const std::optional<DiagnosticsReadings>& readings);
    // The radio test's summary: passed and failed counts per pattern and unit.
    std::string GetRadioDiagnosticsReport() const;
    void SetRadioDiagnosticsReport(const std::string& text);
    // The radio test's report: its logged failures, at most 20 lines, joined.
    std::string GetRadioTestFailureReport() const;
    void SetRadioTestFailureReport(const std::string& text);

    // ---- Radio test and signal meter ----
    std::int32_t GetRadioTestInitialised() const;
    void SetRadioTestInitialised(std::int32_t value);
    std::int32_t GetRadioDiagnosticsDone() const;
    void SetRadioDiagnosticsDone(std::int32_t value);
    std::int32_t GetRadioTestCycleComplete() const;
    void SetRadioTestCycleComplete(std::int32_t value);
    // The radio test's counts since it started, for the screen's verdict per unit
    // (the summary text carries passed and failed only).
    RadioTestTally GetRadioTestTally() const;
    void SetRadioTestTally(const RadioTestTally& tally);
    RadioTestSettings GetRadioTestSettings() const;
    void SetRadioTestSettings(const RadioTestSettings& settings);
    std::int32_t GetSignalMeterSettingsChanged() const;
    void SetSignalMeterSettingsChanged(std::int32_t value);
    // Four 16-bit counters per unit, indexed by SignalCounter.
    enum SignalCounter { SIGNAL_REQUESTS = 0, SIGNAL_FAILED = 1, SIGNAL_GOOD = 2, SIGNAL_PERFECT = 3 };
    using SignalCounters = std::array<std::uint16_t, 4>;
    SignalCounters GetSignalCounters(int unit) const;
    void SetSignalCounters(int unit, const SignalCounters& counters);
    // One signal meter exchange with `unit`, counted in one step: requests + 1,
    // then good + 1 (and perfect + 1 when `perfect`) or failed + 1.
    void CountSignalExchange(int unit, bool good, bool perfect);
    // Which units the signal meter looks at (base unit, Red, Blue, Yellow).
    std::array<std::int32_t, UNIT_COUNT> GetSignalMeterUnits() const;
    void SetSignalMeterUnits(const std::array<std::int32_t, UNIT_COUNT>& units);

private:
    bool add(const CThreadMessage& message, bool priority);
    static bool valid_unit(int unit) { return unit >= 0 && unit < UNIT_COUNT; }

    platform::IWindowPoster& m_Poster;

    // Everything below is guarded by m_Lock, the queue included; it is held only
    // for single copies and flag updates.
    mutable std::mutex m_Lock;

    std::array<bool, UNIT_COUNT> m_bVersionReceived{};
    std::array<bool, UNIT_COUNT> m_bVersionUnanswered{};
    int m_nStartSamplingFailure = E_NO_ERROR;
    std::array<std::array<bool, UNIT_COUNT>, 2> m_bDiagnosticsReceived{};
    bool m_bSensorStatusUpdated = false;
    bool m_bChargeStatusUpdated = false;
    bool m_bListeningReply = false;
    bool m_bHeadphoneReply = false;
    bool m_bNewDataBlock = false;
    std::uint32_t m_nNewDataBlockEpoch = 0;
    bool m_bStartSamplingStatusReceived = false;
    platform::WindowHandle m_hSignalMeterWnd = 0;
    std::int32_t m_nRadioTestInitialised = 0;
    std::int32_t m_nRadioDiagnosticsDone = 0;

    // Normal requests go in at the front, priority ones at the back; the comms
    // thread serves from the back.
    std::deque<CThreadMessage> m_Queue;

    std::array<std::string, UNIT_COUNT> m_strVersion;
    std::array<std::string, UNIT_COUNT> m_strDiagnosticsA;
    std::array<std::string, UNIT_COUNT> m_strDiagnosticsB;
    std::array<std::optional<DiagnosticsReadings>, UNIT_COUNT> m_DiagnosticsReadings{};
    std::string m_strRadioDiagnosticsReport;
    std::string m_strRadioTestFailureReport;
    ChargeStatus m_ChargeStatus{};
    bool m_bListeningModeActive = false;
    bool m_bHeadphonesConnected = false;
    bool m_bStartSamplingSucceeded = false;
    std::array<bool, UNIT_COUNT> m_bSensorConnected{};
    std::array<bool, UNIT_COUNT> m_bResponded{};
    std::array<std::int32_t, UNIT_COUNT> m_nMissCount{};  // [0] unused: the base unit has none
    DataBlockRecord m_NewDataBlock{};
    std::uint32_t m_ulRefusedDataBlocks = 0;
    bool m_bCommsStatusChanged = false;
    bool m_bCommsAlive = false;
    bool m_bBaseUnitReset = false;
    bool m_bChannelBusy = false;
    bool m_bPortConfigured = false;
    bool m_bPortOpen = false;
    std::array<SignalCounters, UNIT_COUNT> m_SignalCounters{};
    std::array<std::int32_t, UNIT_COUNT> m_nSignalMeterUnits{};
    std::int32_t m_nThreadRunning = 0;
    std::int32_t m_bPollingEnabled = 0;
    platform::WindowHandle m_hNotifyWnd = 0;
    platform::WindowHandle m_hDiagnosticsWnd = 0;
    std::int32_t m_nSignalMeterSettingsChanged = 0;
    RadioTestSettings m_RadioTest{};
    std::int32_t m_nRadioTestCycleComplete = 0;
    RadioTestTally m_RadioTestTally{};
};

}  // namespace vex2
