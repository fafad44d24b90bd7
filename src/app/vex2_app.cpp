/*
 * Holds the application's state together from construction to exit. The constructor builds the
 * comms thread object, the session and the supervisor around one shared exchange; InitInstanceCore
 * loads the settings and writes the first files; BeginCommsThread and PollCommsThread bring the
 * thread up; ExitInstanceCore ends it and saves. Messages to the thread go through m_Exchange,
 * while the display bytes it reads and the continue flag it sets are atomics. Changed settings
 * stay in m_Settings until SaveSettingsToRegistry writes them all as one line.
 */
#include "app/vex2_app.h"

#include "app/run_control.h"
#include "app/run_supervisor.h"

#include "platform/file_replace.h"
#include "platform/text_file.h"
#include "platform/trace.h"

#include <stdexcept>

namespace vex2 {

using platform::Trace;
using platform::TraceF;

// Everything the running thread needs, in a single allocation, so that Terminate can give up the
// thread, link and port together. The link is built on the port and the thread on the link, which
// fixes the order of the members.
struct CommsThreadRunner::Stack {
    Stack(CThreadMessageExchange& exchange, platform::IClock& clock, platform::PortMap ports, ICommsThreadHost& host,
          CommsThreadOptions options, LinkOptions linkOptions)
        : port(std::move(ports), clock),
          link(port, clock, linkOptions),
          thread(exchange, link, clock, host, std::move(options))
    {
    }
    platform::PosixSerialPort port;
    CLinkLayer link;
    CCommsThread thread;  // last: it ends (and is joined) before the link and port go
};

CommsThreadRunner::CommsThreadRunner(platform::IClock& clock, platform::PortMap ports, ICommsThreadHost& host,
                                     CommsThreadOptions options, LinkOptions linkOptions)
    : m_Clock(clock),
      m_Ports(std::move(ports)),
      m_Host(host),
      m_Options(std::move(options)),
      m_LinkOptions(linkOptions)
{
}

// Defined here, where Stack is complete: unique_ptr cannot delete a type that the header only
// declares.
CommsThreadRunner::~CommsThreadRunner() = default;

bool CommsThreadRunner::Start(CThreadMessageExchange& exchange)
{
    // One Stack at a time: a second Start is refused, even when the first thread has already
    // ended, until Terminate lets go of the Stack.
    if (m_pStack)
        return false;
    m_pStack = std::make_unique<Stack>(exchange, m_Clock, m_Ports, m_Host, m_Options, m_LinkOptions);
    return m_pStack->thread.Start();
}

// Asks with a zero wait, so that callers can poll it; before Start and after Terminate there is no
// Stack and the answer is false.
bool CommsThreadRunner::IsRunning() const { return m_pStack && !m_pStack->thread.WaitForExit(0); }

void CommsThreadRunner::AbandonWaits()
{
    if (m_pStack)
        m_pStack->link.AbandonWaits();
}

void CommsThreadRunner::Terminate()
{
    // Deliberately leaked: the abandoned thread may still be inside them.
    (void)m_pStack.release();
}

bool CheckClockSanity(platform::IClock& clock, int upperYear)
{
    const int year = clock.GetLocalTime().year;
    // Both limits are valid years: with an upper year of 2099, 2008 and 2099 are kept, 2007 and
    // 2100 are reset.
    if (year >= 2008 && year <= upperYear)
        return false;
    TraceF("Clock year %d out of range, reset to 1 January 2008", year);
    clock.SetLocalTime(platform::LocalTime{2008, 1, 1, 0, 0, 0, 0, 2});
    return true;
}

CVEX2App::CVEX2App(platform::IClock& clock, platform::IWindowPoster& poster, platform::FlashFolder flash,
                   StringTable& strings, const CommsThreadFactory& makeCommsThread,
                   const RunScreensFactory& makeRunScreens, CPipeMaterialsDB& materials, int deviceConfig)
    : m_nDeviceConfig(deviceConfig),
      m_Clock(clock),
      m_Poster(poster),
      m_Flash(std::move(flash)),
      m_Strings(strings),
      m_Exchange(poster)
{
    // The factory receives an application whose session and supervisor are still null; it may keep
    // the reference but must not reach for them yet.
    if (makeCommsThread)
        m_pCommsThread = makeCommsThread(*this);
    if (!m_pCommsThread)
        throw std::invalid_argument("CVEX2App: the comms thread factory gave no comms thread");
    if (!makeRunScreens)
        throw std::invalid_argument("CVEX2App: no factory of the run's screens");
    IAppScreens& screens = makeRunScreens(*this);
    m_pSession = std::make_unique<CCorrelationSession>(m_Exchange, m_Clock, m_Flash, screens);
    m_pSession->SetMaterialsDatabase(&materials);
    // The settings file has not been read yet, so this is the default combination, 6.
    m_pSession->InitialiseDocumentVariables(m_Settings.sensorCombination);
    m_pSupervisor = std::make_unique<CRunSupervisor>(m_Exchange, m_pSession->RunControl(), *this, screens, m_Clock);
}

CVEX2App::~CVEX2App()
{
    // Without ExitInstanceCore() a running thread would never be asked to end,
    // and destroying it waits for that.
    if (m_pCommsThread && m_pCommsThread->IsRunning())
        m_Exchange.AddPriorityMessage(MakeThreadMessage(TM_END_THREAD));
}

void CVEX2App::SetSensorCombination(std::int32_t combination)
{
    m_Settings.sensorCombination = combination;
    m_pSession->SelectSensorCombination(combination);
}

bool CVEX2App::LoadPresetFilterTable(IPipesMessageSink* messages)
{
    // The result is kept for CStartUp::Begin, which shows the message; the flag is also false as
    // long as this has not been called.
    m_bPresetFiltersLoaded = LoadPresetFilters(m_Flash, m_PresetFilters, messages);
    return m_bPresetFiltersLoaded;
}

bool CVEX2App::CorrelationInProgress() const
{
    return m_pSession->RunControl().m_bCorrelationInProgress;
}

bool CVEX2App::FlipNegativeCorrelations() const { return CCorrelation::GetFlipNegativeCorrelations(); }

void CVEX2App::SetFlipNegativeCorrelations(bool on)
{
    CCorrelation::SetFlipNegativeCorrelations(on);
    TraceF("Service menu: flip negative correlations %s", on ? "on" : "off");
}

// ---- Start and exit ----

bool CVEX2App::InitInstanceCore()
{
    // Before anything is written: a save cut short by a crash or a power cut
    // left its temporary beside the file it would have replaced.
    platform::RemoveReplacingLeftovers(m_Flash.Folder());
    Trace("VEX2 InitInstance Calling LoadFromRegistry");
    LoadFromRegistry();
    Trace("VEX2 InitInstance Finished LoadFromRegistry");

    // After the load, because SetRadioPower saves every setting: called earlier, it would
    // overwrite the file with the defaults.
    SetRadioPower(m_Settings.radioPower == RADIO_POWER_LOW ? RADIO_POWER_LOW : RADIO_POWER_HIGH);
    CCorrelation::SetFlipNegativeCorrelations(true);

    if (!WriteVersionFile())
        return false;
    Trace("CVEX2App InitInstance 1");
    return true;
}

bool CVEX2App::ExitInstanceCore()
{
    bool ended = true;
    if (m_pCommsThread) {
        // The end message is queued before the waits are abandoned, so that it is already there
        // when the exchange in progress is cut short and the thread turns back to its queue.
        m_Exchange.AddPriorityMessage(MakeThreadMessage(TM_END_THREAD));
        m_pCommsThread->AbandonWaits();
        const std::uint32_t start = m_Clock.GetTickCount();
        while (m_pCommsThread->IsRunning() && m_Clock.GetTickCount() - start < COMMS_END_TIMEOUT_MS)
            m_Clock.Sleep(COMMS_END_POLL_MS);
        if (m_pCommsThread->IsRunning()) {
            Trace("CVEX2App ExitInstance comms thread did not end, terminated");
            m_pCommsThread->Terminate();
            ended = false;
        }
        // From here on BeginCommsThread refuses to start, and a second call of this method only
        // saves the settings.
        m_pCommsThread.reset();
    }
    SaveSettingsToRegistry();
    return ended;
}

bool CVEX2App::BeginCommsThread()
{
    // Cleared before the start: a value left from an earlier thread would count as Started, and
    // clearing it afterwards could wipe out the new thread's own.
    m_Exchange.SetThreadRunning(0);
    if (!m_pCommsThread) {
        Trace("CVEX2App - the comms thread has been stopped");
        return false;
    }
    if (!m_pCommsThread->Start(m_Exchange))
        return false;
    m_nCommsStartTick = m_Clock.GetTickCount();
    return true;
}

CVEX2App::CommsStart CVEX2App::PollCommsThread()
{
    // Tested before the time limit, so a thread that has reported still counts as started when the
    // poll itself comes late.
    if (m_Exchange.GetThreadRunning() != 0)
        return CommsStart::Started;
    if (m_Clock.GetTickCount() - m_nCommsStartTick >= COMMS_START_TIMEOUT_MS)
        return CommsStart::Failed;
    return CommsStart::Waiting;
}

bool CVEX2App::StartCommsThread()
{
    if (!BeginCommsThread())
        return false;
    for (;;) {
        m_Clock.Sleep(COMMS_START_POLL_MS);
        const CommsStart state = PollCommsThread();
        if (state != CommsStart::Waiting)
            return state == CommsStart::Started;
    }
}

// ---- Settings ----

LcdSettings CVEX2App::GetLcdSettings() const
{
    // Called on the comms thread, hence the atomics and not m_Settings, which the screens' thread
    // changes without a lock.
    return LcdSettings{m_DisplayContrast.load(), m_BacklightOnTime.load(), m_BacklightOffTime.load()};
}

void CVEX2App::RequestContinueCorrelation() { m_ContinueCorrelation = 1; }

// Read and cleared in one atomic step: a request arriving in between cannot be lost, and several
// before one call count as one.
bool CVEX2App::TakeContinueCorrelation() { return m_ContinueCorrelation.exchange(0) != 0; }

void CVEX2App::SetPersistedSettings(const PersistedSettings& s)
{
    m_Settings = s;
    m_Strings.SetLanguage(m_Settings.language);
}

void CVEX2App::SetPowerSavingPeriods(std::uint32_t backLightMinutes, std::uint32_t devicePowerMinutes)
{
    m_Settings.backLightTurnOffPeriod = backLightMinutes;
    m_Settings.devicePwrTurnOffPeriod = devicePowerMinutes;
}

void CVEX2App::LoadFromRegistry()
{
    const auto path = m_Flash.PathOf(SETTINGS_FILE_NAME);
    // No path and no readable line end alike, with the complete default set.
    const auto line = path ? platform::ReadUtf16LeLine(*path) : std::nullopt;
    if (!line) {
        SetPersistedSettings(PersistedSettings{});
        return;
    }
    TraceF("Read config string %s", platform::Utf16ToUtf8(*line).c_str());
    const PersistedSettings s = ParseSettingsLine(*line);
    SetPersistedSettings(s);
    m_DisplayContrast = static_cast<std::uint8_t>(s.contrastLevel);
}

bool CVEX2App::SaveSettingsToRegistry()
{
    Trace("CVEX2App SaveSettingsToRegistry Start");
    const auto path = m_Flash.PathOf(SETTINGS_FILE_NAME);
    const bool saved = path && platform::WriteUtf16LeLine(*path, FormatSettingsLine(GetPersistedSettings()));
    if (!saved)
        Trace("CVEX2App SaveSettingsToRegistry cannot write the settings file");
    Trace("CVEX2App SaveSettingsToRegistry End");
    return saved;
}

void CVEX2App::SetRadioPower(std::int32_t level)
{
    // Any level but RADIO_POWER_LOW becomes RADIO_POWER_HIGH, so the stored value, the message and
    // the file agree on one of the two.
    m_Settings.radioPower = level == RADIO_POWER_LOW ? RADIO_POWER_LOW : RADIO_POWER_HIGH;
    CThreadMessage message = MakeThreadMessage(TM_SET_RADIO_MODE);
    message.RadioMode = m_Settings.radioPower;
    m_Exchange.AddPriorityMessage(message);
    SaveSettingsToRegistry();
}

void CVEX2App::ToggleRadioPower()
{
    SetRadioPower(m_Settings.radioPower == RADIO_POWER_HIGH ? RADIO_POWER_LOW : RADIO_POWER_HIGH);
}

void CVEX2App::SetLanguage(Language language)
{
    TraceF("CVEX2App::SetLanguage %d", static_cast<int>(language));
    m_Settings.language = language;
    m_Strings.SetLanguage(language);
    SaveSettingsToRegistry();
}

bool CVEX2App::WriteVersionFile()
{
    const auto path = m_Flash.PathOf(VERSION_FILE_NAME);
    // The view's length, 15, carries the zero byte along with the 14 characters.
    if (!path || !platform::WriteFileAtomically(*path, SOFTWARE_PART_NUMBER))
        return false;
    Trace("File opened to write");
    return true;
}

bool CVEX2App::CheckClock() { return CheckClockSanity(m_Clock, m_nClockSanityUpperYear); }

}  // namespace vex2
