// A dead line on the assembled instrument, by keys: basesim ends as a killed one
// does (its end of the pseudo-terminal closes and the line's name goes) in the
// middle of a run, of a save and of a diagnostics test, and a new basesim comes
// up under the same name later. The instrument says the base unit is gone,
// keeps what it has, does not hang, and goes on when the line is back. The
// times from the line's return to the work going on again are printed (they
// are figures of the machine, not limits).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/run_control.h"
#include "screens/comms/diagnostics_dlg.h"
#include "e2e/instrument_rig.h"
#include "e2e/program_support.h"
#include "e2e/script_steps.h"
#include "screens/files/file_name_dlg.h"
#include "leak_physics.h"
#include "materials.h"
#include "pipes/pipe_model.h"
#include "ui/error_dialog.h"
#include "screens/run/korvin_view.h"
#include "screens/menus/menus.h"

namespace vex2::ui::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t ENTER = WM_KEY_ENTER, ESC = WM_KEY_ESC;
constexpr std::uint32_t E_FILE_EXISTS = 63234;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The catalogue message `id` is in front.
bool Asked(std::uint32_t id)
{
    auto* box = Front<CErrorDialog>();
    return box && box->StringId() == id;
}

std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The correlation view open with the scenario's pipe in the document, and the
// base unit answering (Enter can start).
void OpenViewWithPipe(InstrumentRig& rig)
{
    CKorvinView& view = rig.instrument->View();
    InstrumentRig::Key(WM_KEY_1);
    ASSERT_TRUE(PumpUntil([&] { return view.IsShownInFront(); }, 5000)) << "main-menu option 1 opens the view";
    rig.EnterScenarioPipe(view);
    ASSERT_TRUE(PumpUntil([&] { return view.IsOptionEnabled(VIEW_MODE_MAIN, OPTION_KEY_ENTER); }, 60000))
        << "the base unit never answered";
}

TEST(DeadLine, ARunKeepsItsResultWhileTheLineIsDeadAndGoesOnWhenItIsBack)
{
    InstrumentRig rig("quiet-main", "dead_run");
    ASSERT_TRUE(rig.Ready());
    CKorvinView& view = rig.instrument->View();
    rig.Run([&] {
        OpenViewWithPipe(rig);
        if (::testing::Test::HasFatalFailure())
            return;
        CRunControl& run = rig.App().Session()->RunControl();
        CCorrelation& engine = rig.App().Session()->Engine();

        struct Outage {
            const char* what;
            bool untilAsked;  // the line comes back only once the crew has been asked
        };
        const Outage outages[] = {
            {"back while the run is resuming by itself", false},
            {"back after the crew was asked whether to go on", true},
        };
        std::uint32_t blocksAtKill = 0;
        std::uint32_t pairsAtKill = 0;
        Clock::time_point back;
        Script s;
        s.Key(ENTER);  // start
        for (const Outage& o : outages) {
            const std::string what = o.what;
            s.Until(what + ": pairs before the line dies",
                    [&] { return run.m_nBlocksProcessed >= blocksAtKill + 2 * 4; }, 120000);
            s.Do([&] {
                blocksAtKill = run.m_nBlocksProcessed;
                pairsAtKill = engine.CoherencePairs();
                rig.KillBaseSim();
            });
            s.Until(what + ": the run says it is resuming", [&] {
                return view.StatusCaption().contains(QStringLiteral("Resuming correlation"));
            }, 60000);
            if (o.untilAsked)
                s.Until(what + ": the crew asked", [] { return Asked(E_RESUME_CORRELATION_FAILED); }, 120000);
            s.Do([&, what] {
                EXPECT_TRUE(run.m_bCorrelationInProgress) << what;
                // A pair already on its way when the line died may still land.
                EXPECT_GE(run.m_nBlocksProcessed, blocksAtKill) << what << ": nothing is lost while the line is dead";
                EXPECT_GE(engine.CoherencePairs(), pairsAtKill) << what << ": the result so far stays";
                blocksAtKill = run.m_nBlocksProcessed;
                rig.RestartBaseSim();
                back = Clock::now();
            });
            if (o.untilAsked)
                s.Key(ENTER);  // OK: go on
            s.Until(what + ": a new pair after the line is back",
                    [&] { return run.m_nBlocksProcessed > blocksAtKill; }, 120000);
            s.Do([&, what] {
                std::printf("dead line, mid-run, %s: the run went on %.1f s after the line was back\n", what.c_str(),
                            SecondsSince(back));
            });
        }
        s.Key(ENTER);  // stop
        s.Until("stopped", [&] { return !run.m_bCorrelationInProgress; }, 10000);
        EXPECT_TRUE(s.Run());
        EXPECT_TRUE(run.m_bResultAvailable);
        InstrumentRig::Key(ESC);
    });
}

