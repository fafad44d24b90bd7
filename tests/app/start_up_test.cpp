/*
 * Runs the start-up sequence on a virtual clock and compares what it shows, asks and traces,
 * stamped with milliseconds since the begin, with a table of expected events. CStartUp calls the
 * recording screens, which log the events and hold the step interval; the test loop plays the menu
 * timer, sleeping that interval and calling Step until the interval is 0. Between sleep and step
 * the loop acts for the comms thread and the charger through the application's message exchange.
 * Nothing takes from the queue meanwhile, so the requests can be drained and checked at the end.
 */
#include "app/start_up.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/fake_app_parts.h"
#include "app/vex2_app.h"
#include "device/last_run_time.h"
#include "pipes/pipe_materials_db.h"
#include "platform/trace.h"

using namespace vex2;
namespace fs = std::filesystem;
using platform::LocalTime;
using platform::VirtualClock;

namespace {

// Not zero, so a time taken from the tick count without subtracting the begin would show: tick
// 3500 is logged as 2500.
constexpr std::uint32_t START_TICK = 1000;

// Records, with the virtual time since the start-up began, what the start-up
// shows and asks, its step timer and its own trace lines, in order.
struct RecordingStartUpScreens final : IStartUpScreens {
    explicit RecordingStartUpScreens(VirtualClock& c, CThreadMessageExchange& e) : clock(c), exchange(e) {}

    void ShowStartUpMessage(std::uint32_t id, int style) override
    {
        record("message " + std::to_string(id) + " style " + std::to_string(style));
    }
    bool AskStartUpQuestion(std::uint32_t id, const MessageArgument& argument) override
    {
        std::string line = "question " + std::to_string(id);
        if (auto* n = std::get_if<std::int64_t>(&argument))
            line += " (" + std::to_string(*n) + ")";
        record(line);
        return answers.count(id) != 0 && answers.at(id);
    }
    void InstallFont() override { record("font"); }
    void CreateTwoStationView() override { record("create two-station view"); }
    void OpenChargingScreen() override
    {
        // The polling state goes into the event because polling is on again by the end, so a check
        // after the run could not show that it was off here.
        record(std::string("charging screen, polling ") + (exchange.GetPollingEnabled() ? "on" : "off"));
    }
    void OpenClockSetting() override { record("clock setting"); }
    void OpenSystemFileList(int mode) override { record("file list " + std::to_string(mode)); }
    void StepEvery(std::uint32_t ms) override { stepMs = ms; }
    void StopSteps() override { stepMs = 0; }
    void StartUpFinished() override { record("finished"); }

    void record(const std::string& what)
    {
        // Trace lines written before this event are added first, so they stand ahead of it. Their
        // time is that of this collection, not of the moment they were traced.
        takeTraces();
        events.push_back(std::to_string(clock.GetTickCount() - START_TICK) + ": " + what);
    }
    // The start-up's own trace lines since the last event, as events of their own.
    void takeTraces()
    {
        const auto lines = platform::CapturedTraceLines();
        for (std::size_t i = tracesSeen; i < lines.size(); ++i)
            if (lines[i] == "CVEX2App COMMS_THREAD_START_ERROR" || lines[i] == "OnInitDialog completed")
                events.push_back(std::to_string(clock.GetTickCount() - START_TICK) + ": trace " + lines[i]);
        // Lines that were passed over count as seen too, so each captured line is looked at once.
        tracesSeen = lines.size();
    }

