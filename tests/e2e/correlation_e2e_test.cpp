// A two-station correlation through the whole assembled instrument: basesim
// serving the quiet-main scenario on a pseudo-terminal, the instrument's comms
// thread on it, the main menu and the correlation view offscreen, driven by
// key messages.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/run_control.h"
#include "e2e/instrument_rig.h"
#include "leak_physics.h"
#include "materials.h"
#include "pipes/pipe_model.h"
#include "screens/run/korvin_view.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

double JsonNumber(const std::string& json, const std::string& key)
{
    const QRegularExpression re(QString::fromStdString("\"" + key + "\"\\s*:\\s*(-?[0-9.eE+-]+)"));
    const auto m = re.match(QString::fromStdString(json));
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

TEST(CorrelationEndToEnd, QuietMainLeakIsLocatedThroughTheViewAndSaved)
{
    InstrumentRig rig("quiet-main", "quiet");
    ASSERT_TRUE(rig.Ready());
    const sim::Scenario& scenario = rig.scenario;
    CKorvinView& view = rig.instrument->View();
    double located = 0;

    rig.Run([&] {
        InstrumentRig::Key(WM_KEY_1);
        ASSERT_TRUE(PumpUntil([&] { return view.IsShownInFront(); }, 5000)) << "main-menu option 1 opens the view";

        // The scenario's pipe in the document, as a pipe entered before the run.
        rig.EnterScenarioPipe(view);

        // Enter starts once the base unit answers.
        ASSERT_TRUE(PumpUntil([&] { return view.IsOptionEnabled(VIEW_MODE_MAIN, OPTION_KEY_ENTER); }, 60000))
            << "the base unit never answered";
        constexpr std::uint32_t PAIRS = 12;
        CRunControl& run = rig.App().Session()->RunControl();
        ASSERT_TRUE(TestUi().PostToActive(WM_KEY_ENTER));
        ASSERT_TRUE(PumpUntil([&] { return run.m_nBlocksProcessed >= 2 * PAIRS; }, 300000))
            << "pairs correlated: " << run.m_nBlocksProcessed / 2 << "; in front: " << FrontName();
        std::filesystem::create_directories(VEX2_BINARY_DIR "/screenshots");
        view.grab().save(VEX2_BINARY_DIR "/screenshots/view_running.png");

        InstrumentRig::Key(WM_KEY_ENTER);  // stop
        ASSERT_TRUE(PumpUntil([&] { return !run.m_bCorrelationInProgress && !view.Model().m_bRunning; }, 10000));
        InstrumentRig::Key(WM_KEY_8);
        InstrumentRig::Key(WM_KEY_3);  // the cursor on the peak
        InstrumentRig::Key(WM_KEY_ENTER);
        const auto found = view.CursorDistances();
        ASSERT_TRUE(found.has_value());
        located = found->flDistanceFromSensor1;
        EXPECT_EQ(view.Model().m_nCurrentCursorPosition, static_cast<int>(rig.App().Session()->Engine().Result().PeakColumn));
        view.grab().save(VEX2_BINARY_DIR "/screenshots/view_stopped.png");

        // Saved through the file name screen, typed as the keypad's text entry.
        bool saved = false;
        KeyFeeder feeder;
        feeder.Do([&] { saved = rig.App().Session()->SaveDocument(); });
        feeder.Type("quietmain");
        feeder.Key(WM_KEY_ENTER);
        ASSERT_TRUE(feeder.RunAll(20000)) << "the name screen did not close; in front: " << FrontName();
        EXPECT_TRUE(saved);
        InstrumentRig::Key(WM_KEY_ESC);  // back to the main menu
    });

    const double spacing = *scenario.units[2].position_m - *scenario.units[1].position_m;
    const double truth = scenario.leaks[0].position_m - *scenario.units[1].position_m;
    const double tolerance = std::max(0.5, 0.01 * spacing);
    std::printf("located %.2f m from Red (truth %.2f m): error %.2f m, allowed %.2f m\n", located, truth,
                std::abs(located - truth), tolerance);
    EXPECT_NEAR(located, truth, tolerance);

    // The file as saved: the material and velocity of the pipe, and the leak
    // found again from its sums.
    const auto file = rig.folder / "quietmain.kcd";
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::filesystem::path kcdtool = VEX2_BINARY_DIR "/tools/kcdtool";
    ASSERT_TRUE(std::filesystem::exists(kcdtool));
    const std::string info = RunCommand(kcdtool.string() + " info " + file.string() + " --json");
    const auto& spec = scenario.segments.at(0);
    EXPECT_EQ(JsonNumber(info, "material_index"), sim::FindMaterial(spec.material)->factoryIndex) << info;
    EXPECT_NEAR(JsonNumber(info, "velocity_mps"), sim::LeakPhysics::SegmentVelocity(spec), 0.5) << info;
    const std::string again = RunCommand(kcdtool.string() + " recorrelate " + file.string() + " --json");
    const double fromTool = JsonNumber(again, "from_sensor1_m");
    std::printf("kcdtool recorrelate: %.2f m from sensor 1\n", fromTool);
    EXPECT_NEAR(fromTool, truth, tolerance) << again;
    EXPECT_NEAR(fromTool, located, 0.1);
}

}  // namespace
}  // namespace vex2::ui::test
