#include "comms/comms_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/trace.h"

namespace vex2 {

namespace {

using platform::Trace;
using platform::TraceF;

constexpr int kAllUnits = 15;

// Requests still served while the exchange has polling disabled (charging and
// power-key screens): ending the thread, the charge state and the display/power
// requests of the hand-held itself.
bool served_when_polling_disabled(std::int32_t id)
{
    switch (id) {
    case TM_END_THREAD:
    case TM_GET_CHARGE_STATUS:
    case TM_DSP_SET_LCD:
    case TM_DSP_BACKLIGHT_OFF:
    case TM_DSP_POWER_TURNOFF:
    case TM_DSP_POWER_TURNON:
    case TM_DSP_POWER_LOW:
    case TM_DSP_POWER_OFF_BACKLIGHT_ON:
        return true;
    default:
        return false;
    }
}

// Two steps above normal, as far as this process may go; refused is fine.
void raise_priority()
{
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, tid, -2) != 0) {
        Trace("CommsThread - priority not raised");
    }
}

}  // namespace

CCommsThread::CCommsThread(CThreadMessageExchange& exchange, CLinkLayer& link, platform::IClock& clock,
                           ICommsThreadHost& host, CommsThreadOptions options)
    : m_Exchange(exchange),
      m_Link(link),
      m_Clock(clock),
      m_Host(host),
      m_Options(std::move(options)),
      m_ulLastPollSecond(clock.GetTickCount() / 1000),
      m_Radio(exchange, clock, link,
              [this](int patternMode, int unit, RadioStatsRecord& stats) { return RadioStats(patternMode, unit, stats); },
              m_Options.deviceConfig == platform::DEVICE_CONFIG1),
      m_Sampling(exchange, link, clock,
                 [this](const BaseUnitRequestBytes& request, std::vector<std::uint8_t>& reply) {
                     return Exchange(request, reply);
                 }),
      m_ExitedFuture(m_Exited.get_future())
{
}

CCommsThread::~CCommsThread()
{
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
}

bool CCommsThread::Start()
{
    if (m_Thread.joinable()) {
        return false;
    }
    m_Thread = std::thread([this] {
        raise_priority();
        Run();
        m_Exited.set_value();
    });
    return true;
}

bool CCommsThread::WaitForExit(std::uint32_t timeoutMs)
{
    if (!m_Thread.joinable()) {
        return true;
    }
    if (m_ExitedFuture.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
        return false;
    }
    m_Thread.join();
    return true;
}

void CCommsThread::Run()
{
    StartUp();
    while (RunOnePass()) {
    }
    m_DebugFile.close();
}

void CCommsThread::StartUp()
{
    Trace("CommsThread Started.");
    const int open = m_Link.OpenDefaultPort(m_Options.defaultPort);
    if (open != 0) {
        TraceF("Com open status 2 :  %d", open);
        m_bPortOpen = false;
    } else {
        m_bPortOpen = true;
    }
    m_Clock.Sleep(kPortSettleMs);
    Trace("COM port opened");

    m_Exchange.DestroyQueue();
    MarkAllUnitsNotResponding();
    Trace("Reset the sensor status completed");

    m_Exchange.AddMessage(MakeThreadMessage(TM_DSP_SET_LCD));
    Trace("TM_DSP_SET_LCD Called");
    GetInterfaceStatus();
    Trace("GetInterfaceStatus called after TM_DSP_SET_LCD Called");

    m_ulLastPollSecond = m_Clock.GetTickCount() / 1000;
    m_nPollUnit = 2;
    if (!m_Options.debugFile.empty()) {
        m_DebugFile.open(m_Options.debugFile, std::ios::out | std::ios::trunc);
    }
    m_Exchange.SetThreadRunning(1);
}

