// The hand-held's own comms thread, link layer and serial port against basesim
// on a real pseudo-terminal, at full speed (--fast, --baud 0).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "base_sim.h"
#include "block_order.h"
#include "comms/comms_thread.h"
#include "comms/fake_comms_host.h"
#include "comms/link_layer.h"
#include "comms/thread_message_exchange.h"
#include "correlation/correlation.h"
#include "leak_physics.h"
#include "pipes/pipe_model.h"
#include "platform/clock.h"
#include "platform/serial_port_posix.h"
#include "platform/trace.h"
#include "platform/window_post.h"
#include "record_file.h"
#include "scenario.h"

namespace vex2::sim {
namespace {

// No window stands behind this handle: the poster only records what is posted to it.
constexpr platform::WindowHandle kView = 0x4242;

// On a parse error the failure is recorded and a default scenario returned, so the test goes on
// and may report further failures that only follow from this one.
Scenario Parse(const std::string& json)
{
    std::string error;
    auto s = ParseScenario(json, error);
    EXPECT_TRUE(s) << error;
    return s.value_or(Scenario{});
}

Scenario Shipped(const char* name)
{
    std::string error;
    auto s = LoadScenarioFile(ResolveScenario(name), error);
    EXPECT_TRUE(s) << error;
    return s.value_or(Scenario{});
}

// Polls until `done` holds; a guard against a hang, not a measurement.
template <class Predicate>
bool WaitFor(Predicate done, int timeoutMs = 30000)
{
    // The steady clock keeps the limit right when the system time is changed. The condition is
    // called again and again, and many conditions here take a message from the exchange as they
    // run; such a condition must store what it took, or the next call loses it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last try, for a condition that came true during the final sleep.
    return done();
}

// Returns null after recording the error, so every caller has to check the pointer before using
// it. An empty record path is the default for tests that do not read the traffic back.
std::unique_ptr<BaseSim> StartSim(const Scenario& scenario, const std::filesystem::path& record = {})
{
    SimOptions options;
    options.scenario = scenario;
    options.baud = 0;
    options.fast = true;
    options.record = record;
    std::string error;
    auto sim = BaseSim::Create(options, error);
    EXPECT_TRUE(sim) << error;
    if (sim) {
        sim->Start();
    }
    return sim;
}

// The hand-held side exactly as the application assembles it.
class HandHeld {
public:
    explicit HandHeld(const std::string& device) : port_(make_map(device), clock_), link_(port_, clock_)
    {
        // Polling is switched on before the thread exists, so the thread never runs with it off;
        // the first test relies on these polls.
        exchange.SetPollingEnabled(true);
        thread_ = std::make_unique<CCommsThread>(exchange, link_, clock_, host_);
        thread_->Start();
        // Returning only once the thread reports itself running means that a test's limits do not
        // include its start-up.
        EXPECT_TRUE(WaitFor([&] { return exchange.GetThreadRunning() == 1; }, 10000));
    }
    ~HandHeld()
    {
        // The end message goes in as a priority message so that it need not wait behind requests
        // still queued. The thread has to be gone before the members are destroyed, because it
        // works on exchange, link_ and clock_ all the time.
        exchange.AddPriorityMessage(MakeThreadMessage(TM_END_THREAD));
        EXPECT_TRUE(thread_->WaitForExit(20000));
    }

    bool Posted(std::uint32_t message, platform::WPARAM wParam) const
    {
        // Searches every post since the hand-held was built. Nothing here clears them, so a
        // message from an earlier step still counts and a condition on Posted stays true once it
        // has held.
        auto posts = poster.Posts();
        return std::any_of(posts.begin(), posts.end(),
                           [&](const auto& p) { return p.message == message && p.wParam == wParam; });
    }

    // Selects the pair and starts sampling; true when the base unit synchronised.
    bool StartSampling(int sensors)
    {
        // The selection is queued ahead of the start request, which carries no sensors of its own.
        CThreadMessage select = MakeThreadMessage(TM_SELECT_SENSORS);
        select.CorrelationSensors = sensors;
        exchange.AddMessage(select);
        exchange.SetNotifyWnd(kView);
        exchange.Request<cmd::StartSampling>(MakeThreadMessage(TM_START_SAMPLING));
        std::optional<StartSamplingResult> result;
        // Storing the result inside the condition keeps it for the return below. The limit is
        // twice the usual one, as a failing start is tried four times before its result arrives.
        // False is returned both for a timeout and for a start that failed.
        if (!WaitFor([&] { return (result = exchange.Take<cmd::StartSampling>()).has_value(); }, 60000)) {
            return false;
        }
        return result->succeeded;
    }

