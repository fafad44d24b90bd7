// The comms thread: the one worker that owns the serial link to the base unit.
//
// Who calls it, from which thread, and when the work happens:
// - The application builds it with the exchange, the link, the clock and its
//   host (ICommsThreadHost), calls Start() once, stops it by queuing TM_END_THREAD and waits with
//   WaitForExit(). Everything else runs on the comms thread itself.
// - The thread serves the exchange's queue one request at a time (Run: StartUp,
//   then RunOnePass until TM_END_THREAD), polls the unit status when idle, and
//   writes results into the exchange and posts notifications through it. It
//   never waits for a screen and holds the exchange's lock only for single copies.
// - Tests drive StartUp() and RunOnePass() directly on one thread with a virtual
//   clock; the observers below are for them.
//
// A data-block exchange that failed on a lost link (the line silent for about a
// second: a radio dropout) resynchronises the link before it is retried, and
// is retried for as long as a short dropout lasts (kDropoutRideOutMs), so the
// run goes on by itself when the line comes back. After three failed attempts
// otherwise, or a longer silence, the comms status is set dead (changed flag
// set) and WM_COMMS_FAILURE is posted to the notify window: the screen, not
// this thread, runs the firmware check that needs this thread to answer it.
// The thread serves the start of sampling and the data blocks through its
// CSamplingLink (comms/sampling_link.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comms/command_set.h"
#include "comms/link_layer.h"
#include "comms/radio_diagnostics.h"
#include "comms/sampling_link.h"
#include "comms/thread_message_exchange.h"
#include "platform/clock.h"
#include "platform/hardware_variant.h"

namespace vex2 {

// Display settings sent with TM_DSP_SET_LCD (from the application settings).
struct LcdSettings {
    int contrastLevel = 0;
    int backlightOnTime = 0;
    int backlightOffTime = 0;
};

// What the thread needs of the application, given at construction. Both calls
// run on the comms thread; the application answers them without waiting.
class ICommsThreadHost {
public:
    virtual ~ICommsThreadHost() = default;
    // TM_DSP_SET_LCD: the application's display settings.
    virtual LcdSettings GetLcdSettings() const = 0;
    // TM_DSP_SET_LCD / TM_DSP_BACKLIGHT_OFF during a run: sets the application's
    // continue-correlation flag (the correlation screens' timers resume the run).
    virtual void RequestContinueCorrelation() = 0;
};

struct CommsThreadOptions {
    int defaultPort = 1;  // "COM1:"
    // Created empty at start-up and closed at the end; empty path: not created.
    std::filesystem::path debugFile;
    // The hardware variant (platform::DEVICE_CONFIG1..4). DEVICE_CONFIG1 has no
    // Yellow unit: the radio test neither tests nor reports it.
    int deviceConfig = platform::DEFAULT_DEVICE_CONFIG;
};

class CCommsThread {
public:
    // Sleeps of the loop and of its steps, in milliseconds.
    static constexpr std::uint32_t kLoopSleepMs = 100;
    // The loop's pause looks at the queue this often and ends at a request.
    static constexpr std::uint32_t kQueueCheckMs = 5;
    static constexpr std::uint32_t kPortSettleMs = 1300;
    static constexpr std::uint32_t kStatusPollSeconds = 2;
    // The start of sampling and the data blocks (CSamplingLink).
    static constexpr std::uint32_t kDataBlockFailureSleepMs = CSamplingLink::kDataBlockFailureSleepMs;
    static constexpr std::uint32_t kDataBlockRetrySleepMs = CSamplingLink::kDataBlockRetrySleepMs;
    static constexpr int kStartSamplingAttempts = CSamplingLink::kStartSamplingAttempts;
    static constexpr int kDataBlockAttempts = CSamplingLink::kDataBlockAttempts;
    static constexpr std::uint32_t kDropoutRideOutMs = CSamplingLink::kDropoutRideOutMs;

    CCommsThread(CThreadMessageExchange& exchange, CLinkLayer& link, platform::IClock& clock,
                 ICommsThreadHost& host, CommsThreadOptions options = {});
    CCommsThread(const CCommsThread&) = delete;
    CCommsThread& operator=(const CCommsThread&) = delete;
    // Waits for a started thread to end; queue TM_END_THREAD first.
    ~CCommsThread();