bool CCommsThread::RunOnePass()
{
    if (m_bEnd) {
        return false;
    }
    CThreadMessage message;
    bool have = false;
    if (!m_Exchange.IsQueueEmpty()) {
        Trace("Queue has a message");
        have = m_Exchange.TakeMessage(message);
    }
    if (have) {
        if (!m_Exchange.GetPollingEnabled() && !served_when_polling_disabled(message.MessageType)) {
            return true;  // discarded; the next pass starts at once
        }
        Serve(message);
    }
    // Once ended, no status poll: an outstation poll can block for ~21 s and the
    // application waits only 15 s for the thread to end.
    if (m_bEnd) {
        return false;
    }
    StatusPoll();
    // A request queued during the pause is served at once: the screens ask for
    // the next data block when the last one is drawn, and a whole pause there
    // cost 0.1 s of every block.
    for (std::uint32_t waited = 0; waited < kLoopSleepMs && m_Exchange.IsQueueEmpty(); waited += kQueueCheckMs) {
        m_Clock.Sleep(kQueueCheckMs);
    }
    return true;
}

void CCommsThread::StatusPoll()
{
    if (!m_bPortOpen || !m_Exchange.GetPollingEnabled() || !m_Exchange.IsQueueEmpty() || m_bSuspended) {
        return;
    }
    const std::uint32_t nowSecond = m_Clock.GetTickCount() / 1000;
    // A tick count that wrapped (after 49.7 days) counts as due, never as "not yet".
    if (nowSecond >= m_ulLastPollSecond && nowSecond - m_ulLastPollSecond < kStatusPollSeconds) {
        return;
    }
    m_ulLastPollSecond = nowSecond;
    if (m_bListening || m_Sampling.ContinueCorrelation()) {
        return;
    }
    if (!GetInterfaceStatus()) {
        return;
    }
    if (m_nPendingRadioMode && SimpleExchange(cmd::SetRadioMode::Request(*m_nPendingRadioMode))) {
        TraceF("radio mode %d set again", *m_nPendingRadioMode);
        m_nPendingRadioMode.reset();
    }
    if (GetSensorStatus(m_nPollUnit) && ServeCommand<cmd::FetchChargeStatus>(MakeThreadMessage(TM_GET_CHARGE_STATUS))) {
        AdvancePollUnit();
    }
}

// The next outstation of the current sensors after the poll unit, in the order
// Red, Blue, Yellow; the poll unit stays when neither other one is correlated.
void CCommsThread::AdvancePollUnit()
{
    auto in_sensors = [this](int bit) { return (m_nCurrentSensors & bit) != 0; };
    int first = 0;
    int second = 0;
    switch (m_nPollUnit) {
    case 2: first = 4; second = 8; break;
    case 4: first = 8; second = 2; break;
    case 8: first = 2; second = 4; break;
    default: return;
    }
    if (in_sensors(first)) {
        m_nPollUnit = first;
    } else if (in_sensors(second)) {
        m_nPollUnit = second;
    }
}

template <class Decode>
auto CCommsThread::Ask(const BaseUnitRequestBytes& request, Decode decode)
{
    return AskBaseUnit(
        [this](const BaseUnitRequestBytes& r, std::vector<std::uint8_t>& reply) { return Exchange(r, reply); },
        request, decode);
}

void CCommsThread::Serve(const CThreadMessage& message)
{
    const std::int32_t id = message.MessageType;
    if (id < 0 || id >= TM_MESSAGE_COUNT) {
        return;
    }
    if (id == TM_DSP_GET_LCD) {
        Trace("DspGetLcd Entered");
    } else {
        TraceF("%s - start", ThreadMessageName(id));
    }

    // A plain request/reply command takes the generic path; the rest have
    // their own protocol or touch the thread's state.
    static constexpr std::array<ServeFn, TM_MESSAGE_COUNT> kServed = ServeTable(ServedCommands{});
    if (const ServeFn serve = kServed[static_cast<std::size_t>(id)]; serve != nullptr) {
        (this->*serve)(message);
    } else {
        ServeDedicated(message);
    }

    if (id == TM_DSP_GET_LCD) {
        Trace("DspGetLcd Completed");
    } else {
        TraceF("%s - end", ThreadMessageName(id));
    }
}

