/*
 * Drives the run control, the session's documents and the run supervisor with fakes for the clock,
 * comms thread, screens and engines. Time passes when a test sleeps on SteppingClock, whose hook
 * lets ScriptedComms drain the exchange queue and answer start requests. The run control books its
 * next step through FakeScreens, and DriveSteps sleeps that long and fires the timer, so waits of
 * many seconds cost no real time. Deliver carries a block from the exchange to the run's handler.
 * The session tests work on real files in a temporary folder, and the supervisor tests extend the
 * run-control fixture with recording displays.
 */
#include "app/run_control.h"
#include "app/run_supervisor.h"

#include <array>
#include <utility>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comms/command_set.h"
#include "comms/comms_thread.h"
#include "comms/thread_message.h"
#include "files/results_file.h"
#include "files/results_storage.h"
#include "files/text_field.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vex2 {
namespace {

// Time moves only by sleeping; every sleep lets the scripted comms side serve
// what was queued, as the comms thread would meanwhile.
class SteppingClock final : public platform::IClock {
public:
    // The start tick can be chosen so that a test may begin just before the 32-bit tick count
    // wraps.
    explicit SteppingClock(std::uint32_t startTick = 1000) : inner(startTick, start_time()) {}
    static platform::LocalTime start_time()
    {
        platform::LocalTime t;
        t.year = 2026;
        t.month = 3;
        t.day = 7;
        t.hour = 9;
        t.minute = 5;
        return t;
    }
    std::uint32_t GetTickCount() const override { return inner.GetTickCount(); }
    // Time moves first, so whatever the hook does already sees the later tick. A clock without a
    // hook leaves the queue unserved, which is how the tick wrap test gets a comms side that stays
    // silent.
    void Sleep(std::uint32_t ms) override
    {
        inner.Sleep(ms);
        if (onSleep)
            onSleep();
    }
    platform::LocalTime GetLocalTime() const override { return inner.GetLocalTime(); }
    bool SetLocalTime(const platform::LocalTime& t) override { return inner.SetLocalTime(t); }

    // Public so that a test can read SleptMilliseconds, a 64-bit total that still gives the time
    // waited when GetTickCount has wrapped.
    platform::VirtualClock inner;
    std::function<void()> onSleep;
};

// The comms thread's side of the exchange: serves queued requests in queue order
// and answers start-sampling requests from a script (true, false, or silence).
class ScriptedComms {
public:
    explicit ScriptedComms(CThreadMessageExchange& exchange) : m_exchange(exchange) {}

    // Empties the queue and records each message in the order the exchange hands it out, so served
    // also shows which requests overtook others. It does not sleep, so it can run from the clock's
    // hook without calling itself.
    void Serve()
    {
        CThreadMessage m;
        while (m_exchange.TakeMessage(m)) {
            served.push_back(m);
            if (m.MessageType == TM_START_SAMPLING || m.MessageType == TM_START_SAMPLING_RESTART) {
                // Starts and restarts draw on the same script, one entry per request. True stores
                // a success, false stores a refusal with startFailure, and nullopt stores nothing,
                // so the asker has to time out. An empty script confirms the start.
                std::optional<bool> answer = true;
                if (!startAnswers.empty()) {
                    answer = startAnswers.front();
                    startAnswers.pop_front();
                }
                if (answer) {
                    m_exchange.Store<cmd::StartSampling>({*answer, *answer ? E_NO_ERROR : startFailure});
                }
            }
            // With the flag off a version request gets no reply at all, so a firmware check has to
            // wait out its full time. With it on an empty version is stored at once. The two comms
            // failure tests differ in this.
            if (m.MessageType == TM_GET_INTERFACE_VERSION && versionUnanswered)
                m_exchange.Store<cmd::GetInterfaceFirmwareVersion>(UnitVersion{});  // answered false
        }
    }

    std::vector<std::int32_t> ServedTypes() const
    {
        std::vector<std::int32_t> types;
        for (const auto& m : served)
            types.push_back(m.MessageType);
        return types;
    }

    std::vector<CThreadMessage> served;
    std::deque<std::optional<bool>> startAnswers;  // empty: always true
    int startFailure = E_TRANS_ERROR;               // the reason of a refused start
    bool versionUnanswered = false;                 // the version request finds nobody

private:
    CThreadMessageExchange& m_exchange;
};

// Plays the operator and the windows. Calls are recorded, questions are answered from a script,
// and the step timer is a stored number that the test acts on.
class FakeScreens final : public IAppScreens {
public:
    explicit FakeScreens(platform::IClock& clock) : m_clock(clock) {}

    void DisplayErrorMessage(int id, int style, const MessageArgument& arg) override
    {
        messages.push_back({id, style, arg});
    }
    bool AskOkCancel(int id, int style, const MessageArgument& arg) override
    {
        questions.push_back({id, style, arg});
        // A question without a scripted answer counts as OK. Since an empty start script also
        // confirms, a resume with both scripts used up ends in a running state instead of asking
        // for ever.
        bool answer = true;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        return answer;
    }
    // As the progress dialog does with its timers.
    bool RunStartSamplingProgress(StartSamplingWait& wait) override
    {
        ++progressRuns;
        // The order follows the wait object's phases: lead time, Lead, first delay plus one timer
        // period, Begin, then Poll until it stops waiting. The sleeps serve the queue, so an
        // answer can be there at the next Poll. The loop has no limit of its own and relies on
        // Poll to give up.
        m_clock.Sleep(wait.LeadMs());
        wait.Lead();
        m_clock.Sleep(StartSamplingWait::FIRST_DELAY_MS + StartSamplingWait::TIMER_MS);
        wait.Begin();
        while (wait.Poll() == StartSamplingWait::State::Waiting)
            m_clock.Sleep(StartSamplingWait::POLL_MS);
        return wait.Succeeded();
    }
    bool OpenCorrelationSetup(std::int32_t& depth, std::int32_t& sensorType) override
    {
        // A refused setup returns before touching depth and sensorType, so the caller's values
        // stand as they were.
        ++setupRuns;
        if (!setupAccepts)
            return false;
        depth = setupDepth;
        sensorType = setupSensorType;
        return true;
    }
    std::optional<std::string> AskResultsFileName(std::string_view extension) override
    {
        askedExtensions.push_back(std::string(extension));
        return fileName;
    }
    void OpenSystemFileList(int mode) override { fileLists.push_back(mode); }
    void UpdateView(int hint) override { hints.push_back(hint); }
    void ShowRunStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void RepaintView() override { ++repaints; }
    void SetWaitCursor(bool on) override { waitCursor = on; }
    // An arbitrary handle. The start test looks for it in the exchange to see that the run directs
    // its notices to this window.
    platform::WindowHandle TwoStationViewWindow() const override { return 0x4242; }
    // The step timer: the test runs the step when it advances the clock.
    void ScheduleRunStep(std::uint32_t ms) override { pendingStep = ms; }
    void StartSupervision(std::uint32_t) override {}
    // One slot, as for a single timer: booking a new step replaces the old one, and nullopt means
    // that no step is due.
    std::optional<std::uint32_t> pendingStep;

    struct Shown {
        int id;
        int style;
        MessageArgument arg;
    };
    std::vector<Shown> messages;
    std::vector<Shown> questions;
    std::optional<std::string> fileName;
    std::vector<std::string> askedExtensions;
    std::vector<int> fileLists;
    std::deque<bool> answers;
    std::vector<int> hints;
    std::vector<std::string> statusTexts;
    int progressRuns = 0;
    int setupRuns = 0;
    bool setupAccepts = true;
    std::int32_t setupDepth = 1;
    std::int32_t setupSensorType = SENSOR_TYPE_HYDROPHONE;
    int repaints = 0;
    bool waitCursor = false;

private:
    platform::IClock& m_clock;
};

// Forms a pair from every two blocks since the last (re)synchronisation, as the
// engine does when both sensors deliver in turn, and counts it in its document.
class FakeEngine final : public IRunEngine {
public:
    explicit FakeEngine(DocumentRecord& document, const char* name) : m_document(document), m_name(name) {}

    // Clears the document's pair count along with the engine's own counters. SensorsResynchronised
    // leaves the document's count alone, and that difference lets a test tell a resynchronisation
    // from a new run.
    void StartNewRun() override
    {
        ++starts;
        m_pairs = 0;
        m_pending = 0;
        m_document.SyncPairBlockCount = 0;
    }
    bool ProcessNewDataBlock(const DataBlockRecord& block) override
    {
        processed.push_back({block.source, block.block_number});
        // Several engines can share one log, which then shows the order of calls across them. The
        // processed list of a single engine cannot show that.
        if (log)
            log->push_back(std::string(m_name) + ":" + std::to_string(block.source));
        // Any two blocks make a pair, whatever their sources: the first returns false, the second
        // returns true and raises both counts by one. Choosing and ordering the blocks is
        // therefore left to the run control under test.
        if (++m_pending < 2)
            return false;
        m_pending = 0;
        ++m_pairs;
        ++m_document.SyncPairBlockCount;
        return true;
    }
    std::uint32_t BlockPairsSinceSync() const override { return m_pairs; }
    void SensorsResynchronised() override
    {
        ++resyncs;
        m_pairs = 0;
        m_pending = 0;
    }
    // A fixed value, so a test can recognise it when the run control copies it to m_nLastSNR.
    std::uint32_t SNR() const override { return 37; }
    void StoreRunInDocument() override { ++stores; }
    void SetSensorCombination(std::int32_t) override {}