TEST(DeadLine, ASaveWhileTheLineIsDeadCompletesAndTheInstrumentFindsTheBaseUnitAgain)
{
    InstrumentRig rig("quiet-main", "dead_save");
    ASSERT_TRUE(rig.Ready());
    CKorvinView& view = rig.instrument->View();
    const fs::path saved = rig.folder / "deadline.kcd";
    std::string previous;
    double backAfter = -1;
    rig.Run([&] {
        OpenViewWithPipe(rig);
        if (::testing::Test::HasFatalFailure())
            return;
        CRunControl& run = rig.App().Session()->RunControl();
        Clock::time_point back;

        // A first result saved while the line is good: the file the second save replaces.
        Script s;
        s.Key(ENTER);
        s.Until("pairs", [&] { return run.m_nBlocksProcessed >= 2 * 4; }, 120000);
        s.Key(ENTER);  // stop
        s.Until("stopped", [&] { return !run.m_bCorrelationInProgress; }, 10000);
        s.Key(WM_KEY_4);  // file management
        s.Key(WM_KEY_3);  // save as
        s.Front<CFileNameDlg>();
        s.Type("deadline");
        s.Key(ENTER);
        s.Until("the view back", [&] { return view.IsShownInFront(); });
        s.Do([&] { previous = Bytes(saved); });

        // Saved again with the line dying under the name screen.
        s.Key(WM_KEY_4);
        s.Key(WM_KEY_3);
        s.Front<CFileNameDlg>();
        s.Do([&] { rig.KillBaseSim(); });
        s.Type("deadline");
        s.Key(ENTER);
        s.Until("asked to overwrite", [] { return Asked(E_FILE_EXISTS); });
        s.Key(ENTER);
        s.Until("the view back", [&] { return view.IsShownInFront(); });
        s.Until("the base unit shown as not answering", [&] { return !view.StatusPanel().Responding(0); }, 30000);
        s.Do([&] {
            EXPECT_FALSE(previous.empty());
            EXPECT_EQ(Bytes(saved).size(), previous.size()) << "the same result, written whole";
            for (const auto& f : fs::directory_iterator(rig.folder))
                EXPECT_NE(f.path().filename().string()[0], '.') << "a temporary file was left: " << f.path();
            rig.RestartBaseSim();
            back = Clock::now();
        });
        s.Until("the base unit answering again", [&] { return view.StatusPanel().Responding(0); }, 60000);
        s.Do([&] { backAfter = SecondsSince(back); });
        // And the next run goes.
        s.Key(ENTER);
        s.Until("a run after the line came back", [&] { return run.m_nBlocksProcessed >= 2 * 2; }, 120000);
        s.Key(ENTER);
        s.Until("stopped", [&] { return !run.m_bCorrelationInProgress; }, 10000);
        // Leaving with the line dead again: the comms thread must not hold the exit.
        s.Do([&] { rig.KillBaseSim(); });
        s.Key(ESC);
        EXPECT_TRUE(s.Run());
    });
    std::printf("dead line, mid-save: the base unit answered again %.1f s after the line was back\n", backAfter);
    const nlohmann::json info = KcdTool({QStringLiteral("info"), QString::fromStdString(saved.string()), QStringLiteral("--json")});
    ASSERT_TRUE(info.is_object()) << "the saved file reads back";
    EXPECT_GE(info["pair_count"].get<int>(), 4);
}