void CCommsThread::ServeDedicated(const CThreadMessage& message)
{
    const std::int32_t id = message.MessageType;
    switch (id) {
    case TM_END_THREAD:
        m_Exchange.DestroyQueue();
        m_bEnd = true;  // the port is left open
        break;
    case TM_CONFIGURE_COM_PORT:
        ServeConfigurePort(message.PortName);
        break;
    case TM_GET_SENSOR_STATUS:
        GetSensorStatus(message.UnitMask);
        break;
    case TM_START_LISTENING_MODE:
        m_bListening = StartListening(message.Unit);
        break;
    case TM_STOP_LISTENING_MODE:
        StopListening();
        m_bListening = false;
        break;
    case TM_SELECT_SENSORS:
        TraceF("ThreadMessage.CorrelationSensors %d", message.CorrelationSensors);
        if (SimpleExchange(cmd::SelectSensors::Request(message.CorrelationSensors))) {
            m_nCurrentSensors = message.CorrelationSensors;
        } else {
            Trace("TM_SELECT_SENSORS - ERROR_TM_SELECT_SENSORS");
        }
        break;
    case TM_SET_RADIO_MODE:
        // A mode the base unit never got (the link failed) is sent again once
        // it answers a status poll: the outstations must not stay at the mode
        // of a test or of their own start.
        if (SimpleExchange(cmd::SetRadioMode::Request(message.RadioMode))) {
            m_nPendingRadioMode.reset();
        } else {
            m_nPendingRadioMode = message.RadioMode;
            TraceF("TM_SET_RADIO_MODE failed: mode %d sent again when the base unit answers", message.RadioMode);
        }
        break;
    case TM_START_SAMPLING:
    case TM_START_SAMPLING_RESTART:
        m_nResult = m_Sampling.ServeStartSampling(id, m_nCurrentSensors);
        break;
    case TM_GET_DATA_BLOCK:
        m_nResult = m_Sampling.ServeDataBlock(message);
        break;
    case TM_STOP_CORRELATING:
        m_Sampling.StopCorrelating();
        break;
    case TM_SUSPEND_COMMS:
        ServeSuspend();
        break;
    case TM_RESUME_COMMS:
        m_bSuspended = false;
        break;
    case TM_GET_RADIO_DIAGNOSTICS_INFO:
        m_Radio.TestStep();
        break;
    case TM_REQUEST_SSM_STATS:
        m_Radio.SignalMeterStep();
        break;
    case TM_DSP_SET_LCD:
        Trace("COM_SET_LCD_IN_STRUCTURE - Start");
        SetLcd();
        Trace("COM_SET_LCD_IN_STRUCTURE - End");
        if (m_Sampling.ContinueCorrelation()) {
            Trace("TM_DSP_SET_LCD - bContinueCorrelation = TRUE");
            m_Host.RequestContinueCorrelation();
        }
        break;
    case TM_DSP_BACKLIGHT_OFF:
        Trace("CommsThread - SetBackLightOff");
        Ask(cmd::BacklightOff::Request(), cmd::BacklightOff::Decode);  // reported nowhere
        if (m_Sampling.ContinueCorrelation()) {
            Trace("TM_DSP_BACKLIGHT_OFF - bContinueCorrelation = TRUE");
            m_Host.RequestContinueCorrelation();
        }
        break;
    default:
        break;
    }
}

// Start-up, suspend and a new port: nothing is known about any unit any more.
// The status rule lets an outstation survive one missed reply, which would leave
// an outstation "responding" across a suspend or a port change, so the
// outstations are forced down as well.
void CCommsThread::MarkAllUnitsNotResponding()
{
    m_Exchange.SetSensorStatus(0, 0, kAllUnits);
    for (int unit = 1; unit < UNIT_COUNT; ++unit) {
        m_Exchange.SetUnitResponded(unit, false);
        m_Exchange.SetSensorConnected(unit, false);
    }
}

void CCommsThread::ServeConfigurePort(const std::string& portName)
{
    MarkAllUnitsNotResponding();
    if ((m_Link.GetLinkState() & LINK_PORT_CLOSED) == 0) {
        m_Link.ClosePort();
    }
    if (m_Link.OpenPort(portName) != 0) {
        Trace("COM port failed to open");
        m_bPortOpen = false;
    } else {
        Trace("COM port open success");
        m_bPortOpen = true;
    }
    m_Exchange.SetPortOpen(m_bPortOpen);
    m_Exchange.SetPortConfigured(true);
    m_Clock.Sleep(kPortSettleMs);
    GetInterfaceStatus();
}

