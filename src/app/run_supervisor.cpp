/*
 * Once a second OnTick shows the elapsed time of a run in progress and, at longer intervals,
 * starts the status period and the battery check. The status period reads the link and the units
 * from the exchange, hands any recovery to the run control, then passes one snapshot to both
 * screens. It also stores the charge and who answered, which is all the battery check looks at.
 * Notices come in separately through OnNotice, which holds the status period off while a failed
 * block is being resumed. The three-station form, while set, decides which kind of run a period
 * acts for.
 */
#include "app/run_supervisor.h"

#include <cstdio>

#include "comms/comms_thread.h"
#include "comms/thread_message.h"
#include "platform/trace.h"

namespace vex2 {

// Zero, negative values and anything above 255 fall through to 6, so a unit without a reading is
// not taken for an exhausted one: 13 gives 0, 14 gives 1, but 0 gives 6.
int GaugeLevel(int charge)
{
    if (charge >= 1 && charge <= 13) return 0;
    if (charge >= 14 && charge <= 39) return 1;
    if (charge >= 40 && charge <= 64) return 2;
    if (charge >= 65 && charge <= 127) return 3;
    if (charge >= 128 && charge <= 191) return 4;
    if (charge >= 192 && charge <= 255) return 5;
    return 6;
}

// The hours wrap at a day: 90061 seconds is 25 h 1 min 1 s and reads "01:01:01".
std::string ElapsedText(std::uint32_t seconds)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>((seconds / 3600) % 24),
                  static_cast<unsigned>((seconds / 60) % 60), static_cast<unsigned>(seconds % 60));
    return text;
}

CRunSupervisor::CRunSupervisor(CThreadMessageExchange& exchange, CRunControl& run, IRunSettings& settings,
                               IAppScreens& screens, platform::IClock& clock)
    : m_Exchange(exchange), m_Run(run), m_Settings(settings), m_Screens(screens), m_Clock(clock)
{
}

void CRunSupervisor::ShowTwoStationOn(IRunDisplay& view, platform::WindowHandle window)
{
    m_pTwo = &view;
    m_Exchange.SetNotifyWnd(window);
    // The view may be shown many times, but the tick must be started once; a second timer would
    // make m_nTicks run fast.
    if (!m_bStarted) {
        m_bStarted = true;
        m_Screens.StartSupervision(TICK_MS);
    }
}

void CRunSupervisor::BeginThreeStation(IRunDisplay& form, platform::WindowHandle window)
{
    CThreadMessage select = MakeThreadMessage(TM_SELECT_SENSORS);
    select.CorrelationSensors = THREE_STATION_SENSORS;
    m_Exchange.AddMessage(select);
    m_Exchange.SetNotifyWnd(window);
    m_pThree = &form;
}

UnitsStatus CRunSupervisor::CurrentUnits() const
{
    UnitsStatus status;
    for (int unit = 0; unit < 4; ++unit) {
        status.responding[unit] = m_Exchange.GetUnitResponded(unit);
        status.sensorConnected[unit] = m_Exchange.GetSensorConnected(unit);
    }
    return status;
}

// The notify window is left as it was; ShowTwoStationOn is the call that points the notices back
// at the view.
void CRunSupervisor::EndThreeStation() { m_pThree = nullptr; }

void CRunSupervisor::comms_failure(RunKind kind)
{
    m_Run.OnCommsFailure(kind == RunKind::ThreeStation);
    // Looked up after the recovery, and null when that kind of run has no screen; the recovery
    // itself does not depend on one.
    if (IRunDisplay* shown = display(kind))
        shown->ShowLinkLost();
}

std::string CRunSupervisor::RunElapsedText() const
{
    return ElapsedText((m_Clock.GetTickCount() - m_Run.RunStartTick()) / 1000);
}

void CRunSupervisor::OnTick()
{
    ++m_nTicks;
    if (m_Run.m_bCorrelationInProgress)
        if (IRunDisplay* shown = display(Supervised()))
            shown->ShowElapsed(RunElapsedText());
    // The period is 2 ticks and the battery check 600. On tick 600 both are due, and the period
    // goes first so that the check sees the newest reading.
    if (m_nTicks % (STATUS_PERIOD_MS / TICK_MS) == 0)
        OnStatusPeriod();
    if (m_nTicks % (BATTERY_PERIOD_MS / TICK_MS) == 0)
        CheckBatteries();
}

