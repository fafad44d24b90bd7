/*
 * Runs the start-up as a chain cut at two waits, so that the screens' timer drives it and no
 * thread is blocked. Begin goes as far as starting the comms thread; Step polls the wait named by
 * m_Step and, when it ends, runs the next stretch: after_comms_thread, then finish. A failed comms
 * thread or a silent charger delays the chain but does not stop it.
 */
#include "app/start_up.h"

#include "app/vex2_app.h"
#include "comms/command_set.h"
#include "comms/thread_message.h"
#include "device/last_run_time.h"
#include "files/results_storage.h"
#include "pipes/pipe_materials_db.h"
#include "platform/trace.h"

namespace vex2 {

namespace {

constexpr std::uint32_t E_COMMS_THREAD_START = 62172;
constexpr std::uint32_t E_PRESET_FILTERS_NOT_LOADED = 62199;
constexpr std::uint32_t Q_CLOCK_RESET = 63291;

}  // namespace

CStartUp::CStartUp(CVEX2App& app, CPipeMaterialsDB& materials, IStartUpScreens& screens)
    : m_App(app), m_Materials(materials), m_Screens(screens)
{
}

void CStartUp::Begin()
{
    if (!m_App.PresetFiltersLoaded())
        m_Screens.ShowStartUpMessage(E_PRESET_FILTERS_NOT_LOADED, MSG_STYLE_STOP);
    m_Screens.InstallFont();

    if (m_App.BeginCommsThread()) {
        m_Step = Wait::CommsThread;
        m_Screens.StepEvery(CVEX2App::COMMS_START_POLL_MS);
        return;
    }
    // No thread was started, so there is nothing to wait for: the message is shown and the rest of
    // the start-up goes on at once.
    comms_thread_failed();
    after_comms_thread();
}

void CStartUp::comms_thread_failed()
{
    platform::Trace("CVEX2App COMMS_THREAD_START_ERROR");
    m_Screens.ShowStartUpMessage(E_COMMS_THREAD_START, MSG_STYLE_STOP);
}

void CStartUp::after_comms_thread()
{
    // Sets the save flag itself, except after a failed factory rebuild, whose
    // broken table must never be written over a good database at exit.
    m_Materials.InitialiseAtStartUp();

    CThreadMessageExchange& exchange = m_App.Exchange();
    exchange.AddMessage(MakeThreadMessage(TM_GET_CHARGE_STATUS));
    CThreadMessage sensors = MakeThreadMessage(TM_GET_SENSOR_STATUS);
    sensors.UnitMask = 15;
    exchange.AddMessage(sensors);

    m_Screens.CreateTwoStationView();

    m_App.CheckClock();

    // Step collects the reply: at 250 ms a step and 3000 ms in all, about twelve looks before the
    // start-up goes on without it.
    exchange.Request<cmd::FetchChargeStatus>(CThreadMessageExchange::Queue::Priority);
    m_nStepStartTick = m_App.Clock().GetTickCount();
    m_Step = Wait::Charger;
    m_Screens.StepEvery(CHARGER_WAIT_STEP_MS);
}

void CStartUp::Step()
{
    switch (m_Step) {
    case Wait::CommsThread: {
        const CVEX2App::CommsStart state = m_App.PollCommsThread();
        if (state == CVEX2App::CommsStart::Waiting)
            return;
        // The timer and m_Step are cleared before any message box opens; a Step arriving meanwhile
        // finds no wait and cannot run after_comms_thread twice.
        m_Screens.StopSteps();
        m_Step = Wait::None;
        if (state == CVEX2App::CommsStart::Failed)
            comms_thread_failed();
        after_comms_thread();
        return;
    }
    case Wait::Charger: {
        const auto charge = m_App.Exchange().Take<cmd::FetchChargeStatus>();
        if (!charge && m_App.Clock().GetTickCount() - m_nStepStartTick < CHARGER_WAIT_MS)
            return;
        m_Screens.StopSteps();
        m_Step = Wait::None;
        // No reply in time counts as not on the charger; testing charge first keeps an empty
        // result from being read.
        finish(charge && (*charge)[CHARGER_CONNECTED] != 0);
        return;
    }
    case Wait::None: m_Screens.StopSteps(); return;
    }
}

void CStartUp::finish(bool onCharger)
{
    CThreadMessageExchange& exchange = m_App.Exchange();
    if (onCharger) {
        exchange.SetPollingEnabled(false);
        m_Screens.OpenChargingScreen();
    }
    exchange.SetPollingEnabled(true);
    exchange.AddMessage(MakeThreadMessage(TM_DSP_POWER_TURNON));

    // CheckClock has already run, so this check sees the clock after any reset; the question is
    // asked only when it returns true.
    if (CheckLastRunTime(m_App.Flash(), m_App.Clock()) && m_Screens.AskStartUpQuestion(Q_CLOCK_RESET))
        m_Screens.OpenClockSetting();
    const int count = CountResultsFiles(m_App.Flash().Folder());
    if (auto room = ResultsFileLimitWarning(count)) {
        if (m_Screens.AskStartUpQuestion(E_RESULTS_FILE_LIMIT_WARNING, std::int64_t{*room}))
            m_Screens.OpenSystemFileList(0);
    }
    m_bCompleted = true;
    platform::Trace("OnInitDialog completed");
    m_Screens.StartUpFinished();
}

}  // namespace vex2
