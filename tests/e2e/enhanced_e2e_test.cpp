// The enhanced correlation and the suggested band as an operator reaches them:
// keys on the assembled instrument against basesim. The scenario is the quiet
// main with its leak 40 dB quieter and loud mains hum on both sensors, where
// the whitened correlations find the leak (bench/enhanced_correlation_bench.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/run_control.h"
#include "app/shown_confidence.h"
#include "correlation/coherence.h"
#include "e2e/instrument_rig.h"
#include "leak_physics.h"
#include "materials.h"
#include "pipes/pipe_model.h"
#include "screens/pipes/filter_settings_dlg.h"
#include "platform/trace.h"
#include "screens/run/korvin_view.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// Takes one short live run and then reworks its result in different ways by keys, comparing each
// leak position with the one the scenario sets. The run is stopped after sixteen pairs, and from
// there on no new blocks may arrive, since the later checks rely on the data standing still. Key 0
// steps the weighting from plain through PHAT and SCOT back to plain, with the first plain graph
// as the reference. The filter screen is then opened twice, once to refuse the suggested band and
// once to accept it. Captured trace lines confirm steps that the screen alone does not prove.
struct TraceCapture {
    TraceCapture() { platform::SetTraceCapture(50000); }
    ~TraceCapture() { platform::SetTraceCapture(0); }
    // Searches everything captured so far, not just the last step, so the text looked for must
    // belong to one step alone, as the weighting's name does.
    static bool Holds(const std::string& text)
    {
        const auto lines = platform::CapturedTraceLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    }
};

// The leak is lowered relative to the file's own level, while the hum is set outright. 40 dB less
// is a hundredth of the amplitude.
sim::Scenario HummingQuietLeak()
{
    std::string error;
    auto s = sim::LoadScenarioFile(sim::ResolveScenario("quiet-main"), error);
    EXPECT_TRUE(s) << error;
    s->noise.hum.level_db = -20.0;
    s->noise.hum.harmonics = 6;
    s->leaks.at(0).level_db -= 40.0;
    return *s;
}