    VirtualClock& clock;
    CThreadMessageExchange& exchange;
    std::map<std::uint32_t, bool> answers;
    std::uint32_t stepMs = 0;
    std::vector<std::string> events;
    std::size_t tracesSeen = 0;
};

enum class Thread { Uncreatable, ReportsAt, Never };

struct Case {
    const char* why;
    Thread thread;
    std::uint32_t threadReportsAtMs;             // Thread::ReportsAt: since the begin
    std::optional<std::uint32_t> chargerReplyMs;  // since the charge request; nothing: no reply
    std::uint8_t chargerConnected;
    bool presetFilters;     // the preset filter table was read
    bool clockWentBack;     // the last run was later than the clock now
    bool answerOk;          // the answer to every question
    int resultsFiles;
    std::vector<std::string> events;
};

class StartUpTest : public ::testing::TestWithParam<Case> {
protected:
    StartUpTest()
    {
        // The process id keeps test processes running side by side out of each other's folder;
        // cases in one process share the path, so it is emptied before use.
        flash = fs::temp_directory_path() / ("vex2_start_up_test_" + std::to_string(::getpid()));
        fs::remove_all(flash);
        fs::create_directories(flash);
        // tracesSeen begins at 0 for each case, so capture is stopped and restarted to keep an
        // earlier case's lines from counting as this one's.
        platform::SetTraceCapture(0);
        platform::SetTraceCapture(10000);
    }
    ~StartUpTest() override
    {
        platform::SetTraceCapture(0);
        fs::remove_all(flash);
    }