void CCommsThread::ServeSuspend()
{
    m_bSuspended = true;
    m_Exchange.Store<cmd::FetchChargeStatus>(ChargeStatus{});
    MarkAllUnitsNotResponding();
    m_Exchange.SetSensorStatusUpdated(true);
    m_Link.ResyncLink();
}

// ---- Base-unit operations -------------------------------------------------

bool CCommsThread::Exchange(const BaseUnitRequestBytes& request, std::vector<std::uint8_t>& reply)
{
    // A lost link answers nothing until it is resynchronised (the requests that
    // leave it lost, the display and power ones, do not resynchronise it).
    if ((m_Link.GetLinkState() & LINK_LOST) != 0) {
        Trace("CommsThread - link lost: resynchronised before the request");
        m_Link.ResyncLink();
    }
    // Zeros past a short reply: the decoders read them as the missing bytes.
    reply.assign(request.replyLimit, 0);
    return m_Link.TransExchangeMessage(request.bytes.data(), request.bytes.size(), reply.data(), reply.size(),
                                       request.timeoutMs);
}

template <class Cmd>
bool CCommsThread::ServeCommand(const CThreadMessage& message)
{
    constexpr bool kHasSlot = requires { typename SlotOf<Cmd>; };
    [[maybe_unused]] const int unit = Cmd::SlotUnit(message);
    if constexpr (requires { Cmd::kTraceStart; }) {
        Trace(Cmd::kTraceStart);
    }
    if constexpr (kHasSlot) {
        if constexpr (Cmd::kSlotReset == SlotReset::BeforeAsking) {
            m_Exchange.Reset<Cmd>(unit);
        }
    }
    const auto reply = Ask(Cmd::RequestFor(message), Cmd::Decode);
    if (!reply) {
        if constexpr (kHasSlot) {
            if constexpr (Cmd::kSlotReset == SlotReset::OnFailure) {
                m_Exchange.Reset<Cmd>(unit);
            }
            if constexpr (Cmd::kReportsNoAnswer) {
                m_Exchange.Store<Cmd>(SlotOf<Cmd>{}, unit);
            }
        }
        if constexpr (Cmd::kOnLinkFailure == OnLinkFailure::Resync) {
            m_nResult = E_TRANS_ERROR;
            m_Link.ResyncLink();
        }
    } else if constexpr (kHasSlot) {
        // Value and freshness in one step: a reader that sees it fresh finds it whole.
        // Only this thread writes slot values, so the value read here is still
        // the one kept when the new one is stored.
        const auto stored = [&] {
            if constexpr (requires { Cmd::Stored(*reply, m_Exchange.Peek<Cmd>(unit)); }) {
                return Cmd::Stored(*reply, m_Exchange.Peek<Cmd>(unit));
            } else {
                return Cmd::Stored(*reply);
            }
        }();
        if (stored) {
            m_Exchange.Store<Cmd>(*stored, unit);
            if constexpr (requires { Cmd::TraceStored(*stored); }) {
                Cmd::TraceStored(*stored);
            }
        }
    }
    if constexpr (requires { Cmd::kTraceEnd; }) {
        Trace(Cmd::kTraceEnd);
    }
    return reply.has_value();
}

bool CCommsThread::GetSensorStatus(int unitMask)
{
    const auto reply = Ask(cmd::GetSensorStatus::Request(unitMask), cmd::GetSensorStatus::Decode);
    if (!reply) {
        m_Link.ResyncLink();
        Trace("Inside - GetSensorStatus E_TRANS_ERROR");
        m_Exchange.SetSensorStatus(0, 0, kAllUnits);
        m_nResult = E_TRANS_ERROR;
        return false;
    }
    const StatusReply& status = *reply;
    if (status.BaseUnitReset()) {
        Trace("Inside - GetSensorStatus Interface Unit has been reset");
        m_Exchange.SetBaseUnitReset(true);
        m_Link.ResyncLink();
        return false;  // the result code is left as it was
    }
    if (status.ChannelBusy()) {
        m_Exchange.SetChannelBusy(true);
    }
    m_Exchange.SetSensorStatus(status.respondedMask, status.sensorMask, unitMask);
    m_Exchange.SetSensorStatusUpdated(true);
    return true;
}

