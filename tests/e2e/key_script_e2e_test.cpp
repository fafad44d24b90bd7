// The whole story of a two-station correlation as a crew member does it, by
// the keypad only: vex2 --simulate=SCENARIO --fast --key-script runs the
// scripts in resources/e2e as a separate program, and this test reads what its
// screens showed (the scripts' "fields" dumps) and the results file it saved,
// and checks both with kcdtool.
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "e2e/program_support.h"
#include "leak_physics.h"
#include "materials.h"
#include "scenario.h"
#include "screens/run/korvin_view.h"

namespace vex2::ui {
namespace {

using namespace test;

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<double> FieldNumber(const fs::path& file, int id)
{
    const auto fields = ReadFields(file);
    const auto it = fields.find(id);
    return it == fields.end() ? std::nullopt : LeadingNumber(it->second);
}

struct Story {
    const char* scenario;
    const char* savedName;  // typed on the file name screen
    int segments;           // typed on the pipe settings screen
    bool wholeStory;        // also filter, New, Open and the velocity calculation
};

void PrintTo(const Story& story, std::ostream* os) { *os << story.scenario; }

class KeyScriptStory : public ::testing::TestWithParam<Story> {
protected:
    // Runs the scenario's key script once; the outputs stay in `out` for a look.
    void RunScript()
    {
        const Story& story = GetParam();
        std::string error;
        auto scenario = sim::LoadScenarioFile(sim::ResolveScenario(story.scenario), error);
        ASSERT_TRUE(scenario) << error;
        m_Scenario = *scenario;

        out = fs::path(VEX2_BINARY_DIR) / "e2e" / story.scenario;
        fs::remove_all(out);
        fs::create_directories(out);
        QProcess vex2;
        vex2.setWorkingDirectory(QString::fromStdString(out.string()));
        vex2.setProcessEnvironment(ProgramEnvironment(false));
        vex2.setStandardErrorFile(QString::fromStdString((out / "vex2.stderr").string()));
        vex2.setStandardOutputFile(QString::fromStdString((out / "vex2.stdout").string()));
        vex2.start(QStringLiteral(VEX2_BINARY_DIR "/src/instrument/vex2"),
                   {QStringLiteral("--flash"), QString::fromStdString((out / "flash").string()),
                    QStringLiteral("--simulate=") + QString::fromLatin1(story.scenario), QStringLiteral("--fast"),
                    QStringLiteral("--key-script"),
                    QStringLiteral(VEX2_SOURCE_DIR "/resources/e2e/") + QString::fromLatin1(story.scenario) +
                        QStringLiteral(".keys")});
        ASSERT_TRUE(vex2.waitForStarted(10000));
        // Generous: the script itself waits at most a few minutes for pairs.
        const bool finished = vex2.waitForFinished(20 * 60 * 1000);
        if (!finished)
            vex2.kill();
        std::ifstream err(out / "vex2.stderr");
        const std::string log((std::istreambuf_iterator<char>(err)), {});
        ASSERT_TRUE(finished) << log;
        ASSERT_EQ(vex2.exitStatus(), QProcess::NormalExit) << log;
        ASSERT_EQ(vex2.exitCode(), 0) << "a wait of the script ran out or a dump failed:\n" << log;
    }

    double Spacing() const { return *m_Scenario.units[2].position_m - *m_Scenario.units[1].position_m; }
    double LeakFromRed() const { return m_Scenario.leaks[0].position_m - *m_Scenario.units[1].position_m; }
    // Where a crew would dig: max(0.5 m, 1 % of the spacing) of the truth.
    double Tolerance() const { return std::max(0.5, 0.01 * Spacing()); }

