// A recorded leak found by keys: basesim plays a scenario whose leak's sound is
// a recording (tests/e2e/scenarios/recording-*.json, the recordings generated
// beside a copy of it), and the assembled instrument correlates it through the
// view as an operator would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "app/run_control.h"
#include "e2e/instrument_rig.h"
#include "recording.h"
#include "screens/run/korvin_view.h"

namespace vex2::ui::test {
namespace {

namespace fs = std::filesystem;

// Generates noise recordings, has the simulated instrument correlate them as a leak's sound, and
// checks the distance read at the peak against the scenario's own geometry. Each story pairs a
// scenario with its sounds; the test copies the scenario to a scratch folder, writes the WAV files
// beside it, and only then starts the rig on the copy. Keys and waits run inside the rig's loop,
// which hands the distance out through a captured local for the comparison after the rig is gone.
struct GeneratedSound {
    const char* file;
    int rateHz;
    double lowHz, highHz;
    std::uint32_t seed;
};

struct Story {
    const char* scenario;  // in tests/e2e/scenarios
    std::vector<GeneratedSound> sounds;
};

TEST(RecordingEndToEnd, ARecordedLeakIsLocatedByKeys)
{
    const Story stories[] = {
        {"recording-leak", {{"leak.wav", 44100, 150, 1000, 3}}},
        {"recording-plastic-background", {{"leak-low.wav", 8000, 20, 250, 4}, {"street.wav", 8000, 300, 1200, 5}}},
    };
    for (const Story& story : stories) {
        SCOPED_TRACE(story.scenario);
        const fs::path folder = fs::temp_directory_path() /
                                (std::string("vex2_e2e_") + story.scenario + "_" + std::to_string(::getpid()));
        // A failed ASSERT leaves the test before the removal at the end, so a leftover folder of
        // the same name is cleared first.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path scenarioFile = folder / (std::string(story.scenario) + ".json");
        fs::copy_file(fs::path(VEX2_SOURCE_DIR "/tests/e2e/scenarios") / scenarioFile.filename(), scenarioFile);
        for (const GeneratedSound& s : story.sounds) {
            std::string error;
            ASSERT_TRUE(sim::WriteWav(folder / s.file, s.rateHz,
                                      {sim::LeakLikeNoise(s.rateHz, 12.0, s.lowHz, s.highHz, s.seed)}, error))
                << error;
        }

        // An ASSERT inside the lambda below leaves only the lambda; NAN then stays here and makes
        // the final EXPECT_NEAR fail too.
        double located = NAN;
        double truth = NAN;
        double tolerance = 0;
        {
            // The enclosing block destroys the rig before its scenario folder is removed.
            InstrumentRig rig(scenarioFile.string(), story.scenario);
            ASSERT_TRUE(rig.Ready());
            const sim::Scenario& scenario = rig.scenario;
            ASSERT_TRUE(scenario.leaks.at(0).recording) << "the leak's sound is the recording";
            const double spacing = *scenario.units[2].position_m - *scenario.units[1].position_m;
            truth = scenario.leaks[0].position_m - *scenario.units[1].position_m;
            // One percent of the sensor spacing, but at least half a metre: 200 m allows 2 m, 30 m
            // allows 0.5 m rather than 0.3 m.
            tolerance = std::max(0.5, 0.01 * spacing);
            CKorvinView& view = rig.instrument->View();

            rig.Run([&] {
                InstrumentRig::Key(WM_KEY_1);
                ASSERT_TRUE(PumpUntil([&] { return view.IsShownInFront(); }, 5000)) << "main-menu 1 opens the view";
                rig.EnterScenarioPipe(view);
                ASSERT_TRUE(PumpUntil([&] { return view.IsOptionEnabled(VIEW_MODE_MAIN, OPTION_KEY_ENTER); }, 60000))
                    << "the base unit never answered";
                constexpr std::uint32_t PAIRS = 12;
                CRunControl& run = rig.App().Session()->RunControl();
                InstrumentRig::Key(WM_KEY_ENTER);  // start
                // Two blocks make one pair, so 12 pairs are reached at 24 blocks.
                ASSERT_TRUE(PumpUntil([&] { return run.m_nBlocksProcessed >= 2 * PAIRS; }, 300000))
                    << "pairs correlated: " << run.m_nBlocksProcessed / 2 << "; in front: " << FrontName();
                InstrumentRig::Key(WM_KEY_ENTER);  // stop
                // Stopping takes effect while events are pumped; the cursor keys wait until both
                // the run and the view are idle.
                ASSERT_TRUE(PumpUntil([&] { return !run.m_bCorrelationInProgress && !view.Model().m_bRunning; }, 10000));
                InstrumentRig::Key(WM_KEY_8);
                InstrumentRig::Key(WM_KEY_3);  // the cursor on the peak
                InstrumentRig::Key(WM_KEY_ENTER);
                // Read before Esc is sent, while the cursor is still on the peak.
                const auto found = view.CursorDistances();
                ASSERT_TRUE(found.has_value());
                located = found->flDistanceFromSensor1;
                InstrumentRig::Key(WM_KEY_ESC);
            });
        }
        std::printf("[ recording ] %s: located %.2f m from Red (truth %.2f m): error %.2f m, allowed %.2f m\n",
                    story.scenario, located, truth, std::abs(located - truth), tolerance);
        EXPECT_NEAR(located, truth, tolerance);
        fs::remove_all(folder);
    }
}

}  // namespace
}  // namespace vex2::ui::test
