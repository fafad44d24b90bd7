/*
 * Drives correlation runs from start to stop: it queues commands for the comms thread, pairs up
 * the units' blocks, feeds them to the engines and recovers when sampling stalls. Once a run is
 * going, restarts, firmware checks and pauses do not block; they are steps that OnStepTimer moves
 * on, with m_Step naming the pending one. An epoch number, raised at each start, restart and stop
 * of sampling, tells late blocks from current ones. The session at the end owns the documents and
 * engines, binds each engine to one document, and opens and saves result files through that same
 * storage.
 */
#include "app/run_control.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "comms/thread_message.h"
#include "files/results_document.h"
#include "files/results_storage.h"
#include "files/text_field.h"
#include "pipes/filters.h"
#include "pipes/pipe_materials_db.h"
#include "platform/trace.h"

namespace vex2 {

using platform::Trace;
using platform::TraceF;

namespace {

// The refusals of a start of sampling that name a unit (62151..62160): the
// crew can see to it (switch it on, plug its sensor in).
bool names_a_unit(int failure)
{
    // Relies on the message ids of these refusals being consecutive; an id added outside the two
    // ends would not be taken as naming a unit.
    return failure >= E_RED_NOT_RESPONDING && failure <= E_INTERFACE_NO_SENSOR;
}

// Whole-second parts of two tick counts, apart; safe across the tick wrap.
std::uint32_t whole_seconds_between(std::uint32_t startTick, std::uint32_t nowTick)
{
    // Counts the second boundaries crossed, not the full seconds elapsed: from tick 1900 to 3100
    // it gives (1200 + 900) / 1000 = 2 after 1.2 s. A timeout based on it can thus end up to
    // almost a second early. The unsigned difference stays right when the tick counter wraps.
    return ((nowTick - startTick) + startTick % 1000u) / 1000u;
}

// Sets just the type and the mode; sensors, radio mode or epoch are filled in by the caller where
// the command needs them.
CThreadMessage request(std::int32_t type, bool threeStation = false)
{
    CThreadMessage message;
    message.MessageType = type;
    message.ThreeStationMode = threeStation ? 1 : 0;
    return message;
}

int pipe_segments_in_use(const DocumentRecord& document)
{
    // A count of zero is what makes StartCorrelation open the setup screen first.
    int count = 0;
    for (const auto& segment : document.Pipe)
        count += segment.bInUse == 1 ? 1 : 0;
    return count;
}

}  // namespace

// ---------------------------------------------------------------- StartSamplingWait

StartSamplingWait::StartSamplingWait(CThreadMessageExchange& exchange, platform::IClock& clock,
                                     std::optional<std::int32_t> selectSensors, bool afterSetup)
    : m_Exchange(exchange), m_Clock(clock), m_SelectSensors(selectSensors), m_bAfterSetup(afterSetup)
{
}

void StartSamplingWait::Lead()
{
    // A three-station start passes no selection, so nothing is queued for it here. When there is
    // one, it belongs in the queue before the start request that Begin makes.
    if (!m_SelectSensors)
        return;
    CThreadMessage select = request(TM_SELECT_SENSORS);
    select.CorrelationSensors = *m_SelectSensors;
    m_Exchange.AddMessage(select);
}

void StartSamplingWait::Begin()
{
    m_Exchange.Request<cmd::StartSampling>(request(TM_START_SAMPLING));
    Trace("In StartSampling Fn: TM_START_SAMPLING message added");
    // Taken after the request is made, so the time limit runs from the request and not from the
    // creation of this object.
    m_StartTick = m_Clock.GetTickCount();
    m_State = State::Waiting;
    m_bResult = false;
}

StartSamplingWait::State StartSamplingWait::Poll()
{
    // A settled wait keeps its answer: later polls return the same state and neither take a result
    // nor look at the clock.
    if (m_State != State::Waiting)
        return m_State;
    // The answer is looked for before the clock, so one that is there at the very moment the limit
    // is reached still counts.
    if (const auto result = m_Exchange.Take<cmd::StartSampling>()) {
        m_bResult = result->succeeded;
        // Confirmed says that an answer came, not that sampling started; a refusal ends here too,
        // with m_bResult false.
        m_State = State::Confirmed;
    } else if (whole_seconds_between(m_StartTick, m_Clock.GetTickCount()) >= TIMEOUT_SECONDS) {
        m_State = State::TimedOut;
    }
    // Reached on the one poll that leaves Waiting, so the outcome is traced once for each Begin.
    if (m_State != State::Waiting)
        Trace(Succeeded() ? "CCorrelatonProgressDlg::StartSampling - IDOK."
                          : "CCorrelatonProgressDlg::StartSampling - IDCANCEL.");
    return m_State;
}

// ---------------------------------------------------------------- CRunControl

CRunControl::CRunControl(const RunControlParts& parts)
    : m_Exchange(parts.exchange),
      m_Clock(parts.clock),
      m_Screens(parts.screens),
      m_Engine(parts.twoStationEngine),
      m_Document(parts.document),
      m_ThreeEngines(parts.threeStationEngines),
      m_ThreeDocuments(parts.threeStationDocuments),
      m_ApplyDefaultFilter(parts.applyDefaultFilter),
      m_Firmware(parts.exchange, parts.clock)
{
}

std::array<IRunEngine*, 4> CRunControl::all_engines() const
{
    // The two-station engine comes first, then the three pair engines. resynchronise_all_engines
    // skips null entries, but the three-station functions use theirs untested, so those must be
    // set before such a run.
    return {&m_Engine, m_ThreeEngines[0], m_ThreeEngines[1], m_ThreeEngines[2]};
}

bool CRunControl::UnitsOfCombination(std::int32_t combination, int& first, int& second)
{
    // Each code is a sum of bits, one for each unit, and the bit's number is the unit's index: 10
    // is 2 + 8, which gives units 1 and 3. The lower unit comes out as first. Codes that are not a
    // pair, such as 14 with three bits, return false and leave both outputs untouched.
    switch (combination) {
    case 3: first = 0; second = 1; return true;   // RED_INTERFACE
    case 5: first = 0; second = 2; return true;   // BLUE_INTERFACE
    case 6: first = 1; second = 2; return true;   // RED_BLUE
    case 9: first = 0; second = 3; return true;   // YELLOW_INTERFACE
    case 10: first = 1; second = 3; return true;  // RED_YELLOW
    case 12: first = 2; second = 3; return true;  // BLUE_YELLOW
    default: return false;
    }
}

bool CRunControl::IsPairReady(const DocumentRecord& document)
{
    // The longer the detection range, the more pairs since the last synchronisation are needed: 1,
    // 3 or 5. With 3 pairs, a medium range is ready and a long one is not. An unknown range is not
    // ready at any count.
    switch (document.m_nDetectionRange) {
    case DETECTION_RANGE_STANDARD: return document.SyncPairBlockCount > 0;
    case DETECTION_RANGE_MEDIUM: return document.SyncPairBlockCount >= 3;
    case DETECTION_RANGE_LONG: return document.SyncPairBlockCount >= 5;
    default: return false;
    }
}

bool CRunControl::StartCorrelation(std::int32_t sensorCombination)
{
    // Forgets blocks left over from an earlier run, which could otherwise be paired with the first
    // block of this one.
    m_bBlockReceived = {};
    m_nBlocksProcessed = 0;

    // The setup screen is shown when the document has no pipe segment in use; with a pipe the
    // start goes straight on.
    const bool setupShown = pipe_segments_in_use(m_Document) == 0;
    if (setupShown && !RunCorrelationSetup()) {
        // Abandoned: the sensors are still selected, and nothing is started.
        CThreadMessage select = request(TM_SELECT_SENSORS);
        select.CorrelationSensors = sensorCombination;
        m_Exchange.AddMessage(select);
        Trace("CVEX2App::StartCorrelation() bCorrelationStarted == false");
        return false;
    }

    bool started = false;
    m_Screens.SetWaitCursor(true);
    // The progress dialog selects the sensors, after the base unit's pause when
    // the setup screen was shown.
    if (StartSampling(sensorCombination, setupShown)) {
        Trace("CVEX2App::StartCorrelation() StartSampling() == true");
        m_Engine.StartNewRun();
        // Set before the first block is asked for, because OnRetrieveNewDataBlock ignores whatever
        // arrives while this is false.
        m_bCorrelationInProgress = true;
        // Starts the watch that CheckRunProgress keeps, so the first block gets the full time
        // limit.
        m_nLastBlockTick = m_Clock.GetTickCount();
        m_nRunStartTick = m_nLastBlockTick;
        RequestDataBlock(false);
        started = true;
    }
    m_Screens.SetWaitCursor(false);
    Trace(started ? "CVEX2App::StartCorrelation() bCorrelationStarted == true"
                  : "CVEX2App::StartCorrelation() bCorrelationStarted == false");
    return started;
}

bool CRunControl::RunCorrelationSetup()
{
    // The screen edits copies, so cancelling it leaves the document's range and sensor type as
    // they were.
    std::int32_t depth = m_Document.m_nDetectionRange;
    std::int32_t sensorType = m_Document.m_nSensorType;
    const bool accepted = m_Screens.OpenCorrelationSetup(depth, sensorType);
    if (accepted) {
        m_Document.m_nDetectionRange = depth;
        m_Document.m_nSensorType = sensorType;
        // Comes after the sensor type is stored, since the session's callback reads it from the
        // document to choose the filter.
        if (m_ApplyDefaultFilter)
            m_ApplyDefaultFilter();
        m_Screens.UpdateView(NEW_FILTER_DATA);
    }
    return accepted;
}

bool CRunControl::StartSampling(std::optional<std::int32_t> select, bool afterSetup)
{
    // Raised before the request is made, so block requests queued from now on carry the new number
    // and blocks of earlier starts are told apart.
    ++m_nSamplingEpoch;
    StartSamplingWait wait(m_Exchange, m_Clock, select, afterSetup);
    // The progress screen works on a wait object that lives on this stack, so it must be done with
    // it when it returns. Success needs both its approval and a positive answer from the units.
    const bool ok = m_Screens.RunStartSamplingProgress(wait) && wait.Succeeded();
    Trace(ok ? "CVEX2App::StartSampling - Sampling successful." : "CVEX2App::StartSampling - Sampling failed.");
    return ok;
}

void CRunControl::resynchronise_all_engines()
{
    for (IRunEngine* engine : all_engines())
        if (engine)
            engine->SensorsResynchronised();
}

void CRunControl::step_after(std::uint32_t ms) { m_Screens.ScheduleRunStep(ms); }

void CRunControl::queue_block_request(bool threeStation)
{
    CThreadMessage next = request(TM_GET_DATA_BLOCK, threeStation);
    // The number comes back with the block, where take_block compares it with the epoch of that
    // moment.
    next.SamplingEpoch = m_nSamplingEpoch;
    m_Exchange.AddMessage(next);
}

void CRunControl::RequestDataBlock(bool threeStation)
{
    if (!threeStation)
        m_Exchange.SetNotifyWnd(m_Screens.TwoStationViewWindow());
    // Cleared before the next request is queued, so a flag left from the previous block cannot be
    // mistaken for the new one.
    m_Exchange.SetNewDataBlockFlag(false);
    // After this many pairs the units are synchronised again instead of being asked for another
    // block. No request is queued on this path; restart_done does that once the restart is
    // confirmed.
    if (m_Engine.BlockPairsSinceSync() >= RESYNC_PAIR_COUNT) {
        Trace("MN ----- calling Correlation SensorsResynchronised");
        m_Engine.SensorsResynchronised();
        Trace("MN ----- calling ReStartSampling");
        begin_restart(RestartPurpose::Resynchronise, threeStation);
        return;
    }
    queue_block_request(threeStation);
}

// A block of an earlier start of sampling (its request was still on its way
// when sampling was restarted) is dropped: the restart asked for a block of its
// own, and answering the old one too would keep two requests going.
bool CRunControl::take_block(DataBlockRecord& block)
{
    std::uint32_t epoch = 0;
    // False stands for two cases, no block there or a block of an older epoch. In the second the
    // caller's record has already been filled, so it must not be used after a false answer.
    if (!m_Exchange.TakeNewDataBlock(block, &epoch))
        return false;
    if (epoch != m_nSamplingEpoch) {
        TraceF("OnRetrieveNewDataBlock - block of an earlier sampling start (%u, now %u) dropped",
               static_cast<unsigned>(epoch), static_cast<unsigned>(m_nSamplingEpoch));
        return false;
    }
    // Restarts the no-block watch for an accepted block alone; a dropped one does not count as
    // progress of the run.
    m_nLastBlockTick = m_Clock.GetTickCount();
    return true;
}

void CRunControl::OnRetrieveNewDataBlock()
{
    if (!m_bCorrelationInProgress)
        return;

    DataBlockRecord block;
    if (!take_block(block))
        return;
    // The source is used as an index into the tables of units 0 to 3. A block with a higher number
    // is not stored, but the next one is still asked for below.
    if (block.source < 4) {
        // If Red delivers twice before Blue does, the second Red block takes the place of the
        // first, and the pair is made from the later one.
        if (m_bBlockReceived[block.source])
            TraceF("OnRetrieveNewDataBlock - block %u of unit %d replaces block %u: its pair is lost",
                   static_cast<unsigned>(block.block_number), static_cast<int>(block.source),
                   static_cast<unsigned>(m_UnitBlocks[block.source].block_number));
        m_UnitBlocks[block.source] = block;
        m_bBlockReceived[block.source] = true;
    }

    int first = 0;
    int second = 0;
    if (UnitsOfCombination(m_Document.SensorCombination, first, second) && m_bBlockReceived[first] &&
        m_bBlockReceived[second]) {
        // Both marks are used up together, so one block cannot go into two pairs.
        m_bBlockReceived = {};
        // Units in the order base unit, Red, Blue, Yellow: `first` is always the lower.
        bool newResult = m_Engine.ProcessNewDataBlock(m_UnitBlocks[first]);
        // The call stands to the left of || on purpose. Written the other way round, a true result
        // from the first unit would skip the second unit's block altogether.
        newResult = m_Engine.ProcessNewDataBlock(m_UnitBlocks[second]) || newResult;
        if (newResult) {
            Trace("OnRetrieveNewDataBlock - Process new data block returned true and calling CalcSNR");
            m_nLastSNR = static_cast<std::uint16_t>(m_Engine.SNR());
            TraceF("Calculated SNR - %d", static_cast<int>(m_nLastSNR));
            // Counted in blocks, two for each pair that gave a result. The tests for a count above
            // 1 at the end of a run thus mean one pair or more.
            m_nBlocksProcessed += 2;
            m_Screens.UpdateView(NEW_CORRELATION_DATA);
        }
    }
    // Asked for after every accepted block, whether or not it completed a pair: each block's
    // arrival triggers the next request, and without this the run would stand still until
    // CheckRunProgress noticed.
    RequestDataBlock(false);
}

// ---------------------------------------------------------------- restarts and recovery

void CRunControl::begin_restart(RestartPurpose purpose, bool threeStation)
{
    Trace("CVEX2App::ReStartSampling - Start.");
    resynchronise_all_engines();
    // From here on, blocks requested before the restart fail the check in take_block, even if they
    // are already on their way.
    ++m_nSamplingEpoch;
    // Queued with priority so that the restart does not wait behind ordinary commands.
    m_Exchange.Request<cmd::StartSampling>(request(TM_START_SAMPLING_RESTART, threeStation),
                                           CThreadMessageExchange::Queue::Priority);
    Trace("In StartSampling Fn: TM_START_SAMPLING message added as HP");
    m_Step = RunStep::Restarting;
    // Remembered for restart_done, where the same answer leads to different next steps for a
    // resynchronisation and for a resume.
    m_Purpose = purpose;
    m_bStepThreeStation = threeStation;
    m_nStepStartTick = m_Clock.GetTickCount();
    step_after(RESTART_FIRST_POLL_MS);
}

// A resynchronisation goes on fetching once confirmed; unconfirmed, the units
// are not sampling and the comms thread would serve no block: the run is
// resumed as after a comms failure. A resume attempt goes on or counts as failed.
void CRunControl::restart_done(bool confirmed)
{
    // Cleared first, since the calls below may begin another restart, which sets the step again.
    m_Step = RunStep::None;
    if (m_Purpose == RestartPurpose::Resynchronise) {
        if (confirmed) {
            // Queues the request directly; RequestDataBlock would look at the pair count again,
            // and that check is what led to this restart.
            queue_block_request(m_bStepThreeStation);
        } else {
            Trace("CVEX2App::RequestDataBlock - resynchronisation not confirmed, resuming");
            begin_resume(m_bStepThreeStation);
        }
        return;
    }
    if (confirmed) {
        // A confirmed resume ends the recovery: the next one counts from attempt 1 again and may
        // name the same unit again.
        m_nResumeAttempt = 0;
        m_nNamedFailure = 0;
        // The time spent recovering must not count as time without a block, or CheckRunProgress
        // could start the next recovery at once.
        m_nLastBlockTick = m_Clock.GetTickCount();
        RequestDataBlock(m_bStepThreeStation);
    } else {
        resume_attempt_failed();
    }
}

void CRunControl::ResumeCorrelation(bool threeStation)
{
    // A second report of trouble during a recovery is ignored, so two restarts are not under way
    // together.
    if (!m_bCorrelationInProgress || m_Step != RunStep::None)
        return;
    begin_resume(threeStation);
}

void CRunControl::begin_resume(bool threeStation)
{
    // Blocks waiting for a partner are given up, because the partner would come from after the
    // restart.
    m_bBlockReceived = {};
    m_bStepThreeStation = threeStation;
    m_nResumeAttempt = 1;
    resume_attempt();
}

void CRunControl::resume_attempt()
{
    char text[96];
    // With a limit of 3, for instance, the texts run "attempt 1 of 3" to "attempt 3 of 3" and then
    // go on as "attempt 4".
    if (m_nResumeAttempt <= RESUME_ATTEMPTS_BEFORE_ASKING)
        std::snprintf(text, sizeof text, "Resuming correlation, attempt %u of %u", m_nResumeAttempt,
                      RESUME_ATTEMPTS_BEFORE_ASKING);
    else
        std::snprintf(text, sizeof text, "Resuming correlation, attempt %u", m_nResumeAttempt);
    m_Screens.ShowRunStatusText(text);
    begin_restart(RestartPurpose::Resume, m_bStepThreeStation);
}

void CRunControl::resume_attempt_failed()
{
    // The count is not set back after an OK, so from the limit onwards each further failure asks
    // again.
    if (m_nResumeAttempt >= RESUME_ATTEMPTS_BEFORE_ASKING) {
        // The question is a screen of its own; nothing else of the run moves
        // until it is answered.
        m_Step = RunStep::Asking;
        const bool goOn = m_Screens.AskOkCancel(E_RESUME_CORRELATION_FAILED, MSG_STYLE_WARNING,
                                                static_cast<std::int64_t>(m_nResumeAttempt));
        m_Screens.RepaintView();
        m_Step = RunStep::None;
        if (!m_bCorrelationInProgress)
            return;  // stopped while the question was shown
        // Cancel ends the run here; OK falls through to one more attempt.
        if (!goOn) {
            give_up();
            return;
        }
    }
    ++m_nResumeAttempt;
    // Returns as soon as the restart is queued and the timer set, so repeated attempts do not nest
    // however long the recovery lasts.
    resume_attempt();
}

// A resynchronisation refused for one unit (its sensor pulled just then, or
// switched off) names it, once a recovery: no resume can work until the crew
// sees to it. True when the message was shown.
bool CRunControl::name_refused_unit()
{
    const int failure = m_Exchange.Peek<cmd::StartSampling>().failure;
    // A failure that names no unit, or the one already named, shows nothing, and the caller
    // carries on with the recovery.
    if (!names_a_unit(failure) || failure == m_nNamedFailure)
        return false;
    // Kept through the resume attempts that follow; a confirmed resume or the end of the run
    // clears it.
    m_nNamedFailure = failure;
    TraceF("CVEX2App::ReStartSampling - refused for a unit: message %d", failure);
    // A screen of its own, as the question: nothing of the run moves meanwhile.
    m_Step = RunStep::Asking;
    m_Screens.DisplayErrorMessage(failure, MSG_STYLE_WARNING);
    m_Step = RunStep::None;
    return true;
}

void CRunControl::give_up()
{
    Trace("CVEX2App::ResumeCorrelation - given up");
    m_nResumeAttempt = 0;
    // The mode was stored when the recovery began, so the matching stop is called without the
    // caller passing it again.
    if (m_bStepThreeStation)
        StopThreeStationCorrelation();
    else
        StopCorrelation();
    // Sent after the stop, so a view that reads the run's state on this hint finds it ended.
    m_Screens.UpdateView(RUN_GIVEN_UP);
}

void CRunControl::OnCommsFailure(bool threeStation)
{
    m_Firmware.Begin();
    // The firmware check is still made in this case, but beside the run's steps: it does not lead
    // to a resume.
    if (!m_bCorrelationInProgress || m_Step != RunStep::None) {
        // No run, or already recovering (its restart times out on its own).
        m_bFirmwarePolling = true;
        step_after(FirmwareCheck::POLL_MS);
        return;
    }
    // In this step OnStepTimer polls the check in its own case; with the flag left on, the check
    // would be polled twice in one tick.
    m_bFirmwarePolling = false;
    m_Step = RunStep::FirmwareCheck;
    m_bStepThreeStation = threeStation;
    step_after(FirmwareCheck::POLL_MS);
}

void CRunControl::CheckFirmware()
{
    if (m_Step == RunStep::FirmwareCheck)
        return;  // one is under way
    m_Firmware.Begin();
    // Polled through the flag and not as a step, so the outcome changes nothing in the run.
    m_bFirmwarePolling = true;
    step_after(FirmwareCheck::POLL_MS);
}

void CRunControl::OnBaseUnitReset(std::int32_t radioPower, std::int32_t sensorCombination)
{
    // Commands from before the reset are thrown away first. The radio mode and the sensor
    // selection are then sent again, so that the unit has both before anything queued later.
    m_Exchange.DestroyQueue();
    CThreadMessage radio = request(TM_SET_RADIO_MODE);
    radio.RadioMode = radioPower;
    m_Exchange.AddMessage(radio);
    CThreadMessage select = request(TM_SELECT_SENSORS);
    select.CorrelationSensors = sensorCombination;
    m_Exchange.AddMessage(select);
}

void CRunControl::CheckRunProgress(bool threeStation)
{
    if (!m_bCorrelationInProgress || m_Step != RunStep::None)
        return;
    // The unsigned difference holds across a wrap of the tick counter.
    if (m_Clock.GetTickCount() - m_nLastBlockTick < NO_BLOCK_LIMIT_MS)
        return;
    TraceF("CVEX2App - no block for %u ms: resuming", static_cast<unsigned>(NO_BLOCK_LIMIT_MS));
    // Gives the recovery a full new period before this check can report a missing block again.
    m_nLastBlockTick = m_Clock.GetTickCount();
    OnCommsFailure(threeStation);
}

void CRunControl::OnStepTimer()
{
    // Runs beside whichever step is pending; the flag drops as soon as the check has an outcome of
    // any kind.
    if (m_bFirmwarePolling && m_Firmware.Poll() != FirmwareCheck::State::Waiting)
        m_bFirmwarePolling = false;

    switch (m_Step) {
    case RunStep::Restarting:
        if (const auto result = m_Exchange.Take<cmd::StartSampling>()) {
            TraceF("CVEX2App::ReStartSampling - result %u received.", result->succeeded ? 1u : 0u);
            // A resume follows a failure the view has already named.
            if (!result->succeeded && m_Purpose == RestartPurpose::Resynchronise && name_refused_unit() &&
                !m_bCorrelationInProgress)
                return;  // stopped while the message was shown
            restart_done(result->succeeded);
        } else if (whole_seconds_between(m_nStepStartTick, m_Clock.GetTickCount()) >= RESTART_TIMEOUT_SECONDS) {
            Trace("CVEX2App::ReStartSampling - no result.");
            restart_done(false);
        } else {
            // A step that is still waiting has to ask for its next tick itself; without this the
            // restart would stay pending.
            step_after(RESTART_POLL_MS);
        }
        return;
    case RunStep::FirmwareCheck:
        // Any outcome but Waiting lets the recovery go on; the firmware's answer itself is not
        // needed for the resume.
        if (m_Firmware.Poll() == FirmwareCheck::State::Waiting) {
            step_after(FirmwareCheck::POLL_MS);
            return;
        }
        // Set back before the resume begins, so its restart request is made with the link marked
        // as working.
        m_Exchange.SetCommsStatus(true);
        Trace("CKorvinView::OnCommsFailure setting back SetCommsStatus to true");
        if (m_bStepThreeStation) {
            begin_resume(true);  // at once
        } else {
            // A two-station run waits out a pause first; the next tick then starts the resume from
            // the FailurePause case.
            m_Step = RunStep::FailurePause;
            step_after(FAILURE_PAUSE_MS);
        }
        return;
    case RunStep::FailurePause:
        m_Step = RunStep::None;
        Trace("CKorvinView::OnCommsFailure Calling RequestDataBlock from RECORRELATE_TIMER");
        begin_resume(false);
        return;
    case RunStep::Asking:
    case RunStep::None:
        // While a question is open, or with no step pending, the timer is kept alive just for a
        // firmware check.
        if (m_bFirmwarePolling)
            step_after(FirmwareCheck::POLL_MS);
        return;
    }
}

void CRunControl::stamp_stop_time()
{
    // Date and time come from one reading of the clock, so a stop at midnight cannot mix the old
    // day with the new hour.
    const platform::LocalTime now = m_Clock.GetLocalTime();
    SetTextField(m_Document.DateText, FormatDocumentDate(now), true);
    SetTextField(m_Document.TimeText, FormatDocumentTime(now), true);
}

void CRunControl::StopCorrelation()
{
    Trace("CVEX2App::StopCorrelation - Start");
    // Done first, while the run's data and state are still untouched by the rest of the stop.
    m_Engine.StoreRunInDocument();
    // Emptied first so that no stale block request is served after the stop.
    m_Exchange.DestroyQueue();
    m_Exchange.AddMessage(request(TM_STOP_CORRELATING));
    // Needs at least one correlated pair. A run that ends sooner leaves the flag as it was, so a
    // result that was available before is not withdrawn here.
    if (m_nBlocksProcessed > 1)
        m_bResultAvailable = true;
    m_bCorrelationInProgress = false;
    m_Step = RunStep::None;
    m_nResumeAttempt = 0;
    m_nNamedFailure = 0;
    // A block still on its way from this run carries the old number and is dropped if another run
    // has begun when it arrives.
    ++m_nSamplingEpoch;
    stamp_stop_time();
    Trace("CVEX2App::StopCorrelation - End");
}

// ---------------------------------------------------------------- three-station

void CRunControl::InitialiseThreeStationCorrelation(const ThreeStationSetupRecord& setup)
{
    Trace("CVEX2App::InitialiseThreeStationCorrelation Start.");
    // Red-Blue, Blue-Yellow and Red-Yellow, in the order of the documents and engines. The depths
    // below follow the same order, so the two lists must be changed together.
    static constexpr std::int32_t combinations[3] = {6, 12, 10};
    const std::int32_t depths[3] = {setup.nDepthRedBlue, setup.nDepthBlueYellow, setup.nDepthRedYellow};
    for (int k = 0; k < 3; ++k) {
        DocumentRecord& document = *m_ThreeDocuments[k];
        // Wipes everything of an earlier run, including its counts, so it has to come before the
        // setup values are written.
        std::memset(&document, 0, sizeof document);
        document.SensorCombination = combinations[k];
        document.m_nDetectionRange = depths[k];
        document.Filters.flLowCutoff = setup.flLowCutoff;
        document.Filters.flHighCutoff = setup.flHighCutoff;
        document.m_nSensorType = setup.nSensorType;
    }
    TraceF("CorrDepth %d, %d, %d.", static_cast<int>(depths[0]), static_cast<int>(depths[1]),
           static_cast<int>(depths[2]));
    // Truncated as the trace always showed them; finite by the setup screen's checks.
    TraceF("LowCutoff %d", std::isfinite(setup.flLowCutoff) ? static_cast<int>(setup.flLowCutoff) : 0);
    // Converting a NaN or an infinity to int is undefined in C++, so such a value is traced as 0.
    TraceF("HighCutoff %d", std::isfinite(setup.flHighCutoff) ? static_cast<int>(setup.flHighCutoff) : 0);
}

bool CRunControl::StartThreeStationCorrelation()
{
    Trace("CVEX2App::StartThreeStationCorrelation true.");
    // Units 1 to 3 take part here; the base unit's place, index 0, is not used in this mode.
    m_bBlockReceived[1] = m_bBlockReceived[2] = m_bBlockReceived[3] = false;
    m_nBlocksProcessed = 0;
    m_bPairReady = {};

    bool started = false;
    m_Screens.SetWaitCursor(true);
    // No sensor selection is passed, so this start relies on the units having been selected
    // beforehand.
    if (StartSampling()) {
        Trace("CVEX2App::StartThreeStationCorrelation - StartSampling.");
        // All three engines start together, because each set of blocks feeds every one of them.
        for (IRunEngine* engine : m_ThreeEngines)
            engine->StartNewRun();
        m_bCorrelationInProgress = true;
        Trace("m_bCorrelationInProgress is true.");
        m_nLastBlockTick = m_Clock.GetTickCount();
        m_nRunStartTick = m_nLastBlockTick;
        RequestDataBlock(true);
        started = true;
    }
    m_Screens.SetWaitCursor(false);
    return started;
}

void CRunControl::OnRetrieveNewThreeStationDataBlock()
{
    Trace("CVEX2App::OnRetrieveNewThreeStationDataBlock - Start");
    if (!m_bCorrelationInProgress) {
        Trace("CVEX2App::OnRetrieveNewThreeStationDataBlock - m_bCorrelationInProgress false");
        return;
    }

    Trace("CVEX2App::GetDataBlock - Before");
    DataBlockRecord block;
    const bool gotBlock = take_block(block);
    Trace("CVEX2App::GetDataBlock - After");
    if (!gotBlock)
        return;
    // Accepts Red, Blue and Yellow. A block from another source is not stored, yet the run goes on
    // to ask for the next.
    if (block.source >= 1 && block.source <= 3) {
        if (m_bBlockReceived[block.source])
            TraceF("OnRetrieveNewThreeStationDataBlock - block %u of unit %d replaces block %u: its set is lost",
                   static_cast<unsigned>(block.block_number), static_cast<int>(block.source),
                   static_cast<unsigned>(m_UnitBlocks[block.source].block_number));
        m_UnitBlocks[block.source] = block;
        m_bBlockReceived[block.source] = true;
    }

    // Kept in a variable because the marks are cleared further down, after the next request has
    // gone out, and the progress hint at the end needs the same answer.
    const bool setComplete = m_bBlockReceived[1] && m_bBlockReceived[2] && m_bBlockReceived[3];
    if (setComplete) {
        // Each block serves two engines: Red goes to Red-Blue and Red-Yellow, Blue to Red-Blue and
        // Blue-Yellow, Yellow to the last two. The order of the calls gives each engine its lower
        // unit first, as in a two-station run.
        IRunEngine& redBlue = *m_ThreeEngines[ENGINE_RED_BLUE];
        IRunEngine& blueYellow = *m_ThreeEngines[ENGINE_BLUE_YELLOW];
        IRunEngine& redYellow = *m_ThreeEngines[ENGINE_RED_YELLOW];
        (void)redBlue.ProcessNewDataBlock(m_UnitBlocks[1]);
        (void)redYellow.ProcessNewDataBlock(m_UnitBlocks[1]);
        (void)redBlue.ProcessNewDataBlock(m_UnitBlocks[2]);
        (void)blueYellow.ProcessNewDataBlock(m_UnitBlocks[2]);
        (void)redYellow.ProcessNewDataBlock(m_UnitBlocks[3]);
        (void)blueYellow.ProcessNewDataBlock(m_UnitBlocks[3]);
        // One pair for each engine: counted as the two-station run counts its pairs.
        m_nBlocksProcessed += 2;
    }

    // One restart affects all units, so it waits until every engine has reached its count; a
    // single engine that lags behind puts it off.
    bool allDue = true;
    for (IRunEngine* engine : m_ThreeEngines)
        allDue = allDue && engine->BlockPairsSinceSync() >= RESYNC_PAIR_COUNT;
    if (allDue) {
        Trace("MN ----- calling 3 mode ReStartSampling");
        // Resynchronises all engines now; the next block is asked for once the
        // restart is confirmed.
        begin_restart(RestartPurpose::Resynchronise, true);
        Trace("3 Mode StartSampling");
    } else {
        RequestDataBlock(true);
    }
    Trace("RequestDataBlock after");

    // Taken from the pair counts in the three documents, each judged by its own detection range,
    // so a long pair can hold back two short ones.
    for (int k = 0; k < 3; ++k)
        m_bPairReady[k] = IsPairReady(*m_ThreeDocuments[k]);
    TraceF("Are we ready to display the result RedBlue %d, BlueYellow %d, RedYello %d",
           static_cast<int>(m_bPairReady[ENGINE_RED_BLUE]), static_cast<int>(m_bPairReady[ENGINE_BLUE_YELLOW]),
           static_cast<int>(m_bPairReady[ENGINE_RED_YELLOW]));
    // Nothing is shown until all three pairs are ready. The selection 14 is 2 + 4 + 8, all three
    // units, and asks for the combined view; any other value asks for the new-result hint.
    if (m_bPairReady[0] && m_bPairReady[1] && m_bPairReady[2])
        m_Screens.UpdateView(m_nSelectedPair == 14 ? THREE_STATION_ALL_RESULTS : THREE_STATION_NEW_RESULT);

    Trace("CVEX2App::OnRetrieveNewThreeStationDataBlock - Update the progress bar");
    if (setComplete) {
        // The marks are cleared for complete sets alone; a partial set keeps them and goes on
        // filling with the next block.
        m_bBlockReceived[1] = m_bBlockReceived[2] = m_bBlockReceived[3] = false;
        m_Screens.UpdateView(THREE_STATION_BLOCK_SET);
    }
}

void CRunControl::StopThreeStationCorrelation()
{
    // Cleared first, so blocks arriving from now on are ignored. Unlike StopCorrelation, this
    // function sets neither m_bResultAvailable nor the documents' date and time.
    m_bCorrelationInProgress = false;
    Trace("m_bCorrelationInProgress is false.");
    Trace("CVEX2App::StopThreeStationCorrelation.");
    for (IRunEngine* engine : m_ThreeEngines)
        engine->StoreRunInDocument();
    // Emptied before the stop is queued, as in StopCorrelation: block requests still waiting go,
    // and the stop command stays.
    m_Exchange.DestroyQueue();
    m_Exchange.AddMessage(request(TM_STOP_CORRELATING));
    m_Step = RunStep::None;
    m_nResumeAttempt = 0;
    m_nNamedFailure = 0;
    ++m_nSamplingEpoch;
}

// ---------------------------------------------------------------- stamps

std::string FormatDocumentDate(const platform::LocalTime& time)
{
    static constexpr const char* months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* month = time.month >= 1 && time.month <= 12 ? months[time.month - 1] : "???";
    char text[32];
    std::snprintf(text, sizeof text, "%02d %s %04d", time.day, month, time.year);
    return text;
}

std::string FormatDocumentTime(const platform::LocalTime& time)
{
    char text[16];
    // Both parts are padded to two digits, so five past nine reads "09:05".
    std::snprintf(text, sizeof text, "%02d:%02d", time.hour, time.minute);
    return text;
}

// ---------------------------------------------------------------- the session

namespace {
// Put before a name entered by the user to form a device path, which m_Flash.Resolve then turns
// into a path that can be opened.
constexpr const char* kFlashPrefix = "\\NOR Flash\\";
}

CCorrelationSession::CCorrelationSession(CThreadMessageExchange& exchange, platform::IClock& clock,
                                         const platform::FlashFolder& flash, IAppScreens& screens)
    : m_Exchange(exchange), m_Flash(flash), m_Screens(screens)
{
    // The engines keep a pointer to their document, so these records stay at one address for the
    // session's whole life. Opening a file copies into them and must not replace them.
    m_pDocument = std::make_unique<DocumentRecord>();
    std::memset(m_pDocument.get(), 0, sizeof(DocumentRecord));
    m_pEngine = std::make_unique<CCorrelation>();
    m_pEngine->SetDocument(m_pDocument.get());
    m_pRunEngine = std::make_unique<CorrelationRunEngine>(*m_pEngine);

    // The same order as the ENGINE_ indexes; selected_pair_engine and the three-station run both
    // depend on it.
    static constexpr std::int32_t pairCombinations[3] = {6, 12, 10};  // Red-Blue, Blue-Yellow, Red-Yellow
    std::array<IRunEngine*, 3> threeEngines{};
    std::array<DocumentRecord*, 3> threeDocuments{};
    for (int k = 0; k < 3; ++k) {
        m_pThreeDocuments[k] = std::make_unique<DocumentRecord>();
        std::memset(m_pThreeDocuments[k].get(), 0, sizeof(DocumentRecord));
        m_pThreeDocuments[k]->SensorCombination = pairCombinations[k];
        m_pThreeEngines[k] = std::make_unique<CCorrelation>();
        m_pThreeEngines[k]->SetDocument(m_pThreeDocuments[k].get());
        m_pThreeEngines[k]->SetSensorCombination(pairCombinations[k]);
        m_pThreeEngines[k]->SetThreeStationMode(true);
        m_pThreeRunEngines[k] = std::make_unique<CorrelationRunEngine>(*m_pThreeEngines[k]);
        threeEngines[k] = m_pThreeRunEngines[k].get();
        threeDocuments[k] = m_pThreeDocuments[k].get();
    }
    // Built last, because it is given references to the engines and documents made above. The
    // callback looks at m_pMaterials when it is called, so a database set later is used, and
    // without one no default filter is applied.
    m_pRunControl = std::make_unique<CRunControl>(RunControlParts{
        exchange, clock, screens, *m_pRunEngine, *m_pDocument, threeEngines, threeDocuments, [this] {
            if (m_pMaterials)
                ApplyDefaultFilter(*m_pMaterials, FilterTarget{&m_pDocument->Filters,
                                                               std::span<const PipeSegment>(m_pDocument->Pipe),
                                                               m_pDocument->m_nSensorType});
        }});
}

CCorrelationSession::~CCorrelationSession() = default;

void CCorrelationSession::SetMaterialsDatabase(CPipeMaterialsDB* database)
{
    // The session keeps the plain pointer and does not own the database, which must outlive its
    // use here. Null is allowed and means working without material tables.
    m_pMaterials = database;
}

void CCorrelationSession::InitialiseDocumentVariables(std::int32_t sensorCombination)
{
    Trace("CVEX2App::InitialiseDocumentVariables - start");
    InitialiseDocumentRecord(*m_pDocument, sensorCombination);
    CRunControl& run = *m_pRunControl;
    // A fresh document has no result yet, so what the last run left behind is withdrawn along with
    // it.
    run.m_bResultAvailable = false;
    run.m_nLastSNR = 0;
    run.m_nBlocksProcessed = 0;
    run.m_bCorrelationInProgress = false;
    m_bDocumentLoaded = false;
    m_strFileTitle.clear();
    TraceF("CCorrelation::SetSensorCombination - SensorCombination %d", static_cast<int>(sensorCombination));
    // The engine is told separately from the record, as in SelectSensorCombination; a change to
    // one must be made to both.
    m_pEngine->SetSensorCombination(sensorCombination);
    Trace("CVEX2App::InitialiseDocumentVariables - end");
}

void CCorrelationSession::SelectSensorCombination(std::int32_t combination)
{
    m_pDocument->SensorCombination = combination;
    TraceF("CCorrelation::SetSensorCombination - SensorCombination %d", static_cast<int>(combination));
    m_pEngine->SetSensorCombination(combination);
    // Only pairs without the base unit exist in three-station mode. Choosing 3, 5 or 9 therefore
    // leaves the pair selected there as it was.
    if (combination == 6 || combination == 10 || combination == 12)
        m_pRunControl->m_nSelectedPair = combination;
    CThreadMessage select = MakeThreadMessage(TM_SELECT_SENSORS);
    select.CorrelationSensors = combination;
    m_Exchange.AddMessage(select);
    m_Screens.UpdateView(NEW_SENSOR_SELECTION);
}

bool CCorrelationSession::OnDocOpen(const std::string& devicePath)
{
    TraceF("CVEX2App::OnDocOpen File path - %s", devicePath.c_str());
    const auto path = m_Flash.Resolve(devicePath);
    // A path that cannot be resolved fails without a message, like a file that cannot be opened.
    if (!path)
        return false;
    // Filled just when a database is set; otherwise a null pointer is passed on.
    std::unique_ptr<PipeMaterialsTables> tables;
    if (m_pMaterials)
        tables = std::make_unique<PipeMaterialsTables>(*m_pMaterials);
    const ResultsFileStatus status = OpenResultsDocument(*path, *m_pDocument, tables.get(), m_UserFilterInfo);
    if (status != ResultsFileStatus::Ok) {
        // The current document stays as it was; only refusals of the file's
        // contents are shown, a file that cannot be opened stays silent.
        if (const int message = MessageIdFor(status))
            m_Screens.DisplayErrorMessage(message, MSG_STYLE_WARNING);
        return false;
    }
    m_strDocumentPath = devicePath;
    m_bDocumentNamed = true;
    m_bDocumentLoaded = true;
    // Set before the hint below, because the view recorrelates the opened record only if a result
    // is available.
    m_pRunControl->m_bResultAvailable = true;
    Trace("OnDocOpen");
    m_Screens.UpdateView(DOCUMENT_OPENED);
    return true;
}

bool CCorrelationSession::SaveDocument(bool threeStationMode)
{
    // The user is asked for a name just when the document has none; otherwise the stored path is
    // written to again.
    if (!m_bDocumentNamed) {
        const char* extension = threeStationMode ? ".kc3" : ".kcd";
        const auto name = m_Screens.AskResultsFileName(extension);
        // An empty name would save a nameless ".kcd" and call it done.
        if (!name || name->empty())
            return false;
        // The name "Main" becomes the path "\NOR Flash\Main.kcd" for a two-station document.
        m_strDocumentPath = std::string(kFlashPrefix) + *name + extension;
    }
    const auto path = m_Flash.Resolve(m_strDocumentPath);
    // The starting value stands for a path that could not be resolved, so that case ends in the
    // same message as a failed save.
    ResultsFileStatus status = ResultsFileStatus::CannotCreate;
    if (path) {
        std::unique_ptr<PipeMaterialsTables> tables;
        if (m_pMaterials)
            tables = std::make_unique<PipeMaterialsTables>(*m_pMaterials);
        status = SaveResultsDocument(*path, *m_pDocument, tables.get());
    } else {
        TraceF("File name %s", m_strDocumentPath.c_str());
        Trace("File pointer NULL");
    }
    if (status != ResultsFileStatus::Ok) {
        m_Screens.DisplayErrorMessage(E_FILE_OPEN_ERROR, MSG_STYLE_STOP);
        return false;
    }
    return true;
}

bool CCorrelationSession::RewriteDocumentFile(const std::string& documentPath, const DocumentRecord& record)
{
    // The engine is bound to the current record's storage, so the file's record
    // passes through it and the current one is copied aside (83 KB: heap).
    auto saved = std::make_unique<DocumentRecord>(*m_pDocument);
    std::string savedPath = std::move(m_strDocumentPath);
    const bool savedNamed = m_bDocumentNamed;
    // Puts the record, path and flag back on every way out, also if the save throws. It refers to
    // the saved copies, so it has to be declared after them: locals are destroyed in reverse
    // order, and the copies must still exist when it runs.
    struct Restore {
        CCorrelationSession& session;
        DocumentRecord& saved;
        std::string& path;
        bool named;
        ~Restore()
        {
            *session.m_pDocument = saved;
            session.m_strDocumentPath = std::move(path);
            session.m_bDocumentNamed = named;
        }
    } restore{*this, *saved, savedPath, savedNamed};
    *m_pDocument = record;
    m_strDocumentPath = documentPath;
    // Makes SaveDocument write to the given path without asking for a name.
    m_bDocumentNamed = true;
    // The answer is worked out before the guard restores the session's own document, so the save
    // still sees the passed record.
    return SaveDocument(false);
}

FileDetails CCorrelationSession::GetFileDetails() const
{
    // The namespace is needed because the member of the same name hides the free function.
    return vex2::GetFileDetails(m_strDocumentPath, *m_pDocument);
}

bool CCorrelationSession::SaveThreeStationResults(const std::string& devicePath,
                                                  const ThreeStationResultBytes& result,
                                                  const ThreeStationSetupVelocities& setup)
{
    const auto path = m_Flash.Resolve(devicePath);
    // An unresolved path is treated as a write error, so the user gets a message in this case too.
    const ThreeStationFileStatus status =
        path ? SaveThreeStationFile(*path, *m_pThreeDocuments[0], *m_pThreeDocuments[1], *m_pThreeDocuments[2],
                                    result, setup)
             : ThreeStationFileStatus::WriteError;
    if (status != ThreeStationFileStatus::Ok) {
        Trace("CThreeStationForm----------- On3stFileSave ------- Error");
        m_Screens.DisplayErrorMessage(MessageIdFor(status), MSG_STYLE_STOP);
        return false;
    }
    TraceF("CThreeStationForm----------- On3stFileSave ------- m_3ModeFileName : %s", devicePath.c_str());
    return true;
}

bool CCorrelationSession::OpenThreeStationResults(const std::string& devicePath, ThreeStationResultBytes& result,
                                                  ThreeStationSetupVelocities& setup)
{
    const auto path = m_Flash.Resolve(devicePath);
    // The file is read into a separate record, and the session's documents stay untouched until
    // every check has passed.
    auto contents = std::make_unique<ThreeStationFileContents>();
    const ThreeStationFileStatus status =
        path ? LoadThreeStationFile(*path, *contents) : ThreeStationFileStatus::CannotOpen;
    if (status != ThreeStationFileStatus::Ok) {
        m_Screens.DisplayErrorMessage(MessageIdFor(status), MSG_STYLE_STOP);
        return false;
    }
    // A file no run could have written is refused before any pair is taken.
    if (const auto damaged = FindDamagedThreeStationField(*contents)) {
        TraceF("OpenThreeStationResults %s refused: %s", devicePath.c_str(), damaged->c_str());
        m_Screens.DisplayErrorMessage(MessageIdFor(ThreeStationFileStatus::Invalid), MSG_STYLE_STOP);
        return false;
    }
    // Copied into the existing records, since the engines are bound to their storage.
    for (int k = 0; k < 3; ++k)
        *m_pThreeDocuments[k] = contents->Pairs[k];
    // Rebuilds each engine's result from the record just loaded; whether one succeeds does not
    // change the outcome of opening the file.
    for (int k = 0; k < 3; ++k)
        (void)m_pThreeEngines[k]->ReCorrelate();
    TraceF("CThreeStationForm----------- m_3ModeFileName : %s", devicePath.c_str());
    // The caller's two records are written on success alone, so after a refusal they still hold
    // what they held before.
    result = contents->Result;
    setup = contents->Setup;
    return true;
}

CCorrelation* CCorrelationSession::selected_pair_engine() const
{
    // Null for any value that is not one of the three pairs, including 14, which stands for all
    // units. Each caller has to deal with that.
    switch (m_pRunControl->m_nSelectedPair) {
    case 6: return m_pThreeEngines[ENGINE_RED_BLUE].get();
    case 12: return m_pThreeEngines[ENGINE_BLUE_YELLOW].get();
    case 10: return m_pThreeEngines[ENGINE_RED_YELLOW].get();
    default: return nullptr;
    }
}

bool CCorrelationSession::ReCorrelate(bool threeStationMode)
{
    if (threeStationMode) {
        CCorrelation* engine = selected_pair_engine();
        // Without a selected pair the answer is false and nothing is computed.
        return engine && engine->ReCorrelate();
    }
    const bool ok = m_pEngine->ReCorrelate();
    // GetSNR reads this copy in two-station mode, so it has to be refreshed at each recorrelation.
    // It is stored whether or not the recorrelation succeeded.
    m_pRunControl->m_nLastSNR = static_cast<std::uint16_t>(m_pEngine->Result().SNR);
    TraceF("Calculated SNR - %d", static_cast<int>(m_pRunControl->m_nLastSNR));
    return ok;
}

const std::array<std::uint32_t, GRAPH_COLUMNS>* CCorrelationSession::GetCorrelationGraphData(
    bool threeStationMode) const
{
    if (!threeStationMode)
        return &m_pEngine->Result().GraphHeights;
    if (const CCorrelation* engine = selected_pair_engine())
        return &engine->Result().GraphHeights;
    Trace("CVEX2App::GetCorrelationGraphData NULL");
    return nullptr;
}

std::uint32_t CCorrelationSession::GetSNR(bool threeStationMode) const
{
    if (!threeStationMode)
        return m_pRunControl->m_nLastSNR;
    const CCorrelation* engine = selected_pair_engine();
    // In three-station mode the value comes straight from the selected engine, and 0 stands for no
    // pair selected.
    const std::uint32_t snr = engine ? engine->Result().SNR : 0;
    TraceF("Calculated SNR - %d", static_cast<int>(snr));
    return snr;
}

void CCorrelationSession::SetElapsedTimeText(const std::string& text, bool threeStationMode)
{
    if (!threeStationMode) {
        SetTextField(m_pDocument->ElapsedTimeText, text);
        return;
    }
    // The three pairs belong to one run, so each of their documents gets the same elapsed time.
    for (auto& document : m_pThreeDocuments)
        SetTextField(document->ElapsedTimeText, text);
}

void CCorrelationSession::CheckResultsFileLimit()
{
    const int count = CountResultsFiles(m_Flash.Folder());
    // The value is present just when a warning is due, and it is passed on as the number in the
    // question. Cancel does not stop anything: the caller goes on either way.
    if (const auto room = ResultsFileLimitWarning(count)) {
        if (m_Screens.AskOkCancel(E_RESULTS_FILE_LIMIT_WARNING, MSG_STYLE_WARNING, static_cast<std::int64_t>(*room)))
            m_Screens.OpenSystemFileList(0);
    }
}

bool CCorrelationSession::CheckStorageBeforeSave()
{
    CheckResultsFileLimit();
    // Counted again instead of reusing the earlier count, because the file list may have been
    // opened in between. A full store refuses the save, while the warning before it does not.
    if (IsResultsStorageFull(CountResultsFiles(m_Flash.Folder()))) {
        m_Screens.DisplayErrorMessage(E_RESULTS_STORAGE_FULL, MSG_STYLE_WARNING);
        return false;
    }
    return true;
}

}  // namespace vex2
