// The paths that matter most in the street, each as a crew member meets it, on
// the real program: vex2 --simulate=SCENARIO --fast --key-script SCRIPT, with a
// scenario of tests/e2e/scenarios that brings the fault (a line outage, a base
// unit that resets, a sensor pulled out, a slow base unit) and a key script that
// does what the operator would. Each test reads the trace, what the screens
// showed and the file that was saved.
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "e2e/program_support.h"
#include "app/settings.h"
#include "platform/text_file.h"
#include "scenario.h"
#include "screens/run/korvin_view.h"

namespace vex2::ui {
namespace {

using namespace test;

namespace fs = std::filesystem;
using nlohmann::json;



// One run of the program on a scenario of tests/e2e/scenarios and its script.
class FaultRun : public ::testing::Test {
protected:
    // Starts vex2 on `name`.json with `name`.keys; `settingsLine` (if given) is
    // the settings file the flash folder starts with.
    void Start(const std::string& name, const std::string& settingsLine = {})
    {
        m_Name = name;
        std::string error;
        auto scenario = sim::LoadScenarioFile(kScenarios / (name + ".json"), error);
        ASSERT_TRUE(scenario) << error;
        m_Scenario = *scenario;
        out = fs::path(VEX2_BINARY_DIR) / "e2e" / name;
        fs::remove_all(out);
        fs::create_directories(out / "flash");
        if (!settingsLine.empty()) {
            ASSERT_TRUE(platform::WriteUtf16LeLine(out / "flash" / SETTINGS_FILE_NAME, platform::Utf8ToUtf16(settingsLine)));
        }
        StartScriptedRun(vex2, out, name);
        ASSERT_TRUE(vex2.waitForStarted(10000));
    }