TEST(EnhancedEndToEnd, WeightingKeyAndSuggestedBandByKeys)
{
    TraceCapture trace;
    InstrumentRig rig(HummingQuietLeak(), "enhanced");
    ASSERT_TRUE(rig.Ready());
    const sim::Scenario& scenario = rig.scenario;
    CKorvinView& view = rig.instrument->View();
    // Both positions are optional values and are read unchecked, so the scenario must place units
    // 1 and 2.
    const double spacing = *scenario.units[2].position_m - *scenario.units[1].position_m;
    // Measured from unit 1, as the view gives its distance from sensor 1. With the unit at 10 m
    // and the leak at 45 m, the truth would be 35 m.
    const double truth = scenario.leaks[0].position_m - *scenario.units[1].position_m;
    // One per cent of the spacing, but never under half a metre: 40 m apart allows 0.5 m, 120 m
    // apart allows 1.2 m.
    const double tolerance = std::max(0.5, 0.01 * spacing);

    rig.Run([&] {
        InstrumentRig::Key(WM_KEY_1);
        ASSERT_TRUE(PumpUntil([&] { return view.IsShownInFront(); }, 5000));
        rig.EnterScenarioPipe(view);
        DocumentRecord& document = rig.App().Session()->Document();

        ASSERT_TRUE(PumpUntil([&] { return view.IsOptionEnabled(VIEW_MODE_MAIN, OPTION_KEY_ENTER); }, 60000))
            << "the base unit never answered";
        constexpr std::uint32_t PAIRS = 16;
        CRunControl& run = rig.App().Session()->RunControl();
        ASSERT_TRUE(TestUi().PostToActive(WM_KEY_ENTER));
        // Blocks are counted singly, two to a pair, so sixteen pairs are 32 blocks.
        ASSERT_TRUE(PumpUntil([&] { return run.m_nBlocksProcessed >= 2 * PAIRS; }, 300000))
            << "pairs correlated: " << run.m_nBlocksProcessed / 2 << "; in front: " << FrontName();
        InstrumentRig::Key(WM_KEY_ENTER);  // stop
        // The run control and the view each keep their own running flag; both must have dropped
        // before the result can be taken as final.
        ASSERT_TRUE(PumpUntil([&] { return !run.m_bCorrelationInProgress && !view.Model().m_bRunning; }, 10000));

        const CCorrelation& engine = rig.App().Session()->Engine();
        // Works the position out afresh from the engine's present delay and the document's pipe,
        // so each call reflects the weighting and filters of that moment.
        auto shownPosition = [&] {
            return CalculateLeakPosition(std::span(document.Pipe), engine.Result().TimeDelay).flDistanceFromSensor1;
        };
        QWidget* weighting = view.GetDlgItem(IDC_WEIGHTING);
        ASSERT_NE(weighting, nullptr);
        EXPECT_FALSE(weighting->isVisible()) << "nothing is shown while plain";
        // Taken before the first press of key 0; the weighted graphs must differ from it and the
        // final plain one must equal it.
        const auto plainHeights = engine.Result().GraphHeights;
        std::printf("plain: %.2f m from Red (truth %.2f m), %s\n", shownPosition(), truth,
                    ConfidenceLevelName(engine.Confidence().level));
        // What the result frame's edge says of the peak; empty while hidden.
        auto shownConfidence = [&] {
            return view.GetDlgItem(IDC_CONFIDENCE)->isVisible() ? view.GetDlgItemText(IDC_CONFIDENCE) : QString();
        };
        const QString trusted = Str(TestStrings(), S_CONFIDENCE_TRUSTED);
        EXPECT_FALSE(shownConfidence().isEmpty()) << "a result says how far it can be believed";
        // Plain correlation is not required to fail here. Only if it misses by more than the
        // tolerance must it not claim the highest confidence.
        if (std::abs(shownPosition() - truth) > tolerance) {
            EXPECT_NE(shownConfidence(), trusted) << "plain misplaces this leak and must not say it is sure";
        }

        // Key 0 steps the weighting; the graph, delay and position follow it.
        struct Step {
            SpectralWeighting weighting;
            const char* shown;
        };
        // The order is that of key 0 itself, one press for each entry, so the list cannot be
        // rearranged on its own.
        for (const Step& step : {Step{SpectralWeighting::Phat, "PHAT"}, Step{SpectralWeighting::Scot, "SCOT"}}) {
            InstrumentRig::Key(WM_KEY_0);
            // No wait stands between the key and the checks: the new result has to be complete
            // when Key returns.
            EXPECT_EQ(engine.GetSpectralWeighting(), step.weighting);
            EXPECT_TRUE(weighting->isVisible()) << step.shown;
            EXPECT_TRUE(view.GetDlgItemText(IDC_WEIGHTING).contains(step.shown))
                << view.GetDlgItemText(IDC_WEIGHTING).toStdString();
            EXPECT_TRUE(TraceCapture::Holds(std::string("CCorrelation - weighting ") + step.shown)) << step.shown;
            const double found = shownPosition();
            std::printf("%s: %.2f m from Red, %s\n", step.shown, found, ConfidenceLevelName(engine.Confidence().level));
            EXPECT_NEAR(found, truth, tolerance) << step.shown;
            EXPECT_EQ(shownConfidence(), trusted) << step.shown << " finds the leak and should say so";
            EXPECT_NE(engine.Result().GraphHeights, plainHeights) << step.shown;
            if (step.weighting == SpectralWeighting::Phat) {
                InstrumentRig::Key(WM_KEY_8);
                InstrumentRig::Key(WM_KEY_3);  // the cursor on the peak
                InstrumentRig::Key(WM_KEY_ENTER);
                // Saving a picture does not create its folder, so it is made first; an existing
                // one is no error.
                std::filesystem::create_directories(VEX2_BINARY_DIR "/screenshots");
                EXPECT_TRUE(view.grab().save(QString::fromStdString(ScreenshotPath("view_phat.png"))));
            }
        }
        // The third press closes the circle. Equal heights show that the weightings left the
        // underlying sums unchanged.
        InstrumentRig::Key(WM_KEY_0);
        EXPECT_EQ(engine.GetSpectralWeighting(), SpectralWeighting::Plain);
        EXPECT_FALSE(weighting->isVisible());
        EXPECT_EQ(engine.Result().GraphHeights, plainHeights) << "plain again draws what it drew";

        // Key 3 opens the filter screen; its key 3 shows the coherence and the
        // suggested band; Esc ignores it, and the screen is left with Esc.
        const SuggestedBand band = SuggestBand(engine.Coherence(), engine.CoherencePairs());
        // The band is worked out here from the same coherence and pair count, to serve as the
        // expected value for the screen. Without a band there would be nothing to compare, so the
        // test stops.
        ASSERT_TRUE(band.Found) << "the leak's band should stand above the noise after " << PAIRS << " pairs";
        const FilterInfo before = document.Filters;
        KeyFeeder ignore;
        // Filled in by the first queued step, once the dialog is in front, and used by the later
        // ones. The last use comes before the Esc that closes the dialog.
        CFilterSettingsDlg* screen = nullptr;
        ignore.Key(WM_KEY_3);
        ignore.Do([&] { screen = Front<CFilterSettingsDlg>(); });
        ignore.Key(WM_KEY_3);
        ignore.Do([&] {
            ASSERT_NE(screen, nullptr);
            EXPECT_TRUE(screen->CoherenceShown());
            EXPECT_EQ(screen->m_DlgMode, CFilterSettingsDlg::EDIT_SUGGESTED_BAND);
            // The fields show whole hertz, so a limit of 312.4 would read 312.
            EXPECT_EQ(screen->GetDlgItemText(IDC_FILTER_LOW), QString::number(band.LowHz, 'f', 0));
            EXPECT_EQ(screen->GetDlgItemText(IDC_FILTER_HIGH), QString::number(band.HighHz, 'f', 0));
            const QString picture = QString::fromStdString(ScreenshotPath("filter_settings_coherence_run.png"));
            EXPECT_TRUE(screen->grab().save(picture));
        });
        ignore.Key(WM_KEY_ESC);  // ignore the suggestion
        // The first Esc ends only the editing of the suggestion; the screen stays open and needs
        // another to close.
        ignore.Do([&] { EXPECT_EQ(screen->m_DlgMode, CFilterSettingsDlg::NO_EDIT); });
        ignore.Key(WM_KEY_ESC);  // leave the screen
        ASSERT_TRUE(ignore.RunAll(20000)) << "in front: " << FrontName();
        ASSERT_TRUE(PumpUntil([&] { return view.IsShownInFront(); }, 5000));
        EXPECT_EQ(document.Filters.flLowCutoff, before.flLowCutoff);
        EXPECT_EQ(document.Filters.flHighCutoff, before.flHighCutoff);

        // Accepted: the cut-offs are the band's and the result is recomputed with them.
        KeyFeeder accept;
        // In order: open the screen, show the suggestion, accept it, leave the screen.
        accept.Keys({WM_KEY_3, WM_KEY_3, WM_KEY_ENTER, WM_KEY_ENTER});
        ASSERT_TRUE(accept.RunAll(20000)) << "in front: " << FrontName();
        ASSERT_TRUE(PumpUntil([&] { return view.IsShownInFront(); }, 5000));
        // Compared exactly with the band found earlier, which still holds because no pair has been
        // added since the run stopped.
        EXPECT_EQ(document.Filters.flLowCutoff, band.LowHz);
        EXPECT_EQ(document.Filters.flHighCutoff, band.HighHz);
        EXPECT_TRUE(TraceCapture::Holds("CFilterSettingsDlg::end_suggestion - accepted"));
        // The weighting is plain again by now, so this prints what the new cut-offs alone do to
        // the plain position.
        std::printf("band %.0f - %.0f Hz: plain %.2f m from Red\n", band.LowHz, band.HighHz, shownPosition());
        InstrumentRig::Key(WM_KEY_ESC);  // back to the main menu
    });
}

}  // namespace
}  // namespace vex2::ui::test
