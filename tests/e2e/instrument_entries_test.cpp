// Every entry of the assembled instrument, by keys: each item of the main menu,
// of every menu under it and of the correlation view's option panel opens its
// screen, or, for the screens this build does not have yet, the catalogue's
// "not available" message. Which those are is the one table
// NOT_YET_BUILT_ENTRIES; an entry that leaves the table must open its screen.
#include <gtest/gtest.h>

#include <QTest>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "device/last_run_time.h"
#include "e2e/instrument_rig.h"
#include "platform/text_file.h"
#include "screens/run/korvin_view.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

struct EntryCase {
    const char* path;                  // how a user gets there
    std::vector<std::uint32_t> reach;  // keys from the main menu
    std::optional<ScreenEntry> entry;  // the instrument's entry, when it is one
    const char* screen;                // the class of the screen it opens once built
    std::vector<std::uint32_t> back;   // keys from that screen back to the main menu
};

constexpr std::uint32_t K1 = WM_KEY_1, K2 = WM_KEY_2, K3 = WM_KEY_3, K4 = WM_KEY_4, K5 = WM_KEY_5, K6 = WM_KEY_6,
                        K7 = WM_KEY_7, K9 = WM_KEY_9, K0 = WM_KEY_0, ENTER = WM_KEY_ENTER, ESC = WM_KEY_ESC;

std::vector<EntryCase> Entries()
{
    using E = ScreenEntry;
    return {
        {"main 1", {K1}, E::TwoStationView, "vex2::ui::CKorvinView", {ESC}},
        {"main 1, view 1", {K1, K1}, std::nullopt, "vex2::ui::CListeningModeDlg", {ESC, ESC}},
        {"main 1, view 2", {K1, K2}, std::nullopt, "vex2::ui::CPipeSettingsDlg", {ESC, ESC}},
        {"main 1, view 2, 9", {K1, K2, K9}, E::MaterialsEditor, "vex2::ui::CCustomPipeDlg", {ESC, ESC, ESC}},
        {"main 1, view 3", {K1, K3}, std::nullopt, "vex2::ui::CFilterSettingsDlg", {ESC, ESC}},
        {"main 1, view 4", {K1, K4}, std::nullopt, "vex2::ui::CFileManagementDlg", {ESC, ESC}},
        {"main 2, 1", {K2, K1}, E::ThreeStationForm, "vex2::ui::CThreeStationForm", {ESC, K2}},
        {"main 3", {K3}, E::CorrelationSetup, "vex2::ui::CCorrelationSetupDlg", {ENTER}},
        {"main 3, 1", {K3, K1}, std::nullopt, "vex2::ui::CPipeSettingsDlg", {ESC, ENTER}},
        {"main 3, 2", {K3, K2}, std::nullopt, "vex2::ui::CSensorSelectionDlg", {ENTER, ENTER}},
        {"main 4", {K4}, E::RegressionAnalysis, "vex2::ui::CRegressionAnalysisDlg", {ESC}},
        {"main 5", {K5}, std::nullopt, "vex2::ui::CSettingsMenu", {ENTER}},
        {"main 5, 4", {K5, K4}, E::MaterialsEditor, "vex2::ui::CCustomPipeDlg", {ESC, ENTER}},
        {"main 5, 5", {K5, K5}, std::nullopt, "vex2::ui::CSystemSettingMenu", {ENTER, ENTER}},
        {"main 5, 5, 1", {K5, K5, K1}, E::PowerSaving, "vex2::ui::CPowerSettingDialog", {ESC, ENTER, ENTER}},
        {"main 5, 5, 2", {K5, K5, K2}, E::DisplaySettings, "vex2::ui::CDisplaySettingDialog", {ESC, ENTER, ENTER}},
        {"main 5, 5, 3", {K5, K5, K3}, E::ClockSetting, "vex2::ui::CClockSettingDialog", {ESC, ENTER, ENTER}},
        {"main 6", {K6}, std::nullopt, "vex2::ui::CInformationMenuDlg", {ENTER}},
        {"main 6, 1", {K6, K1}, E::FileInformation, "vex2::ui::CFileInfoDlg", {ESC, ENTER}},
        {"main 6, 2", {K6, K2}, E::SystemStatus, "vex2::ui::CSystemStatusDlg", {ESC, ENTER}},
        {"main 6, 3", {K6, K3}, E::SystemInformation, "vex2::ui::CSystemInfoDlg", {ESC, ENTER}},
        {"main 6, 4", {K6, K4}, E::Diagnostics, "vex2::ui::CDiagnosticsDlg", {ESC, ENTER}},
        {"main 6, 5", {K6, K5}, E::SignalMeter, "vex2::ui::CSignalStrengthMeterDlg", {ENTER, ENTER}},
        {"service code", {K9, K7, K7, K0}, std::nullopt, "vex2::ui::CServiceMenuDlg", {ESC}},
        {"service code, 2", {K9, K7, K7, K0, K2}, E::SystemFileList, "vex2::ui::CSystemFileListDlg", {ESC, ESC}},
    };
}