    // Asks for one block only. Whoever takes the block must call this again to get the next, and a
    // test brings the run to rest simply by not calling it.
    void RequestDataBlock()
    {
        exchange.SetNotifyWnd(kView);
        exchange.AddMessage(MakeThreadMessage(TM_GET_DATA_BLOCK));
    }

    // The order of the members matters: exchange is built from poster, port_ from clock_, link_
    // from both of these, and the thread from nearly all. Destruction runs the other way, so the
    // thread goes first and poster last.
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange{poster};

private:
    // Static because it is called while port_ is being constructed, before the object is complete.
    // It maps port number 1 to the simulator's pseudo-terminal.
    static platform::PortMap make_map(const std::string& device)
    {
        platform::PortMap map;
        map.Set(1, device);
        return map;
    }

    platform::RealClock clock_;
    platform::PosixSerialPort port_;
    CLinkLayer link_;
    test::FakeCommsHost host_;
    std::unique_ptr<CCommsThread> thread_;
};

// The scenario's pipe as the hand-held's document describes it.
std::vector<PipeSegment> PipeOf(const Scenario& scenario)
{
    std::vector<PipeSegment> pipe;
    for (const auto& s : scenario.segments) {
        PipeSegment seg{};
        seg.flLength = static_cast<float>(s.length_m);
        seg.flDiameter = static_cast<float>(s.diameter_mm);
        // The velocity comes from LeakPhysics, the simulator's side, so both ends reckon with the
        // same pipe. Another velocity here would turn the same time delay into another position.
        seg.flVelocity = static_cast<float>(LeakPhysics::SegmentVelocity(s));
        seg.bInUse = 1;
        pipe.push_back(seg);
    }
    return pipe;
}

// A two-station run as the application drives it: a new block request after
// every block, the pair to the engine when both units have delivered, a
// restart of sampling every 20 pairs.
struct RunResult {
    int pairs = 0;
    int resumes = 0;  // comms failures the run was resumed from
    CorrelationResult result;
    std::vector<DataBlockRecord> accepted;
    // Per accepted block, its sampling epoch: 0 from the first start, one more
    // after each restart or resume that succeeded. The run makes every start
    // itself and has its outcome before it asks for another block, so a block
    // always belongs to the latest start.
    std::vector<int> epochs;
};

// Takes over the part of the application's view: it requests blocks, pairs them for the engine and
// restarts sampling when needed. When a start, a restart or a block does not come, it records the
// failure and returns early with fewer pairs than asked for and an empty result, so callers must
// look at pairs before they use the result.
RunResult RunPairs(HandHeld& hh, const Scenario& scenario, int pairs)
{
    RunResult run;
    DocumentRecord doc;
    // Clears the whole record, so the pipe entries beyond the scenario's segments stay at bInUse
    // 0.
    std::memset(&doc, 0, sizeof doc);
    const std::vector<PipeSegment> pipe = PipeOf(scenario);
    std::copy(pipe.begin(), pipe.end(), doc.Pipe);
    const float totalDelay = GetTotalPipeDelay(pipe);
    // The range follows from the delay over the whole pipe, so the segments must be known first.
    doc.m_nDetectionRange = DetectionRangeForPipe(totalDelay, 0);
    CCorrelation engine;
    engine.SetDocument(&doc);
    engine.SetSensorCombination(6);
    if (!hh.StartSampling(6)) {
        ADD_FAILURE() << "sampling did not start";
        return run;
    }
    int epoch = 0;
    engine.StartRun();
    hh.RequestDataBlock();
    std::map<int, DataBlockRecord> waiting;
    // True when the base unit synchronised again (and numbers from 0 again).
    auto restart = [&] {
        // The engine is told and the half pair dropped before the request goes out. Otherwise
        // Red's block 40 from the old epoch could wait here and be paired with Blue's block 0 from
        // the new one.
        engine.SensorsResynchronised();
        waiting.clear();
        hh.exchange.Request<cmd::StartSampling>(MakeThreadMessage(TM_START_SAMPLING_RESTART),
                                                CThreadMessageExchange::Queue::Priority);
        std::optional<StartSamplingResult> result;
        if (!WaitFor([&] { return (result = hh.exchange.Take<cmd::StartSampling>()).has_value(); }) ||
            !result->succeeded) {
            ADD_FAILURE() << "sampling did not restart after " << run.pairs << " pairs";
            return false;
        }
        // Raised only after a successful start, so the number always names the epoch of the next
        // block.
        ++epoch;
        return true;
    };
    // Kept outside the loop so that each post is looked at once. If every round started at 0, a
    // comms failure already dealt with would be found again and resume the run without end.
    std::size_t postsSeen = 0;
    while (run.pairs < pairs) {
        DataBlockRecord block;
        bool failed = false;
        // New posts are read before a block is taken, and once a failure has been seen no block is
        // taken at all. A block that arrived along with the failure is thus not mixed into the
        // run.
        if (!WaitFor([&] {
                auto posts = hh.poster.Posts();
                for (; postsSeen < posts.size(); ++postsSeen) {
                    failed = failed || posts[postsSeen].message == WM_COMMS_FAILURE;
                }
                return failed || hh.exchange.TakeNewDataBlock(block);
            })) {
            auto lines = platform::CapturedTraceLines();
            // Prints the last 40 lines: from 60 on with 100 lines, from 0 with 30. The comparison
            // comes first because the sizes are unsigned and 30 - 40 would wrap to a huge index.
            for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) {
                std::printf("  trace: %s\n", lines[i].c_str());
            }
            ADD_FAILURE() << "no block after " << run.pairs << " pairs";
            return run;
        }
        if (failed) {
            // What the view does after the comms thread gave up on a block: comms
            // back alive, sampling restarted, blocks requested again.
            if (run.resumes == 0 && std::getenv("VEX2_SIM_TRACE_FAILURES")) {
                auto lines = platform::CapturedTraceLines();
                for (std::size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i) {
                    std::printf("  trace: %s\n", lines[i].c_str());
                }
            }
            ++run.resumes;
            // The comms thread has declared the link dead, so the status is set back before
            // anything is asked of it. A resume loses the half pair that was waiting, but the
            // pairs already counted stay.
            hh.exchange.SetCommsStatus(true);
            if (!restart()) {
                return run;
            }
            hh.RequestDataBlock();
            continue;
        }
        run.accepted.push_back(block);
        run.epochs.push_back(epoch);
        // Keyed by source, 1 for Red and 2 for Blue. A second block of the same unit would replace
        // the first one, so at most one of each waits.
        waiting[block.source] = block;
        if (waiting.count(1) && waiting.count(2)) {
            // The engine gets Red's block and then Blue's, and its answer to the second decides
            // whether the pair counts. Refused or not, both are cleared, so the next pair starts
            // afresh.
            engine.ProcessNewDataBlockRecord(waiting[1]);
            if (engine.ProcessNewDataBlockRecord(waiting[2])) {
                ++run.pairs;
            }
            waiting.clear();
        }
        // Placed before the next request, so that no block is under way while sampling restarts.
        // In a run of 30 pairs without failures the restart comes after pair 20, and the last ten
        // belong to epoch 1.
        if (engine.GetBlockPairsSinceSync() >= 20 && !restart()) {
            return run;
        }
        hh.RequestDataBlock();
    }
    // The last round has already asked for one more block; the priority stop ends the run on the
    // comms thread without waiting behind that request.
    hh.exchange.AddPriorityMessage(MakeThreadMessage(TM_STOP_CORRELATING));
    run.result = engine.Result();
    return run;
}

// Every accepted block in its epoch's order (see BlockOrder); a fault names the block.
void ExpectBlocksInOrder(const RunResult& run, int sensors)
{
    // One checker sees the whole run, as a block can only be judged against those before it.
    // accepted and epochs are filled together in RunPairs, so the same index fits both. All faults
    // are counted but at most five shown, since one lost block may put many later ones out of
    // order.
    BlockOrder order(sensors);
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < run.accepted.size(); ++i) {
        std::string fault = order.Add(run.epochs[i], run.accepted[i]);
        if (!fault.empty()) {
            faults.push_back(std::move(fault));
        }
    }
    if (!faults.empty()) {
        std::string shown;
        for (std::size_t i = 0; i < faults.size() && i < 5; ++i) {
            shown += "\n  " + faults[i];
        }
        ADD_FAILURE() << faults.size() << " of " << run.accepted.size() << " blocks out of order; the first:" << shown;
    }
}

