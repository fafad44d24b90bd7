#include "app/run_supervisor.h"

#include "comms/comms_thread.h"
#include "comms/thread_message.h"
#include "platform/trace.h"

namespace vex2 {

CRunSupervisor::CRunSupervisor(CThreadMessageExchange& exchange, CRunControl& run, IRunSettings& settings,
                               IAppScreens& screens)
    : m_Exchange(exchange), m_Run(run), m_Settings(settings), m_Screens(screens)
{
}

void CRunSupervisor::ShowTwoStationOn(IRunDisplay& view)
{
    m_pTwo = &view;
    if (!m_bStarted) {
        m_bStarted = true;
        m_Screens.StartSupervision(STATUS_PERIOD_MS);
    }
}

void CRunSupervisor::BeginThreeStation(IRunDisplay& form) { m_pThree = &form; }

void CRunSupervisor::EndThreeStation() { m_pThree = nullptr; }

void CRunSupervisor::comms_failure(RunKind kind)
{
    m_Run.OnCommsFailure(kind == RunKind::ThreeStation);
    if (IRunDisplay* shown = display(kind))
        shown->ShowLinkLost();
}

void CRunSupervisor::OnStatusPeriod()
{
    if (m_bInNotice)
        return;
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
    if (m_Exchange.TakeBaseUnitReset())
        m_Run.OnBaseUnitReset(m_Settings.RadioPower(), three ? THREE_STATION_SENSORS : m_Settings.SensorCombination());
    m_Run.CheckRunProgress(three);

    status.charge = m_Exchange.Take<cmd::FetchChargeStatus>();
    for (int unit = 0; unit < 4; ++unit) {
        status.responding[unit] = m_Exchange.GetUnitResponded(unit);
        status.sensorConnected[unit] = m_Exchange.GetSensorConnected(unit);
    }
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
    const RunKind kind = &to == m_pThree ? RunKind::ThreeStation : RunKind::TwoStation;
    const bool three = kind == RunKind::ThreeStation;
    switch (message) {
    case WM_SAMPLING_PROGRESS:
        to.ShowSamplingProgress(static_cast<int>(wParam), static_cast<long>(lParam));
        return true;
    case WM_NEW_DATA_BLOCK:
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
        m_bInNotice = true;
        if (wParam >= 0 && wParam <= 3)
            to.ShowMissingSensor(static_cast<int>(wParam));
        m_Run.ResumeCorrelation(three);
        m_bInNotice = false;
        to.ShowResumed(m_Run.m_bCorrelationInProgress);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace vex2