TEST(DeadLine, DiagnosticsEndWithTheUnitsNotAnsweringAndPassWhenTheLineIsBack)
{
    InstrumentRig rig(VEX2_SOURCE_DIR "/tests/e2e/scenarios/service-healthy.json", "dead_diag");
    ASSERT_TRUE(rig.Ready());
    double backAfter = -1;
    rig.Run([&] {
        auto verdict = [](int id) {
            auto* d = Front<CDiagnosticsDlg>();
            return d ? d->GetDlgItemText(id).toStdString() : std::string();
        };
        const std::string pass = Str(TestStrings(), IDS_VERDICT_PASS).toStdString();
        const std::string noAnswer = Str(TestStrings(), IDS_VERDICT_NO_ANSWER).toStdString();
        auto adcVerdicts = [verdict](const std::string& want) {
            for (int unit = 0; unit < 3; ++unit)
                if (verdict(IDC_DIAG_ADC_VERDICT[unit]).rfind(want, 0) != 0)
                    return false;
            return true;
        };
        Clock::time_point back;
        Script s;
        s.Until("the main menu", [] { return Front<CVEX2Dlg>() != nullptr; });
        s.Key(WM_KEY_6);
        s.Front<CInformationMenuDlg>();
        s.Key(WM_KEY_4);
        s.Front<CDiagnosticsDlg>();
        s.Until("the ADC test passes", [&] { return adcVerdicts(pass); }, 60000);

        // A radio test, and the line dies in the middle of it.
        s.Key(WM_KEY_2);
        s.Until("the radio test's controls", [] {
            auto* d = Front<CDiagnosticsDlg>();
            return d && d->RadioMode();
        });
        s.Key(WM_KEY_9);
        s.Type("3");
        s.Key(ENTER);
        s.Until("the cycles typed", [] {
            auto* d = Front<CDiagnosticsDlg>();
            return d && !d->EditingCycles();
        });
        s.Key(ENTER);
        s.Until("the radio test running", [] {
            auto* d = Front<CDiagnosticsDlg>();
            return d && d->Running();
        }, 5000);
        s.Do([&] { rig.KillBaseSim(); });
        s.Until("the radio test ends by itself", [] {
            auto* d = Front<CDiagnosticsDlg>();
            return d && !d->Running();
        }, 180000);
        s.Do([&] {
            for (int unit = 1; unit < 4; ++unit)
                EXPECT_EQ(verdict(IDC_DIAG_RADIO_VERDICT[unit]).rfind(noAnswer, 0), 0u)
                    << "unit " << unit << ": " << verdict(IDC_DIAG_RADIO_VERDICT[unit]);
        });
        s.Key(ESC);
        s.Front<CInformationMenuDlg>();
        // The ADC test with the line still dead: every unit is said not to answer.
        s.Key(WM_KEY_4);
        s.Front<CDiagnosticsDlg>();
        s.Until("the ADC test says nobody answers", [&] { return adcVerdicts(noAnswer); }, 120000);
        s.Key(ESC);
        s.Front<CInformationMenuDlg>();
        s.Do([&] {
            rig.RestartBaseSim();
            back = Clock::now();
        });
        s.Key(WM_KEY_4);
        s.Front<CDiagnosticsDlg>();
        s.Until("the ADC test passes with the line back", [&] { return adcVerdicts(pass); }, 120000);
        s.Do([&] { backAfter = SecondsSince(back); });
        s.Key(ESC);
        s.Front<CInformationMenuDlg>();
        s.Key(ENTER);
        s.Until("the main menu", [] { return Front<CVEX2Dlg>() != nullptr; });
        EXPECT_TRUE(s.Run());
    });
    std::printf("dead line, mid-diagnostics: the ADC test passed %.1f s after the line was back\n", backAfter);
}

}  // namespace
}  // namespace vex2::ui::test
