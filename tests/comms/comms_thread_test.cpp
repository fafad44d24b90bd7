/*
 * Checks the comms thread by calling its start-up and its passes directly, so each scenario runs
 * on a single thread in virtual time. A request put into the exchange is taken by a pass and sent
 * over an in-memory line, where the scripted base unit answers from inside the link's read;
 * results come back through the exchange's slots and as recorded window posts. Scripted replies
 * are used up one per request of their type, in order, after which the base unit gives its normal
 * answers. The thread has to be started before requests are served, and a run has to be started
 * before data blocks are asked for. The last test replaces the clock so that the base unit also
 * runs while the hand-held sleeps.
 */
#include "comms/comms_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "comms/byte_channel.h"
#include "comms/fake_comms_host.h"
#include "comms/scripted_base_unit.h"
#include "comms/thread_message_exchange.h"
#include "platform/clock.h"
#include "platform/trace.h"
#include "platform/window_post.h"

namespace vex2 {
namespace {

using platform::RecordingPoster;
using Post = RecordingPoster::Post;

// Whether the reported start of sampling succeeded; nothing when none is reported.
std::optional<bool> TakeStarted(CThreadMessageExchange& exchange)
{
    // Take empties the slot, so a second call without a new report gives nothing. Callers can
    // therefore tell three cases apart: no report, a reported failure and a reported success.
    const auto result = exchange.Take<cmd::StartSampling>();
    return result ? std::optional(result->succeeded) : std::nullopt;
}

// The three handles differ so that a recorded post shows which screen it was addressed to.
constexpr platform::WindowHandle kView = 0x501;
constexpr platform::WindowHandle kDiagnostics = 0x502;
constexpr platform::WindowHandle kSignalMeter = 0x503;

// The comms thread against the scripted base unit over an in-memory line, run
// pass by pass on one thread: the base unit is serviced whenever the hand-held's
// link reads its port, and every sleep advances the virtual clock.
class Rig {
public:
    // The order of these members matters. Each initialiser uses members declared above it: the
    // channel needs the clock, the link needs the channel, the exchange needs the poster. The
    // thread is declared last so that it is destroyed first, while everything it refers to still
    // exists.
    platform::VirtualClock clock;
    test::ByteChannel channel{clock};
    test::ScriptedBaseUnit base{channel.b(), clock};
    // The hand-held's link has side a of the channel and the base unit has side b, so whatever one
    // writes the other reads.
    CLinkLayer link{channel.a(), clock};
    RecordingPoster poster;
    CThreadMessageExchange exchange{poster};
    test::FakeCommsHost host;
    // Read when StartThread builds the thread, so a test that wants another device configuration
    // must set it before that call.
    CommsThreadOptions options;
    std::unique_ptr<CCommsThread> thread;

    Rig()
    {
        // Only side a is opened by the thread's own start-up; side b has nobody to open it and is
        // marked open here.
        channel.b().MarkOpen();
        // Without this hook nothing would run the base unit: there is no second thread, so a
        // waiting link would read an empty line until its time-out.
        channel.a().SetOnRead([this] { base.Service(); });
        // With polling disabled the thread discards most kinds of request, so the rig enables it
        // and the one test about the filter switches it off again.
        exchange.SetPollingEnabled(true);
        exchange.SetNotifyWnd(kView);
    }

    // Start-up, then the pass that serves its own TM_DSP_SET_LCD; the record of
    // requests and posts starts empty after it.
    void StartThread()
    {
        thread = std::make_unique<CCommsThread>(exchange, link, clock, host, options);
        thread->StartUp();
        // An ASSERT macro returns from the function it stands in, which is why the helpers that
        // use one return void.
        ASSERT_TRUE(thread->RunOnePass());
        base.ClearRequests();
        poster.Clear();
    }

    void Queue(std::int32_t id) { exchange.AddMessage(MakeThreadMessage(id)); }
    void Queue(const CThreadMessage& m) { exchange.AddMessage(m); }

    // Passes until the queue is empty (at most `limit`), then one more pass.
    void Drain(int limit = 20)
    {
        // The limit keeps a request that puts another one into the queue, as a failed
        // three-station block does, from holding the test in this loop for ever.
        for (int i = 0; i < limit && !exchange.IsQueueEmpty(); ++i) {
            thread->RunOnePass();
        }
    }
    void Serve(std::int32_t id)
    {
        // The new request joins the end of the queue, so anything already waiting is served before
        // it.
        Queue(id);
        Drain();
    }

    // A run started: sensors selected, sampling started, progress posts cleared.
    void StartRun(int sensors = 6, std::uint8_t threeStation = 0)
    {
        // The sensors are a sum of unit bits: Red 2, Blue 4, Yellow 8. The default 6 is Red and
        // Blue, and 14 is all three. Both requests are queued before the drain, and queue order
        // puts the selection ahead of the start that depends on it.
        CThreadMessage select = MakeThreadMessage(TM_SELECT_SENSORS);
        select.CorrelationSensors = sensors;
        Queue(select);
        CThreadMessage start = MakeThreadMessage(TM_START_SAMPLING);
        start.ThreeStationMode = threeStation;
        Queue(start);
        Drain();
        // If the start failed here, the later block requests would do nothing and their tests
        // would fail for a misleading reason.
        ASSERT_TRUE(thread->ContinueCorrelation());
        base.ClearRequests();
        poster.Clear();
    }

    CThreadMessage DataBlockRequest(std::uint8_t threeStation = 0)
    {
        // Builds the request without queueing it, so that a test can still change a field, such as
        // the sampling epoch, or compare a later message with it.
        CThreadMessage m = MakeThreadMessage(TM_GET_DATA_BLOCK);
        m.ThreeStationMode = threeStation;
        return m;
    }

    std::vector<Post> PostsOf(std::uint32_t message) const
    {
        // Copies the matching posts in the order they were made and leaves the record as it is.
        // The window is not filtered, so a post to the wrong screen still turns up in the result.
        std::vector<Post> out;
        for (const Post& p : poster.Posts()) {
            if (p.message == message) {
                out.push_back(p);
            }
        }
        return out;
    }

    // The diagnostics screen's side of a radio test: start it, then on every
    // notification book a complete cycle and ask for the next step, until the
    // cycles are done. Returns the (pattern, unit) asked at each step.
    std::vector<std::pair<int, int>> RunRadioTest(const RadioTestSettings& settings, int cycles, int stepLimit = 40)
    {
        exchange.SetDiagnosticsWnd(kDiagnostics);
        exchange.SetRadioTestSettings(settings);
        // Zero tells the thread that a new test begins, and its next step then starts the
        // rotation, the tally and the reports afresh. Calling this helper twice in one test relies
        // on that.
        exchange.SetRadioTestInitialised(0);
        exchange.SetRadioTestCycleComplete(0);
        exchange.SetRadioDiagnosticsDone(0);
        base.ClearRequests();
        // One turn is one step, that is one exchange with one outstation. With Red and Blue ticked
        // and PRBS alone, a cycle takes two turns. The step limit ends the loop if the thread
        // never reports a complete cycle.
        for (int step = 0; step < stepLimit && cycles > 0; ++step) {
            // Counted before the step so that the check below can ask for exactly one more
            // notification, however many earlier steps have left in the record.
            const std::size_t posted = PostsOf(WM_RADIO_DIAGNOSTICS_DONE).size();
            Serve(TM_GET_RADIO_DIAGNOSTICS_INFO);
            EXPECT_EQ(exchange.GetRadioDiagnosticsDone(), 1) << "step " << step;
            EXPECT_EQ(PostsOf(WM_RADIO_DIAGNOSTICS_DONE).size(), posted + 1) << "step " << step;
            if (exchange.GetRadioTestCycleComplete() != 0) {
                // The thread raises this flag and the screen's side lowers it. Left standing, it
                // would make the next step count as another finished cycle.
                exchange.SetRadioTestCycleComplete(0);
                --cycles;
            }
            // Lowered after each step, so that the check for 1 in the next turn proves that step
            // reported and not an earlier one.
            exchange.SetRadioDiagnosticsDone(0);
        }
        return base.RadioStatsRequests();
    }