    struct Processed {
        int source;
        int number;
        friend bool operator==(const Processed&, const Processed&) = default;
    };
    std::vector<Processed> processed;
    std::vector<std::string>* log = nullptr;
    int starts = 0;
    int resyncs = 0;
    int stores = 0;

private:
    DocumentRecord& m_document;
    const char* m_name;
    std::uint32_t m_pairs = 0;
    int m_pending = 0;
};

// In the combinations used here bit n stands for unit n, as the pairing test shows: 10 is 2 + 8,
// which is Red (1) and Yellow (3).
constexpr std::int32_t kRedYellow = 10;

// Fills in the header fields only and leaves the samples alone, because FakeEngine looks at
// nothing but source and number. The casts narrow to the record's 8-bit source and 16-bit block
// number.
DataBlockRecord Block(int source, int number)
{
    DataBlockRecord b;
    b.source = static_cast<std::uint8_t>(source);
    b.block_number = static_cast<std::uint16_t>(number);
    b.sensor_status = 1;
    b.block_size = DataBlockRecord::kSampleBytes;
    return b;
}

class RunControlTest : public ::testing::Test {
protected:
    RunControlTest()
    {
        for (auto* d : {&doc, &rb, &by, &ry})
            std::memset(d, 0, sizeof *d);
        // The pair documents carry the combinations 6, 12 and 10 in the order RB, BY, RY. The
        // engine and document lists handed to the run control below use the same order, so that
        // each engine counts in its own pair's document.
        doc.SensorCombination = 6;
        rb.SensorCombination = 6;
        by.SensorCombination = 12;
        ry.SensorCombination = 10;
        // Must be set before a test starts a run, since a start waits by sleeping and its answer
        // is stored from this hook.
        clock.onSleep = [this] { comms.Serve(); };
        run = std::make_unique<CRunControl>(RunControlParts{
            exchange, clock, screens, engine, doc, {&rbEngine, &byEngine, &ryEngine}, {&rb, &by, &ry},
            [this] { ++defaultFilterRuns; }});
    }

    // One pipe in use is enough for StartCorrelation to skip the setup dialog.
    void DefinePipe() { doc.Pipe[0].bInUse = 1; }

    // The step timer fires when its time has come, until no step is pending.
    void DriveSteps(CRunControl& control, int limit = 2000)
    {
        while (screens.pendingStep && limit-- > 0) {
            const std::uint32_t ms = *screens.pendingStep;
            // The slot is emptied before the step runs because the step may book the next one.
            // Emptying it afterwards would throw that booking away and end the loop early. The
            // limit stops a run that keeps booking steps without end.
            screens.pendingStep.reset();
            clock.Sleep(ms);
            control.OnStepTimer();
        }
    }
    void DriveSteps() { DriveSteps(*run); }

    // The comms thread stores a block, tagged as the request that asked for it
    // (the newest served), and posts 33810 / 33811.
    void Deliver(int source, int number, bool threeStation = false)
    {
        comms.Serve();  // the request is taken before its block comes
        // The tag comes from the last block request in served and is 0 if there is none. A test
        // that clears served and delivers before another request has been taken therefore sends a
        // block tagged 0, which may not match the run's epoch.
        std::uint32_t epoch = 0;
        for (const auto& m : comms.served)
            if (m.MessageType == TM_GET_DATA_BLOCK)
                epoch = m.SamplingEpoch;
        exchange.SetNewDataBlock(Block(source, number), epoch);
        if (threeStation)
            run->OnRetrieveNewThreeStationDataBlock();
        else
            run->OnRetrieveNewDataBlock();
        // Takes the request that the handler has just queued, so counts are up to date when
        // Deliver returns.
        comms.Serve();
    }

    // Counts since served was last cleared, and only what has been taken from the queue. Tests
    // call Serve first when a request may still be waiting.
    std::size_t Count(std::int32_t type) const
    {
        const auto t = comms.ServedTypes();
        return static_cast<std::size_t>(std::count(t.begin(), t.end(), type));
    }