class BaseSimIntegration : public testing::Test {
protected:
    // Capture has to be on before the comms thread starts, as Traced and the printouts in RunPairs
    // read from it. It is a setting shared between tests, so TearDown switches it off again.
    void SetUp() override { platform::SetTraceCapture(20000); }
    void TearDown() override { platform::SetTraceCapture(0); }

    static bool Traced(const std::string& line)
    {
        auto lines = platform::CapturedTraceLines();
        // Only a whole line counts as a match; part of one does not.
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(BaseSimIntegration, StatusPollingVersionsAndChargeArrive)
{
    auto sim = StartSim(Parse(R"({
        "units": {"base": {"sensor": "hydrophone", "battery": 180, "firmware": {"major": 2, "minor": 1, "letter": "D"}},
                  "red": {"battery": 150, "firmware": {"major": 2, "minor": 0, "letter": "C"}},
                  "blue": {"sensor": "none", "battery": 60}},
        "base_unit": {"charge_state": 2, "charger_connected": false}})"));
    ASSERT_TRUE(sim);
    HandHeld hh(sim->DevicePath());

    // The comms thread's own polls: the base unit, then Red, then Blue, every 2 s.
    ASSERT_TRUE(WaitFor([&] { return hh.exchange.GetUnitResponded(2); }));
    EXPECT_TRUE(hh.exchange.IsCommsAlive());
    EXPECT_TRUE(hh.exchange.GetUnitResponded(0));
    EXPECT_TRUE(hh.exchange.GetSensorConnected(0));
    EXPECT_TRUE(hh.exchange.GetUnitResponded(1));
    EXPECT_TRUE(hh.exchange.GetSensorConnected(1));
    EXPECT_FALSE(hh.exchange.GetSensorConnected(2)) << "Blue answers without a sensor";
    EXPECT_FALSE(hh.exchange.GetUnitResponded(3));

    hh.exchange.AddMessage(MakeThreadMessage(TM_GET_INTERFACE_VERSION));
    CThreadMessage outstation = MakeThreadMessage(TM_GET_OUTSTATION_VERSION);
    outstation.Unit = 1;
    hh.exchange.AddMessage(outstation);
    hh.exchange.Request<cmd::FetchChargeStatus>();
    std::optional<UnitVersion> base;
    std::optional<UnitVersion> red;
    std::optional<ChargeStatus> updated;
    ASSERT_TRUE(WaitFor([&] {
        // A value once taken is kept, and Take is called only for what is still missing. The three
        // replies arrive at different times, and a later empty Take must not wipe out an earlier
        // one.
        base = base ? base : hh.exchange.Take<cmd::GetInterfaceFirmwareVersion>(0);
        // Red's version was asked for with another message but is taken from the same command,
        // under unit number 1.
        red = red ? red : hh.exchange.Take<cmd::GetInterfaceFirmwareVersion>(1);
        updated = updated ? updated : hh.exchange.Take<cmd::FetchChargeStatus>();
        return base && red && updated;
    }));
    EXPECT_EQ(base->text, "FW-517-02-201D");
    EXPECT_EQ(red->text, "FW-517-02-200C");
    // Peek still gives the record after Take has handed out the update.
    ChargeStatus charge = hh.exchange.Peek<cmd::FetchChargeStatus>();
    EXPECT_EQ(charge[0], 180);
    EXPECT_EQ(charge[1], 150);
    EXPECT_EQ(charge[2], 60);
    EXPECT_EQ(charge[CHARGE_STATE_CODE], 2);
    EXPECT_EQ(charge[CHARGER_CONNECTED], 0);
}

TEST_F(BaseSimIntegration, AStartSamplingFailureOfBlueGivesItsResultCode)
{
    // Without a count the failure does not wear off, so all four attempts of the comms thread meet
    // it.
    auto sim = StartSim(Parse(R"({"faults": {"start_failures": [{"unit": "blue", "kind": "not_synchronising"}]}})"));
    ASSERT_TRUE(sim);
    HandHeld hh(sim->DevicePath());
    EXPECT_FALSE(hh.StartSampling(6));
    EXPECT_TRUE(hh.Posted(WM_SAMPLING_PROGRESS, SAMPLING_START_FAILED));
    EXPECT_TRUE(Traced("StartSampling - E_BLUE_NOT_SYNCHRONISING"));
    EXPECT_EQ(sim->Counts().startAttempts, 4u) << "the comms thread tries four times";
}

TEST_F(BaseSimIntegration, APulledSensorStopsTheRunWithThatUnit)
{
    // The count is of Blue's own blocks, not of all blocks served.
    auto sim = StartSim(Parse(R"({"faults": {"sensor_pulled": [{"unit": "blue", "after_blocks": 3}]}})"));
    ASSERT_TRUE(sim);
    HandHeld hh(sim->DevicePath());
    ASSERT_TRUE(hh.StartSampling(6));
    hh.RequestDataBlock();
    int blocks = 0;
    ASSERT_TRUE(WaitFor([&] {
        DataBlockRecord b;
        if (hh.exchange.TakeNewDataBlock(b)) {
            ++blocks;
            hh.RequestDataBlock();
        }
        return hh.Posted(WM_DATA_BLOCK_FAILED, 2);
    }));
    // The order is Red 0, Blue 0, Red 1, Blue 1, Red 2, Blue 2, Red 3, and then Blue's block 3 is
    // refused.
    EXPECT_EQ(blocks, 7) << "three of Blue and four of Red: Red's fourth comes before Blue's missing one";
    EXPECT_FALSE(hh.Posted(WM_DATA_BLOCK_FAILED, 1));
}

TEST_F(BaseSimIntegration, AResetOfTheBaseUnitDuringTheRunIsReported)
{
    auto sim = StartSim(Parse(R"({"faults": {"base_reset_after_blocks": 4}})"));
    ASSERT_TRUE(sim);
    HandHeld hh(sim->DevicePath());
    ASSERT_TRUE(hh.StartSampling(6));
    hh.RequestDataBlock();
    ASSERT_TRUE(WaitFor([&] {
        DataBlockRecord b;
        if (hh.exchange.TakeNewDataBlock(b)) {
            hh.RequestDataBlock();
        }
        // The test asks for nothing after the fourth block's follow-up request, so the repeats
        // that lead to this failure are the comms thread's own.
        return hh.Posted(WM_COMMS_FAILURE, 0);
    }));
    EXPECT_TRUE(Traced("GetDataBlock E_CORRELATION_RESET"));
    // Starts as true so that only GetCommsStatus can have made it false.
    bool alive = true;
    hh.exchange.GetCommsStatus(alive);
    EXPECT_FALSE(alive) << "three reset replies in a row declare the link dead";
}

TEST_F(BaseSimIntegration, ALinkOutageMarksTheUnitsLostAndTheyComeBackAfterIt)
{
    // Counted in blocks, the outage falls at the same point of the run however
    // long the start-up took. It must outlast one failed status exchange (about
    // a second until the link is lost).
    constexpr std::size_t kBlocksBefore = 6;
    auto sim = StartSim(Parse(R"({"faults": {"link_outages": [{"after_blocks": 6, "duration_s": 4}]}})"));
    ASSERT_TRUE(sim);
    HandHeld hh(sim->DevicePath());
    ASSERT_TRUE(WaitFor([&] { return hh.exchange.GetUnitResponded(0) && hh.exchange.IsCommsAlive(); }));
    ASSERT_TRUE(hh.StartSampling(6));
    std::vector<DataBlockRecord> before;
    hh.RequestDataBlock();
    ASSERT_TRUE(WaitFor([&] {
        DataBlockRecord b;
        if (hh.exchange.TakeNewDataBlock(b)) {
            before.push_back(b);
            // No seventh request: the line stays quiet when the outage begins, so blocksServed is
            // exactly 6 and the link still counts as alive.
            if (before.size() < kBlocksBefore) {
                hh.RequestDataBlock();
            }
        }
        return before.size() == kBlocksBefore;
    })) << "blocks before the outage: " << before.size();
    // Six blocks are numbers 0, 1 and 2 from Red and Blue in turn, so the last is Blue's number 2.
    EXPECT_EQ(before.back().source, 2);
    EXPECT_EQ(before.back().block_number, 2) << "the block that completes the count still gets through";
    ASSERT_TRUE(WaitFor([&] { return sim->Counts().linkOutagesBegun == 1; }));
    EXPECT_EQ(sim->Counts().blocksServed, kBlocksBefore);
    EXPECT_TRUE(hh.exchange.IsCommsAlive()) << "nothing has asked the base unit anything since";

    // Leave the run (no more block requests; the status polls resume) and ask
    // for the units' status at once rather than at the next poll.
    hh.exchange.AddMessage(MakeThreadMessage(TM_STOP_CORRELATING));
    CThreadMessage status = MakeThreadMessage(TM_GET_SENSOR_STATUS);
    // 7 is 1 + 2 + 4: the base unit, Red and Blue.
    status.UnitMask = 7;
    hh.exchange.AddMessage(status);
    // The loss must be seen before the return is waited for. Waiting only for a live link would
    // succeed at once on the state from before the outage.
    ASSERT_TRUE(WaitFor([&] { return !hh.exchange.IsCommsAlive(); })) << "the outage must be noticed";
    EXPECT_FALSE(hh.exchange.GetUnitResponded(0));
    ASSERT_TRUE(WaitFor([&] { return hh.exchange.IsCommsAlive(); })) << "and the link must recover after it";
    EXPECT_TRUE(hh.exchange.GetUnitResponded(0));

    // The units come back: a new run starts at block 0, and the outage, once
    // had, does not strike again on the blocks past its count.
    ASSERT_TRUE(hh.StartSampling(6));
    std::vector<DataBlockRecord> after;
    hh.RequestDataBlock();
    ASSERT_TRUE(WaitFor([&] {
        DataBlockRecord b;
        if (hh.exchange.TakeNewDataBlock(b)) {
            after.push_back(b);
            if (after.size() < 4) {
                hh.RequestDataBlock();
            }
        }
        return after.size() == 4;
    })) << "blocks after the outage: " << after.size();
    EXPECT_EQ(after.front().source, 1);
    EXPECT_EQ(after.front().block_number, 0);
    // One snapshot, so that both checks speak of the same moment.
    const SimCounts counts = sim->Counts();
    EXPECT_EQ(counts.linkOutagesBegun, 1u);
    EXPECT_GT(counts.bytesDropped, 0u) << "the outage swallowed the status request";
}

TEST_F(BaseSimIntegration, TheLeakIsLocatedThroughTheWholeChainOnEveryTwoStationScenario)
{
    for (const char* name : {"quiet-main", "plastic-service", "mixed-pipe", "flaky-radio", "recorded-leak"}) {
        SCOPED_TRACE(name);
        Scenario scenario = Shipped(name);
        auto sim = StartSim(scenario);
        ASSERT_TRUE(sim);
        HandHeld hh(sim->DevicePath());
        RunResult run = RunPairs(hh, scenario, 30);
        // Fatal, because the result is filled in only by a run that got all its pairs; an early
        // return would have the position worked out from an empty one.
        ASSERT_EQ(run.pairs, 30);
        ExpectBlocksInOrder(run, 6);

        const std::vector<PipeSegment> pipe = PipeOf(scenario);
        // Scenario positions are measured along the pipe, while the engine's answer is a distance
        // from Red. With Red at 10 m, Blue at 110 m and the leak at 40 m, the spacing is 100 and
        // the expected distance 30.
        const double spacing = *scenario.units[2].position_m - *scenario.units[1].position_m;
        const double expected = scenario.leaks[0].position_m - *scenario.units[1].position_m;
        LeakPosition found = CalculateLeakPosition(pipe, run.result.TimeDelay);
        const double error = std::abs(found.flDistanceFromSensor1 - expected);
        std::printf("[ scenario ] %-16s leak %.2f m from Red, found %.2f m, error %.2f m, SNR %u, %d resumes\n", name,
                    expected, found.flDistanceFromSensor1, error, run.result.SNR, run.resumes);
        // One per cent of the spacing, but at least a metre: 80 m between the units allow 1 m, 250
        // m allow 2.5 m.
        EXPECT_LE(error, std::max(1.0, 0.01 * spacing));
    }
}

TEST_F(BaseSimIntegration, APoorLineNeverDeliversACorruptedBlock)
{
    Scenario scenario = Shipped("quiet-main");
    scenario.faults.byte_corruption_rate = 1e-4;
    scenario.faults.dropped_byte_rate = 2e-5;
    // The process number keeps test processes running side by side off each other's record; one
    // left behind under the same name is removed first.
    const auto record = std::filesystem::temp_directory_path() / ("vex2_sim_itest_record." + std::to_string(getpid()) + ".bin");
    std::filesystem::remove(record);
    auto sim = StartSim(scenario, record);
    ASSERT_TRUE(sim);
    RunResult run;
    {
        // The inner block ends the hand-held before the simulator stops, so its comms thread
        // finishes while the device still has someone at the other end. The run is declared
        // outside to outlive it.
        HandHeld hh(sim->DevicePath());
        run = RunPairs(hh, scenario, 100);
    }
    // Stopped before the record is read, so that nothing is added to the file meanwhile.
    sim->Stop();
    EXPECT_EQ(run.pairs, 100);
    // Damaged bytes are the link's to repair (NAKs and resends): no request may
    // fail over them and cost the run a restart.
    EXPECT_EQ(run.resumes, 0);
    ExpectBlocksInOrder(run, 6);
    const SimCounts counts = sim->Counts();
    EXPECT_GT(counts.bytesCorrupted + counts.bytesDropped, 0u) << "the line must actually have been poor";

    // Every block the hand-held accepted is byte for byte one that basesim sent.
    RecordFileContents sent;
    std::string error;
    ASSERT_TRUE(ReadRecordFile(record, sent, error)) << error;
    // Holds every reply sent, of whatever type; looking up a whole body finds only an exact copy.
    std::set<std::vector<std::uint8_t>> sentBodies;
    for (const auto& r : sent.replies) {
        sentBodies.emplace(r.begin(), r.end());
    }
    int corrupted = 0;
    for (const auto& b : run.accepted) {
        // Puts the accepted block back into the form of its reply. The vector starts as zeros, and
        // byte 7 is left so: a block matches only if that byte was sent as 0. The number takes
        // bytes 4 and 5, high byte first, so block 258 is 1, 2, and the samples start at byte 8.
        std::vector<std::uint8_t> body(data_block_reply::kSize);
        body[0] = 7;
        body[1] = b.source;
        body[2] = b.sensor_status;
        body[3] = b.battery_level;
        WriteBigEndian16(body, 4, b.block_number);
        body[6] = static_cast<std::uint8_t>(b.gain_exponent);
        std::copy(b.samples.begin(), b.samples.end(), body.begin() + 8);
        corrupted += sentBodies.count(body) ? 0 : 1;
        // With this variable set, each rebuilt body is appended to the named file. The simulator's
        // record is copied beside it further down, before it is deleted, so the two can be
        // compared by hand.
        if (const char* dump = std::getenv("VEX2_SIM_DUMP_ACCEPTED")) {
            std::ofstream(dump, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(body.data()),
                                                                        static_cast<std::streamsize>(body.size()));
        }
    }
    if (const char* dump = std::getenv("VEX2_SIM_DUMP_ACCEPTED")) {
        std::filesystem::copy_file(record, std::string(dump) + ".sent", std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_EQ(corrupted, 0);
    std::printf("[ poor line ] %zu blocks accepted in %d sampling epochs, %d resumes, %llu bytes corrupted, %llu "
                "dropped on the line\n",
                run.accepted.size(), run.epochs.empty() ? 0 : run.epochs.back() + 1, run.resumes,
                static_cast<unsigned long long>(counts.bytesCorrupted),
                static_cast<unsigned long long>(counts.bytesDropped));
    std::filesystem::remove(record);
}

}  // namespace
}  // namespace vex2::sim
