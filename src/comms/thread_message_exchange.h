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
#include <tuple>

#include "comms/command_set.h"
#include "comms/data_block_record.h"
#include "comms/thread_message.h"
#include "platform/window_post.h"

namespace vex2 {

// The reply slot a command fills: its own, or the one it names in SlotKey.
template <class Cmd>
struct SlotKeyOf {
    using type = Cmd;
};
template <class Cmd>
    requires requires { typename Cmd::SlotKey; }
struct SlotKeyOf<Cmd> {
    using type = typename Cmd::SlotKey;
};
template <class Cmd>
using SlotKey = typename SlotKeyOf<Cmd>::type;
template <class Cmd>
using SlotOf = typename SlotKey<Cmd>::Slot;

// One command's reply slot: the value per unit and whether it is fresh (came
// after the last request or take).
template <class Key>
struct ReplySlot {
    std::array<typename Key::Slot, Key::kUnits> value{};
    std::array<bool, Key::kUnits> fresh{};
};
template <class List>
struct ReplySlotsOf;
template <class... Keys>
struct ReplySlotsOf<CommandList<Keys...>> {
    using type = std::tuple<ReplySlot<Keys>...>;
};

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

    // ---- Reply slots: one per command whose reply screens wait for ----
    // A unit outside the slot's units (0 for a slot of one) reads as a default
    // value and is never fresh; nothing is stored for it.
    enum class Queue { Normal, Priority };
    // Queues the request and marks its unit's slot not fresh, in one step: a
    // reply taken after this call answers this request or a later one. False
    // (nothing queued, the slot untouched) as AddMessage.
    template <class Cmd>
    bool Request(const CThreadMessage& message, Queue queue = Queue::Normal)
    {
        if (message.MessageType >= TM_MESSAGE_COUNT)
            return false;
        std::lock_guard lock(m_Lock);
        if (bool* fresh = fresh_at<Cmd>(Cmd::SlotUnit(message)))
            *fresh = false;
        push(message, queue == Queue::Priority);
        return true;
    }
    template <class Cmd>
    bool Request(Queue queue = Queue::Normal)
    {
        return Request<Cmd>(MakeThreadMessage(Cmd::kRequestId), queue);
    }
    // The unit's value when a reply has come since the last request or take (it
    // is then no longer fresh), else nothing.
    template <class Cmd>
    std::optional<SlotOf<Cmd>> Take(int unit = 0)
    {
        std::lock_guard lock(m_Lock);
        bool* fresh = fresh_at<Cmd>(unit);
        if (fresh == nullptr || !*fresh)
            return std::nullopt;
        *fresh = false;
        return *value_at<Cmd>(unit);
    }
    // The unit's value, fresh or not; its freshness is left as it is.
    template <class Cmd>
    SlotOf<Cmd> Peek(int unit = 0) const
    {
        std::lock_guard lock(m_Lock);
        const auto& slot = std::get<ReplySlot<SlotKey<Cmd>>>(m_Slots);
        return unit >= 0 && static_cast<std::size_t>(unit) < slot.value.size() ? slot.value[static_cast<std::size_t>(unit)]
                                                                                : SlotOf<Cmd>{};
    }
    // Comms thread (and tests standing in for it): stores a reply, fresh.
    template <class Cmd>
    void Store(const SlotOf<Cmd>& value, int unit = 0)
    {
        std::lock_guard lock(m_Lock);
        if (auto* slot = value_at<Cmd>(unit)) {
            *slot = value;
            *fresh_at<Cmd>(unit) = true;
        }
    }
    // Comms thread: the value back to its default; its freshness is left.
    template <class Cmd>
    void Reset(int unit = 0)
    {
        std::lock_guard lock(m_Lock);
        if (auto* slot = value_at<Cmd>(unit))
            *slot = SlotOf<Cmd>{};
    }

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

    // ---- Thread control ----
    void SetThreadRunning(std::int32_t value);
    std::int32_t GetThreadRunning() const;
    void SetPollingEnabled(bool enabled);
    bool GetPollingEnabled() const;

    // ---- Diagnostics ----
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
    void push(const CThreadMessage& message, bool priority);  // m_Lock held
    // The unit's value and freshness in the command's slot; null for a unit it
    // has none for. m_Lock held.
    template <class Cmd>
    SlotOf<Cmd>* value_at(int unit)
    {
        auto& slot = std::get<ReplySlot<SlotKey<Cmd>>>(m_Slots);
        return unit >= 0 && static_cast<std::size_t>(unit) < slot.value.size()
                   ? &slot.value[static_cast<std::size_t>(unit)]
                   : nullptr;
    }
    template <class Cmd>
    bool* fresh_at(int unit)
    {
        auto& slot = std::get<ReplySlot<SlotKey<Cmd>>>(m_Slots);
        return unit >= 0 && static_cast<std::size_t>(unit) < slot.fresh.size()
                   ? &slot.fresh[static_cast<std::size_t>(unit)]
                   : nullptr;
    }
    static bool valid_unit(int unit) { return unit >= 0 && unit < UNIT_COUNT; }

    platform::IWindowPoster& m_Poster;

    // Everything below is guarded by m_Lock, the queue included; it is held only
    // for single copies and flag updates.
    mutable std::mutex m_Lock;

    bool m_bSensorStatusUpdated = false;
    bool m_bNewDataBlock = false;
    std::uint32_t m_nNewDataBlockEpoch = 0;
    platform::WindowHandle m_hSignalMeterWnd = 0;
    std::int32_t m_nRadioTestInitialised = 0;
    std::int32_t m_nRadioDiagnosticsDone = 0;

    // Normal requests go in at the front, priority ones at the back; the comms
    // thread serves from the back.
    std::deque<CThreadMessage> m_Queue;

    // The reply slots (versions, charge, start of sampling, listening,
    // headphones, diagnostics).
    ReplySlotsOf<ReplySlotCommands>::type m_Slots;

    std::string m_strRadioDiagnosticsReport;
    std::string m_strRadioTestFailureReport;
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