    // Members are declared in the order they depend on each other: poster, exchange, comms, clock
    // and screens, then documents and the engines that refer to them. The run control refers to
    // nearly all of these, so it comes last and is destroyed first.
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange{poster};
    SteppingClock clock;
    ScriptedComms comms{exchange};
    FakeScreens screens{clock};
    DocumentRecord doc{}, rb{}, by{}, ry{};
    FakeEngine engine{doc, "two"};
    FakeEngine rbEngine{rb, "RB"}, byEngine{by, "BY"}, ryEngine{ry, "RY"};
    int defaultFilterRuns = 0;
    std::unique_ptr<CRunControl> run;
};

TEST_F(RunControlTest, StartWithAPipeSelectsSensorsStartsSamplingAndAsksForTheFirstBlock)
{
    DefinePipe();
    ASSERT_TRUE(run->StartCorrelation(kRedYellow));
    EXPECT_EQ(screens.setupRuns, 0);
    EXPECT_TRUE(run->m_bCorrelationInProgress);
    EXPECT_EQ(engine.starts, 1);
    EXPECT_FALSE(screens.waitCursor);
    // The first block request is queued after the last sleep of the start, so the queue has to be
    // served once by hand to see it.
    comms.Serve();
    EXPECT_EQ(comms.ServedTypes(), (std::vector<std::int32_t>{TM_SELECT_SENSORS, TM_START_SAMPLING, TM_GET_DATA_BLOCK}));
    EXPECT_EQ(comms.served[0].CorrelationSensors, kRedYellow);
    EXPECT_EQ(comms.served[2].ThreeStationMode, 0);
    EXPECT_EQ(exchange.GetNotifyWnd(), 0x4242u);
}

// With no pipe in use the setup dialog supplies depth and sensor type. They must reach the
// document, the default filters are worked out once, and the view is told of the new filter data.
TEST_F(RunControlTest, StartWithoutAPipeRunsTheSetupFirst)
{
    ASSERT_TRUE(run->StartCorrelation(6));
    EXPECT_EQ(screens.setupRuns, 1);
    EXPECT_EQ(doc.m_nDetectionRange, 1);
    EXPECT_EQ(doc.m_nSensorType, SENSOR_TYPE_HYDROPHONE);
    EXPECT_EQ(defaultFilterRuns, 1);
    EXPECT_EQ(screens.hints, std::vector<int>{NEW_FILTER_DATA});
}

TEST_F(RunControlTest, StartThatDoesNotGetGoingLeavesTheRunIdle)
{
    // Each case is a way for a start to fail. The list of served requests shows how far it got,
    // and the time shows whether it waited for an answer.
    struct Case {
        const char* why;
        bool setupAccepts;
        std::optional<bool> answer;
        std::vector<std::int32_t> served;
        std::uint32_t atLeastSeconds;  // virtual time the start took
    };
    const Case cases[] = {
        {"setup dialog cancelled: only the sensor selection goes out", false, true, {TM_SELECT_SENSORS}, 0},
        {"base unit reports failure", true, false, {TM_SELECT_SENSORS, TM_START_SAMPLING}, 1},
        {"no answer: gives up after 40 s", true, std::nullopt, {TM_SELECT_SENSORS, TM_START_SAMPLING}, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        comms.served.clear();
        // Set anew per case because the cancelled setup sends no start request and leaves its
        // scripted answer unused. Left in place, it would confirm the start of the next case.
        comms.startAnswers = {c.answer};
        screens.setupAccepts = c.setupAccepts;
        const std::uint32_t before = clock.GetTickCount();
        EXPECT_FALSE(run->StartCorrelation(6));
        comms.Serve();
        EXPECT_FALSE(run->m_bCorrelationInProgress);
        EXPECT_EQ(comms.ServedTypes(), c.served);
        // The engine may begin a new run only once sampling is confirmed, otherwise a failed start
        // would wipe the counts of the run before it.
        EXPECT_EQ(engine.starts, 0);
        const std::uint32_t took = clock.GetTickCount() - before;
        // The lower bound shows that the silent case really waits its 40 s. The upper bound of 42
        // s holds for all cases and catches a wait that overruns.
        EXPECT_GE(took, c.atLeastSeconds * 1000);
        EXPECT_LT(took, 42'000u);
    }
}

TEST_F(RunControlTest, RedTwiceBeforeBlueProcessesTheNewerRedBeforeBlue)
{
    DefinePipe();
    ASSERT_TRUE(run->StartCorrelation(6));
    Deliver(1, 7);
    // A second Red before any Blue replaces the first, so block 7 is dropped. The pair is then Red
    // 8 with Blue 7: block numbers need not match.
    Deliver(1, 8);
    EXPECT_TRUE(engine.processed.empty());
    Deliver(2, 7);
    EXPECT_EQ(engine.processed, (std::vector<FakeEngine::Processed>{{1, 8}, {2, 7}}));
    // Counts blocks, not pairs, so one pair makes 2.
    EXPECT_EQ(run->m_nBlocksProcessed, 2u);
    EXPECT_EQ(run->m_nLastSNR, 37);
    EXPECT_EQ(screens.hints, std::vector<int>{NEW_CORRELATION_DATA});
    // One block request after the start and one after every block.
    EXPECT_EQ(Count(TM_GET_DATA_BLOCK), 4u);
}

// Arrival order and processing order are kept apart: under combination 3, Red (1) arrives before
// the base unit (0), yet the engine must get 0 and then 1. Blocks from units outside the
// combination must not complete or disturb a pair.
TEST_F(RunControlTest, EachCombinationPairsItsOwnUnitsInUnitOrder)
{
    struct Case {
        const char* why;
        std::int32_t combination;
        std::vector<int> sources;  // delivered in this order
        std::vector<int> processedSources;
    };
    const Case cases[] = {
        {"RED_INTERFACE: base unit first although Red came first", 3, {1, 0}, {0, 1}},
        {"BLUE_INTERFACE", 5, {2, 0}, {0, 2}},
        {"YELLOW_INTERFACE", 9, {3, 0}, {0, 3}},
        {"RED_YELLOW ignores Blue's block", 10, {2, 3, 1}, {1, 3}},
        {"BLUE_YELLOW", 12, {3, 2}, {2, 3}},
        {"a source beyond Yellow is ignored", 6, {4, 1, 2}, {1, 2}},
        {"three-station combination never pairs in a two-station run", 14, {1, 2, 3}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        doc.SensorCombination = c.combination;
        engine.processed.clear();
        // A case can leave a block without a partner, as the three-station one does, so the marks
        // are cleared to stop it pairing with the next case's first block. The run is switched on
        // directly because only the pairing matters here.
        run->m_bBlockReceived = {};
        run->m_bCorrelationInProgress = true;
        int number = 1;
        for (int source : c.sources)
            Deliver(source, number++);
        std::vector<int> got;
        for (const auto& p : engine.processed)
            got.push_back(p.source);
        EXPECT_EQ(got, c.processedSources);
    }
}

// Without a run a block must not trigger another request either. The requests form a chain, each
// block asking for the next, so one stray answer would start fetching with no run behind it.
TEST_F(RunControlTest, BlocksAreIgnoredWhenNoRunIsInProgress)
{
    Deliver(1, 1);
    Deliver(2, 1);
    EXPECT_TRUE(engine.processed.empty());
    EXPECT_EQ(Count(TM_GET_DATA_BLOCK), 0u);
}

TEST_F(RunControlTest, ResynchronisesAfterExactlyTwentyPairsWithAPriorityRestart)
{
    DefinePipe();
    ASSERT_TRUE(run->StartCorrelation(6));
    // Nineteen pairs stop one short of the limit, and Red's block 20 follows below, so that Blue's
    // block 20 alone sets off the restart.
    for (int n = 1; n <= 19; ++n) {
        Deliver(1, n);
        Deliver(2, n);
    }
    EXPECT_EQ(Count(TM_START_SAMPLING_RESTART), 0u);
    EXPECT_EQ(engine.BlockPairsSinceSync(), 19u);

    Deliver(1, 20);
    // A stale normal request waiting in the queue must be overtaken by the restart.
    CThreadMessage stale;
    stale.MessageType = TM_GET_SENSOR_STATUS;
    exchange.AddMessage(stale);
    const std::uint32_t epoch = run->m_nSamplingEpoch;
    comms.served.clear();
    // Handed over by hand instead of through Deliver, which serves the queue first. The waiting
    // status request would then be taken before the restart is queued, and the overtaking could
    // not be seen.
    exchange.SetNewDataBlock(Block(2, 20), epoch);
    run->OnRetrieveNewDataBlock();
    EXPECT_EQ(run->Step(), RunStep::Restarting) << "the next block waits for the restart";
    DriveSteps();
    comms.Serve();
    EXPECT_EQ(comms.ServedTypes(),
              (std::vector<std::int32_t>{TM_START_SAMPLING_RESTART, TM_GET_SENSOR_STATUS, TM_GET_DATA_BLOCK}));
    // A restart raises the epoch by one. Blocks requested under the old epoch can then be told
    // apart from those of the restarted sampling.
    EXPECT_EQ(comms.served.back().SamplingEpoch, epoch + 1) << "the block belongs to the restarted sampling";
    EXPECT_EQ(engine.BlockPairsSinceSync(), 0u);
    // 20 pairs of two blocks. The run's total goes on across the restart, while the count since
    // synchronisation starts again at 0.
    EXPECT_EQ(run->m_nBlocksProcessed, 40u);

    Deliver(1, 21);
    Deliver(2, 21);
    EXPECT_EQ(Count(TM_START_SAMPLING_RESTART), 1u) << "one restart per twenty pairs";
}

// A resynchronisation whose restart is not confirmed (the line died at that
// moment) leaves the units not sampling, and a block request would never be
// served: the run is resumed instead, and given up only with the operator.
TEST_F(RunControlTest, AnUnconfirmedResynchronisationResumesTheRun)
{
    struct Case {
        const char* why;
        std::deque<std::optional<bool>> restarts;  // the resynchronisation's, then the resume's
        std::deque<bool> answers;
        std::size_t restartRequests;
        bool blockRequested;
        bool failureTold;
    };
    // The first entry answers the resynchronisation's own restart and the rest answer the resume
    // attempts. In the last case that makes 1 + 3 = 4 requests before the operator is asked and
    // declines.
    const Case cases[] = {
        {"refused, then the first resume attempt starts it", {false, true}, {}, 2, true, false},
        {"no answer, then the second attempt", {std::nullopt, false, true}, {}, 3, true, false},
        {"never: the operator stops after the third attempt", {false, false, false, false}, {false}, 4, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        DefinePipe();
        ASSERT_TRUE(run->StartCorrelation(6));
        for (int n = 1; n <= 19; ++n) {
            Deliver(1, n);
            Deliver(2, n);
        }
        Deliver(1, 20);
        comms.served.clear();
        // Set after the start, which must succeed with the default answer. Each script is used up
        // to its last entry within its case, so nothing is left over to answer the next case's
        // start.
        comms.startAnswers = c.restarts;
        screens.answers = c.answers;
        screens.hints.clear();
        exchange.SetNewDataBlock(Block(2, 20), run->m_nSamplingEpoch);
        run->OnRetrieveNewDataBlock();
        DriveSteps();
        comms.Serve();
        EXPECT_EQ(Count(TM_START_SAMPLING_RESTART), c.restartRequests);
        // A block request may go out only after a confirmed restart, so the run that was given up
        // shows none.
        EXPECT_EQ(Count(TM_GET_DATA_BLOCK), c.blockRequested ? 1u : 0u);
        EXPECT_EQ(std::count(screens.hints.begin(), screens.hints.end(), RUN_GIVEN_UP), c.failureTold ? 1 : 0);
        EXPECT_EQ(run->m_bCorrelationInProgress, !c.failureTold);
        // The next case starts a fresh run, so one that recovered is stopped here. The serve after
        // it takes the stop request off the queue.
        if (run->m_bCorrelationInProgress)
            run->StopCorrelation();
        comms.Serve();
    }
}

TEST_F(RunControlTest, StopStoresTheRunStampsTheTimeAndSetsTheResultFlag)
{
    struct Case {
        const char* why;
        int pairs;
        bool resultAvailable;
    };
    const Case cases[] = {
        {"stopped before any pair", 0, false},
        {"stopped after a single pair (counter 2)", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        DefinePipe();
        run->m_bResultAvailable = false;
        ASSERT_TRUE(run->StartCorrelation(6));
        for (int n = 1; n <= c.pairs; ++n) {
            Deliver(1, n);
            Deliver(2, n);
        }
        // Stands for a block request still on its way. If it outlived the stop, a block would be
        // fetched for a run that has ended, so the stop request must be the only message left.
        CThreadMessage pending;
        pending.MessageType = TM_GET_DATA_BLOCK;
        exchange.AddMessage(pending);  // must not survive the stop
        comms.served.clear();
        run->StopCorrelation();
        comms.Serve();
        EXPECT_EQ(comms.ServedTypes(), std::vector<std::int32_t>{TM_STOP_CORRELATING});
        EXPECT_EQ(run->m_bResultAvailable, c.resultAvailable);
        EXPECT_FALSE(run->m_bCorrelationInProgress);
        EXPECT_EQ(GetTextField(doc.DateText), "07 Mar 2026");
        EXPECT_EQ(GetTextField(doc.TimeText), "09:05");
    }
    // One store per case: the run is stored in the document even when it was stopped before the
    // first pair.
    EXPECT_EQ(engine.stores, 2);
}

TEST_F(RunControlTest, ResumeAsksAfterThreeFailuresAndCountsOn)
{
    DefinePipe();
    ASSERT_TRUE(run->StartCorrelation(6));
    comms.served.clear();
    // Refusal and silence both count as a failed attempt. Attempts 1 to 3 fail and bring the first
    // question, attempt 4 fails and brings the second at once, and attempt 5 succeeds.
    comms.startAnswers = {false, std::nullopt, false, false, true};
    screens.answers = {true, true};
    run->ResumeCorrelation(false);
    EXPECT_EQ(run->Step(), RunStep::Restarting) << "nothing waits in the call itself";
    DriveSteps();
    EXPECT_EQ(run->Step(), RunStep::None);
    EXPECT_TRUE(run->m_bCorrelationInProgress);
    // The limit of 3 is named only while it applies. Once the operator has chosen to go on, the
    // text carries the bare attempt number.
    EXPECT_EQ(screens.statusTexts, (std::vector<std::string>{
                                       "Resuming correlation, attempt 1 of 3",
                                       "Resuming correlation, attempt 2 of 3",
                                       "Resuming correlation, attempt 3 of 3",
                                       "Resuming correlation, attempt 4",
                                       "Resuming correlation, attempt 5",
                                   }));
    ASSERT_EQ(screens.questions.size(), 2u);
    EXPECT_EQ(screens.questions[0].id, E_RESUME_CORRELATION_FAILED);
    // The question carries the number of attempts that have failed so far, 3 and then 4.
    EXPECT_EQ(screens.questions[0].arg, MessageArgument(std::int64_t{3}));
    EXPECT_EQ(screens.questions[1].arg, MessageArgument(std::int64_t{4}));
    comms.Serve();
    EXPECT_EQ(Count(TM_START_SAMPLING_RESTART), 5u);
    EXPECT_EQ(comms.ServedTypes().back(), TM_GET_DATA_BLOCK);
}

TEST_F(RunControlTest, ResumeCancelledAfterTheThirdFailureStopsTheRun)
{
    DefinePipe();
    ASSERT_TRUE(run->StartCorrelation(6));
    // Takes the run's first block request before the list is cleared, so the count of 0 further
    // down speaks of the resume alone.
    comms.Serve();  // the run's first block request
    comms.served.clear();
    comms.startAnswers = {false, false, false};
    screens.answers = {false};
    run->ResumeCorrelation(false);
    DriveSteps();
    EXPECT_EQ(screens.statusTexts.size(), 3u);
    EXPECT_EQ(screens.repaints, 1);
    comms.Serve();
    EXPECT_EQ(Count(TM_GET_DATA_BLOCK), 0u);
    EXPECT_EQ(comms.ServedTypes().back(), TM_STOP_CORRELATING);
    EXPECT_FALSE(run->m_bCorrelationInProgress);
    // The view learns from this last hint that the run was given up, not stopped in the ordinary
    // way.
    EXPECT_EQ(screens.hints.back(), RUN_GIVEN_UP);
}

// The restart's confirmation is waited for as steps: from 1000 ms every 100 ms,
// giving up once the whole seconds of the tick count differ by 5.
TEST_F(RunControlTest, RestartWaitGivesUpWithinFiveSecondsEvenAcrossTheTickWrap)
{
    // 0xFFFFF000 lies 4096 ms before the 32-bit count wraps, so the wait of four to five seconds
    // runs across the wrap. A plain comparison of tick values would give up at once or wait far
    // too long there.
    for (std::uint32_t startTick : {1000u, 0xFFFFF000u}) {
        SCOPED_TRACE(startTick);
        // This clock has no hook, so nobody takes the restart request and the attempt can end only
        // by its time limit.
        SteppingClock wrapping(startTick);
        CRunControl control(RunControlParts{exchange, wrapping, screens, engine, doc,
                                            {&rbEngine, &byEngine, &ryEngine}, {&rb, &by, &ry}, {}});
        control.m_bCorrelationInProgress = true;
        screens.statusTexts.clear();
        control.ResumeCorrelation(false);
        const std::uint64_t before = wrapping.inner.SleptMilliseconds();
        // Until the first attempt has given up and the second begun.
        for (int i = 0; i < 200 && screens.statusTexts.size() < 2 && screens.pendingStep; ++i) {
            const std::uint32_t ms = *screens.pendingStep;
            screens.pendingStep.reset();
            wrapping.Sleep(ms);
            control.OnStepTimer();
        }
        ASSERT_EQ(screens.statusTexts.size(), 2u);
        const std::uint64_t waited = wrapping.inner.SleptMilliseconds() - before;
        // Comparing whole seconds makes the wait depend on where in a second it began: from tick
        // 1900 a difference of 5 is reached at 6000, after 4100 ms. From an exact second it takes
        // 5000 ms, and a poll step of 100 ms may come on top.
        EXPECT_GE(waited, 4000u);
        EXPECT_LE(waited, 5100u);
        control.StopCorrelation();
        // Screens and exchange are shared with the next round, while this control goes away at the
        // end of the loop body. Its booked step and queued requests are dropped so they do not
        // leak into the second start tick.
        screens.pendingStep.reset();
        exchange.DestroyQueue();
    }
}

// A comms failure mid-run: the firmware check first (its request at priority,
// up to 9 s), the link taken as alive again, 200 ms, then the resume; the block
// request that was on its way when sampling restarted brings nothing more.
TEST_F(RunControlTest, ACommsFailureChecksTheFirmwarePausesAndResumes)
{
    DefinePipe();
    ASSERT_TRUE(run->StartCorrelation(6));
    Deliver(1, 1);
    // The epoch of the sampling before the failure. It is kept to tag a late block once the
    // restart has moved the run on to a newer epoch.
    const std::uint32_t staleEpoch = run->m_nSamplingEpoch;
    comms.served.clear();
    exchange.SetCommsStatus(false);
    run->OnCommsFailure(false);
    EXPECT_EQ(run->Step(), RunStep::FirmwareCheck);
    comms.Serve();
    ASSERT_FALSE(comms.served.empty());
    EXPECT_EQ(comms.served[0].MessageType, TM_GET_INTERFACE_VERSION);
    const std::uint32_t start = clock.GetTickCount();
    DriveSteps();
    // The script sends no version here, so the firmware check runs to its limit before the resume
    // begins.
    EXPECT_GE(clock.GetTickCount() - start, 9000u) << "no version came: the check waited it out";
    bool alive = false;
    // The test set the link to dead above, so a status of alive must come from the recovery. Left
    // dead, the resumed run would carry the old failure with it.
    EXPECT_TRUE(exchange.GetCommsStatus(alive));
    EXPECT_TRUE(alive);
    EXPECT_EQ(screens.statusTexts.front(), "Resuming correlation, attempt 1 of 3");
    comms.Serve();
    EXPECT_EQ(comms.ServedTypes().back(), TM_GET_DATA_BLOCK);
    const std::size_t requests = Count(TM_GET_DATA_BLOCK);

    // The request from before the failure comes back late: dropped, and no
    // second chain of requests starts from it.
    exchange.SetNewDataBlock(Block(2, 1), staleEpoch);
    run->OnRetrieveNewDataBlock();
    comms.Serve();
    EXPECT_EQ(Count(TM_GET_DATA_BLOCK), requests);
    // Blue must not be marked as received, or this old block would be paired with the first Red of
    // the restarted sampling.
    EXPECT_FALSE(run->m_bBlockReceived[2]);
}

// A comms failure whose version request found nobody (the line is still
// silent) has no firmware to check: the run is resumed at once instead of
// after the check's 9 s.
TEST_F(RunControlTest, ACommsFailureWhoseVersionRequestFoundNobodyResumesAtOnce)
{
    for (const bool threeStation : {false, true}) {
        SCOPED_TRACE(threeStation ? "three-station" : "two-station");
        comms.versionUnanswered = true;
        if (threeStation) {
            ASSERT_TRUE(run->StartThreeStationCorrelation());
        } else {
            DefinePipe();
            ASSERT_TRUE(run->StartCorrelation(6));
        }
        // Takes the requests of the start off the queue before the list is cleared, so that the
        // failure is seen from an empty record.
        comms.Serve();
        comms.served.clear();
        screens.statusTexts.clear();
        exchange.SetCommsStatus(false);
        run->OnCommsFailure(threeStation);
        const std::uint32_t start = clock.GetTickCount();
        // DriveSteps would carry the resume through to its end. This loop stops at the moment the
        // restart begins, so the time up to that point can be measured. The count of 200 ends it
        // if that step is not reached.
        for (int i = 0; i < 200 && run->Step() != RunStep::Restarting && screens.pendingStep; ++i) {
            const std::uint32_t ms = *screens.pendingStep;
            screens.pendingStep.reset();
            clock.Sleep(ms);
            run->OnStepTimer();
        }
        EXPECT_EQ(run->Step(), RunStep::Restarting);
        // 500 ms leaves room for the 200 ms pause before a resume and some polling, and lies far
        // below the 9 s of a full check.
        EXPECT_LE(clock.GetTickCount() - start, 500u) << "resumed without waiting out the firmware check";
        EXPECT_EQ(screens.statusTexts, (std::vector<std::string>{"Resuming correlation, attempt 1 of 3"}));
        DriveSteps();
        comms.Serve();
        EXPECT_EQ(comms.ServedTypes().back(), TM_GET_DATA_BLOCK) << "the run goes on";
        bool alive = false;
        exchange.GetCommsStatus(alive);
        EXPECT_TRUE(alive);
        if (threeStation)
            run->StopThreeStationCorrelation();
        else
            run->StopCorrelation();
        comms.Serve();
    }
}

// A sensor pulled just as the units are resynchronised: every restart is
// refused for that unit, and the crew is told which one before being asked
// whether to go on (once, not at every attempt).
TEST_F(RunControlTest, ASensorPulledAtAResynchronisationIsNamed)
{
    // Each case builds a run to one block short of its twentieth pair or set, then lets the last
    // block set off a restart that the given unit refuses.
    const struct {
        bool threeStation;
        int failure;
    } cases[] = {
        {false, E_BLUE_NO_SENSOR},
        {false, E_RED_NOT_RESPONDING},
        {true, E_YELLOW_NO_SENSOR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        screens.messages.clear();
        screens.questions.clear();
        if (c.threeStation) {
            ASSERT_TRUE(run->StartThreeStationCorrelation());
            for (int n = 1; n < 20; ++n)
                for (int unit = 1; unit <= 3; ++unit)
                    Deliver(unit, n, true);
            Deliver(1, 20, true);
            Deliver(2, 20, true);
        } else {
            DefinePipe();
            ASSERT_TRUE(run->StartCorrelation(6));
            for (int n = 1; n < 20; ++n) {
                Deliver(1, n);
                Deliver(2, n);
            }
            Deliver(1, 20);
        }
        // Four refusals: one for the resynchronisation's restart and three for the resume
        // attempts. The question that follows is answered with no, so the script ends together
        // with the run.
        comms.startAnswers = {false, false, false, false};
        comms.startFailure = c.failure;
        screens.answers = {false};
        exchange.SetNewDataBlock(Block(c.threeStation ? 3 : 2, 20), run->m_nSamplingEpoch);
        if (c.threeStation)
            run->OnRetrieveNewThreeStationDataBlock();
        else
            run->OnRetrieveNewDataBlock();
        ASSERT_EQ(run->Step(), RunStep::Restarting);
        DriveSteps();
        // All four refusals carry the same reason, yet it is shown a single time, ahead of the
        // question.
        ASSERT_EQ(screens.messages.size(), 1u) << "the unit is named once";
        EXPECT_EQ(screens.messages[0].id, c.failure);
        EXPECT_EQ(screens.messages[0].style, MSG_STYLE_WARNING);
        ASSERT_EQ(screens.questions.size(), 1u);
        EXPECT_EQ(screens.questions[0].id, E_RESUME_CORRELATION_FAILED);
        EXPECT_FALSE(run->m_bCorrelationInProgress) << "the crew stopped";
        comms.Serve();
        // Puts the default reason back, so the next round does not start with this unit's failure.
        comms.startFailure = E_TRANS_ERROR;
    }
}

// A request the comms thread dropped (a newer request came first) would leave
// the run waiting for ever: after 30 s without a block it is taken as failed.
TEST_F(RunControlTest, ARunWithoutBlocksForThirtySecondsIsResumed)
{
    DefinePipe();
    ASSERT_TRUE(run->StartCorrelation(6));
    // Empties the queue with the block request still in it, so no block can arrive and no error is
    // reported. The elapsed time is the only sign that something is wrong.
    exchange.DestroyQueue();  // the block request is lost
    clock.Sleep(CRunControl::NO_BLOCK_LIMIT_MS - 2000);
    run->CheckRunProgress(false);
    EXPECT_EQ(run->Step(), RunStep::None) << "not yet";
    // Brings the silence up to the limit, which must count as reached and not merely as near.
    clock.Sleep(2000);
    run->CheckRunProgress(false);
    EXPECT_EQ(run->Step(), RunStep::FirmwareCheck);
    DriveSteps();
    comms.Serve();
    EXPECT_EQ(comms.ServedTypes().back(), TM_GET_DATA_BLOCK) << "the run goes on";
}

// ---------------------------------------------------------------- three-station

TEST_F(RunControlTest, ThreeStationSetIsProcessedWhenYellowArrivesWithTheNewestRed)
{
    std::vector<std::string> calls;
    // One shared log, because the order between the three engines is what is being checked.
    rbEngine.log = byEngine.log = ryEngine.log = &calls;
    ASSERT_TRUE(run->StartThreeStationCorrelation());
    comms.Serve();
    EXPECT_EQ(comms.served.back().MessageType, TM_GET_DATA_BLOCK);
    EXPECT_EQ(comms.served.back().ThreeStationMode, 1);
    EXPECT_EQ(rbEngine.starts + byEngine.starts + ryEngine.starts, 3);

    Deliver(1, 1, true);
    Deliver(1, 2, true);
    Deliver(2, 1, true);
    // Two Reds and a Blue leave the set incomplete, so no pair engine may see anything yet, not
    // even RB, whose two units have both delivered.
    EXPECT_TRUE(calls.empty());
    Deliver(3, 1, true);
    // The set is handed out unit by unit: Red to RB and RY, Blue to RB and BY, Yellow to RY and
    // BY. Each engine so gets one block from both of its units and forms one pair.
    EXPECT_EQ(calls, (std::vector<std::string>{"RB:1", "RY:1", "RB:2", "BY:2", "RY:3", "BY:3"}));
    EXPECT_EQ(rbEngine.processed.front().number, 2) << "the second Red block is the one used";
    EXPECT_EQ(screens.hints, (std::vector<int>{THREE_STATION_NEW_RESULT, THREE_STATION_BLOCK_SET}));
    Deliver(0, 9, true);  // the base unit has no part in a three-station run
    EXPECT_EQ(calls.size(), 6u);
}

TEST_F(RunControlTest, ThreeStationResultsWaitForEnoughPairsAtEachDepth)
{
    // The set that brings the first result depends on depth: 1, 3 and 5 sets for depths 0, 1 and
    // 2. The selected pair decides the hint, where 14 picks the overall view instead of a single
    // pair.
    struct Case {
        const char* why;
        std::int32_t depth;
        std::int32_t selectedPair;
        int firstResultSet;  // set after which the first result hint comes
        int hint;
    };
    const Case cases[] = {
        {"standard depth: first set", 0, 6, 1, THREE_STATION_NEW_RESULT},
        {"medium depth: third set", 1, 12, 3, THREE_STATION_NEW_RESULT},
        {"long depth: fifth set", 2, 10, 5, THREE_STATION_NEW_RESULT},
        {"overall view selected", 0, 14, 1, THREE_STATION_ALL_RESULTS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // All three documents get the same depth before the start, so the result does not depend
        // on which pair is selected.
        for (auto* d : {&rb, &by, &ry})
            d->m_nDetectionRange = c.depth;
        run->m_nSelectedPair = c.selectedPair;
        ASSERT_TRUE(run->StartThreeStationCorrelation());
        for (int set = 1; set <= 6; ++set) {
            // Cleared per set, so a hint found below was brought by this set and is not left over
            // from an earlier one.
            screens.hints.clear();
            for (int source : {1, 2, 3})
                Deliver(source, set, true);
            // Once ready, every block of the run brings the hint again.
            const bool resultShown = std::count(screens.hints.begin(), screens.hints.end(), c.hint) >= 1;
            EXPECT_EQ(resultShown, set >= c.firstResultSet) << "set " << set;
        }
        run->StopThreeStationCorrelation();
    }
}

TEST_F(RunControlTest, ThreeStationResynchronisesOnceForAllPairsAfterTwentySets)
{
    ASSERT_TRUE(run->StartThreeStationCorrelation());
    for (int set = 1; set <= 20; ++set)
        for (int source : {1, 2, 3})
            Deliver(source, set, true);
    // The restart concerns the units and not the pairs, so three engines reaching twenty together
    // must still cause one request. It is seen without DriveSteps because the last Deliver serves
    // the queue after the handler.
    EXPECT_EQ(Count(TM_START_SAMPLING_RESTART), 1u);
    const auto restart = std::find_if(comms.served.begin(), comms.served.end(),
                                      [](const CThreadMessage& m) { return m.MessageType == TM_START_SAMPLING_RESTART; });
    // ASSERT, because the iterator is dereferenced on the next line.
    ASSERT_NE(restart, comms.served.end());
    EXPECT_EQ(restart->ThreeStationMode, 1);
    for (auto* e : {&rbEngine, &byEngine, &ryEngine})
        EXPECT_EQ(e->BlockPairsSinceSync(), 0u);
    // A resynchronisation leaves this count at 20, whereas starting the engine anew would have set
    // it to 0.
    EXPECT_EQ(rb.SyncPairBlockCount, 20u) << "the accumulated pair count goes on";
}

TEST_F(RunControlTest, ThreeStationStopStampsNothing)
{
    ASSERT_TRUE(run->StartThreeStationCorrelation());
    for (int source : {1, 2, 3})
        Deliver(source, 1, true);
    // Drops the start and block requests from the record, so the stop request must stand alone.
    comms.served.clear();
    run->StopThreeStationCorrelation();
    comms.Serve();
    EXPECT_EQ(comms.ServedTypes(), std::vector<std::int32_t>{TM_STOP_CORRELATING});
    EXPECT_FALSE(run->m_bCorrelationInProgress);
    // A complete set was processed, yet the flag stays false: it belongs to the two-station
    // document. The date and time texts stay empty as the fixture zeroed them, although all three
    // engines store their runs.
    EXPECT_FALSE(run->m_bResultAvailable);
    for (auto* d : {&rb, &by, &ry}) {
        EXPECT_EQ(GetTextField(d->DateText), "");
        EXPECT_EQ(GetTextField(d->TimeText), "");
    }
    EXPECT_EQ(rbEngine.stores + byEngine.stores + ryEngine.stores, 3);
}

TEST_F(RunControlTest, ThreeStationSetupResetsThePairDocuments)
{
    SetTextField(rb.Title, "old run");
    by.SyncPairBlockCount = 40;
    // The three depths differ on purpose: 0, 1 and 2 must arrive in RB, BY and RY in that order,
    // so a mix-up between the documents shows. Cutoffs and sensor type are common to all three.
    run->InitialiseThreeStationCorrelation({0, 1, 2, 35.0f, 700.0f, SENSOR_TYPE_ACCELEROMETER});
    const DocumentRecord* docs[3] = {&rb, &by, &ry};
    const std::int32_t combinations[3] = {6, 12, 10};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(docs[k]->SensorCombination, combinations[k]);
        EXPECT_EQ(docs[k]->m_nDetectionRange, k);
        EXPECT_EQ(docs[k]->Filters.flLowCutoff, 35.0f);
        EXPECT_EQ(docs[k]->Filters.flHighCutoff, 700.0f);
        EXPECT_EQ(docs[k]->m_nSensorType, SENSOR_TYPE_ACCELEROMETER);
        // The old title and the count of 40 set above must be gone, or a new run would add its
        // pairs to those of an earlier one.
        EXPECT_EQ(docs[k]->SyncPairBlockCount, 0u);
        EXPECT_EQ(GetTextField(docs[k]->Title), "");
    }
}

TEST(DocumentStampTest, DateAndTimeFitTheirFields)
{
    struct Case {
        platform::LocalTime t;
        const char* date;
        const char* time;
    };
    // The second case checks that single digits are padded with zeros and that midnight reads
    // 00:00.
    const Case cases[] = {
        {{2026, 12, 31, 23, 59, 0, 0, 4}, "31 Dec 2026", "23:59"},
        {{2008, 1, 1, 0, 0, 0, 0, 2}, "01 Jan 2008", "00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDocumentDate(c.t), c.date);
        EXPECT_EQ(FormatDocumentTime(c.t), c.time);
        // Strictly less, so that a terminating zero fits as well: the text "31 Dec 2026" takes 11
        // characters and needs at least 12 bytes.
        EXPECT_LT(FormatDocumentDate(c.t).size(), DATE_TEXT_BYTES);
    }
}

// ---------------------------------------------------------------- the session's documents

class SessionTest : public ::testing::Test {
protected:
    // As the comma expression runs while flash is being initialised, the folder is empty and
    // present before the session can look at it. The clock gets no hook here, so requests the
    // session queues stay unserved.
    SessionTest()
        : folder(std::filesystem::temp_directory_path() /
                 ("vex2-session-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          flash((std::filesystem::remove_all(folder), std::filesystem::create_directories(folder), folder)),
          session(exchange, clock, flash, screens)
    {
        session.InitialiseDocumentVariables(6);
    }
    ~SessionTest() override { std::filesystem::remove_all(folder); }

    // A file that cannot be opened gives an empty vector, so a missing file shows up as a wrong
    // size in the caller's check.
    std::vector<std::uint8_t> FileBytes(const std::string& name)
    {
        std::ifstream in(folder / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes are on file
        // before the test goes on. An existing file of that name is replaced.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The combination 12, the cutoff 150 and the 9 pairs differ from a zeroed record, so a test
    // can see that values came from the file.
    std::unique_ptr<DocumentRecord> StoredRecord(const char* title)
    {
        auto r = std::make_unique<DocumentRecord>();
        std::memset(r.get(), 0, sizeof *r);
        SetTextField(r->Title, title);
        r->SensorCombination = 12;
        r->Filters.flLowCutoff = 150;
        r->SyncPairBlockCount = 9;
        return r;
    }

    std::filesystem::path folder;
    platform::FlashFolder flash;
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange{poster};
    SteppingClock clock;
    FakeScreens screens{clock};
    CCorrelationSession session;
};

TEST_F(SessionTest, OpeningAFileReplacesTheDocumentAndTellsTheView)
{
    ASSERT_EQ(SaveResultsFile(folder / "site.kcd", *StoredRecord("Site 4")), ResultsFileStatus::Ok);
    ASSERT_TRUE(session.OnDocOpen("\\NOR Flash\\site.kcd"));
    EXPECT_EQ(GetTextField(session.Document().Title), "Site 4");
    EXPECT_EQ(session.m_strDocumentPath, "\\NOR Flash\\site.kcd");
    EXPECT_TRUE(session.m_bDocumentNamed);
    EXPECT_TRUE(session.m_bDocumentLoaded);
    EXPECT_TRUE(session.RunControl().m_bResultAvailable);
    // The filter settings in use are taken over from the opened file, 150 as StoredRecord wrote
    // it.
    EXPECT_EQ(session.m_UserFilterInfo.flLowCutoff, 150);
    EXPECT_EQ(screens.hints, std::vector<int>{DOCUMENT_OPENED});
    // The details show the bare name, without folder and extension.
    EXPECT_EQ(session.GetFileDetails().FileName, "site");
    EXPECT_EQ(session.GetFileDetails().Title, "Site 4");
}

TEST_F(SessionTest, RefusedFilesLeaveTheCurrentDocumentAlone)
{
    auto good = EncodeResultsFile(*StoredRecord("other"));
    auto wrongVersion = good;
    // One changed byte in an otherwise whole file, so the version is the only ground for refusing
    // it. The second file keeps good contents but is cut short.
    wrongVersion[1] = 1;
    WriteFile("v267.kcd", wrongVersion);
    WriteFile("short.kcd", std::vector<std::uint8_t>(good.begin(), good.begin() + 80000));
    struct Case {
        const char* why;
        const char* path;
        int message;  // 0: silent
    };
    const Case cases[] = {
        {"version 267", "\\NOR Flash\\v267.kcd", E_FILE_WRONG_VERSION},
        {"80000 bytes", "\\NOR Flash\\short.kcd", E_FILE_OPEN_ERROR},
        {"no such file", "\\NOR Flash\\absent.kcd", 0},
        {"a name that leaves the folder", "\\NOR Flash\\..\\x.kcd", 0},
    };
    // Exists in memory only, so a load that wrote into the current record before checking the file
    // would be noticed. All four refusals must leave this title, the empty path and the flags
    // alone.
    SetTextField(session.Document().Title, "unsaved work");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        screens.messages.clear();
        EXPECT_FALSE(session.OnDocOpen(c.path));
        EXPECT_EQ(GetTextField(session.Document().Title), "unsaved work");
        EXPECT_EQ(session.m_strDocumentPath, "");
        EXPECT_FALSE(session.m_bDocumentNamed);
        EXPECT_FALSE(session.RunControl().m_bResultAvailable);
        ASSERT_EQ(screens.messages.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(screens.messages[0].id, c.message);
            EXPECT_EQ(screens.messages[0].style, MSG_STYLE_WARNING);
        }
    }
    // The view is not told of a refused file, or it would redraw for a document that has not
    // changed.
    EXPECT_TRUE(screens.hints.empty());
}

TEST_F(SessionTest, ANewDocumentIsAskedForANameAtEverySave)
{
    SetTextField(session.Document().Title, "A");
    screens.fileName = "main";
    ASSERT_TRUE(session.SaveDocument());
    // The path is known since the first save, yet the name is asked for again. A document is saved
    // without asking only if it was opened from a file.
    ASSERT_TRUE(session.SaveDocument());
    EXPECT_EQ(screens.askedExtensions, (std::vector<std::string>{".kcd", ".kcd"}));
    const auto file = FileBytes("main.kcd");
    ASSERT_EQ(file.size(), RESULTS_FILE_SIZE);
    // The title's first character sits at byte 28. This pins the file layout and not just what a
    // load gives back.
    EXPECT_EQ(file[28], 'A');
    EXPECT_EQ(session.m_strDocumentPath, "\\NOR Flash\\main.kcd");

    screens.fileName = std::nullopt;  // cancelled: nothing happens
    EXPECT_FALSE(session.SaveDocument());
    EXPECT_TRUE(screens.messages.empty());
    screens.fileName = "";  // no name: nothing is written
    EXPECT_FALSE(session.SaveDocument());
    // Adding the extension to an empty name would have produced a file called .kcd.
    EXPECT_FALSE(std::filesystem::exists(folder / ".kcd"));
    EXPECT_TRUE(screens.messages.empty());

    screens.fileName = "a/b";  // not a plain name: cannot be created
    EXPECT_FALSE(session.SaveDocument());
    ASSERT_EQ(screens.messages.size(), 1u);
    EXPECT_EQ(screens.messages[0].id, E_FILE_OPEN_ERROR);
    EXPECT_EQ(screens.messages[0].style, MSG_STYLE_STOP);
}

TEST_F(SessionTest, AnOpenedDocumentIsSavedBackWithoutAsking)
{
    ASSERT_EQ(SaveResultsFile(folder / "site.kcd", *StoredRecord("Site 4")), ResultsFileStatus::Ok);
    ASSERT_TRUE(session.OnDocOpen("\\NOR Flash\\site.kcd"));
    // An edit made after opening, so finding it in the file shows that the save wrote the current
    // record back.
    SetTextField(session.Document().UserReference, "checked");
    ASSERT_TRUE(session.SaveDocument());
    EXPECT_TRUE(screens.askedExtensions.empty());
    auto back = std::make_unique<DocumentRecord>();
    ASSERT_EQ(LoadResultsFile(folder / "site.kcd", *back), ResultsFileStatus::Ok);
    EXPECT_EQ(GetTextField(back->UserReference), "checked");
}

TEST_F(SessionTest, ThreeStationResultsRoundTripAndInvalidFilesChangeNothing)
{
    for (int k = 0; k < 3; ++k) {
        // Gives the counts 10, 11 and 12, so documents restored in the wrong order would be
        // noticed.
        session.ThreeStationDocument(k).SyncPairBlockCount = 10 + k;
        session.ThreeStationDocument(k).m_nSensorType = SENSOR_TYPE_HYDROPHONE;
    }
    ThreeStationResultBytes result{};
    result[64] = 0x44;
    ASSERT_TRUE(session.SaveThreeStationResults("\\NOR Flash\\three.kc3", result, {900, 1500, 1200}));
    EXPECT_EQ(FileBytes("three.kc3").size(), THREE_STATION_FILE_SIZE);

    // Zeroed between saving and opening, so the counts checked below can come from the file alone.
    for (int k = 0; k < 3; ++k)
        session.ThreeStationDocument(k).SyncPairBlockCount = 0;
    ThreeStationResultBytes back{};
    ThreeStationSetupVelocities setup{};
    ASSERT_TRUE(session.OpenThreeStationResults("\\NOR Flash\\three.kc3", back, setup));
    EXPECT_EQ(back[64], 0x44);
    EXPECT_EQ(setup, (ThreeStationSetupVelocities{900, 1500, 1200}));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(session.ThreeStationDocument(k).SyncPairBlockCount, 10u + k);

    // The size is right and only the contents are wrong, so a check of the length alone would let
    // this file through. The count of 10 must outlive the refusal.
    WriteFile("bad.kc3", std::vector<std::uint8_t>(THREE_STATION_FILE_SIZE, 0));  // no magic
    EXPECT_FALSE(session.OpenThreeStationResults("\\NOR Flash\\bad.kc3", back, setup));
    ASSERT_EQ(screens.messages.size(), 1u);
    EXPECT_EQ(screens.messages[0].id, E_3ST_FILE_INVALID);
    EXPECT_EQ(session.ThreeStationDocument(0).SyncPairBlockCount, 10u);
}

TEST_F(SessionTest, RecorrelationAnswersForTheActivePair)
{
    DocumentRecord& doc = session.Document();
    EXPECT_FALSE(session.ReCorrelate(false)) << "no pairs yet";
    // A flat cross-spectrum: all delays' energy at zero lag.
    doc.SyncPairBlockCount = 1;
    // Equal real values in all bins make an inverse transform that peaks at zero lag, hence the
    // expected delay of 0. Bin 0 is left out.
    for (int k = 1; k < SPECTRUM_BINS; ++k)
        doc.Accumulators[2].Bins[k] = {1.0f, 0.0f};
    ASSERT_TRUE(session.ReCorrelate(false));
    EXPECT_GT(session.GetSNR(false), 1u);
    EXPECT_EQ(session.Engine().Result().TimeDelay, 0.0f);
    const auto* graph = session.GetCorrelationGraphData(false);
    ASSERT_NE(graph, nullptr);
    // The tallest column of the graph is expected at a height of 135.
    EXPECT_EQ(*std::max_element(graph->begin(), graph->end()), 135u);

    // 14 stands for the overall view, which has no engine of its own: there is no graph to return
    // and nothing to correlate. With 12 the calls go to the Blue-Yellow engine.
    session.RunControl().m_nSelectedPair = 14;
    EXPECT_EQ(session.GetCorrelationGraphData(true), nullptr);
    EXPECT_FALSE(session.ReCorrelate(true));
    session.RunControl().m_nSelectedPair = 12;
    EXPECT_EQ(session.GetCorrelationGraphData(true), &session.ThreeStationEngine(ENGINE_BLUE_YELLOW).Result().GraphHeights);

    session.SetElapsedTimeText("01:02:03", true);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(GetTextField(session.ThreeStationDocument(k).ElapsedTimeText), "01:02:03");
    // With false the text goes to the current document only. It has 9 characters, one more than
    // the field takes, so the last digit is dropped.
    session.SetElapsedTimeText("123:45:67", false);
    EXPECT_EQ(GetTextField(doc.ElapsedTimeText), "123:45:6") << "cut to the field's 8 bytes";
}

TEST_F(SessionTest, StorageLimitWarnsFrom119AndRefusesFrom128)
{
    struct Case {
        int files;
        std::optional<std::int64_t> warning;
        bool saveAllowed;
    };
    // The warning carries the places left up to 128: 128 - 119 = 9 and 128 - 127 = 1. At 128 the
    // save is refused with a message and no question is asked.
    const Case cases[] = {{118, std::nullopt, true}, {119, 9, true}, {127, 1, true}, {128, 0, false}};
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        // The counter lives outside the loop over the cases, so files are added to those already
        // there. The three extensions alternate, one in capitals, because all of them count
        // towards the limit.
        for (; made < c.files; ++made)
            WriteFile("r" + std::to_string(made) + (made % 3 == 0 ? ".KC3" : made % 3 == 1 ? ".krf" : ".kcd"), {1});
        screens.questions.clear();
        screens.messages.clear();
        // Declines the offer to open the file list. The save must still be allowed below 128, as
        // the warning is no refusal.
        screens.answers = {false};
        EXPECT_EQ(session.CheckStorageBeforeSave(), c.saveAllowed);
        ASSERT_EQ(screens.questions.size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_EQ(screens.questions[0].id, E_RESULTS_FILE_LIMIT_WARNING);
            EXPECT_EQ(screens.questions[0].arg, MessageArgument(*c.warning));
        }
        EXPECT_EQ(screens.messages.size(), c.saveAllowed ? 0u : 1u);
    }
    screens.answers = {true};
    session.CheckResultsFileLimit();
    EXPECT_EQ(screens.fileLists, std::vector<int>{0}) << "OK opens the system file list on results files";
}

// ---------------------------------------------------------------- supervision

class RecordingDisplay final : public IRunDisplay {
public:
    void ShowUnitsStatus(const UnitsStatus& status) override { statuses.push_back(status); }
    void ShowSamplingProgress(int code, long number) override { progress.emplace_back(code, number); }
    void ShowBlockArrived() override { ++blocks; }
    void ShowLinkLost() override { ++linkLost; }
    void ShowMissingSensor(int unit) override { missing.push_back(unit); }
    void ShowResumed(bool running) override { resumed.push_back(running); }
    void ShowElapsed(const std::string& text) override { elapsed.push_back(text); }

    std::vector<UnitsStatus> statuses;
    std::vector<std::pair<int, long>> progress;
    int blocks = 0;
    int linkLost = 0;
    std::vector<int> missing;
    std::vector<bool> resumed;
    std::vector<std::string> elapsed;
};

class FakeRunSettings final : public IRunSettings {
public:
    std::int32_t RadioPower() const override { return radio; }
    std::int32_t SensorCombination() const override { return combination; }
    // Reads the request and clears it in one step, so a single request to go on is acted on once.
    bool TakeContinueCorrelation() override { return std::exchange(continueAsked, false); }
    std::int32_t radio = 1;
    std::int32_t combination = kRedYellow;
    bool continueAsked = false;
};

class RunSupervisorTest : public RunControlTest {
protected:
    // Two handles that differ from each other and from the 0x4242 of FakeScreens, so the exchange
    // shows which screen the notices go to.
    static constexpr platform::WindowHandle kViewWindow = 11;
    static constexpr platform::WindowHandle kFormWindow = 12;

    // Empties the queue directly instead of through ScriptedComms, so nothing is answered or
    // recorded. Called for its effect alone it discards what earlier steps left.
    std::vector<CThreadMessage> Queued()
    {
        std::vector<CThreadMessage> queued;
        for (CThreadMessage m; exchange.TakeMessage(m);)
            queued.push_back(m);
        return queued;
    }
    // Uses up the whole queue. The last selection wins if there are several, and nullopt means
    // none was queued, which is how a test sees that a reset was not answered twice.
    std::optional<std::int32_t> SelectedSensors()
    {
        std::optional<std::int32_t> selected;
        for (const CThreadMessage& m : Queued())
            if (m.MessageType == TM_SELECT_SENSORS)
                selected = m.CorrelationSensors;
        return selected;
    }

    FakeRunSettings settings;
    // Two displays, so a test can tell which screen was told and which was not.
    RecordingDisplay view, form;
    // Built after the base class has created the run control it refers to.
    CRunSupervisor supervisor{exchange, *run, settings, screens, clock};
};

// A base unit that resets is given back the sensors of the run on screen, once:
// with one supervisor the hidden two-station view no longer answers for an open
// three-station form.
TEST_F(RunSupervisorTest, ABaseUnitResetIsAnsweredWithTheSensorsOfTheRunOnScreen)
{
    struct Case {
        const char* why;
        bool formOpen;
        std::int32_t sensors;
    };
    const Case cases[] = {
        {"two-station: the operator's combination", false, kRedYellow},
        {"three-station form open: all three sensors", true, THREE_STATION_SENSORS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        supervisor.ShowTwoStationOn(view, kViewWindow);
        EXPECT_EQ(exchange.GetNotifyWnd(), kViewWindow);
        if (c.formOpen) {
            supervisor.BeginThreeStation(form, kFormWindow);
            EXPECT_EQ(SelectedSensors(), THREE_STATION_SENSORS) << "the form's run uses all three";
            EXPECT_EQ(exchange.GetNotifyWnd(), kFormWindow) << "the notices go to the open form";
        }
        // Drops whatever opening the screens has queued, so a selection found after the reset is
        // the answer to it.
        Queued();
        exchange.SetBaseUnitReset(true);
        supervisor.OnStatusPeriod();
        EXPECT_EQ(SelectedSensors(), c.sensors);
        supervisor.OnStatusPeriod();
        EXPECT_EQ(SelectedSensors(), std::nullopt) << "a reset is answered once";
        supervisor.EndThreeStation();
    }
}

// One reading per period, shown on every run screen there is: the charge is a
// reading that is taken, so two screens reading it in turn each saw half.
TEST_F(RunSupervisorTest, EachPeriodsStatusReachesTheViewAndTheOpenForm)
{
    supervisor.ShowTwoStationOn(view, kViewWindow);
    supervisor.BeginThreeStation(form, kFormWindow);
    exchange.SetUnitResponded(0, true);
    exchange.SetUnitResponded(2, true);
    exchange.SetSensorConnected(2, true);
    exchange.Store<cmd::FetchChargeStatus>({200, 20, 100, 0, 0, 1, 1});
    supervisor.OnStatusPeriod();
    ASSERT_EQ(view.statuses.size(), 1u);
    ASSERT_EQ(form.statuses.size(), 1u);
    for (const UnitsStatus* s : {&view.statuses[0], &form.statuses[0]}) {
        // The arrays are indexed by unit, 0 for the base unit up to 3 for Yellow: units 0 and 2
        // answered, and unit 2 has a sensor connected.
        EXPECT_EQ(s->responding, (std::array<bool, 4>{true, false, true, false}));
        EXPECT_EQ(s->sensorConnected, (std::array<bool, 4>{false, false, true, false}));
        ASSERT_TRUE(s->charge.has_value());
        EXPECT_EQ((*s->charge)[1], 20);
    }
    // With the form closed the view goes on alone. No new charge was stored in between, so its
    // second status comes without one instead of repeating the old values.
    supervisor.EndThreeStation();
    supervisor.OnStatusPeriod();
    EXPECT_EQ(form.statuses.size(), 1u) << "a closed form is told nothing";
    ASSERT_EQ(view.statuses.size(), 2u);
    EXPECT_FALSE(view.statuses[1].charge.has_value()) << "no new reading";
}

// The link's changes and the comms thread's request to go on start the
// recovery of the run supervised, and nothing for a run of the other kind.
TEST_F(RunSupervisorTest, TheLinkAndTheRequestToGoOnRecoverTheSupervisedRun)
{
    supervisor.ShowTwoStationOn(view, kViewWindow);
    supervisor.BeginThreeStation(form, kFormWindow);
    ASSERT_TRUE(run->StartThreeStationCorrelation());
    Queued();

    // A dead link in the status is not acted on while a run is going. Reacting here as well could
    // start a recovery alongside the one the comms thread asks for.
    exchange.SetCommsStatus(false);
    supervisor.OnStatusPeriod();
    EXPECT_EQ(run->Step(), RunStep::None) << "during a run only the comms thread declares the link dead";
    EXPECT_EQ(form.linkLost, 0);

    settings.continueAsked = true;
    supervisor.OnStatusPeriod();
    EXPECT_EQ(run->Step(), RunStep::FirmwareCheck) << "the display came back during the run: it is resumed";
    EXPECT_EQ(form.linkLost, 1);
    EXPECT_EQ(view.linkLost, 0);

    exchange.SetCommsStatus(true);
    supervisor.OnStatusPeriod();
    // Three status periods have passed. The last must report the change from dead to alive, not
    // merely that the link is up.
    ASSERT_EQ(form.statuses.size(), 3u);
    EXPECT_TRUE(form.statuses.back().linkCameUp);
}

// One ticking timer carries everything timed of the run: the elapsed time of
// the run on screen each second, the status every other tick, the batteries
// every ten minutes.
TEST_F(RunSupervisorTest, TheTickKeepsTheRunsTimeTheStatusPeriodAndTheBatteryCheck)
{
    supervisor.ShowTwoStationOn(view, kViewWindow);
    supervisor.OnTick();
    EXPECT_TRUE(view.elapsed.empty()) << "no run, no time";
    EXPECT_TRUE(view.statuses.empty());
    supervisor.OnTick();
    EXPECT_EQ(view.statuses.size(), 1u) << "the status period is two ticks";

    supervisor.BeginThreeStation(form, kFormWindow);
    ASSERT_TRUE(run->StartThreeStationCorrelation());
    // 3 h, 61 s and 999 ms: the odd milliseconds are dropped and the 61 s carry into the minutes,
    // giving 03:01:01.
    clock.Sleep(3 * 3600 * 1000 + 61 * 1000 + 999);
    supervisor.OnTick();
    ASSERT_EQ(form.elapsed.size(), 1u);
    EXPECT_EQ(form.elapsed.back(), "03:01:01");
    EXPECT_TRUE(view.elapsed.empty()) << "the run on screen is the form's";
    run->StopThreeStationCorrelation();
    // The stopped run's text is kept for RunElapsedText, but the form is not sent it again.
    supervisor.OnTick();
    EXPECT_EQ(form.elapsed.size(), 1u) << "a stopped run's time stands";
    EXPECT_EQ(supervisor.RunElapsedText(), "03:01:01");

    // Blue answers with an exhausted battery; Yellow is low but does not answer.
    exchange.SetUnitResponded(2, true);
    // Readings are placed by unit, so Blue has 10 and Yellow 20. Only Blue was marked as
    // answering, so the warning must be about Blue alone.
    exchange.Store<cmd::FetchChargeStatus>({0, 0, 10, 20, 0, 0, 0});
    screens.messages.clear();
    unsigned warnedAt = 0;
    // Four ticks were used above, so this one is number 5 and the count runs from the start of
    // supervision. The warning is due on tick 600, the last one the loop allows; 0 would mean that
    // it did not come.
    for (unsigned tick = 5; tick <= CRunSupervisor::BATTERY_PERIOD_MS / CRunSupervisor::TICK_MS && !warnedAt;
         ++tick) {
        supervisor.OnTick();
        if (!screens.messages.empty())
            warnedAt = tick;
    }
    EXPECT_EQ(warnedAt, 600u);
    ASSERT_EQ(screens.messages.size(), 1u);
    EXPECT_EQ(screens.messages[0].id, 62167) << "Blue's battery is exhausted";
    EXPECT_EQ(screens.messages[0].style, MSG_STYLE_WARNING);
}

TEST_F(RunSupervisorTest, NoticesReachTheRunOfTheirKindOnly)
{
    supervisor.ShowTwoStationOn(view, kViewWindow);
    supervisor.BeginThreeStation(form, kFormWindow);
    ASSERT_TRUE(run->StartThreeStationCorrelation());
    comms.Serve();

    exchange.SetNewDataBlock(Block(1, 1), run->m_nSamplingEpoch);
    // A notice of the other kind is still reported as handled, but neither the run nor the form
    // hears of it. A message that is no run notice returns false, as checked further down.
    EXPECT_TRUE(supervisor.OnNotice(form, WM_NEW_DATA_BLOCK, 0, 0));
    EXPECT_EQ(form.blocks, 0) << "a two-station block is a late one of an ended run";
    EXPECT_TRUE(supervisor.OnNotice(form, WM_NEW_DATA_BLOCK_3STATION, 0, 0));
    EXPECT_EQ(form.blocks, 1);
    EXPECT_EQ(rbEngine.processed.size() + byEngine.processed.size() + ryEngine.processed.size(), 0u)
        << "one block makes no set";

    EXPECT_TRUE(supervisor.OnNotice(form, WM_COMMS_FAILURE, 0, 0));
    EXPECT_EQ(run->Step(), RunStep::None) << "a two-station run's failure";
    // The code 4 and the number 17 must reach the form unchanged and in that order.
    EXPECT_TRUE(supervisor.OnNotice(form, WM_SAMPLING_PROGRESS, 4, 17));
    EXPECT_EQ(form.progress, (std::vector<std::pair<int, long>>{{4, 17}}));
    EXPECT_FALSE(supervisor.OnNotice(form, 1, 0, 0)) << "not a run's notice";

    // Blue's sensor pulled: named first, then the run is resumed.
    EXPECT_TRUE(supervisor.OnNotice(form, WM_DATA_BLOCK_FAILED, 2, 0));
    // The first argument names the unit, 2 for Blue. The form shows it, and the run control takes
    // up the resume in the same call.
    EXPECT_EQ(form.missing, std::vector<int>{2});
    EXPECT_EQ(form.resumed, std::vector<bool>{true});
    run->StopThreeStationCorrelation();
    EXPECT_TRUE(supervisor.OnNotice(form, WM_DATA_BLOCK_FAILED, 3, 0));
    EXPECT_EQ(form.missing, std::vector<int>{2}) << "no run, nothing to name";
}

}  // namespace
}  // namespace vex2