bool ShowsNotAvailable()
{
    auto* message = Front<CErrorDialog>();
    return message && message->Message() == Str(TestStrings(), IDS_NOT_AVAILABLE);
}

TEST(InstrumentEntries, EveryMenuItemOpensItsScreenOrSaysItIsNotAvailable)
{
    InstrumentRig rig("quiet-main", "entries");
    ASSERT_TRUE(rig.Ready());
    std::set<ScreenEntry> reached;
    const std::vector<EntryCase> entries = Entries();

    rig.Run([&] {
        CVEX2Dlg& menu = rig.instrument->MainMenu();
        KeyFeeder feeder;
        for (const EntryCase& c : entries) {
            for (std::uint32_t k : c.reach)
                feeder.Key(k);
            const bool notBuilt = c.entry && IsNotYetBuilt(*c.entry);
            feeder.Do([&c, &reached, notBuilt] {
                // A screen may open a moment after its key (a request, a wait).
                const bool opened = PumpUntil(
                    [&] { return notBuilt ? ShowsNotAvailable() : std::string(FrontName()) == c.screen; }, 5000);
                EXPECT_TRUE(opened) << c.path << ": expected "
                                    << (notBuilt ? "the not-available message" : c.screen) << ", in front: "
                                    << FrontName();
                // Opened over a hidden screen, it would take the keys unseen.
                if (opened) {
                    const QWidget* front = TestUi().ActiveDialog();
                    EXPECT_TRUE(front && front->isVisible()) << c.path << ": " << FrontName() << " is not shown";
                }
                if (opened && c.entry)
                    reached.insert(*c.entry);
            });
            if (notBuilt)
                feeder.Key(ENTER);  // the message
            for (std::uint32_t k : (notBuilt ? std::vector<std::uint32_t>(c.back.begin() + 1, c.back.end()) : c.back))
                feeder.Key(k);
            feeder.Do([&c, &menu] {
                EXPECT_TRUE(PumpUntil([&] { return TestUi().ActiveDialog() == &menu; }, 5000))
                    << c.path << ": not back on the main menu; in front: " << FrontName();
            });
        }
        ASSERT_TRUE(feeder.RunAll(120000)) << "the walk did not finish; in front: " << FrontName();
    });

    // Every entry of the not-built table was reached by a key and said so; none
    // is there without a way to it.
    for (ScreenEntry e : NOT_YET_BUILT_ENTRIES) {
        if (e == ScreenEntry::ChargingScreen || e == ScreenEntry::PowerKeyDialog)
            continue;  // reached by the power key and at start-up: the tests below
        EXPECT_TRUE(reached.count(e)) << ScreenEntryName(e) << " has no menu path in this walk";
    }
}