    // Waits for the program to end by itself (the script's end or its exit).
    void Finish(int limitMs = 10 * 60 * 1000)
    {
        const bool finished = vex2.waitForFinished(limitMs);
        if (!finished)
            vex2.kill();
        trace = ReadLines(out / "trace.txt");
        ASSERT_TRUE(finished) << "still running; last trace line: " << (trace.empty() ? "" : trace.back());
        ASSERT_EQ(vex2.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(vex2.exitCode(), 0) << "a wait of the script ran out (exit 3) or the program failed";
    }

    double Spacing() const { return *m_Scenario.units[2].position_m - *m_Scenario.units[1].position_m; }
    double Truth() const { return m_Scenario.leaks[0].position_m - *m_Scenario.units[1].position_m; }
    double Tolerance() const { return std::max(0.5, 0.01 * Spacing()); }

    // The saved "1234.kcd": the leak found again from its sums, within
    // max(0.5 m, 1 % of the spacing) of the truth, with the pipe as typed.
    json ExpectSavedResultLocatesTheLeak(int minPairs)
    {
        const fs::path saved = out / "flash" / "1234.kcd";
        EXPECT_TRUE(fs::exists(saved)) << "saved under the typed name";
        const json info = KcdTool({QStringLiteral("info"), QString::fromStdString(saved.string()),
                                       QStringLiteral("--json")});
        EXPECT_FALSE(info.is_discarded());
        if (info.is_discarded())
            return info;
        EXPECT_GE(info["pair_count"].get<int>(), minPairs);
        const auto& segments = info["pipe"]["segments"];
        EXPECT_EQ(segments.size(), 1u);
        if (segments.size() == 1) {
            EXPECT_EQ(segments[0]["material_index"].get<int>(), 4) << "cast iron";
            EXPECT_NEAR(segments[0]["velocity_mps"].get<double>(), 1332.0, 1.0) << "150 mm cast iron";
        }
        const json again = KcdTool({QStringLiteral("recorrelate"), QString::fromStdString(saved.string()),
                                        QStringLiteral("--json")});
        EXPECT_TRUE(again["leak"].is_object()) << again.dump(1);
        if (!again["leak"].is_object())
            return info;
        const double found = again["leak"]["from_sensor1_m"].get<double>();
        std::printf("%s: %d pairs saved; leak %.2f m from Red, truth %.2f m (allowed %.2f m)\n", m_Name.c_str(),
                    info["pair_count"].get<int>(), found, Truth(), Tolerance());
        EXPECT_NEAR(found, Truth(), Tolerance());
        const auto shown = LeadingNumber(ReadFields(out / "peak.txt")[IDC_DISTANCE_1]);
        EXPECT_TRUE(shown) << "the view showed a distance at the peak";
        if (shown) {
            EXPECT_NEAR(*shown, Truth(), Tolerance());
        }
        return info;
    }

    void ExpectNoLeftoverFiles()
    {
        for (const auto& f : fs::directory_iterator(out / "flash"))
            EXPECT_NE(f.path().filename().string()[0], '.') << "a temporary file was left: " << f.path();
    }

    QProcess vex2;
    fs::path out;
    std::vector<std::string> trace;
    std::string m_Name;
    sim::Scenario m_Scenario;
};

TEST_F(FaultRun, AnOutageLongerThanTheLinkWaitsMidRunIsResumedByItself)
{
    Start("outage-mid-run");
    Finish();
    if (HasFatalFailure())
        return;
    // The first outage falls on a resynchronisation: its restart is not
    // confirmed, and the run is resumed at once.
    const long resync = Find(trace, "resynchronisation not confirmed, resuming");
    ASSERT_GE(resync, 0) << "the first outage did not meet the resynchronisation";
    // The second falls on the block requests: after three failed requests the
    // comms thread gives up and the view resumes the run.
    const long failed = Find(trace, "TM_GET_DATA_BLOCK ----------------- nDataBlockRetryCount completed.", resync);
    ASSERT_GE(failed, 0) << "the second outage did not make the block requests fail";
    const long resumed = Find(trace, "CKorvinView::OnCommsFailure Calling RequestDataBlock from RECORRELATE_TIMER", failed);
    ASSERT_GE(resumed, 0) << "the view did not resume the run";
    EXPECT_GE(Count(trace, "OnRetrieveNewDataBlock - Process new data block returned true", resumed), 10)
        << "pairs went on being correlated after the resume";
    EXPECT_EQ(Find(trace, "CErrorDialog - message 63260"), -1) << "nobody had to be asked";
    ExpectSavedResultLocatesTheLeak(60);
}

TEST_F(FaultRun, ABaseUnitResetMidRunIsResumedByItself)
{
    Start("base-reset-mid-run");
    Finish();
    if (HasFatalFailure())
        return;
    const long reset = Find(trace, "GetDataBlock E_CORRELATION_RESET");
    ASSERT_GE(reset, 0) << "the reset was not seen";
    EXPECT_GE(Count(trace, "OnRetrieveNewDataBlock - Process new data block returned true", reset), 10)
        << "pairs went on being correlated after the reset";
    ExpectSavedResultLocatesTheLeak(40);
}

TEST_F(FaultRun, ASensorPulledFromBlueIsNamedAndThePairsBeforeAreKept)
{
    Start("blue-sensor-pulled");
    Finish();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(ReadFields(out / "pulled.txt")[kScreen], "vex2::ui::CErrorDialog");
    EXPECT_GE(Find(trace, "CErrorDialog - message 62158"), 0) << "Blue is named";
    EXPECT_GE(Find(trace, "CErrorDialog - message 63260"), 0) << "the operator decides after three resumes";
    // Blue stopped after its 30th block: the pairs up to then are in the file.
    ExpectSavedResultLocatesTheLeak(20);
    ExpectNoLeftoverFiles();
}

TEST_F(FaultRun, PowerSavingNeverEndsARunAndTheFirstKeyOnlyWakesTheDevice)
{
    // Backlight off and power off after 1 minute each.
    Start("power-saving-run", "0,0,6,COM1,1,1,127,0,0,3,");
    Finish();
    if (HasFatalFailure())
        return;
    const long stop = Find(trace, "CVEX2App::StopCorrelation - Start");
    ASSERT_GE(stop, 0);
    EXPECT_EQ(Count(trace, "DEVICE TURN OFF", 0, stop), 0) << "the device stays on while a run is in progress";
    EXPECT_EQ(Count(trace, "CommsThread - SetBackLightOff", 0, stop), 0) << "and so does the backlight";
    const long off = Find(trace, "DEVICE TURN OFF", stop);
    EXPECT_GE(off, 0) << "idle after the run, the periods have passed";
    EXPECT_GE(Find(trace, "CommsThread - SetBackLightOff", stop), 0);
    const long on = Find(trace, "DEVICE TURN ON", off);
    EXPECT_GE(on, 0) << "the first key wakes the device";
    EXPECT_GE(Find(trace, "TM_DSP_SET_LCD - start", on), 0) << "the second restores the backlight";
    // Neither waking key reached a screen: the view stayed in its main mode,
    // and the same key pressed a third time zoomed.
    for (const char* dump : {"woken.txt", "lit.txt"}) {
        EXPECT_EQ(ReadFields(out / dump)[kScreen], "vex2::ui::CKorvinView") << dump;
        EXPECT_EQ(ReadFields(out / dump).count(OptionId(VIEW_MODE_ZOOM, OPTION_KEY_UP)), 0u) << dump;
    }
    EXPECT_EQ(ReadFields(out / "zoom.txt").count(OptionId(VIEW_MODE_ZOOM, OPTION_KEY_UP)), 1u);
}

// Leaving while the comms thread waits 8 s for a reply: the exit does not wait it
// out, and nothing is left half-written.
TEST_F(FaultRun, LeavingDuringALongExchangeEndsInOrder)
{
    Start("slow-base-unit");
    Finish(120000);
    if (HasFatalFailure())
        return;
    const long leave = Find(trace, "CInstrument::Quit");
    const long asked = Find(trace, "CErrorDialog - message 63181");
    ASSERT_GE(asked, 0) << "the exit question";
    EXPECT_EQ(leave, -1) << "left by the menu, not by the script's end";
    EXPECT_GE(Find(trace, "abandoned: the application is ending", asked), 0) << "the reply was not waited for";
    EXPECT_EQ(Find(trace, "comms thread did not end, terminated"), -1);
    EXPECT_GE(Find(trace, "CVEX2App SaveSettingsToRegistry End", asked), 0);
    const auto line = platform::ReadUtf16LeLine(out / "flash" / SETTINGS_FILE_NAME);
    ASSERT_TRUE(line);
    EXPECT_EQ(platform::Utf16ToUtf8(*line), "0,0,6,COM1,15,30,127,0,0,3,");
    EXPECT_EQ(fs::file_size(out / "flash" / "Database2.bin"), 4800u);
    EXPECT_EQ(fs::file_size(out / "flash" / "DatabaseHyd2.bin"), 4984u);
    ExpectNoLeftoverFiles();
}

// The pids of `parent`'s children.
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z')
            children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return children;
}

bool Alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

// Signals to vex2 --simulate: SIGTERM ends it as leaving from the menu does;
// neither SIGTERM nor SIGKILL leaves basesim running.
TEST(VexSignals, SigtermEndsInOrderAndNoSignalLeavesBasesimRunning)
{
    for (int signal : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        const fs::path out = fs::path(VEX2_BINARY_DIR) / "e2e" / "signals";
        fs::remove_all(out);
        fs::create_directories(out);
        {
            std::ofstream(out / "idle.keys") << "wait 600000\n";
        }
        QProcess vex2;
        vex2.setProcessEnvironment(ProgramEnvironment(true));  // the trace on standard error
        vex2.setStandardErrorFile(QString::fromStdString((out / "trace.txt").string()));
        vex2.start(QStringLiteral(VEX2_BINARY_DIR "/src/instrument/vex2"),
                   {QStringLiteral("--flash"), QString::fromStdString((out / "flash").string()),
                    QStringLiteral("--simulate"), QStringLiteral("--fast"), QStringLiteral("--key-script"),
                    QString::fromStdString((out / "idle.keys").string())});
        ASSERT_TRUE(vex2.waitForStarted(10000));
        const auto pid = static_cast<pid_t>(vex2.processId());
        // Running: the start-up has finished.
        bool started = false;
        for (int i = 0; i < 300 && !started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            started = Find(ReadLines(out / "trace.txt"), "OnInitDialog completed") >= 0;
        }
        ASSERT_TRUE(started);
        const std::vector<pid_t> children = ChildrenOf(pid);
        ASSERT_EQ(children.size(), 1u) << "basesim";
        ::kill(pid, signal);
        ASSERT_TRUE(vex2.waitForFinished(signal == SIGKILL ? 5000 : 2000)) << "vex2 did not end";
        if (signal != SIGKILL) {
            EXPECT_EQ(vex2.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(vex2.exitCode(), 0);
            const auto trace = ReadLines(out / "trace.txt");
            EXPECT_GE(Find(trace, "vex2: ending on a signal"), 0);
            EXPECT_GE(Find(trace, "CVEX2App SaveSettingsToRegistry End"), 0) << "the settings saved on the way out";
        }
        // basesim goes with it (for SIGKILL by the kernel's parent-death signal).
        bool gone = false;
        for (int i = 0; i < 50 && !gone; ++i) {
            gone = !Alive(children[0]);
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(gone) << "basesim " << children[0] << " still runs";
    }
}

}  // namespace
}  // namespace vex2::ui
