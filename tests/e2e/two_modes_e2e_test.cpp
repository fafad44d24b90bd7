// Two-station mode after a three-station run, by keys on the assembled
// instrument against basesim: the view shows none of the result or pipe it had
// before, and saving writes a new document, not the old one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "app/run_control.h"
#include "e2e/instrument_rig.h"
#include "e2e/script_steps.h"
#include "files/document_record.h"
#include "files/results_document.h"
#include "screens/files/file_management_dlg.h"
#include "screens/files/file_name_dlg.h"
#include "screens/run/korvin_view.h"
#include "screens/run/three_station_form.h"

namespace vex2::ui::test {
namespace {

namespace fs = std::filesystem;

// The keys and checks are queued on a Script and carried out when s.Run() is called at the end of
// the lambda. The queued steps store what they see in the locals declared here, which are checked
// after rig.Run returns, so these locals must outlive the script.
TEST(TwoModesEndToEnd, AfterAThreeStationRunTheTwoStationViewHasNoOldResultToSave)
{
    InstrumentRig rig(VEX2_SOURCE_DIR "/tests/e2e/scenarios/three-station-known.json", "two_modes");
    ASSERT_TRUE(rig.Ready());
    QString delayBefore, delayAfter, materialAfter, distanceAfter;
    // Both flags start as the opposite of what is expected, so a script that stops before reading
    // them fails the checks at the end. The strings cannot show this, because they start out
    // empty, as expected.
    bool pipeAfter = true;
    bool resultAfter = true;
    std::uint32_t threeStationPairs = 0;

    rig.Run([&] {
        CKorvinView& view = rig.instrument->View();
        CCorrelationSession& ses = *rig.App().Session();
        CRunControl& run = ses.RunControl();
        auto inMainMenu = [&] { return TestUi().ActiveDialog() == &rig.instrument->MainMenu(); };
        Script s;
        // A two-station result on the scenario's pipe.
        s.Key(WM_KEY_1);
        s.Until("the view", [&] { return view.IsShownInFront(); });
        s.Do([&] { rig.EnterScenarioPipe(view); });
        s.Until("Enter can start", [&] { return view.IsOptionEnabled(VIEW_MODE_MAIN, OPTION_KEY_ENTER); }, 60000);
        s.Key(WM_KEY_ENTER);
        // The counter holds single blocks, two to a pair, so 3 pairs means 6 blocks.
        s.Until("3 pairs", [&] { return run.m_nBlocksProcessed >= 6; }, 180000);
        s.Key(WM_KEY_ENTER);
        // The run control and the view's model each keep their own running flag; both must clear
        // before the delay is read and the view is left.
        s.Until("stopped", [&] { return !run.m_bCorrelationInProgress && !view.Model().m_bRunning; });
        // Proves that there was a delay to forget; without it, an empty field later on would show
        // nothing.
        s.Do([&] { delayBefore = view.GetDlgItemText(IDC_TIME_DELAY); });
        s.Key(WM_KEY_ESC);
        // The next key goes to whatever is in front, so the script waits for the menu before
        // choosing a mode.
        s.Until("the main menu", inMainMenu);
        // A three-station run.
        s.Key(WM_KEY_2);
        s.Key(WM_KEY_1);
        s.Front<CThreeStationForm>();
        s.Until("the form can start", [] { return Front<CThreeStationForm>()->IsKeyEnabled(IDC_3ST_KEY_ENTER); },
                60000);
        s.Key(WM_KEY_ENTER);
        s.Type("120");
        s.Key(WM_KEY_ENTER);
        s.Type("180");
        s.Key(WM_KEY_ENTER);
        s.Key(WM_KEY_ENTER);  // spacings confirmed
        s.Key(WM_KEY_1);      // accelerometers
        s.Key(WM_KEY_ENTER);  // sampling
        // Other prompts may have been in front since the spacings were typed, so the form is
        // looked up again and tested for null before it is asked whether it runs.
        s.Until("three-station sampling", [] { return Front<CThreeStationForm>() && Front<CThreeStationForm>()->Running(); },
                60000);
        s.Until("3 sets", [&] { return ses.ThreeStationDocument(ENGINE_RED_BLUE).SyncPairBlockCount >= 3; }, 180000);
        s.Key(WM_KEY_ENTER);
        s.Until("stopped", [] { return Front<CThreeStationForm>() && !Front<CThreeStationForm>()->Running(); });
        // Read once the form has stopped, so the count no longer grows, and before the mode
        // changes.
        s.Do([&] { threeStationPairs = ses.ThreeStationDocument(ENGINE_RED_BLUE).SyncPairBlockCount; });
        s.Key(WM_KEY_ESC);
        s.Until("the main menu", inMainMenu);
        // Two-station mode again.
        s.Key(WM_KEY_2);
        s.Key(WM_KEY_1);
        s.Until("the view", [&] { return view.IsShownInFront(); });
        // All five values are taken before Enter could start a new measurement and before the save
        // dialogs open, so anything found here would be left over from the earlier runs.
        s.Do([&] {
            delayAfter = view.GetDlgItemText(IDC_TIME_DELAY);
            materialAfter = view.GetDlgItemText(IDC_MATERIAL);
            distanceAfter = view.GetDlgItemText(IDC_DISTANCE_1);
            pipeAfter = rig.App().Session()->Document().Pipe[0].bInUse != 0;
            resultAfter = run.m_bResultAvailable;
        });
        // Save: a name is asked, as for any new document.
        s.Key(WM_KEY_4);
        s.Front<CFileManagementDlg>();
        s.Key(WM_KEY_2);
        s.Front<CFileNameDlg>();
        // The typed text becomes the file name, 42.kcd, which is looked for below.
        s.Type("42");
        s.Key(WM_KEY_ENTER);
        s.Until("back on the view", [&] { return view.IsShownInFront(); });
        s.Key(WM_KEY_ESC);
        s.Until("the main menu", inMainMenu);
        EXPECT_TRUE(s.Run()) << "in front: " << FrontName();
    });

    EXPECT_FALSE(delayBefore.isEmpty()) << "the two-station run gave a result";
    EXPECT_GE(threeStationPairs, 3u) << "the three-station run correlated";
    EXPECT_EQ(delayAfter, "") << "no old delay";
    EXPECT_EQ(distanceAfter, "");
    EXPECT_EQ(materialAfter, "") << "no old pipe";
    EXPECT_FALSE(pipeAfter);
    EXPECT_FALSE(resultAfter);
    auto saved = std::make_unique<DocumentRecord>();
    // The record starts as zeros, which is also what the last two checks expect. They say
    // something about the file only once the open has returned Ok, hence the ASSERT on it.
    std::memset(saved.get(), 0, sizeof(DocumentRecord));
    FilterInfo user{};
    ASSERT_TRUE(fs::exists(rig.folder / "42.kcd")) << "saved under the typed name";
    // No materials database is passed, and the filter goes into a local, so reading the file back
    // changes nothing in the instrument.
    ASSERT_EQ(OpenResultsDocument(rig.folder / "42.kcd", *saved, nullptr, user), ResultsFileStatus::Ok);
    EXPECT_EQ(saved->SyncPairBlockCount, 0u) << "none of the old sums";
    EXPECT_EQ(saved->Pipe[0].bInUse, 0) << "none of the old pipe";
}

}  // namespace
}  // namespace vex2::ui::test