void CRunSupervisor::CheckBatteries()
{
    static constexpr int LOW[4] = {62161, 62162, 62163, 62164};
    static constexpr int EXHAUSTED[4] = {62165, 62166, 62167, 62168};
    // The sensor units come before the base unit, whose exhausted battery is the one shown with
    // the stop style.
    for (int unit : {1, 2, 3, 0}) {
        if (!m_bResponding[unit])
            continue;
        const int level = GaugeLevel(m_LastCharge[unit]);
        if (level == 1)
            m_Screens.DisplayErrorMessage(LOW[unit], MSG_STYLE_WARNING);
        else if (level == 0)
            m_Screens.DisplayErrorMessage(EXHAUSTED[unit], unit == 0 ? MSG_STYLE_STOP : MSG_STYLE_WARNING);
    }
}

void CRunSupervisor::OnStatusPeriod()
{
    if (m_bInNotice)
        return;
    // Fixed once here, so that every recovery step of this period acts for the same kind of run.
    const RunKind kind = Supervised();
    const bool three = kind == RunKind::ThreeStation;
    UnitsStatus status;
    bool alive = false;
    if (m_Exchange.GetCommsStatus(alive)) {
        if (alive) {
            status.linkCameUp = true;
            platform::Trace("InterfaceCommsOK Called");
            m_Run.CheckFirmware();
        } else if (!m_Run.m_bCorrelationInProgress) {
            comms_failure(kind);
        }
        // During a run the link is declared dead only by the comms thread's
        // failed block requests, which it follows with WM_COMMS_FAILURE: the run
        // is resumed from that notice, once.
    }
    if (m_Settings.TakeContinueCorrelation()) {
        platform::Trace(three ? "OnTimer _3ST_CORRELATION_TIMER bContinueCorrelation == TRUE"
                              : "OnTimer bContinueCorrelation == TRUE");
        comms_failure(kind);
    }
    // The settings' combination belongs to the two-station run, so a three-station run sends its
    // own constant instead.
    if (m_Exchange.TakeBaseUnitReset())
        m_Run.OnBaseUnitReset(m_Settings.RadioPower(), three ? THREE_STATION_SENSORS : m_Settings.SensorCombination());
    m_Run.CheckRunProgress(three);

    status.charge = m_Exchange.Take<cmd::FetchChargeStatus>();
    for (int unit = 0; unit < 4; ++unit) {
        status.responding[unit] = m_Exchange.GetUnitResponded(unit);
        status.sensorConnected[unit] = m_Exchange.GetSensorConnected(unit);
    }
    // Without a new reading the previous one is kept, so the battery check still has a value to
    // judge.
    if (status.charge)
        m_LastCharge = *status.charge;
    // Replaced at every period, so a unit that stops answering gets no battery warning from its
    // old reading.
    m_bResponding = status.responding;
    // The view keeps the units' status while the form is open, so that it is
    // right when it is shown again.
    if (m_pTwo)
        m_pTwo->ShowUnitsStatus(status);
    if (m_pThree)
        m_pThree->ShowUnitsStatus(status);
}

bool CRunSupervisor::OnNotice(IRunDisplay& to, std::uint32_t message, platform::WPARAM wParam,
                              platform::LPARAM lParam)
{
    // The kind follows the screen the notice was posted to, not Supervised(): one that reaches the
    // two-station view while the form is open still counts as two-station.
    const RunKind kind = &to == m_pThree ? RunKind::ThreeStation : RunKind::TwoStation;
    const bool three = kind == RunKind::ThreeStation;
    switch (message) {
    case WM_SAMPLING_PROGRESS:
        to.ShowSamplingProgress(static_cast<int>(wParam), static_cast<long>(lParam));
        return true;
    case WM_NEW_DATA_BLOCK:
    // For example, WM_NEW_DATA_BLOCK_3STATION at the two-station view compares true with false,
    // and is dropped but still reported as handled.
    case WM_NEW_DATA_BLOCK_3STATION:
        // A block of the other kind of run is a late one of a run that has ended.
        if ((message == WM_NEW_DATA_BLOCK_3STATION) != three)
            return true;
        to.ShowBlockArrived();
        if (three)
            m_Run.OnRetrieveNewThreeStationDataBlock();
        else
            m_Run.OnRetrieveNewDataBlock();
        return true;
    case WM_COMMS_FAILURE:
        // The comms thread gave up on a block; wParam says of which kind of run.
        if (wParam == (three ? 1 : 0))
            comms_failure(kind);
        return true;
    case WM_DATA_BLOCK_FAILED: {
        if (!m_Run.m_bCorrelationInProgress)
            return true;
        // Set before the first call that may show a message and cleared once the resume returns;
        // left set, it would stop all further status periods.
        m_bInNotice = true;
        if (wParam >= 0 && wParam <= 3)
            to.ShowMissingSensor(static_cast<int>(wParam));
        m_Run.ResumeCorrelation(three);
        m_bInNotice = false;
        // Read after the resume, which may have ended the run.
        to.ShowResumed(m_Run.m_bCorrelationInProgress);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace vex2