bool CCommsThread::GetInterfaceStatus()
{
    const auto reply = Ask(cmd::GetInterfaceStatus::Request(), cmd::GetInterfaceStatus::Decode);
    if (!reply) {
        m_Link.ResyncLink();
        m_Exchange.SetSensorStatus(0, 0, kAllUnits);
        m_nResult = E_TRANS_ERROR;
        return false;
    }
    const StatusReply& status = *reply;
    if (status.BaseUnitReset()) {
        m_Exchange.SetBaseUnitReset(true);
        m_Link.ResyncLink();
        return true;
    }
    m_Exchange.SetSensorStatus(status.respondedMask, status.sensorMask, 1);
    m_Exchange.SetSensorStatusUpdated(true);
    return true;
}

bool CCommsThread::StartListening(int unit)
{
    m_Exchange.Reset<cmd::StartListening>();
    const auto reply = Ask(cmd::StartListening::Request(unit), cmd::StartListening::Decode);
    if (!reply) {
        m_Link.ResyncLink();
        m_nResult = E_TRANS_ERROR;
        return false;
    }
    const bool ok = *reply;
    if (!ok) {
        m_nResult = E_LISTENING_START_FAILED;
    }
    m_Exchange.Store<cmd::StartListening>(ok);
    return ok;
}

bool CCommsThread::StopListening()
{
    const auto reply = Ask(cmd::StopListening::Request(), cmd::StopListening::Decode);
    if (!reply) {
        m_Link.ResyncLink();
        m_nResult = E_TRANS_ERROR;
        return false;
    }
    const bool ok = *reply;
    if (!ok) {
        m_Link.ResyncLink();
        m_nResult = E_LISTENING_STOP_FAILED;
    }
    // A refused stop leaves listening mode as it was.
    m_Exchange.Store<cmd::StopListening>(ok ? false : m_Exchange.Peek<cmd::StopListening>());
    return ok;
}

bool CCommsThread::SimpleExchange(const BaseUnitRequestBytes& request)
{
    const auto type = static_cast<CommandType>(request.bytes[0]);
    const auto answers = [type](std::span<const std::uint8_t> r) {
        return ReplyAnswers(type, r) ? std::optional<bool>(true) : std::nullopt;
    };
    if (!Ask(request, answers)) {
        m_Link.ResyncLink();
        m_nResult = E_TRANS_ERROR;
        return false;
    }
    return true;
}

void CCommsThread::SetLcd()
{
    const LcdSettings lcd = m_Host.GetLcdSettings();
    TraceF("Global contrast level %d", lcd.contrastLevel);
    TraceF("Global PWM onTime %d", lcd.backlightOnTime);
    TraceF("Global PWM offTime %d", lcd.backlightOffTime);
    if (!Ask(cmd::SetLcd::Request(lcd.contrastLevel, lcd.backlightOnTime, lcd.backlightOffTime),
             cmd::SetLcd::Decode)) {
        // Not worth a resync: the display request is repeated when settings change.
        m_nResult = E_TRANS_ERROR;
        Trace("SET_DSP_LCD <-> message failed");
    }
}

bool CCommsThread::RadioStats(int patternMode, int unit, RadioStatsRecord& stats)
{
    Trace("DspRadioCommsGetStats-Start");
    const auto reply = Ask(cmd::RadioStats::Request(patternMode, unit), cmd::RadioStats::Decode);
    const bool ok = reply.has_value();
    if (ok) {
        stats = *reply;
    } else {
        Trace("RadioStats - TransExchangeMessage Error");
    }
    Trace("DspRadioCommsGetStats-End");
    return ok;
}

}  // namespace vex2