    fs::path out;
    sim::Scenario m_Scenario;
};

TEST_P(KeyScriptStory, TheLeakIsLocatedSavedAndAgreesWithKcdtool)
{
    RunScript();
    if (HasFatalFailure())
        return;
    const Story& story = GetParam();

    // The pipe as typed on the screens.
    const fs::path saved = out / "flash" / (std::string(story.savedName) + ".kcd");
    ASSERT_TRUE(fs::exists(saved)) << "saved under the typed name";
    const json info = KcdTool({QStringLiteral("info"), QString::fromStdString(saved.string()), QStringLiteral("--json")});
    ASSERT_FALSE(info.is_discarded());
    const json& segments = info["pipe"]["segments"];
    ASSERT_EQ(static_cast<int>(segments.size()), story.segments) << info.dump(1);
    for (int i = 0; i < story.segments; ++i) {
        const auto& spec = m_Scenario.segments.at(static_cast<std::size_t>(i));
        EXPECT_NEAR(segments[i]["length_m"].get<double>(), spec.length_m, 0.05) << "segment " << i;
        EXPECT_NEAR(segments[i]["diameter_mm"].get<double>(), spec.diameter_mm, 0.05) << "segment " << i;
        // The material chosen on the segment screen and the velocity the
        // database gave for the typed diameter: what the simulated pipe carries.
        EXPECT_EQ(segments[i]["material_index"].get<int>(), sim::FindMaterial(spec.material)->factoryIndex)
            << "segment " << i;
        EXPECT_NEAR(segments[i]["velocity_mps"].get<double>(), sim::LeakPhysics::SegmentVelocity(spec), 0.5)
            << "segment " << i;
    }
    EXPECT_GE(info["pair_count"].get<int>(), 16);

    // The distance the view showed with the cursor on the peak, when saved.
    const fs::path shownAtSave = fs::exists(out / "filtered.txt") ? out / "filtered.txt" : out / "peak.txt";
    const auto shown = FieldNumber(shownAtSave, IDC_DISTANCE_1);
    ASSERT_TRUE(shown) << "no distance on the view";
    const json again =
        KcdTool({QStringLiteral("recorrelate"), QString::fromStdString(saved.string()), QStringLiteral("--json")});
    ASSERT_FALSE(again.is_discarded());
    ASSERT_TRUE(again["leak"].is_object()) << again.dump(1);
    const double fromTool = again["leak"]["from_sensor1_m"].get<double>();
    std::printf("%s: leak shown %.2f m from Red, kcdtool recorrelate %.2f m, true %.2f m (error %.2f m, "
                "allowed %.2f m); %d pairs, SNR %d\n",
                story.scenario, *shown, fromTool, LeakFromRed(), std::abs(*shown - LeakFromRed()), Tolerance(),
                info["pair_count"].get<int>(), again["snr"].get<int>());
    EXPECT_NEAR(*shown, LeakFromRed(), Tolerance());
    EXPECT_NEAR(fromTool, LeakFromRed(), Tolerance());
    // Tighter than a crew needs, and met on these quiet scenarios.
    EXPECT_NEAR(*shown, LeakFromRed(), 0.5);
    EXPECT_NEAR(fromTool, *shown, 0.1) << "the screen shows the distance to one decimal";

    // The first unfiltered peak is as good.
    const auto peak = FieldNumber(out / "peak.txt", IDC_DISTANCE_1);
    ASSERT_TRUE(peak);
    EXPECT_NEAR(*peak, LeakFromRed(), Tolerance());
    if (!story.wholeStory)
        return;

    // The low cut-off typed on the filter screen reached the view, whose graph
    // was correlated again with it.
    EXPECT_EQ(ReadFields(out / "filter.txt")[1074], "200");
    EXPECT_EQ(ReadFields(out / "filtered.txt")[IDC_LOW_CUTOFF], "200");
    EXPECT_EQ(info["filters"]["low_hz"].get<double>(), 200.0) << "saved with the file";
    const QImage before(QString::fromStdString((out / "view_peak.png").string()));
    const QImage after(QString::fromStdString((out / "view_filtered.png").string()));
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(after.isNull());
    const QRect graph(92, 28, GRAPH_WIDTH, GRAPH_PIXEL_HEIGHT);
    EXPECT_NE(before.copy(graph), after.copy(graph)) << "the filtered graph differs";

    // New empties the view; opening the saved file shows the same result again.
    EXPECT_EQ(ReadFields(out / "cleared.txt")[IDC_DISTANCE_1], "");
    auto filtered = ReadFields(out / "filtered.txt");
    auto opened = ReadFields(out / "opened.txt");
    EXPECT_EQ(opened[IDC_DISTANCE_1], filtered[IDC_DISTANCE_1]);
    EXPECT_EQ(opened[IDC_TIME_DELAY], filtered[IDC_TIME_DELAY]);
    EXPECT_EQ(opened[IDC_RATIO], filtered[IDC_RATIO]);

    // The velocity from the leak at its known place (typed on the page), and the
    // distance the view shows with it: the known place.
    const auto fieldsOfPage = ReadFields(out / "velocity_page.txt");
    const auto velocity = LeadingNumber(fieldsOfPage.at(1043));
    ASSERT_TRUE(velocity) << fieldsOfPage.at(1043);
    const double length = m_Scenario.segments[0].length_m;
    const double t = std::abs(again["time_delay_s"].get<double>());
    const double expectedVelocity = std::abs(length - 2 * LeakFromRed()) / t;
    std::printf("velocity from the known leak: %.0f m/s on the page, %.1f m/s from the saved delay; "
                "the leak then shows %s\n",
                *velocity, expectedVelocity, ReadFields(out / "velocity_view.txt")[IDC_DISTANCE_1].c_str());
    EXPECT_NEAR(*velocity, expectedVelocity, 1.0);
    EXPECT_NE(ReadFields(out / "velocity_pipe.txt")[1059].find(fieldsOfPage.at(1043) + " "), std::string::npos)
        << "the pipe takes the velocity";
    const auto afterVelocity = FieldNumber(out / "velocity_view.txt", IDC_DISTANCE_1);
    ASSERT_TRUE(afterVelocity);
    EXPECT_NEAR(*afterVelocity, LeakFromRed(), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, KeyScriptStory,
                         ::testing::Values(Story{"quiet-main", "1234", 1, true}, Story{"mixed-pipe", "5678", 3, false}),
                         [](const auto& info) {
                             std::string name = info.param.scenario;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
}  // namespace vex2::ui