TEST(InstrumentEntries, ThePowerKeyOpensItsDialog)
{
    InstrumentRig rig("quiet-main", "power_key");
    ASSERT_TRUE(rig.Ready());
    const bool notBuilt = IsNotYetBuilt(ScreenEntry::PowerKeyDialog);
    bool shown = false;
    rig.Run([&] {
        // The dialog runs modally from the keypad's scan: it is watched for
        // from a timer, which keeps firing inside its loop.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const bool open =
                notBuilt ? ShowsNotAvailable() : std::string(FrontName()) == "vex2::ui::CPowerButtonPressDlg";
            if (open && !shown) {
                shown = true;
                rig.keyboard.Release(Qt::Key_P);
                TestUi().PostToActive(notBuilt ? ENTER : ESC);
            }
        });
        watch.start(20);
        // Through the key matrix, as the power key reaches the keypad scanner.
        rig.keyboard.Press(Qt::Key_P);
        EXPECT_TRUE(PumpUntil([&] { return shown; }, 10000)) << "in front: " << FrontName();
        rig.keyboard.Release(Qt::Key_P);
        EXPECT_TRUE(PumpUntil([&] { return Front<CVEX2Dlg>() != nullptr; }, 10000)) << "in front: " << FrontName();
    });
    EXPECT_TRUE(shown);
}

// The start-up's own entries: the charging screen when the hand-held is on its
// charger.
TEST(InstrumentEntries, OnTheChargerTheStartUpOpensTheChargingScreen)
{
    std::string error;
    auto scenario = sim::LoadScenarioFile(sim::ResolveScenario("quiet-main"), error);
    ASSERT_TRUE(scenario) << error;
    scenario->charger_connected = true;
    InstrumentRig rig(*scenario, "charger");
    ASSERT_TRUE(rig.Ready());
    bool shown = false;
    // The charging screen opens during the start-up, before the body runs.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool open = IsNotYetBuilt(ScreenEntry::ChargingScreen)
                              ? ShowsNotAvailable()
                              : std::string(FrontName()) == "vex2::ui::CChargingScreenDlg";
        if (open && !shown) {
            shown = true;
            TestUi().PostToActive(IsNotYetBuilt(ScreenEntry::ChargingScreen) ? ENTER : ESC);
        }
    });
    watch.start(50);
    rig.Run([] {});
    EXPECT_TRUE(shown);
}

// The start-up's messages and questions, answered by keys: the preset filters
// that cannot be read (62199), and a clock behind the last run time (63291),
// whose Yes opens the clock setting.
TEST(InstrumentEntries, StartUpMessagesAreShownAndTheClockQuestionOpensTheClockSetting)
{
    InstrumentRig rig("quiet-main", "start_up", [](const std::filesystem::path& flash) {
        std::filesystem::remove(flash / "PresetFilters.fd");
        // Written by a run later than this machine's clock says it is now.
        platform::WriteUtf16LeLine(flash / LAST_RUN_TIME_FILE,
                                   platform::Utf8ToUtf16(FormatLastRunTime({2027, 6, 1, 12, 0, 0, 0, 2})));
    });
    ASSERT_TRUE(rig.Ready());
    std::vector<std::string> seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!IsNotYetBuilt(ScreenEntry::ClockSetting) && std::string(FrontName()) == "vex2::ui::CClockSettingDialog") {
            if (seen.empty() || seen.back() != "clock setting") {
                seen.push_back("clock setting");
                TestUi().PostToActive(ESC);
            }
            return;
        }
        auto* message = Front<CErrorDialog>();
        if (!message)
            return;
        for (std::uint32_t id : {62199u, 63291u, IDS_NOT_AVAILABLE}) {
            if (message->Message() == Str(TestStrings(), id) && (seen.empty() || seen.back() != std::to_string(id))) {
                seen.push_back(std::to_string(id));
                TestUi().PostToActive(ENTER);
            }
        }
    });
    watch.start(20);
    rig.Run([] {});
    EXPECT_EQ(seen, (std::vector<std::string>{"62199", "63291",
                                              IsNotYetBuilt(ScreenEntry::ClockSetting) ? std::to_string(IDS_NOT_AVAILABLE)
                                                                                       : "clock setting"}))
        << "62199, then the clock question; Yes opens the clock setting";
}

}  // namespace
}  // namespace vex2::ui::test