    VirtualClock clock{START_TICK, LocalTime{2024, 5, 6, 7, 8, 9}};
    platform::RecordingPoster poster;
    StringTable strings;
    fs::path flash;
};

TEST_P(StartUpTest, ShowsAsksAndRequestsInOrderOnTheClock)
{
    const Case& c = GetParam();
    ASSERT_TRUE(platform::FlashFolder(flash).Prepare(VEX2_SOURCE_DIR "/resources/factory"));
    if (c.clockWentBack) {
        // The last run is written with a clock standing at January 2025, while the start-up runs
        // in May 2024, so the last run lies in the future.
        VirtualClock later{0, LocalTime{2025, 1, 3, 2, 10, 0}};
        ASSERT_TRUE(WriteLastRunTime(platform::FlashFolder(flash), later));
    }
    // Even numbers get .KC3 and odd ones .kcd, so both suffixes must be counted. The number asked
    // about is what is left of 128: 120 files give 8 and 125 give 3.
    for (int i = 0; i < c.resultsFiles; ++i)
        std::ofstream(flash / ("R" + std::to_string(i) + (i % 2 ? ".kcd" : ".KC3")));

    const CommsThreadFactory makeThread = c.thread == Thread::Uncreatable
                                              ? fakes::MakesCommsThread<fakes::UncreatableCommsThread>()
                                              : fakes::MakesCommsThread<fakes::SilentCommsThread>();
    fakes::QuietApp quiet(clock, poster, flash, strings, makeThread);
    CVEX2App& app = quiet.app;
    if (c.presetFilters) {
        ASSERT_TRUE(app.LoadPresetFilterTable(nullptr));
    }
    CPipeMaterialsDB& materials = quiet.materials;
    RecordingStartUpScreens screens(clock, app.Exchange());
    for (std::uint32_t id : {63291u, 63285u})
        screens.answers[id] = c.answerOk;
    CStartUp startUp(app, materials, screens);

    startUp.Begin();
    // The menu's step timer, on the virtual clock; the fake thread and the
    // charger act at their moments.
    std::optional<std::uint32_t> chargeRequestedAt;
    // With no reply planned this starts as true, so the reply below is never stored.
    bool chargerReplied = !c.chargerReplyMs;
    // The longest case takes 21 steps, 10 of 500 ms and 11 of 250 ms, so reaching 100 means the
    // timer was not stopped.
    for (int guard = 0; screens.stepMs != 0; ++guard) {
        ASSERT_LT(guard, 100) << c.why << ": the steps never end";
        ASSERT_FALSE(startUp.Completed()) << c.why;
        EXPECT_TRUE(startUp.Waiting()) << c.why;
        clock.Sleep(screens.stepMs);
        const std::uint32_t now = clock.GetTickCount() - START_TICK;
        // Set before Step, so a poll at this same moment already sees it: a report due at 2200 ms
        // is seen at 2500.
        if (c.thread == Thread::ReportsAt && now >= c.threadReportsAtMs && !chargeRequestedAt)
            app.Exchange().SetThreadRunning(1);
        // The request was queued during the step before, one interval ago. In the first case it is
        // seen at 750 ms and dated 500; the reply due 600 ms later is stored at 1250, the first
        // step at or after 1100.
        if (!chargeRequestedAt && app.Exchange().QueueCount() != 0)
            chargeRequestedAt = now - screens.stepMs;  // queued at the step before
        if (chargeRequestedAt && !chargerReplied && now - *chargeRequestedAt >= c.chargerReplyMs.value_or(0)) {
            app.Exchange().Store<cmd::FetchChargeStatus>({200, 13, 40, 250, 0, 3, c.chargerConnected});
            chargerReplied = true;
        }
        startUp.Step();
    }
    screens.takeTraces();

    EXPECT_TRUE(startUp.Completed()) << c.why;
    EXPECT_FALSE(startUp.Waiting()) << c.why;
    EXPECT_EQ(screens.events, c.events) << c.why;
    EXPECT_GT(materials.GetNumberOfDefinedMaterials(), 0) << c.why << ": the database is loaded";
    EXPECT_TRUE(app.Exchange().GetPollingEnabled()) << c.why;

    // The charge status at priority before the two first requests, then the display on.
    std::vector<std::pair<std::int32_t, std::int32_t>> served;
    CThreadMessage m;
    // The unit mask is compared for the sensor request only; for the others a 0 is put in its
    // place.
    while (app.Exchange().TakeMessage(m))
        served.emplace_back(m.MessageType, m.MessageType == TM_GET_SENSOR_STATUS ? m.UnitMask : 0);
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected{
        {TM_GET_CHARGE_STATUS, 0}, {TM_GET_CHARGE_STATUS, 0}, {TM_GET_SENSOR_STATUS, 15}, {TM_DSP_POWER_TURNON, 0}};
    EXPECT_EQ(served, expected) << c.why;
}

// Times in ms since the begin. The comms thread is polled every 500 ms and
// given up after 5 s; the charger every 250 ms for 3 s.
const Case kCases[] = {
    {"thread reports before the first poll; charger connected at 600 ms: the charging screen with polling off",
     Thread::ReportsAt, 0, 600, 1, true, false, true, 0,
     {"0: font", "500: create two-station view", "1250: charging screen, polling off", "1250: trace OnInitDialog completed",
      "1250: finished"}},
    {"preset filters not read: 62199 first; thread cannot be created: 62172 at once (traced first); charger not "
     "connected: no charging screen",
     Thread::Uncreatable, 0, 250, 0, false, false, true, 0,
     {"0: message 62199 style 16", "0: font", "0: trace CVEX2App COMMS_THREAD_START_ERROR", "0: message 62172 style 16", "0: create two-station view",
      "250: trace OnInitDialog completed", "250: finished"}},
    {"thread reports at 2.2 s, seen at the 2.5 s poll; no charger reply: goes on after 3 s; clock question OK",
     Thread::ReportsAt, 2200, std::nullopt, 0, true, true, true, 0,
     {"0: font", "2500: create two-station view", "5500: question 63291", "5500: clock setting",
      "5500: trace OnInitDialog completed", "5500: finished"}},
    {"thread never reports: 62172 at 5 s and the start-up goes on; charger replies in the wait's last step; 120 "
     "results files: 8 left; OK to both questions",
     Thread::Never, 0, 2750, 0, true, true, true, 120,
     {"0: font", "5000: trace CVEX2App COMMS_THREAD_START_ERROR", "5000: message 62172 style 16",
      "5000: create two-station view", "7750: question 63291", "7750: clock setting", "7750: question 63285 (8)",
      "7750: file list 0", "7750: trace OnInitDialog completed", "7750: finished"}},
    {"questions cancelled open nothing", Thread::ReportsAt, 0, 250, 0, true, true, false, 125,
     {"0: font", "500: create two-station view", "750: question 63291", "750: question 63285 (3)",
      "750: trace OnInitDialog completed", "750: finished"}},
};
// Each row becomes a test of its own with a new fixture, so clock, folder and trace capture start
// afresh.
INSTANTIATE_TEST_SUITE_P(Sequence, StartUpTest, ::testing::ValuesIn(kCases));

}  // namespace
