// Three-station mode by keys on the real program: vex2 --simulate=SCENARIO --fast
// --key-script SCRIPT, with Red, Blue and Yellow in a line on a main whose
// velocity the scenario knows. The distances are typed on the keypad, the run
// measures the velocity in place, the result is saved as a .kc3 and read back
// by kcdtool (the velocity within 2 % of the scenario's, the leak within
// max(0.5 m, 1 % of the outer spacing)), and opened again from the form.
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_support.h"
#include "scenario.h"
#include "screens/run/three_station_form.h"
#include "screens/run/three_station_setup.h"

namespace vex2::ui {
namespace {

using namespace test;

namespace fs = std::filesystem;
using nlohmann::json;


class ThreeStationRun : public ::testing::Test {
protected:
    void Run(const std::string& name)
    {
        m_Name = name;
        std::string error;
        auto scenario = sim::LoadScenarioFile(kScenarios / (name + ".json"), error);
        ASSERT_TRUE(scenario) << error;
        m_Scenario = *scenario;
        out = fs::path(VEX2_BINARY_DIR) / "e2e" / name;
        fs::remove_all(out);
        fs::create_directories(out / "flash");
        QProcess vex2;
        StartScriptedRun(vex2, out, name);
        ASSERT_TRUE(vex2.waitForStarted(10000));
        const bool finished = vex2.waitForFinished(10 * 60 * 1000);
        if (!finished)
            vex2.kill();
        trace = ReadLines(out / "trace.txt");
        ASSERT_TRUE(finished) << "still running; last trace line: " << (trace.empty() ? "" : trace.back());
        ASSERT_EQ(vex2.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(vex2.exitCode(), 0) << "a wait of the script ran out (exit 3) or the program failed";
    }

    double Position(int unit) const { return *m_Scenario.units[unit].position_m; }
    double LeakFromRed() const { return m_Scenario.leaks[0].position_m - Position(1); }
    double OuterSpacing() const { return Position(3) - Position(1); }
    double Tolerance() const { return std::max(0.5, 0.01 * OuterSpacing()); }
    double Velocity() const { return m_Scenario.segments[0].velocity_mps; }

    // The saved file as kcdtool reads it, and computed again from its sums.
    json Saved(const std::string& file)
    {
        const fs::path saved = out / "flash" / file;
        EXPECT_TRUE(fs::exists(saved)) << "saved under the typed name";
        EXPECT_EQ(fs::exists(saved) ? fs::file_size(saved) : 0u, THREE_STATION_FILE_SIZE);
        const json info =
            KcdTool({QStringLiteral("info"), QString::fromStdString(saved.string()), QStringLiteral("--json")});
        EXPECT_FALSE(info.is_discarded());
        return info;
    }
    json Recorrelated(const std::string& file)
    {
        const fs::path saved = out / "flash" / file;
        return KcdTool({QStringLiteral("recorrelate"), QString::fromStdString(saved.string()), QStringLiteral("--json")});
    }

    // The velocity within 2 % of the scenario's; typed spacings in the record.
    void ExpectVelocity(const json& result, const char* what)
    {
        ASSERT_TRUE(result["velocity_mps"].is_number()) << what << ": " << result.dump(1);
        const double v = result["velocity_mps"].get<double>();
        std::printf("%s, %s: velocity %.1f m/s, truth %.1f m/s (error %.2f %%)\n", m_Name.c_str(), what, v,
                    Velocity(), 100.0 * (v - Velocity()) / Velocity());
        EXPECT_NEAR(v, Velocity(), 0.02 * Velocity()) << what;
        EXPECT_NEAR(result["pairs"]["red_blue"]["distance_m"].get<double>(), Position(2) - Position(1), 0.01);
        EXPECT_NEAR(result["pairs"]["blue_yellow"]["distance_m"].get<double>(), Position(3) - Position(2), 0.01);
        EXPECT_NEAR(result["pairs"]["red_yellow"]["distance_m"].get<double>(), OuterSpacing(), 0.01);
    }

    void ExpectLeak(const json& result, const char* what)
    {
        ASSERT_TRUE(result["valid"].get<bool>()) << what << ": " << result.dump(1);
        const double found = result["leak_from_red_m"].get<double>();
        std::printf("%s, %s: leak %.2f m from Red, truth %.2f m (error %.2f m, allowed %.2f m)\n", m_Name.c_str(),
                    what, found, LeakFromRed(), found - LeakFromRed(), Tolerance());
        EXPECT_NEAR(found, LeakFromRed(), Tolerance()) << what;
    }

    fs::path out;
    std::vector<std::string> trace;
    std::string m_Name;
    sim::Scenario m_Scenario;
};

TEST_F(ThreeStationRun, TheVelocityIsMeasuredInPlaceAndTheLeakLocatedSavedAndOpenedAgain)
{
    Run("three-station-known");
    if (HasFatalFailure())
        return;
    EXPECT_EQ(ReadFields(out / "idle.txt")[kScreen], "vex2::ui::CThreeStationForm");
    // 0.5 m was refused with the range, and the wizard stayed on its first step.
    EXPECT_EQ(ReadFields(out / "refused.txt")[kScreen], "vex2::ui::CErrorDialog");
    EXPECT_GE(Find(trace, "CErrorDialog - message 62389"), 0);

    const json info = Saved("3571.kc3");
    ASSERT_FALSE(info.is_discarded());
    EXPECT_EQ(info["form"], "current");
    EXPECT_EQ(info["sensor_type"], 1) << "accelerometers";
    for (const auto& pair : info["pair_documents"])
        EXPECT_GE(pair["pairs"].get<int>(), 30) << pair.dump();
    ExpectVelocity(info["stored_result"], "stored");
    ExpectLeak(info["stored_result"], "stored");
    const json again = Recorrelated("3571.kc3");
    ASSERT_FALSE(again.is_discarded());
    ExpectVelocity(again["result"], "recorrelated");
    ExpectLeak(again["result"], "recorrelated");

    // What the form showed: the velocity, and each pair's delay.
    const auto shown = LeadingNumber(ReadFields(out / "result.txt")[IDC_3ST_VELOCITY]);
    ASSERT_TRUE(shown) << "the velocity was shown";
    EXPECT_NEAR(*shown, info["stored_result"]["velocity_mps"].get<double>(), 1.0);
    EXPECT_TRUE(ReadFields(out / "redblue.txt")[IDC_3ST_TIME_DELAY].size() > 0);
    // Each page says how far its result can be believed (the result page for
    // its weakest pair).
    for (const char* page : {"result.txt", "redblue.txt"}) {
        const std::string said = ReadFields(out / page)[IDC_3ST_CONFIDENCE];
        EXPECT_TRUE(said == "位置可信" || said == "结果不确定" || said == "可能是泵或电气干扰") << page << ": " << said;
    }
    EXPECT_GE(Find(trace, "CThreeStationForm - confidence "), 0);
    // New cleared everything; opening the file showed the same result again.
    EXPECT_EQ(ReadFields(out / "cleared.txt")[IDC_3ST_VELOCITY], "");
    const auto reopened = ReadFields(out / "reopened.txt");
    EXPECT_EQ(reopened.at(kScreen), "vex2::ui::CThreeStationForm");
    EXPECT_EQ(reopened.count(IDC_3ST_VELOCITY) ? reopened.at(IDC_3ST_VELOCITY) : "",
              ReadFields(out / "result.txt")[IDC_3ST_VELOCITY]);
    EXPECT_GE(Find(trace, "CThreeStationForm----------- m_3ModeFileName : \\NOR Flash\\3571.kc3"), 0);
}

TEST_F(ThreeStationRun, ALeakOutsideTheRedYellowSpanGivesTheVelocityButNoPosition)
{
    Run("three-station-outside");
    if (HasFatalFailure())
        return;
    const json info = Saved("486.kc3");
    ASSERT_FALSE(info.is_discarded());
    ExpectVelocity(info["stored_result"], "stored");
    EXPECT_FALSE(info["stored_result"]["valid"].get<bool>()) << "no made-up position";
    EXPECT_TRUE(info["stored_result"]["leak_from_red_m"].is_null());
    const auto shown = ReadFields(out / "result.txt");
    EXPECT_TRUE(LeadingNumber(shown.count(IDC_3ST_VELOCITY) ? shown.at(IDC_3ST_VELOCITY) : ""));
}

TEST_F(ThreeStationRun, YellowsSensorPulledMidRunIsNamedAndTheSetsBeforeAreKept)
{
    Run("three-station-yellow-pulled");
    if (HasFatalFailure())
        return;
    EXPECT_EQ(ReadFields(out / "pulled.txt")[kScreen], "vex2::ui::CErrorDialog");
    EXPECT_GE(Find(trace, "CErrorDialog - message 62159"), 0) << "Yellow is named";
    EXPECT_GE(Find(trace, "CErrorDialog - message 63260"), 0) << "the operator decides after three resumes";
    EXPECT_EQ(ReadFields(out / "stopped.txt")[kScreen], "vex2::ui::CThreeStationForm");
    const json info = Saved("528.kc3");
    ASSERT_FALSE(info.is_discarded());
    ExpectVelocity(info["stored_result"], "stored");
    ExpectLeak(info["stored_result"], "stored");
}

}  // namespace
}  // namespace vex2::ui