    // ---- Running as a thread ----
    // Starts Run() on a new thread (asking for a raised priority, carrying on
    // without it when refused). False when already started.
    bool Start();
    // True when the thread has ended within the time (it is then joined).
    bool WaitForExit(std::uint32_t timeoutMs);

    // ---- Running step by step (the thread runs exactly these) ----
    void Run();
    void StartUp();
    // One pass of the main loop; false once TM_END_THREAD has been served.
    bool RunOnePass();

    // ---- Radio test and signal meter (comms thread only) ----
    // One RadioStats exchange; false when it failed (the link's error code then
    // says why, LastLinkError()).
    bool RadioStats(int patternMode, int unit, RadioStatsRecord& stats);
    int LastLinkError() const { return m_Link.GetLastError(); }
    CThreadMessageExchange& Exchange() { return m_Exchange; }
    platform::IClock& Clock() { return m_Clock; }

    // ---- Observers (the comms thread, or tests while it is not running) ----
    bool PortOpen() const { return m_bPortOpen; }
    bool Ended() const { return m_bEnd; }
    bool Suspended() const { return m_bSuspended; }
    bool Listening() const { return m_bListening; }
    bool ContinueCorrelation() const { return m_Sampling.ContinueCorrelation(); }
    int CurrentSensors() const { return m_nCurrentSensors; }
    int PollUnit() const { return m_nPollUnit; }
    const std::array<int, 5>& UnitList() const { return m_Sampling.UnitList(); }
    int ListIndex() const { return m_Sampling.ListIndex(); }
    int Cycle() const { return m_Sampling.Cycle(); }
    // Result code of the last operation that sets one (a message catalogue id).
    int LastResultCode() const { return m_nResult; }

private:
    void Serve(const CThreadMessage& message);
    void ServeDedicated(const CThreadMessage& message);
    void StatusPoll();
    void AdvancePollUnit();
    void ServeConfigurePort(const std::string& portName);
    void ServeSuspend();
    void MarkAllUnitsNotResponding();

    // Base-unit operations; each sets m_nResult where it has a result code.
    bool Exchange(const BaseUnitRequestBytes& request, std::vector<std::uint8_t>& reply);
    // An exchange read by `decode`: nothing when the link failed or the decoder
    // refused the reply (it answers another request).
    template <class Decode>
    auto Ask(const BaseUnitRequestBytes& request, Decode decode);
    // The generic path of a command of ServedCommands: send the request, read
    // the reply, store it in the command's slot; a failure is handled by the
    // command's policy. False when the exchange failed.
    template <class Cmd>
    bool ServeCommand(const CThreadMessage& message);
    using ServeFn = bool (CCommsThread::*)(const CThreadMessage&);
    template <class... Commands>
    static constexpr std::array<ServeFn, TM_MESSAGE_COUNT> ServeTable(CommandList<Commands...>)
    {
        std::array<ServeFn, TM_MESSAGE_COUNT> table{};
        ((table[Commands::kRequestId] = &CCommsThread::ServeCommand<Commands>), ...);
        return table;
    }
    bool GetSensorStatus(int unitMask);
    bool GetInterfaceStatus();
    bool StartListening(int unit);
    bool StopListening();
    bool SimpleExchange(const BaseUnitRequestBytes& request);  // select sensors, radio mode
    void SetLcd();

    CThreadMessageExchange& m_Exchange;
    CLinkLayer& m_Link;
    platform::IClock& m_Clock;
    ICommsThreadHost& m_Host;
    CommsThreadOptions m_Options;

    // The thread's own state; nothing here is shared.
    bool m_bPortOpen = false;
    bool m_bEnd = false;
    bool m_bSuspended = false;
    bool m_bListening = false;
    int m_nCurrentSensors = 6;  // Red and Blue
    int m_nPollUnit = 2;        // Red
    std::uint32_t m_ulLastPollSecond = 0;
    int m_nResult = E_NO_ERROR;
    std::ofstream m_DebugFile;
    // A radio mode whose request failed, sent again after the next status reply.
    std::optional<int> m_nPendingRadioMode;

    // The radio test and the signal meter, kept from one request to the next.
    CRadioDiagnostics m_Radio;
    // The start of sampling and the run's data blocks, with the run's unit rotation.
    CSamplingLink m_Sampling;

    std::thread m_Thread;
    std::promise<void> m_Exited;
    std::future<void> m_ExitedFuture;
};

}  // namespace vex2