    // The signal meter screen once it has found `units` (base unit, Red, Blue, Yellow).
    void StartSignalMeter(const std::array<std::int32_t, UNIT_COUNT>& units)
    {
        exchange.SetSignalMeterWnd(kSignalMeter);
        exchange.SetSignalMeterUnits(units);
        // The changed flag makes the thread begin its rotation again at the first unit found. The
        // thread lowers it when it serves the next request, so it has to be raised once for each
        // new set of units.
        exchange.SetSignalMeterSettingsChanged(1);
        base.ClearRequests();
    }
};

// GoogleTest builds a new fixture for each test, so every TEST_F has its own rig. The table-driven
// tests use plain TEST and create a Rig inside the loop, because their rows must not share queue,
// counters or rotation.
class CommsThreadTest : public ::testing::Test, public Rig {};

// ---- Start-up -------------------------------------------------------------

TEST_F(CommsThreadTest, StartUpOpensThePortResetsTheUnitsAndAsksForTheInterfaceStatus)
{
    exchange.AddMessage(MakeThreadMessage(TM_GET_CHARGE_STATUS));  // stale: discarded at start-up
    // Set beforehand so that the check for false after start-up shows a reset and not just an
    // initial value.
    exchange.SetSensorConnected(2, true);
    thread = std::make_unique<CCommsThread>(exchange, link, clock, host);
    thread->StartUp();

    EXPECT_TRUE(thread->PortOpen());
    EXPECT_EQ(channel.a().OpenedNames(), std::vector<std::string>{"COM1:"});
    EXPECT_EQ(exchange.GetThreadRunning(), 1);
    EXPECT_FALSE(exchange.GetSensorConnected(2));
    // The interface status was asked once; the queue holds only the thread's own LCD request.
    ASSERT_EQ(base.Requests().size(), 1u);
    EXPECT_EQ(base.Requests()[0].type, CommandType::Status);
    // Mask 1 is the base unit itself; the outstations have 2, 4 and 8.
    EXPECT_EQ(base.Requests()[0].unitMask, 1);
    bool alive = false;
    EXPECT_TRUE(exchange.GetCommsStatus(alive));
    EXPECT_TRUE(alive);
    CThreadMessage next;
    ASSERT_TRUE(exchange.TakeMessage(next));
    EXPECT_EQ(next.MessageType, TM_DSP_SET_LCD);
    EXPECT_TRUE(exchange.IsQueueEmpty());
    // Sleeps only advance the virtual clock, so the settling time after the port opens can be
    // checked without waiting for it. Other sleeps during start-up are counted too, hence at least
    // and not equal.
    EXPECT_GE(clock.SleptMilliseconds(), CCommsThread::kPortSettleMs);
}

TEST_F(CommsThreadTest, AFailedOpenLeavesTheThreadRunningWithoutPolls)
{
    // Makes the open that follows in StartUp fail. The thread must still report itself as running,
    // since a later request to configure the port can open it.
    channel.a().SetOpenResult(-2);
    thread = std::make_unique<CCommsThread>(exchange, link, clock, host);
    thread->StartUp();
    EXPECT_FALSE(thread->PortOpen());
    EXPECT_EQ(exchange.GetThreadRunning(), 1);
    base.ClearRequests();
    // Sixty passes in 6 s make 100 ms for each idle pass. That is three times the 2 s between
    // polls, so a poll that ignored the closed port would have shown up.
    for (int i = 0; i < 60; ++i) {  // 6 s of idle passes
        thread->RunOnePass();
    }
    EXPECT_TRUE(base.Requests().empty());
}

TEST_F(CommsThreadTest, TheDebugFileIsCreatedEmpty)
{
    // The file is given content first, because an empty or missing one could not show that
    // start-up cuts it to nothing. The inner scope closes the stream, so the old text is really in
    // the file before the thread opens it.
    const auto file = std::filesystem::path(::testing::TempDir()) / "DebugFile.txt";
    {
        std::ofstream old(file);
        old << "old content";
    }
    thread = std::make_unique<CCommsThread>(exchange, link, clock, host, CommsThreadOptions{1, file});
    thread->StartUp();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    std::filesystem::remove(file);
}

// ---- Queue discipline and the polling filter -------------------------------

TEST_F(CommsThreadTest, RequestsAreServedInQueueOrderWithPriorityFirst)
{
    StartThread();
    Queue(TM_GET_CHARGE_STATUS);
    Queue(TM_GET_HEADPHONE_STATUS);
    Queue(TM_DSP_GET_LCD);
    // Queued last but expected first: a priority message goes ahead of the three that were already
    // waiting.
    exchange.AddPriorityMessage(MakeThreadMessage(TM_GET_INTERFACE_VERSION));
    Drain();
    // The pass that empties the queue may go on to a status poll; the order is in the first four.
    auto types = base.RequestTypes();
    // The smaller of the two sizes is used because resize would otherwise pad a short list with
    // default entries. A missing request then fails the comparison as a shorter list.
    types.resize(std::min<std::size_t>(types.size(), 4));
    EXPECT_EQ(types, (std::vector<CommandType>{CommandType::InterfaceVersion, CommandType::ChargeStatus,
                                               CommandType::HeadphoneStatus, CommandType::GetLcd}));
}

TEST_F(CommsThreadTest, WithPollingDisabledOnlyTheHandHeldsOwnRequestsAreServed)
{
    StartThread();
    exchange.SetPollingEnabled(false);
    // `served` says whether the request still reaches the base unit with polling off. Those that
    // do are the charge status and the display and power requests; those that concern the sensors
    // or the correlation are taken off the queue and dropped.
    const struct {
        std::int32_t id;
        bool served;
    } cases[] = {
        {TM_GET_SENSOR_STATUS, false},  {TM_GET_INTERFACE_VERSION, false}, {TM_SELECT_SENSORS, false},
        {TM_START_SAMPLING, false},     {TM_GET_HEADPHONE_STATUS, false},  {TM_GET_CHARGE_STATUS, true},
        {TM_DSP_SET_LCD, true},         {TM_DSP_BACKLIGHT_OFF, true},      {TM_DSP_POWER_TURNOFF, true},
        {TM_DSP_POWER_TURNON, true},    {TM_DSP_POWER_LOW, true},          {TM_DSP_POWER_OFF_BACKLIGHT_ON, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ThreadMessageName(c.id));
        base.ClearRequests();
        // Noted before the pass, so that a discarded request can be shown to add no sleep: a
        // backlog of them is cleared without delay.
        const std::uint64_t slept = clock.SleptMilliseconds();
        Queue(c.id);
        EXPECT_TRUE(thread->RunOnePass());
        EXPECT_TRUE(exchange.IsQueueEmpty());
        // Exactly one request, so a served message does not bring a status poll along with it.
        EXPECT_EQ(base.Requests().size(), c.served ? 1u : 0u);
        if (!c.served) {
            EXPECT_EQ(clock.SleptMilliseconds(), slept) << "a discarded request costs no sleep";
        }
    }
    // No status polls while disabled, however long it idles.
    base.ClearRequests();
    // Fifty idle passes are about 5 s, more than two poll intervals.
    for (int i = 0; i < 50; ++i) {
        thread->RunOnePass();
    }
    EXPECT_TRUE(base.Requests().empty());
}

TEST_F(CommsThreadTest, EndThreadEmptiesTheQueueAndStopsWithoutAPoll)
{
    StartThread();
    // Together with the queued charge status this gives the pass two reasons to use the line, and
    // it must use neither: the end goes first, the rest of the queue is thrown away and no poll
    // follows.
    clock.Advance(5000);  // a poll would be due
    Queue(TM_GET_CHARGE_STATUS);
    exchange.AddPriorityMessage(MakeThreadMessage(TM_END_THREAD));
    EXPECT_FALSE(thread->RunOnePass());
    EXPECT_TRUE(thread->Ended());
    EXPECT_TRUE(exchange.IsQueueEmpty());
    EXPECT_TRUE(base.Requests().empty());
    // A further pass keeps returning false, so a loop that runs for as long as RunOnePass returns
    // true stays ended.
    EXPECT_FALSE(thread->RunOnePass());
}

TEST_F(CommsThreadTest, UnknownIdsAreIgnored)
{
    StartThread();
    // A negative id belongs to no request. The message must still leave the queue, and nothing may
    // be sent for it.
    Queue(-3);
    Drain();
    EXPECT_TRUE(base.Requests().empty());
}

TEST_F(CommsThreadTest, RequestsAreTracedByName)
{
    StartThread();
    // Trace capture is set by a free function and not through the rig, so the test switches it off
    // itself. The lines are copied out before that.
    platform::SetTraceCapture(200);
    Serve(TM_GET_CHARGE_STATUS);
    Serve(TM_DSP_GET_LCD);
    // One unanswered attempt followed by the normal answer gives exactly one retry: the trace must
    // hold retry 1 and no retry 2.
    base.Script(CommandType::StartSampling, std::nullopt);
    Serve(TM_START_SAMPLING);
    const auto lines = platform::CapturedTraceLines();
    platform::SetTraceCapture(0);

    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("TM_GET_CHARGE_STATUS - start"));
    EXPECT_TRUE(has("TM_GET_CHARGE_STATUS - end"));
    EXPECT_TRUE(has("DspGetLcd Entered"));
    EXPECT_TRUE(has("DspGetLcd Completed"));
    // Display requests are traced with their own Entered and Completed lines in place of the start
    // and end lines the other requests get.
    EXPECT_FALSE(has("TM_DSP_GET_LCD - start"));
    EXPECT_TRUE(has("TM_START_SAMPLING - start"));
    EXPECT_TRUE(has("START_SAMPLING_RETRY - 1"));
    EXPECT_TRUE(has("StartSampling - sync was successful"));
    EXPECT_FALSE(has("START_SAMPLING_RETRY - 2"));
}

// ---- Status poll ----------------------------------------------------------

TEST(CommsThreadCases, PollRotatesOverTheCorrelatedOutstations)
{
    // Both columns use unit bits, so 5 is the base unit (1) and Blue (4). The rotation moves on
    // only after a poll, so the unit that was next when the selection changed is still asked once.
    // For 5 that gives 2, the unit waiting since start-up, then 4; from there the search wraps
    // round past units that are not selected and finds 4 again.
    const struct {
        const char* why;
        int sensors;
        std::vector<int> polls;
    } cases[] = {
        {"Red and Blue alternate", 6, {2, 4, 2, 4}},
        {"three stations cycle", 14, {2, 4, 8, 2}},
        {"Red and Yellow skip Blue", 10, {2, 8, 2, 8}},
        {"Blue alone with the base unit: Red stays first, then Blue", 5, {2, 4, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Rig rig;
        rig.StartThread();
        CThreadMessage select = MakeThreadMessage(TM_SELECT_SENSORS);
        select.CorrelationSensors = c.sensors;
        rig.Queue(select);
        rig.Drain();
        rig.base.ClearRequests();
        // Idle passes go by until the next poll is due, so the loop counts polls and not passes.
        while (rig.base.OutstationPolls().size() < c.polls.size()) {
            rig.thread->RunOnePass();
        }
        EXPECT_EQ(rig.base.OutstationPolls(), c.polls);
    }
}

TEST_F(CommsThreadTest, APollAsksInterfaceStatusThenOneOutstationThenChargeEveryTwoSeconds)
{
    StartThread();
    const std::uint32_t start = clock.GetTickCount();
    // The loop stops at the second charge request, the last step of a poll, so exactly two whole
    // polls are on record when the counts are checked.
    while (base.Count(CommandType::ChargeStatus) < 2) {
        thread->RunOnePass();
    }
    const std::uint32_t elapsed = clock.GetTickCount() - start;
    // Each poll asks for a status twice, first of the base unit and then of one outstation, so two
    // polls make four. In the list of requests, 0 and 1 are the first poll's statuses and 2 is its
    // charge request.
    EXPECT_EQ(base.Count(CommandType::Status), 4);
    EXPECT_EQ(base.RequestTypes()[0], CommandType::Status);
    EXPECT_EQ(base.Requests()[0].unitMask, 1);
    EXPECT_EQ(base.RequestTypes()[2], CommandType::ChargeStatus);
    EXPECT_GE(elapsed, 3000u) << "two polls at least two whole seconds apart";
    EXPECT_EQ(exchange.Take<cmd::FetchChargeStatus>(), base.charge);
    EXPECT_TRUE(exchange.GetUnitResponded(1));
}

TEST_F(CommsThreadTest, AFailedPollStepEndsThePollAndKeepsThePollUnit)
{
    StartThread();
    // An empty reply means the base unit stays silent for one request. Only the first status is
    // lost; the next poll gets normal answers.
    base.Script(CommandType::Status, std::nullopt);  // the interface status goes unanswered
    while (base.Count(CommandType::Status) < 1) {
        thread->RunOnePass();
    }
    EXPECT_TRUE(base.OutstationPolls().empty());
    EXPECT_EQ(base.Count(CommandType::ChargeStatus), 0);
    // The poll unit moves on only when the whole poll has succeeded. It was 2 and stays 2, so Red
    // does not lose its turn to a fault of the base unit.
    EXPECT_EQ(thread->PollUnit(), 2);
    EXPECT_FALSE(exchange.GetUnitResponded(0)) << "the failed status marks the base unit not responding";
    bool alive = true;
    exchange.GetCommsStatus(alive);
    EXPECT_FALSE(alive);

    // The next poll starts over and asks the same outstation.
    while (base.Count(CommandType::ChargeStatus) < 1) {
        thread->RunOnePass();
    }
    EXPECT_EQ(base.OutstationPolls(), std::vector<int>{2});
    // This time the poll was completed, and the rotation goes from Red (2) to Blue (4).
    EXPECT_EQ(thread->PollUnit(), 4);
    EXPECT_TRUE(exchange.GetUnitResponded(0));
}

// The crew's radio mode, sent when a radio test ends, is not lost with the link:
// once the base unit answers a status poll again it is sent again, once.
TEST_F(CommsThreadTest, ARadioModeTheBaseUnitNeverGotIsSentAgainWhenItAnswers)
{
    StartThread();
    // The first attempt to set the mode gets no answer, which leaves the thread with a mode it
    // still has to deliver.
    base.Script(CommandType::SetRadioMode, std::nullopt);
    CThreadMessage mode = MakeThreadMessage(TM_SET_RADIO_MODE);
    mode.RadioMode = RADIO_POWER_LOW;
    Queue(mode);
    Drain();
    // Waiting for two complete polls gives a repeated sending the chance to show: a mode sent with
    // every poll would be counted three times, not twice.
    while (base.Count(CommandType::ChargeStatus) < 2) {
        thread->RunOnePass();
    }
    const auto types = base.RequestTypes();
    ASSERT_EQ(base.Count(CommandType::SetRadioMode), 2) << "sent again once, not at every poll";
    // The search skips the first entry, which is the unanswered request itself: the record was
    // emptied by StartThread and the mode was the first request after it.
    const auto again = std::find(types.begin() + 1, types.end(), CommandType::SetRadioMode);
    ASSERT_NE(again, types.end());
    EXPECT_EQ(*(again - 1), CommandType::Status) << "right after the base unit answered";
    // The list of types and the list of requests run in parallel, so the iterator's distance from
    // the start is the index of the same request with its fields.
    EXPECT_EQ(base.Requests()[static_cast<std::size_t>(again - types.begin())].mode, RADIO_POWER_LOW);
}

TEST_F(CommsThreadTest, NoPollWhileSuspendedListeningOrCorrelating)
{
    StartThread();
    // The rows share one thread, so each row's `leave` request must bring polling back before the
    // next row begins.
    const struct {
        const char* why;
        std::int32_t enter;
        std::int32_t leave;
    } cases[] = {
        {"suspended", TM_SUSPEND_COMMS, TM_RESUME_COMMS},
        {"listening", TM_START_LISTENING_MODE, TM_STOP_LISTENING_MODE},
        {"correlating", TM_START_SAMPLING, TM_STOP_CORRELATING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Serve(c.enter);
        base.ClearRequests();
        // Fifty passes are about 5 s of idling, long enough for two polls if the state did not
        // hold them back. The 25 passes after leaving it are about 2.5 s, just over one interval.
        for (int i = 0; i < 50; ++i) {
            thread->RunOnePass();
        }
        EXPECT_TRUE(base.Requests().empty());
        Serve(c.leave);
        for (int i = 0; i < 25; ++i) {
            thread->RunOnePass();
        }
        EXPECT_GT(base.Count(CommandType::Status), 0) << "polls resume";
    }
}

TEST_F(CommsThreadTest, SuspendMarksEverythingUnknown)
{
    StartThread();
    // The charge slot is filled with a real answer and taken, and the updated flag is lowered. The
    // values found after the suspension must therefore have been written by it.
    Serve(TM_GET_CHARGE_STATUS);
    exchange.Take<cmd::FetchChargeStatus>();
    exchange.SetSensorStatusUpdated(false);
    Serve(TM_SUSPEND_COMMS);
    EXPECT_TRUE(thread->Suspended());
    // Suspending stores a default record as a new result, so a screen that waits for the charge
    // status gets "unknown" and not the last reading.
    EXPECT_EQ(exchange.Take<cmd::FetchChargeStatus>(), ChargeStatus{});
    EXPECT_TRUE(exchange.GetSensorStatusUpdated());
    for (int unit = 0; unit < UNIT_COUNT; ++unit) {
        EXPECT_FALSE(exchange.GetSensorConnected(unit));
    }
    EXPECT_FALSE(exchange.GetUnitResponded(0));
}

// ---- Requests with result slots -------------------------------------------

TEST_F(CommsThreadTest, SelectSensorsReplacesTheCurrentSensorsOnlyOnSuccess)
{
    StartThread();
    CThreadMessage select = MakeThreadMessage(TM_SELECT_SENSORS);
    select.CorrelationSensors = 14;
    // The script affects the first selection only; the same message, queued again, is answered
    // normally.
    base.Script(CommandType::SelectSensors, std::nullopt);
    Queue(select);
    Drain();
    // 6 is the selection the thread starts with. A selection the base unit never confirmed must
    // not replace it, or the polls and the unit list would follow sensors that were not selected.
    EXPECT_EQ(thread->CurrentSensors(), 6);
    EXPECT_EQ(thread->LastResultCode(), E_TRANS_ERROR);
    Queue(select);
    Drain();
    EXPECT_EQ(thread->CurrentSensors(), 14);
}

TEST_F(CommsThreadTest, VersionRepliesFillTheirSlots)
{
    StartThread();
    base.version = FirmwareVersion{2, 1, 3};
    Serve(TM_GET_INTERFACE_VERSION);
    // Take uses up the sign that a result is new, while Peek still returns the stored value
    // afterwards. The text can therefore be read after the Take.
    EXPECT_TRUE(exchange.Take<cmd::GetInterfaceFirmwareVersion>(0));
    EXPECT_EQ(exchange.Peek<cmd::GetInterfaceFirmwareVersion>(0).text, "FW-517-02-201D");

    CThreadMessage outstation = MakeThreadMessage(TM_GET_OUTSTATION_VERSION);
    outstation.Unit = 2;
    // A stale text is stored and taken first, so the empty text expected below shows that the
    // failed request cleared the slot.
    exchange.Store<cmd::GetInterfaceFirmwareVersion>({true, "stale"}, 2);
    exchange.Take<cmd::GetInterfaceFirmwareVersion>(2);
    // This is a reply from the base unit that says the outstation gave no version. It differs from
    // scripting an empty reply, where the base unit itself is silent and the exchange fails.
    base.Script(CommandType::OutstationVersion, cmd::GetOutstationVersion::EncodeReply(std::nullopt));
    Queue(outstation);
    Drain();
    EXPECT_FALSE(exchange.Take<cmd::GetInterfaceFirmwareVersion>(2)) << "the outstation did not answer";
    EXPECT_EQ(exchange.Peek<cmd::GetInterfaceFirmwareVersion>(2).text, "");
    Queue(outstation);
    Drain();
    EXPECT_TRUE(exchange.Take<cmd::GetInterfaceFirmwareVersion>(2));
    EXPECT_EQ(exchange.Peek<cmd::GetInterfaceFirmwareVersion>(2).text, "FW-517-02-201D");
}

TEST_F(CommsThreadTest, ListeningHeadphonesAndDiagnostics)
{
    StartThread();
    CThreadMessage listen = MakeThreadMessage(TM_START_LISTENING_MODE);
    listen.Unit = 1;
    // The base unit answers, but with a refusal. The slot then holds false, which differs from an
    // empty slot, and the result code names the failed start instead of a transmission error.
    base.Script(CommandType::StartListening, cmd::StartListening::EncodeReply(false));
    Queue(listen);
    Drain();
    EXPECT_FALSE(thread->Listening());
    EXPECT_EQ(exchange.Take<cmd::StartListening>(), std::optional(false)) << "a reply: not listening";
    EXPECT_EQ(thread->LastResultCode(), E_LISTENING_START_FAILED);

    Queue(listen);
    Drain();
    EXPECT_TRUE(thread->Listening());
    EXPECT_TRUE(exchange.Peek<cmd::StartListening>());
    EXPECT_EQ(base.Requests().back().unit, 1);

    // Empties the start slot before the stop is tried.
    exchange.Take<cmd::StartListening>();
    base.Script(CommandType::StopListening, std::nullopt);  // no answer: no reply flag
    Serve(TM_STOP_LISTENING_MODE);
    // The thread leaves listening mode even when the stop goes unanswered. Otherwise polling,
    // which is held back while listening, would not come back. The missing answer shows only in
    // the empty slot and the result code.
    EXPECT_FALSE(thread->Listening());
    EXPECT_FALSE(exchange.Take<cmd::StopListening>());
    EXPECT_EQ(thread->LastResultCode(), E_TRANS_ERROR);

    Serve(TM_GET_HEADPHONE_STATUS);
    EXPECT_EQ(exchange.Take<cmd::GetHeadphoneStatus>(), std::optional(true)) << "a reply: connected";

    CThreadMessage diagnostics = MakeThreadMessage(TM_GET_DIAGNOSTICS_INFO);
    diagnostics.Unit = 3;
    DiagnosticsReadings readings{};
    // One reading checks both texts: 1023 is 3FF in hexadecimal, which begins textB, and the same
    // reading appears as 2.00 at the start of textA.
    readings[0] = 1023;
    base.Script(CommandType::Diagnostics, cmd::GetDiagnostics::EncodeReply(readings));
    Queue(diagnostics);
    Drain();
    const auto yellow = exchange.Take<cmd::GetDiagnostics>(3);
    ASSERT_TRUE(yellow);
    EXPECT_EQ(yellow->texts.textA.substr(0, 5), "2.00\t");
    EXPECT_EQ(yellow->texts.textB.substr(0, 4), "3FF\t");
    EXPECT_EQ(yellow->readings, readings) << "as they came, for the screen's verdict";

    // Yellow no longer answers: the texts keep its last readings, the readings say so.
    base.Script(CommandType::Diagnostics, cmd::GetDiagnostics::EncodeReply(std::nullopt));
    Queue(diagnostics);
    Drain();
    const auto silent = exchange.Take<cmd::GetDiagnostics>(3);
    ASSERT_TRUE(silent);
    // A screen must judge by the readings, which are empty here. The texts still show the earlier
    // values and look just like a fresh answer.
    EXPECT_EQ(silent->readings, std::nullopt);
    EXPECT_EQ(silent->texts.textA.substr(0, 5), "2.00\t");
}

TEST_F(CommsThreadTest, DisplayRequestsUseTheSettingsAndAskToContinueARun)
{
    // The display settings are asked of the host, and the three values differ so that swapped
    // fields would be noticed.
    host.lcd = LcdSettings{9, 120, 40};
    StartThread();
    Serve(TM_DSP_SET_LCD);
    ASSERT_EQ(base.Requests().size(), 1u);
    EXPECT_EQ(base.Requests()[0].contrast, 9);
    EXPECT_EQ(base.Requests()[0].onTime, 120);
    EXPECT_EQ(base.Requests()[0].offTime, 40);
    // No run is active yet, so there is nothing to continue.
    EXPECT_EQ(host.continueRequests, 0);

    StartRun();
    Serve(TM_DSP_SET_LCD);
    Serve(TM_DSP_BACKLIGHT_OFF);
    // Each of the two display requests served during the run asks the host to continue it, so the
    // count goes from 0 to 2.
    EXPECT_EQ(host.continueRequests, 2);
}

TEST_F(CommsThreadTest, RadioStatsExchangeCarriesPatternAndUnit)
{
    StartThread();
    // The record's fields are total bits, bit errors, total bytes, byte errors, total packets,
    // packet errors and uncorrectable packets. Here that is 1 bad bit in 100, and 13 packets
    // without a bad one.
    base.Script(CommandType::RadioStats, cmd::RadioStats::EncodeReply(RadioStatsRecord{100, 1, 20, 0, 13, 0, 0}));
    // Calls the exchange directly, without a queued request. The pattern comes first and the unit
    // second; the different values 2 and 3 would reveal a swap.
    RadioStatsRecord seen;
    EXPECT_TRUE(thread->RadioStats(2, 3, seen));
    EXPECT_EQ(seen, (RadioStatsRecord{100, 1, 20, 0, 13, 0, 0}));
    ASSERT_EQ(base.Requests().size(), 1u);
    EXPECT_EQ(base.Requests()[0].mode, 2);
    EXPECT_EQ(base.Requests()[0].unit, 3);
}

// ---- Radio test and signal meter ------------------------------------------

constexpr int kPrbs = 0;
// The patterns are written as plain numbers here, so the expected lists check the values that
// reach the base unit.
constexpr int kZero = 2;

TEST(CommsThreadRadioTest, EachCycleTestsTheTickedUnitsWithTheTickedPatterns)
{
    // The units turn fastest and the patterns slowest. With Red, Blue and both patterns ticked,
    // one cycle is four steps: PRBS to 1 and 2, then zero to 1 and 2. A unit or pattern that is
    // not ticked takes no step, so Red with PRBS alone completes a cycle at every step.
    const struct {
        const char* why;
        RadioTestSettings settings;  // Red, Blue, Yellow, PRBS, zero
        int cycles;
        int deviceConfig;
        std::vector<std::pair<int, int>> asked;  // (pattern, unit) per step
    } cases[] = {
        {"only Red and PRBS, two cycles: Red once per cycle", {true, false, false, true, false}, 2,
         platform::DEFAULT_DEVICE_CONFIG, {{kPrbs, 1}, {kPrbs, 1}}},
        {"both patterns: a PRBS pass over the units, then a zero pass", {true, true, false, true, true}, 1,
         platform::DEFAULT_DEVICE_CONFIG, {{kPrbs, 1}, {kPrbs, 2}, {kZero, 1}, {kZero, 2}}},
        {"zero only over all three", {true, true, true, false, true}, 1, platform::DEFAULT_DEVICE_CONFIG,
         {{kZero, 1}, {kZero, 2}, {kZero, 3}}},
        {"the rotation starts at the first unit ticked", {false, true, true, true, false}, 2,
         platform::DEFAULT_DEVICE_CONFIG, {{kPrbs, 2}, {kPrbs, 3}, {kPrbs, 2}, {kPrbs, 3}}},
        {"the variant without Yellow leaves it out though ticked", {true, false, true, true, true}, 1,
         platform::DEVICE_CONFIG1, {{kPrbs, 1}, {kZero, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Rig rig;
        // Set before StartThread, which passes the options to the thread it creates.
        rig.options.deviceConfig = c.deviceConfig;
        rig.StartThread();
        EXPECT_EQ(rig.RunRadioTest(c.settings, c.cycles), c.asked);
    }
}

TEST_F(CommsThreadTest, ARadioTestStepEndsAndReportsWhateverItsExchangeDid)
{
    StartThread();
    // Red answers with errors, then Blue does not answer at all.
    base.Script(CommandType::RadioStats, cmd::RadioStats::EncodeReply(RadioStatsRecord{1000, 3, 125, 1, 13, 1, 0}));
    base.Script(CommandType::RadioStats, std::nullopt);
    platform::SetTraceCapture(400);
    // The steps go to Red and then Blue, so they use the two scripted replies in that order.
    EXPECT_EQ(RunRadioTest({true, true, false, true, false}, 1), (std::vector<std::pair<int, int>>{{kPrbs, 1}, {kPrbs, 2}}));
    const auto lines = platform::CapturedTraceLines();
    platform::SetTraceCapture(0);

    // The failed step ended like any other (RunRadioTest checked done and the
    // notification after each step) and was counted and logged.
    EXPECT_EQ(exchange.GetRadioDiagnosticsReport(),
              "PRBS Passed    -> R:     0 B:     0 Y:     0\r\n"
              "PRBS Failed     -> R:     1 B:     1 Y:     0\r\n"
              "ZERO Passed    -> R:     0 B:     0 Y:     0\r\n"
              "ZERO Failed     -> R:     0 B:     0 Y:     0\r\n");
    // An answer with errors makes a three-line entry with its counts. An exchange that failed has
    // no counts and makes a single line with the error codes.
    EXPECT_EQ(exchange.GetRadioTestFailureReport(),
              "PRBS Partial Failure; RED Unit:\r\n"
              "BitErrors : 3; TotalBits : 1000; ByteErrors : 1; TotalBytes : 125\r\n"
              "PacketErrors : 1; TotalPackets : 13; UncorrectablePackets : 0\r\n"
              "PRBS Failed; Failure: BLUE Unit; DSP_Err = 4; Trans_Err = 4\r\n");
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    // The 2 here is the unit number of Blue, not the bit 2 that stands for Red in a selection.
    EXPECT_TRUE(has("Before calling testStatus - OutStation Under Test - 2"));
    EXPECT_TRUE(has("testStatus=FALSE"));
    EXPECT_FALSE(has("GLOBAL_DEVICE_CONFIG == CVEX2App::DEVICE_CONFIG1"));

    // A new test starts from nothing.
    EXPECT_EQ(RunRadioTest({true, false, false, true, false}, 1), (std::vector<std::pair<int, int>>{{kPrbs, 1}}));
    // Both scripted replies are used up, so Red now gets the base unit's normal, error-free
    // answer. The earlier failures are gone from the table, which shows that it was cleared.
    EXPECT_EQ(exchange.GetRadioDiagnosticsReport(),
              "PRBS Passed    -> R:     1 B:     0 Y:     0\r\n"
              "PRBS Failed     -> R:     0 B:     0 Y:     0\r\n"
              "ZERO Passed    -> R:     0 B:     0 Y:     0\r\n"
              "ZERO Failed     -> R:     0 B:     0 Y:     0\r\n");
    EXPECT_EQ(exchange.GetRadioTestFailureReport(), "");
}

// A reply for an outstation that sent nothing (all zeros) and one with counts no
// link can give fail their step and are told apart in the tally the screen reads.
TEST_F(CommsThreadTest, RadioRepliesWithoutPacketsOrWithImpossibleCountsFail)
{
    StartThread();
    base.Script(CommandType::RadioStats, cmd::RadioStats::EncodeReply(RadioStatsRecord{}));
    // 1001 wrong bits out of 1000 cannot be, so the reply is rejected as such and not counted as a
    // poor link.
    base.Script(CommandType::RadioStats, cmd::RadioStats::EncodeReply(RadioStatsRecord{1000, 1001, 125, 1, 13, 1, 0}));
    base.Script(CommandType::RadioStats, cmd::RadioStats::EncodeReply(RadioStatsRecord{1000, 3, 125, 1, 13, 1, 0}));
    base.Script(CommandType::RadioStats, std::nullopt);
    // Red, Blue, Yellow with PRBS, then Red again: one cycle and one step.
    RunRadioTest({true, true, true, true, false}, 1);
    // The helper stopped after the three steps of one cycle. This fourth step wraps round to Red
    // and uses the last scripted reply, the missing one.
    Serve(TM_GET_RADIO_DIAGNOSTICS_INFO);
    EXPECT_EQ(exchange.GetRadioDiagnosticsReport(),
              "PRBS Passed    -> R:     0 B:     0 Y:     0\r\n"
              "PRBS Failed     -> R:     2 B:     1 Y:     1\r\n"
              "ZERO Passed    -> R:     0 B:     0 Y:     0\r\n"
              "ZERO Failed     -> R:     0 B:     0 Y:     0\r\n");
    // The tally is indexed by unit and then by pattern. Its four counts are passes, replies with
    // errors, replies with impossible counts, and steps without an answer. The table above shows
    // the last three together as failures: Red's 2 are both silent steps.
    const RadioTestTally tally = exchange.GetRadioTestTally();
    EXPECT_EQ(tally[1][RADIO_PATTERN_PRBS], (RadioTestCounts{0, 0, 0, 2})) << "silent twice: no packets, no reply";
    EXPECT_EQ(tally[2][RADIO_PATTERN_PRBS], (RadioTestCounts{0, 0, 1, 0})) << "impossible counts";
    EXPECT_EQ(tally[3][RADIO_PATTERN_PRBS], (RadioTestCounts{0, 1, 0, 0})) << "errors";
    EXPECT_EQ(tally[1][RADIO_PATTERN_ZERO], RadioTestCounts{});
    // Both of Red's failures count as silent, but the report keeps them apart: a reply without
    // packets reads "No Answer", while a missing reply shows the error codes of the exchange.
    EXPECT_EQ(exchange.GetRadioTestFailureReport(),
              "PRBS Failed; Failure: RED Unit; No Answer\r\n"
              "PRBS Invalid Counts; BLUE Unit:\r\n"
              "BitErrors : 1001; TotalBits : 1000; ByteErrors : 1; TotalBytes : 125\r\n"
              "PacketErrors : 1; TotalPackets : 13; UncorrectablePackets : 0\r\n"
              "PRBS Partial Failure; YELLOW Unit:\r\n"
              "BitErrors : 3; TotalBits : 1000; ByteErrors : 1; TotalBytes : 125\r\n"
              "PacketErrors : 1; TotalPackets : 13; UncorrectablePackets : 0\r\n"
              "PRBS Failed; Failure: RED Unit; DSP_Err = 4; Trans_Err = 4\r\n");

    // A new test starts its tally from nothing.
    RunRadioTest({true, false, false, true, false}, 1);
    EXPECT_EQ(exchange.GetRadioTestTally()[1][RADIO_PATTERN_PRBS], (RadioTestCounts{1, 0, 0, 0}));
    EXPECT_EQ(exchange.GetRadioTestTally()[2][RADIO_PATTERN_PRBS], RadioTestCounts{});
}

TEST(CommsThreadRadioTest, TheVariantWithoutYellowShowsTwoColumns)
{
    Rig rig;
    rig.options.deviceConfig = platform::DEVICE_CONFIG1;
    rig.StartThread();
    platform::SetTraceCapture(200);
    // All three units are ticked, yet one cycle gives one zero-pattern pass each for Red and Blue.
    // Yellow is left out of the rotation as well as out of the table.
    rig.RunRadioTest({true, true, true, false, true}, 1);
    const auto lines = platform::CapturedTraceLines();
    platform::SetTraceCapture(0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GLOBAL_DEVICE_CONFIG == CVEX2App::DEVICE_CONFIG1"), lines.end());
    EXPECT_EQ(rig.exchange.GetRadioDiagnosticsReport(),
              "PRBS Passed    -> R:     0 B:     0\r\n"
              "PRBS Failed     -> R:     0 B:     0\r\n"
              "ZERO Passed    -> R:     1 B:     1\r\n"
              "ZERO Failed     -> R:     0 B:     0\r\n");
}

// The report keeps the 20 newest lines; a partial failure (three lines) makes
// room for all three at once.
TEST(CommsThreadRadioTest, TheReportKeepsItsTwentyNewestLines)
{
    // Two wrong bits make this a partial failure, which takes three lines of the report: a heading
    // and two lines of counts.
    const RadioStatsRecord partial{1000, 2, 125, 1, 13, 1, 0};
    // The steps alternate between Red and Blue, so the first line left tells how many were
    // dropped. With 21 failures one line goes and Blue's, the second, comes first. With 19 lines
    // and a partial failure there are 22, two go and the third, Red's, comes first. Seven partial
    // failures make 21 lines; only the heading of the oldest is dropped, and the report begins
    // with its counts.
    const struct {
        const char* why;
        int failedExchanges;
        int partialFailures;
        const char* firstLine;
    } cases[] = {
        {"twenty failures fill the report", 20, 0, "PRBS Failed; Failure: RED Unit; DSP_Err = 4; Trans_Err = 4\r\n"},
        {"the 21st drops the oldest", 21, 0, "PRBS Failed; Failure: BLUE Unit; DSP_Err = 4; Trans_Err = 4\r\n"},
        {"after 19 lines a partial failure drops two", 19, 1,
         "PRBS Failed; Failure: RED Unit; DSP_Err = 4; Trans_Err = 4\r\n"},
        {"seven partial failures cut the oldest entry short", 0, 7,
         "BitErrors : 2; TotalBits : 1000; ByteErrors : 1; TotalBytes : 125\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Rig rig;
        rig.StartThread();
        rig.base.ScriptTimes(CommandType::RadioStats, c.failedExchanges, std::nullopt);
        rig.base.ScriptTimes(CommandType::RadioStats, c.partialFailures, cmd::RadioStats::EncodeReply(partial));
        // An odd number of steps still needs a whole last cycle: 21 gives 11 cycles and 22 steps.
        // The extra step gets a normal answer and adds no line to the report.
        const int steps = c.failedExchanges + c.partialFailures;
        // Red and Blue in turn, PRBS only: one cycle per two steps; an odd count ends on a Red step.
        EXPECT_EQ(rig.RunRadioTest({true, true, false, true, false}, (steps + 1) / 2).size(),
                  static_cast<std::size_t>((steps + 1) / 2 * 2));
        const std::string report = rig.exchange.GetRadioTestFailureReport();
        std::vector<std::string> lines;
        // Cuts the report after each line end. The piece includes the two characters of the line
        // end, and the next search begins just behind them.
        for (std::size_t at = 0, end; (end = report.find("\r\n", at)) != std::string::npos; at = end + 2) {
            lines.push_back(report.substr(at, end + 2 - at));
        }
        EXPECT_EQ(lines.size(), 20u);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.firstLine);
    }
}

TEST(CommsThreadSignalMeter, EachExchangeCountsForItsUnit)
{
    using Counters = CThreadMessageExchange::SignalCounters;  // requests, failed, good, perfect
    // In each row the one request counts as either failed or good, and perfect is counted on top
    // of good. The first two rows mark the limit: 13 packets are enough and 12 are not. Bit errors
    // alone cost only the perfect mark, while an uncorrectable packet or more bad packets than
    // packets received (14 of 13) fails the exchange.
    const struct {
        const char* why;
        test::ScriptedBaseUnit::Reply reply;
        Counters red;
    } cases[] = {
        {"13 packets without errors: good and perfect", cmd::RadioStats::EncodeReply({1000, 0, 125, 0, 13, 0, 0}),
         {1, 0, 1, 1}},
        {"12 packets count as failed even without errors", cmd::RadioStats::EncodeReply({1000, 0, 125, 0, 12, 0, 0}),
         {1, 1, 0, 0}},
        {"bit errors: good, not perfect", cmd::RadioStats::EncodeReply({1000, 4, 125, 1, 13, 1, 0}), {1, 0, 1, 0}},
        {"an uncorrectable packet fails", cmd::RadioStats::EncodeReply({1000, 0, 125, 0, 40, 1, 1}), {1, 1, 0, 0}},
        {"impossible counts fail though error-free by the count",
         cmd::RadioStats::EncodeReply({1000, 0, 125, 0, 13, 14, 0}), {1, 1, 0, 0}},
        {"no answer fails", std::nullopt, {1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Rig rig;
        rig.StartThread();
        // Only Red is found, so the request can go nowhere else, and Blue's counters must stay at
        // zero.
        rig.StartSignalMeter({0, 1, 0, 0});
        rig.base.Script(CommandType::RadioStats, c.reply);
        rig.Serve(TM_REQUEST_SSM_STATS);
        // The first request after new settings uses the zero pattern.
        EXPECT_EQ(rig.base.RadioStatsRequests(), (std::vector<std::pair<int, int>>{{kZero, 1}}));
        EXPECT_EQ(rig.exchange.GetSignalCounters(1), c.red);
        EXPECT_EQ(rig.exchange.GetSignalCounters(2), Counters{});
        EXPECT_EQ(rig.PostsOf(WM_SIGNAL_STATS_READY), (std::vector<Post>{{kSignalMeter, WM_SIGNAL_STATS_READY, 0, 0}}))
            << "posted whatever the exchange did";
        // The thread has taken over the new settings and lowered the flag, so the next request
        // goes on with the rotation and does not restart it.
        EXPECT_EQ(rig.exchange.GetSignalMeterSettingsChanged(), 0);
    }
}

TEST_F(CommsThreadTest, TheSignalMeterTurnsOverTheUnitsFoundAndAlternatesPatterns)
{
    StartThread();
    StartSignalMeter({0, 1, 1, 1});
    // Unit and pattern both change at every request. With three units and two patterns it takes
    // six requests for each unit to have had each pattern once.
    for (int i = 0; i < 6; ++i) {
        Serve(TM_REQUEST_SSM_STATS);
    }
    EXPECT_EQ(base.RadioStatsRequests(), (std::vector<std::pair<int, int>>{
                                             {kZero, 1}, {kPrbs, 2}, {kZero, 3}, {kPrbs, 1}, {kZero, 2}, {kPrbs, 3}}));
    // Red was asked twice in the six turns, once with each pattern, and both answers were free of
    // errors.
    EXPECT_EQ(exchange.GetSignalCounters(1), (CThreadMessageExchange::SignalCounters{2, 0, 2, 2}));

    // New settings start the rotation again at the first unit found, with the zero pattern.
    StartSignalMeter({0, 0, 1, 1});
    for (int i = 0; i < 3; ++i) {
        Serve(TM_REQUEST_SSM_STATS);
    }
    EXPECT_EQ(base.RadioStatsRequests(), (std::vector<std::pair<int, int>>{{kZero, 2}, {kPrbs, 3}, {kZero, 2}}));
    // Starting the meter again clears the base unit's requests but not the posts, so the six
    // notifications from before and the three new ones add up to nine.
    EXPECT_EQ(PostsOf(WM_SIGNAL_STATS_READY).size(), 9u);
}

TEST_F(CommsThreadTest, ConfigurePortReopensAndRecordsTheOutcome)
{
    StartThread();
    CThreadMessage configure = MakeThreadMessage(TM_CONFIGURE_COM_PORT);
    // A name other than the start-up port, so that the last name opened shows the request's own
    // port was used.
    configure.PortName = "COM3:";
    Queue(configure);
    Drain();
    EXPECT_TRUE(thread->PortOpen());
    EXPECT_TRUE(exchange.GetPortConfigured());
    EXPECT_TRUE(exchange.GetPortOpen());
    EXPECT_EQ(channel.a().OpenedNames().back(), "COM3:");

    channel.a().SetOpenResult(-2);
    // The same request again, this time with an open that fails. The port is then recorded as
    // closed and the base unit as not responding, although the earlier attempt had worked.
    Queue(configure);
    Drain();
    EXPECT_FALSE(thread->PortOpen());
    EXPECT_FALSE(exchange.GetPortOpen());
    EXPECT_FALSE(exchange.GetUnitResponded(0));
}

// ---- Start sampling -------------------------------------------------------

TEST(CommsThreadCases, StartSamplingTriesFourTimes)
{
    // A request makes at most four attempts, so three failures still end in a start and four do
    // not. The progress posts belong to the request and not to the attempt: one at the beginning,
    // and a second one only if the start fails. A first start uses 1 and 2, a restart 7 and 8.
    const struct {
        const char* why;
        std::int32_t id;
        int failures;
        bool started;
        std::vector<platform::WPARAM> progress;
    } cases[] = {
        {"first start at once", TM_START_SAMPLING, 0, true, {1}},
        {"three failures, then started", TM_START_SAMPLING, 3, true, {1}},
        {"four failures", TM_START_SAMPLING, 4, false, {1, 2}},
        {"restart at once", TM_START_SAMPLING_RESTART, 0, true, {7}},
        {"restart failed", TM_START_SAMPLING_RESTART, 4, false, {7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Rig rig;
        rig.StartThread();
        // Mixed reasons: an unanswered attempt and refusals.
        for (int i = 0; i < c.failures; ++i) {
            // Reply{} is an empty reply, so the first attempt goes unanswered; the others get an
            // answer that refuses the start. Both kinds must count towards the same four attempts.
            rig.base.Script(CommandType::StartSampling,
                        i == 0 ? test::ScriptedBaseUnit::Reply{} : cmd::StartSampling::EncodeReply(false, 2, 0));
        }
        rig.Serve(c.id);
        // One attempt more than the failures, but never more than four.
        EXPECT_EQ(rig.base.Count(CommandType::StartSampling), std::min(c.failures + 1, 4));
        EXPECT_EQ(rig.thread->ContinueCorrelation(), c.started);
        EXPECT_EQ(TakeStarted(rig.exchange), std::optional(c.started)) << "reported either way";
        std::vector<platform::WPARAM> progress;
        for (const Post& p : rig.PostsOf(WM_SAMPLING_PROGRESS)) {
            EXPECT_EQ(p.window, kView);
            EXPECT_EQ(p.lParam, 1);
            progress.push_back(p.wParam);
        }
        EXPECT_EQ(progress, c.progress);
    }
}

// The screens give up waiting for a restart after 5 s and queue another, while
// the first may still succeed (its exchange waits up to 12 s): that success,
// not yet taken, must still read as one while the next request's attempts run.
TEST_F(CommsThreadTest, AReportedStartIsNotTurnedIntoAFailureByTheNextAttempt)
{
    StartThread();
    // This restart succeeds, and its result is left in the slot on purpose.
    Serve(TM_START_SAMPLING_RESTART);
    std::vector<std::optional<bool>> seenDuringNextAttempt;
    base.OnRequest([&](const BaseUnitRequest& request) {
        if (request.type == CommandType::StartSampling) {
            // Runs as the base unit receives each attempt, in the middle of the thread's exchange.
            // That is the moment at which a screen could look at the slot while the second restart
            // is still trying.
            seenDuringNextAttempt.push_back(TakeStarted(exchange));
        }
    });
    base.ScriptTimes(CommandType::StartSampling, 4, cmd::StartSampling::EncodeReply(false, 2, 0));
    Serve(TM_START_SAMPLING_RESTART);
    ASSERT_EQ(seenDuringNextAttempt.size(), 4u);
    EXPECT_EQ(seenDuringNextAttempt[0], std::optional<bool>(true)) << "the first restart's success";
    // The failure is reported only after the last attempt, so it is a result of its own and does
    // not overwrite the success before it could be taken.
    EXPECT_EQ(TakeStarted(exchange), std::optional<bool>(false)) << "then the second's failure";
}

TEST_F(CommsThreadTest, AStartBuildsTheUnitListAndAFirstStartResetsTheCycle)
{
    StartThread();
    StartRun(14);
    // Selection 14 is split into its unit bits in ascending order, and the unused places of the
    // five are zero.
    EXPECT_EQ(thread->UnitList(), (std::array<int, 5>{2, 4, 8, 0, 0}));
    EXPECT_EQ(thread->Cycle(), 1);
    // One at a time: a block request with another queued behind it yields at once.
    for (int i = 0; i < 4; ++i) {
        Queue(DataBlockRequest(1));
        Drain();
    }
    EXPECT_EQ(base.Count(CommandType::DataBlock), 4);
    // Three blocks, one from each unit, complete the first cycle and raise the count to 2. The
    // fourth is Red's again and leaves the index at 1, pointing to Blue.
    EXPECT_EQ(thread->Cycle(), 2);
    EXPECT_EQ(thread->ListIndex(), 1);
    // A restart keeps counting; a new first start begins again at 1.
    Serve(TM_START_SAMPLING_RESTART);
    EXPECT_EQ(thread->Cycle(), 2);
    // A restart goes back to the first unit of the list but keeps the cycle count.
    EXPECT_EQ(thread->ListIndex(), 0);
    Serve(TM_START_SAMPLING);
    EXPECT_EQ(thread->Cycle(), 1);
}

// ---- Data blocks ----------------------------------------------------------

TEST_F(CommsThreadTest, DataBlocksAreStoredAndAnnounced)
{
    StartThread();
    StartRun(6);
    Queue(DataBlockRequest());
    Drain();
    Queue(DataBlockRequest());
    Drain();

    EXPECT_EQ(base.Count(CommandType::DataBlock), 2);
    // The progress post names the unit expected and goes out before the block is asked for; the
    // announcement follows once the block is stored. The next request expects the next unit of the
    // list.
    const std::vector<Post> expected = {
        {kView, WM_SAMPLING_PROGRESS, SAMPLING_EXPECT_RED, 1},
        {kView, WM_NEW_DATA_BLOCK, 0, 0},
        {kView, WM_SAMPLING_PROGRESS, SAMPLING_EXPECT_BLUE, 1},
        {kView, WM_NEW_DATA_BLOCK, 0, 0},
    };
    EXPECT_EQ(poster.Posts(), expected);
    DataBlockRecord block;
    ASSERT_TRUE(exchange.TakeNewDataBlock(block));
    // Neither block was taken before the other arrived. The exchange hands out the newer one,
    // which is Blue's.
    EXPECT_EQ(block.source, 2);
    EXPECT_EQ(block.block_size, 2800);
    EXPECT_EQ(block.samples[10], 10);
    EXPECT_TRUE(exchange.GetSensorConnected(2));
    // With two units selected, two blocks make a full cycle.
    EXPECT_EQ(thread->Cycle(), 2);

    // Three-station blocks are announced with their own message.
    poster.Clear();
    Queue(DataBlockRequest(1));
    Drain();
    EXPECT_EQ(PostsOf(WM_NEW_DATA_BLOCK_3STATION).size(), 1u);
    // The second value of the progress post is 2 for three-station mode and was 1 for the
    // two-station blocks above.
    EXPECT_EQ(PostsOf(WM_SAMPLING_PROGRESS).at(0).lParam, 2);
}

TEST_F(CommsThreadTest, DataBlockOutsideARunDoesNothing)
{
    StartThread();
    Queue(DataBlockRequest());
    // The request itself is accepted and taken from the queue, but without a run there is no unit
    // to expect: nothing is sent and nothing is posted.
    thread->RunOnePass();
    EXPECT_EQ(base.Count(CommandType::DataBlock), 0);
    EXPECT_TRUE(poster.Posts().empty());
}

TEST(CommsThreadCases, AUnitWithoutASensorEndsTheRun)
{
    // Sensor status 1 means a sensor is present. The rows use 0, 2 and 3, which all end the run,
    // and the failure post carries the source as the unit. A source outside 0 to 3, such as 7, is
    // reported as -1.
    const struct {
        std::uint8_t source;
        std::uint8_t status;
        platform::WPARAM unit;
    } cases[] = {
        {0, 0, 0}, {1, 2, 1}, {2, 0, 2}, {3, 3, 3}, {7, 0, -1},  // an unknown source is "other"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.source));
        Rig rig;
        rig.StartThread();
        rig.StartRun();
        DataBlockRecord bad;
        bad.source = c.source;
        bad.sensor_status = c.status;
        // The second argument says whether the unit was reset during the run. It is false here, so
        // the sensor status is the only thing wrong with the block.
        rig.base.Script(CommandType::DataBlock, cmd::GetDataBlock::EncodeReply(bad, false));
        rig.Queue(rig.DataBlockRequest());
        rig.Drain();
        // Unlike a missing reply, a missing sensor is a definite answer. Asking again is
        // pointless, so the run ends at the first one.
        EXPECT_EQ(rig.base.Count(CommandType::DataBlock), 1) << "no retry";
        EXPECT_EQ(rig.PostsOf(WM_DATA_BLOCK_FAILED), (std::vector<Post>{{kView, WM_DATA_BLOCK_FAILED, c.unit, 0}}));
        EXPECT_FALSE(rig.thread->ContinueCorrelation());
        EXPECT_FALSE(rig.exchange.GetNewDataBlockFlag());
    }
}

TEST(CommsThreadCases, ThreeFailedBlocksDeclareCommsDeadOnceAndHandTheFailureToTheScreen)
{
    // Each row gives three replies because a block request makes three attempts. In the last row
    // the fifth value of the record is the gain exponent; -128 and 127 lie on either side of the
    // accepted range.
    const struct {
        const char* why;
        std::vector<test::ScriptedBaseUnit::Reply> replies;
    } cases[] = {
        {"no answer three times", {std::nullopt, std::nullopt, std::nullopt}},
        {"reset during the run counts like no answer",
         {cmd::GetDataBlock::EncodeReply(DataBlockRecord{1, 1}, true), std::nullopt,
          cmd::GetDataBlock::EncodeReply(DataBlockRecord{1, 1}, true)}},
        {"a block with a gain the engine would refuse counts like no answer",
         {cmd::GetDataBlock::EncodeReply(DataBlockRecord{1, 1, 0, 0, -128}, false), std::nullopt,
          cmd::GetDataBlock::EncodeReply(DataBlockRecord{1, 1, 0, 0, 127}, false)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Rig rig;
        rig.StartThread();
        rig.StartRun();
        for (const auto& r : c.replies) {
            rig.base.Script(CommandType::DataBlock, r);
        }
        bool alive = false;
        // GetCommsStatus returns whether the state has changed since it was last read, and puts
        // the state itself into its argument. This first read uses up the change made by start-up,
        // so that the one found after the failure belongs to the failure.
        rig.exchange.GetCommsStatus(alive);
        ASSERT_TRUE(alive);

        rig.Queue(rig.DataBlockRequest());
        rig.thread->RunOnePass();  // one pass serves the whole retry loop

        EXPECT_EQ(rig.base.Count(CommandType::DataBlock), 3);
        EXPECT_TRUE(rig.exchange.GetCommsStatus(alive)) << "the change is flagged";
        EXPECT_FALSE(alive);
        EXPECT_FALSE(rig.exchange.GetCommsStatus(alive)) << "exactly once";
        EXPECT_EQ(rig.PostsOf(WM_COMMS_FAILURE), (std::vector<Post>{{kView, WM_COMMS_FAILURE, 0, 0}}));
        EXPECT_EQ(rig.exchange.GetNotifyWnd(), 0u) << "two-station: the next RequestDataBlock sets it again";
        EXPECT_TRUE(rig.exchange.IsQueueEmpty());
        // The run is not ended by a comms failure, in contrast to a missing sensor.
        EXPECT_TRUE(rig.thread->ContinueCorrelation()) << "the view resumes the run";
        EXPECT_TRUE(rig.PostsOf(WM_DATA_BLOCK_FAILED).empty());
    }
}

TEST_F(CommsThreadTest, ABlockWithAGainTheEngineWouldRefuseIsAskedForAgain)
{
    StartThread();
    StartRun(6);
    DataBlockRecord damaged{1, 1};  // Red, sensor present
    // One above the highest accepted exponent, 46, so the refused value is the 47 that appears in
    // the trace line.
    damaged.gain_exponent = DataBlockRecord::kMaxGainExponent + 1;
    base.Script(CommandType::DataBlock, cmd::GetDataBlock::EncodeReply(damaged, false));
    platform::SetTraceCapture(200);
    Queue(DataBlockRequest());
    Drain();
    const auto lines = platform::CapturedTraceLines();
    platform::SetTraceCapture(0);

    EXPECT_EQ(base.Count(CommandType::DataBlock), 2) << "asked for again";
    EXPECT_EQ(exchange.GetRefusedDataBlockCount(), 1u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GetDataBlock E_BAD_GAIN 47 (accepted -10..46) - block refused"),
              lines.end());
    // Only the block that came after it is announced; Red is still the unit expected.
    const std::vector<Post> expected = {
        {kView, WM_SAMPLING_PROGRESS, SAMPLING_EXPECT_RED, 1},
        {kView, WM_SAMPLING_PROGRESS, SAMPLING_EXPECT_RED, 1},
        {kView, WM_NEW_DATA_BLOCK, 0, 0},
    };
    // Red is announced as expected twice and only one block is reported: a refused block neither
    // moves the unit list on nor reaches the view.
    EXPECT_EQ(poster.Posts(), expected);
    DataBlockRecord block;
    ASSERT_TRUE(exchange.TakeNewDataBlock(block));
    EXPECT_EQ(block.source, 1);
    EXPECT_EQ(block.gain_exponent, 0);
    bool alive = false;
    exchange.GetCommsStatus(alive);
    EXPECT_TRUE(alive);

    // The run goes on with the next unit.
    poster.Clear();
    Queue(DataBlockRequest());
    Drain();
    EXPECT_EQ(PostsOf(WM_NEW_DATA_BLOCK).size(), 1u);
    ASSERT_TRUE(exchange.TakeNewDataBlock(block));
    // Blue follows Red as if nothing had happened, and the count of refused blocks stays at 1
    // because this block was accepted at once.
    EXPECT_EQ(block.source, 2);
    EXPECT_EQ(exchange.GetRefusedDataBlockCount(), 1u);
    EXPECT_TRUE(thread->ContinueCorrelation());
}

// A base unit busy elsewhere can answer after the hand-held gave up. Its reply
// then arrives while the next request waits: read as that request's answer, an
// LCD acknowledgement (16, 0) would be a data block from a base unit without a
// sensor, and the run would end.
TEST_F(CommsThreadTest, ALateReplyIsNotTakenAsTheAnswerToTheNextRequest)
{
    StartThread();
    StartRun(6);
    // The acknowledgement is held back for 1500 ms, but the request waits only 1000. With the 1000
    // ms added by hand 2000 ms have passed, so the reply is due when the next request goes out.
    base.ScriptLate(CommandType::SetLcd, EncodeAcknowledgeReply(CommandType::SetLcd), 1500);
    Serve(TM_DSP_SET_LCD);  // given up after 1000 ms
    clock.Advance(1000);    // the acknowledgement goes out ahead of the next answer
    poster.Clear();
    platform::SetTraceCapture(200);
    Queue(DataBlockRequest());
    Drain();
    const auto lines = platform::CapturedTraceLines();
    platform::SetTraceCapture(0);

    // The link rejects a reply whose type does not fit the request. The thread treats this like
    // any failed exchange, and its first retry gets the real block.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TransExchangeMessage TRANS_BAD_REPLY"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GET_DATA_BLOCK_RETRY - Count 1"), lines.end())
        << "discarded as a failed exchange and asked again";
    EXPECT_TRUE(PostsOf(WM_DATA_BLOCK_FAILED).empty());
    EXPECT_TRUE(thread->ContinueCorrelation());
    EXPECT_EQ(PostsOf(WM_NEW_DATA_BLOCK).size(), 1u);
    DataBlockRecord block;
    ASSERT_TRUE(exchange.TakeNewDataBlock(block));
    EXPECT_EQ(block.source, 1);
    EXPECT_EQ(block.sensor_status, 1);
}

TEST_F(CommsThreadTest, AThreeStationCommsFailureRequestsTheNextBlock)
{
    StartThread();
    StartRun(14, 1);
    // Three missing replies use up all the attempts of one block request.
    base.ScriptTimes(CommandType::DataBlock, 3, std::nullopt);
    const std::uint32_t start = clock.GetTickCount();
    // The run's sampling epoch: the thread's own request must carry it, or the
    // run control drops its block as one of an earlier start.
    CThreadMessage request = DataBlockRequest(1);
    // Any value other than the default will do; the comparison at the end shows whether it
    // survived.
    request.SamplingEpoch = 7;
    Queue(request);
    thread->RunOnePass();
    // Three 5 s reply waits and the short sleeps, but no 10 s firmware wait on this thread.
    EXPECT_LT(clock.GetTickCount() - start, 17000u);

    bool alive = true;
    EXPECT_TRUE(exchange.GetCommsStatus(alive));
    EXPECT_FALSE(alive);
    // The first value is 1 for three-station mode, where the two-station failure posts 0.
    EXPECT_EQ(PostsOf(WM_COMMS_FAILURE), (std::vector<Post>{{kView, WM_COMMS_FAILURE, 1, 0}}));
    // The window stays set here, unlike in two-station mode, because the thread itself goes on and
    // queues the next request.
    EXPECT_EQ(exchange.GetNotifyWnd(), kView);
    CThreadMessage next;
    ASSERT_TRUE(exchange.TakeMessage(next));
    // The whole message is compared, so the mode and the epoch must both be carried over from the
    // request that failed.
    EXPECT_EQ(next, request);
    EXPECT_EQ(next.SamplingEpoch, 7u);
    EXPECT_TRUE(exchange.IsQueueEmpty());
}

// A radio dropout of a few seconds mid-run (a lorry passing): the line loses
// every byte both ways, the link is lost after about a second, and the block
// request resynchronises the link before each retry until the line is back.
// The block comes within the silence plus 2 s, none is lost and nothing is
// reported. A longer outage still ends in the comms failure.
TEST(CommsThreadDropouts, AShortSilenceIsRiddenOutAndALongOneIsACommsFailure)
{
    const struct {
        std::uint32_t silenceMs;
        bool riddenOut;
    } cases[] = {{500, true}, {1500, true}, {3000, true}, {6000, true}, {20000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.silenceMs);
        Rig rig;
        rig.StartThread();
        rig.StartRun(6);
        // Red's block is fetched over a working line first. The request made during the outage is
        // then for Blue, and a skipped unit would be noticed.
        rig.Queue(rig.DataBlockRequest());
        rig.Drain();
        DataBlockRecord block;
        ASSERT_TRUE(rig.exchange.TakeNewDataBlock(block));
        ASSERT_EQ(block.source, 1);
        rig.poster.Clear();

        // The outage begins at the current virtual time, just before the request, so the first
        // attempt falls into it.
        rig.channel.StartOutage(c.silenceMs);
        const std::uint32_t start = rig.clock.GetTickCount();
        rig.Queue(rig.DataBlockRequest());
        // A single pass holds the whole struggle, with its retries and resynchronising, so the
        // time it took is the time the crew waits for the block.
        rig.thread->RunOnePass();
        const std::uint32_t took = rig.clock.GetTickCount() - start;

        bool alive = false;
        rig.exchange.GetCommsStatus(alive);
        if (!c.riddenOut) {
            EXPECT_FALSE(alive);
            EXPECT_EQ(rig.PostsOf(WM_COMMS_FAILURE).size(), 1u) << "today's recovery";
            EXPECT_FALSE(rig.exchange.GetNewDataBlockFlag());
            continue;
        }
        EXPECT_TRUE(alive);
        EXPECT_TRUE(rig.PostsOf(WM_COMMS_FAILURE).empty());
        EXPECT_TRUE(rig.PostsOf(WM_DATA_BLOCK_FAILED).empty());
        EXPECT_EQ(rig.PostsOf(WM_NEW_DATA_BLOCK).size(), 1u);
        // For a silence of 500 ms the block must be there within 2500 ms. A fixed wait of several
        // seconds before a retry would break this for the short outages.
        EXPECT_LE(took, c.silenceMs + 2000) << "the block came " << took << " ms after the request";
        ASSERT_TRUE(rig.exchange.TakeNewDataBlock(block));
        EXPECT_EQ(block.source, 2);
        EXPECT_EQ(block.block_number, 0) << "Blue's block of the first instant: none lost";
        // Red's request and the one for Blue that got through. The attempts made during the
        // silence never arrived, so the base unit did not hand out a block that was then lost.
        EXPECT_EQ(rig.base.Count(CommandType::DataBlock), 2) << "only the answered request reached the base unit";
        EXPECT_TRUE(rig.thread->ContinueCorrelation());
    }
}

// The firmware check of a comms failure waits for the version; when the
// request found nobody, the thread says so rather than leaving it to time out.
TEST_F(CommsThreadTest, AVersionRequestNobodyAnsweredIsReported)
{
    StartThread();
    base.SetSilent(true);
    Serve(TM_GET_INTERFACE_VERSION);
    const auto unanswered = exchange.Take<cmd::GetInterfaceFirmwareVersion>(0);
    // The slot holds a result even though nobody answered, with `answered` false in it. An empty
    // slot would mean that the request has not been dealt with yet.
    ASSERT_TRUE(unanswered);
    EXPECT_FALSE(unanswered->answered);
    EXPECT_FALSE(exchange.Take<cmd::GetInterfaceFirmwareVersion>(0)) << "taken once";

    base.SetSilent(false);
    Serve(TM_GET_INTERFACE_VERSION);
    const auto answered = exchange.Take<cmd::GetInterfaceFirmwareVersion>(0);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->answered);
}

// A start of sampling that failed leaves its reason for the screens: the unit
// whose sensor was pulled (or that did not answer) is named to the crew.
TEST(CommsThreadCases, AFailedStartLeavesTheUnitItFailedOn)
{
    // The two values go into the refusal after the success flag. The rows show how they are read:
    // the same unit bit in both, as 4 and 4 for Blue, means a missing sensor, while Red's bit 2
    // followed by 0 means that Red did not respond.
    const struct {
        std::uint8_t a, b;
        int code;
    } cases[] = {
        {4, 4, E_BLUE_NO_SENSOR},
        {8, 8, E_YELLOW_NO_SENSOR},
        {2, 0, E_RED_NOT_RESPONDING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Rig rig;
        rig.StartThread();
        rig.StartRun(14, 1);
        // Four refusals, one for each attempt, so the restart fails as a whole and the next one
        // meets the normal answer.
        rig.base.ScriptTimes(CommandType::StartSampling, 4, cmd::StartSampling::EncodeReply(false, c.a, c.b));
        rig.Serve(TM_START_SAMPLING_RESTART);
        EXPECT_EQ(TakeStarted(rig.exchange), std::optional<bool>(false));
        // The result has already been taken, but Peek can still read the reason that was stored
        // with it.
        EXPECT_EQ(rig.exchange.Peek<cmd::StartSampling>().failure, c.code);

        rig.Serve(TM_START_SAMPLING_RESTART);  // and a start that worked clears it
        EXPECT_EQ(TakeStarted(rig.exchange), std::optional<bool>(true));
        EXPECT_EQ(rig.exchange.Peek<cmd::StartSampling>().failure, E_NO_ERROR);
    }
}

TEST_F(CommsThreadTest, ANewRequestEndsTheRetriesBeforeTheNextAttempt)
{
    StartThread();
    StartRun();
    base.ScriptTimes(CommandType::DataBlock, 3, std::nullopt);
    base.OnRequest([this](const BaseUnitRequest& r) {
        if (r.type == CommandType::DataBlock) {
            // Queued at the moment the base unit receives the first attempt, while the thread is
            // still waiting for the reply. The thread looks at the queue before trying again and
            // finds the stop request there.
            exchange.AddMessage(MakeThreadMessage(TM_STOP_CORRELATING));
        }
    });
    Queue(DataBlockRequest());
    thread->RunOnePass();
    // Two of the three scripted failures are never used.
    EXPECT_EQ(base.Count(CommandType::DataBlock), 1);
    bool alive = false;
    exchange.GetCommsStatus(alive);
    EXPECT_TRUE(alive) << "not given up: no comms failure";
    EXPECT_TRUE(PostsOf(WM_COMMS_FAILURE).empty());
    // The first pass only gave way. This second one serves the stop request and ends the run.
    thread->RunOnePass();
    EXPECT_FALSE(thread->ContinueCorrelation());
}

TEST_F(CommsThreadTest, NotificationsReachOnlyLiveHandles)
{
    StartThread();
    StartRun();
    // The poster records nothing for a window marked dead, as if the screen had been closed
    // without telling the thread.
    poster.MarkDead(kView);
    Queue(DataBlockRequest());
    Drain();
    EXPECT_TRUE(poster.Posts().empty());
    EXPECT_TRUE(exchange.GetNewDataBlockFlag()) << "the block is stored all the same";

    // Zero stands for no window. The thread must go on asking for blocks all the same, which the
    // count of 2 below confirms.
    exchange.SetNotifyWnd(0);
    Queue(DataBlockRequest());
    Drain();
    EXPECT_TRUE(poster.Posts().empty());
    EXPECT_EQ(base.Count(CommandType::DataBlock), 2);
}

}  // namespace
}  // namespace vex2

namespace vex2 {
namespace {

// A virtual clock under which the base unit keeps running while the hand-held
// sleeps (every 5 ms), as a real base unit does, instead of only when the
// hand-held reads its port.
class ConcurrentClock final : public platform::IClock {
public:
    // Empty until the test sets it; Sleep checks for that because calling an empty std::function
    // throws.
    std::function<void()> tick;

    std::uint32_t GetTickCount() const override { return m_Clock.GetTickCount(); }
    void Sleep(std::uint32_t ms) override
    {
        // Time moves in steps of 5 ms with a tick after each; the last step takes what is left, so
        // 12 ms become 5, 5 and 2 and the total is exact. A sleep of 0 does not tick at all. The
        // tick must not sleep on this clock, as it would enter this loop again.
        for (std::uint32_t t = 0; t < ms; t += 5) {
            m_Clock.Advance(std::min<std::uint32_t>(5, ms - t));
            if (tick) {
                tick();
            }
        }
    }
    platform::LocalTime GetLocalTime() const override { return m_Clock.GetLocalTime(); }
    bool SetLocalTime(const platform::LocalTime& t) override { return m_Clock.SetLocalTime(t); }

private:
    // The time itself is kept here and the other calls are passed straight on, so Sleep is the
    // only difference from a plain virtual clock.
    platform::VirtualClock m_Clock;
};

// Idle time between polls (and the settle time after opening) must not cost the
// next exchange: every poll over 30 s of idling is answered.
TEST(CommsThreadWithARunningBaseUnit, EveryStatusPollAfterIdleTimeSucceeds)
{
    ConcurrentClock clock;
    test::ByteChannel channel{clock};
    channel.b().MarkOpen();
    test::ScriptedBaseUnit base{channel.b(), clock};
    // Set only now because it refers to the base unit, which itself needs the clock. From here on
    // each sleep of the hand-held gives the base unit time to run.
    clock.tick = [&] { base.Service(); };
    channel.a().SetOnRead([&] { base.Service(); });
    CLinkLayer link{channel.a(), clock};
    RecordingPoster poster;
    CThreadMessageExchange exchange{poster};
    exchange.SetPollingEnabled(true);
    test::FakeCommsHost host;
    CCommsThread thread(exchange, link, clock, host);
    thread.StartUp();
    bool alive = false;
    // Reading the status also uses up the change made by start-up. If the read after 30 s reports
    // no change, the state did not fail and recover unnoticed in between.
    EXPECT_TRUE(exchange.GetCommsStatus(alive));
    EXPECT_TRUE(alive) << "the status asked right after the settle time was answered";

    const std::uint32_t start = clock.GetTickCount();
    while (clock.GetTickCount() - start < 30000) {
        thread.RunOnePass();
    }
    EXPECT_FALSE(exchange.GetCommsStatus(alive)) << "no poll failed and came back";
    EXPECT_TRUE(alive);
    // Ten polls in 30 s allow 3 s for each, the 2 s interval and some room for the exchanges.
    EXPECT_GE(base.Count(CommandType::ChargeStatus), 10);
    // One status from start-up and two for each complete poll. A poll broken off after a failed
    // status would leave a status without its charge request and upset the sum.
    EXPECT_EQ(base.Count(CommandType::Status), 1 + 2 * base.Count(CommandType::ChargeStatus));
}

}  // namespace
}  // namespace vex2
