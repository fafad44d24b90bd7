/*
 * Runs the main menu as a modal dialog while a prepared script of keys and checks plays into it.
 * MenuRig holds the application, a recorder in place of the screens the menu opens, and the
 * feeder. Steps are queued first; Run() adds a closing step, starts the feeder and blocks in
 * DoModal() until the menu ends, after which mode, picture, opened screens and result can be
 * checked. The service code belongs to the shared test UI and outlives a rig, so the test that
 * changes it sets it back. The start-up test builds its own parts, because it steps the menu's
 * timer by hand.
 */
#include "screens/menus/vex2_dlg.h"

#include <gtest/gtest.h>

#include "ui/error_dialog.h"
#include "screens/menus/menus.h"
#include "pipes/pipe_materials_db.h"
#include "ui/screen_window.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// A main menu without keypad hardware or start-up work; keys are posted and the
// screens it opens are recorded by name.
struct MenuRig {
    // The order of these members matters: db needs the application's folder, and the dialog is
    // built from the application, the recorder and db, so it comes after them and is destroyed
    // before them.
    AppRig app;
    RecordingScreens screens;
    CPipeMaterialsDB db{platform::FlashFolder(app.folder)};
    CVEX2Dlg dialog;
    KeyFeeder feeder;
    // A second name for the recorder's list, not a copy, so it shows entries added while the menu
    // runs.
    std::vector<std::string>& opened = screens.opened;
    int result = -1;

    explicit MenuRig(int deviceConfig = platform::DEFAULT_DEVICE_CONFIG)
        : app("menu", fakes::MakesCommsThread<fakes::UncreatableCommsThread>(), deviceConfig),
          dialog(TestUi(), *app.app, screens, db, CVEX2Dlg::Options{nullptr, true, false})
    {
    }

    // Feeds the steps, then closes the menu (unless a step did), and runs it.
    void Run()
    {
        // Queued after all the test's steps. The check keeps the result of a menu that a step has
        // already closed; otherwise the menu ends with 0.
        feeder.Do([this] {
            if (dialog.IsRunningModal())
                dialog.EndDialog(0);
        });
        // Has to come before DoModal(), which does not return until a step closes the menu.
        feeder.Start();
        result = dialog.DoModal();
    }
    // A step that expects `type` to be the screen in front, then sends `key` to it.
    template <class T> void ExpectInFront(std::uint32_t key, const char* why)
    {
        // The expectation does not stop the script: the key is sent even if another screen is in
        // front. The lambda keeps the bare `why` pointer, so pass a string literal.
        feeder.Do([=] { EXPECT_NE(dynamic_cast<T*>(TestUi().ActiveDialog()), nullptr) << why; });
        feeder.Key(key);
    }
};

// Key 2 toggles the mode, and the mode decides what options 1 and 3 do: after 2, option 1 opens
// the three-station form and option 3 opens nothing.
TEST(MainMenu, OptionsAndModes)
{
    struct Case {
        std::vector<std::uint32_t> keys;
        std::vector<std::string> opened;
        bool twoStation;
        int picture;
        const char* why;
    };
    const Case cases[] = {
        {{WM_KEY_1}, {"two-station view"}, true, IDC_MENU_TWO_STATION, "option 1 in two-station mode"},
        {{WM_KEY_2}, {}, false, IDC_MENU_THREE_STATION, "option 2 switches to three-station mode"},
        {{WM_KEY_2, WM_KEY_2}, {}, true, IDC_MENU_TWO_STATION, "and back"},
        {{WM_KEY_2, WM_KEY_1}, {"three-station form"}, false, IDC_MENU_THREE_STATION,
         "option 1 in three-station mode"},
        {{WM_KEY_3, WM_KEY_4}, {"correlation setup", "regression analysis"}, true, IDC_MENU_TWO_STATION,
         "options 3 and 4"},
        {{WM_KEY_2, WM_KEY_3}, {}, false, IDC_MENU_THREE_STATION, "option 3 is greyed in three-station mode"},
        {{WM_KEY_UP, WM_KEY_DOWN}, {}, true, IDC_MENU_TWO_STATION, "Up and Down do nothing"},
    };
    for (const auto& c : cases) {
        // A new rig for each row, because the mode and the list of opened screens would carry
        // over.
        MenuRig rig;
        for (auto k : c.keys)
            rig.feeder.Key(k);
        rig.Run();
        EXPECT_EQ(rig.opened, c.opened) << c.why;
        EXPECT_EQ(rig.dialog.m_bTwoStationMode, c.twoStation) << c.why;
        EXPECT_EQ(rig.dialog.ShownMenuPicture(), c.picture) << c.why;
    }
}

TEST(MainMenu, ReducedVariantIgnoresOptionsTwoAndFour)
{
    MenuRig rig(0);  // DEVICE_CONFIG1
    // Options 2 and 4 come first but leave no trace: only 3 and 1 show up in the list, in the
    // order pressed, and the mode stays two-station.
    rig.feeder.Keys({WM_KEY_2, WM_KEY_4, WM_KEY_3, WM_KEY_1});
    rig.Run();
    EXPECT_EQ(rig.dialog.ShownMenuPicture(), IDC_MENU_REDUCED);
    EXPECT_TRUE(rig.dialog.m_bTwoStationMode);
    EXPECT_EQ(rig.opened, (std::vector<std::string>{"correlation setup", "two-station view"}));
    auto* picture = rig.dialog.Item<CMainMenuPicture>(IDC_MENU_REDUCED);
    ASSERT_NE(picture, nullptr);
    // IsGreyed() takes the option's number as printed on its key, starting at 1.
    EXPECT_TRUE(picture->IsGreyed(2));
    EXPECT_TRUE(picture->IsGreyed(4));
    EXPECT_FALSE(picture->IsGreyed(1));
}

// 14 (0b1110, three bits set) and 0 become 6 (0b0110), while 10 (0b1010) already has two bits set
// and is kept.
TEST(MainMenu, OptionOneReplacesAThreeStationOrEmptyCombination)
{
    for (std::int32_t combination : {14, 0, 10}) {
        MenuRig rig;
        rig.app.app->KeepSensorCombination(combination);
        rig.feeder.Key(WM_KEY_1);
        rig.Run();
        EXPECT_EQ(rig.app.app->SensorCombination(), combination == 10 ? 10 : 6) << combination;
    }
}

TEST(MainMenu, FourthEscAsksToExitAndOnlyEnterExits)
{
    {
        MenuRig rig;
        rig.feeder.Keys({WM_KEY_ESC, WM_KEY_ESC, WM_KEY_ESC});
        rig.feeder.Do([&] { EXPECT_EQ(TestUi().ActiveDialog(), &rig.dialog) << "three Esc do not ask"; });
        rig.feeder.Key(WM_KEY_ESC);
        // This Esc goes to the question and closes only that; the menu keeps running.
        rig.ExpectInFront<CErrorDialog>(WM_KEY_ESC, "the fourth Esc asks");
        rig.feeder.Do([&] { EXPECT_TRUE(rig.dialog.IsRunningModal()) << "Esc on the question does not exit"; });
        rig.feeder.Key(WM_KEY_ESC);  // the count is not reset: the fifth asks again
        rig.ExpectInFront<CErrorDialog>(WM_KEY_ENTER, "each further Esc asks again");
        // Enter has already ended the menu, so the closing step finds it no longer running and the
        // exit result survives.
        rig.Run();
        EXPECT_EQ(rig.result, CVEX2Dlg::EXIT_CONFIRMED) << "Enter on the question closes the menu to exit";
        // Three, then the fourth, then the fifth Esc on the menu; the one that answered the
        // question is not counted.
        EXPECT_EQ(rig.dialog.m_nExitAppCount, 5);
    }
    {
        MenuRig rig;  // an option key resets the count
        // Three Esc bring the count to 3, key 2 sets it back to 0 and the last Esc makes it 1, so
        // no question appears.
        rig.feeder.Keys({WM_KEY_ESC, WM_KEY_ESC, WM_KEY_ESC, WM_KEY_2, WM_KEY_ESC});
        rig.feeder.Do([&] { EXPECT_EQ(TestUi().ActiveDialog(), &rig.dialog); });
        rig.Run();
        EXPECT_EQ(rig.dialog.m_nExitAppCount, 1);
        EXPECT_EQ(rig.result, 0) << "closed by the test, not by an exit";
    }
}

// The latest four digits are what counts: 7, 8, 8, 9, 7, 7, 0 ends in 9770 and opens the menu.
TEST(MainMenu, ServiceCodeOpensTheServiceMenu)
{
    struct Case {
        std::vector<int> digits;
        std::string code;
        bool opens;
        const char* why;
    };
    const Case cases[] = {
        {{9, 7, 7, 0}, "9770", true, "the default code"},
        {{7, 8, 8, 9, 7, 7, 0}, "9770", true, "whatever was typed before"},
        {{9, 7, 7}, "9770", false, "three digits are not enough"},
        {{9, 7, 7, 8}, "9770", false, "a wrong last digit"},
        {{8, 8, 8, 8}, "8888", true, "the code is a setting"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(TestUi().SetServiceAccessCode(c.code));
        MenuRig rig;
        for (std::size_t i = 0; i < c.digits.size(); ++i) {
            // The first row really sends 9, 1, 7, 7, 0 and must still match: the 1 acts as an
            // option key and is not added to the digits.
            if (i == 1)
                rig.feeder.Key(WM_KEY_1);  // other keys do not clear the digits typed
            rig.feeder.Key(DigitKey(c.digits[i]));
        }
        rig.feeder.Do([&] {
            auto* service = dynamic_cast<CServiceMenuDlg*>(TestUi().ActiveDialog());
            EXPECT_EQ(service != nullptr, c.opens) << c.why;
            // The service menu has to be closed here, so that the main menu is in front again for
            // the closing step.
            if (service)
                service->EndDialog(IDCANCEL);
        });
        rig.Run();
    }
    // Both are refused: 1234 although it has four digits, 97701 with its five.
    EXPECT_FALSE(TestUi().SetServiceAccessCode("1234"));
    EXPECT_FALSE(TestUi().SetServiceAccessCode("97701"));
    // Later tests share this UI, so the default code is put back.
    ASSERT_TRUE(TestUi().SetServiceAccessCode("9770"));
}

TEST(MainMenu, RadioConflictShowsItsWarningOnceAndRestoresPolling)
{
    MenuRig rig;
    AppRig& app = rig.app;
    app.app->Exchange().SetPollingEnabled(true);
    app.app->Exchange().SetChannelBusy(true);
    // The check runs in one step and the message is looked at in the next, once it is in front.
    rig.feeder.Do([&] { rig.dialog.CheckRadioConflict(); });
    rig.feeder.Do([&] {
        auto* message = dynamic_cast<CErrorDialog*>(TestUi().ActiveDialog());
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->Message(), Str(TestStrings(), 63242));
        EXPECT_FALSE(message->IsCritical());
        // Polling is off only while the warning is up; Enter on it brings back the setting from
        // before, which was on.
        EXPECT_FALSE(app.app->Exchange().GetPollingEnabled());
        rig.dialog.CheckRadioConflict();  // the busy flag was taken: nothing more
        EXPECT_EQ(TestUi().ActiveDialog(), message);
    });
    rig.feeder.Key(WM_KEY_ENTER);
    rig.Run();
    EXPECT_TRUE(app.app->Exchange().GetPollingEnabled());
    EXPECT_FALSE(app.app->Exchange().GetChannelBusy());
}

TEST(MainMenu, EnterSavesTheSettingsFile)
{
    MenuRig rig;
    // The settings are written to the rig's own folder, which is still there after Run() because
    // the rig is alive.
    const auto file = rig.app.folder / "VEX2Config.txt";
    rig.feeder.Key(WM_KEY_ENTER);
    rig.Run();
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(MainMenu, Screenshots)
{
    // 0 is the two-station menu, 1 the three-station menu reached with key 2, and 2 the reduced
    // menu chosen by the device configuration. Only the saving is checked; the pictures are not
    // compared with anything.
    for (int variant : {0, 1, 2}) {
        MenuRig rig(variant == 2 ? platform::DEVICE_CONFIG1 : platform::DEFAULT_DEVICE_CONFIG);
        if (variant == 1)
            rig.feeder.Key(WM_KEY_2);
        const std::string name = variant == 0 ? "main_menu.png" : variant == 1 ? "main_menu_three_station.png"
                                                                              : "main_menu_reduced.png";
        rig.feeder.Do([name] {
            EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath(name))));
        });
        rig.Run();
    }
}

// The start-up's waits are steps of its timer on the application's clock: the
// menu answers keys while the comms thread is awaited (here it never reports:
// 62172 once 5 s have passed) and while the charger's answer is awaited (none:
// the start-up goes on after 3 s).
TEST(MainMenu, StartUpWaitsAreStepsAndKeysAreAnsweredMeanwhile)
{
    AppRig app("start_up", fakes::MakesCommsThread<fakes::SilentCommsThread>());
    // The table is loaded from the application's folder, so the file has to be copied there first.
    std::filesystem::copy_file(VEX2_SOURCE_DIR "/resources/factory/PresetFilters.fd", app.folder / "PresetFilters.fd");
    ASSERT_TRUE(app.app->LoadPresetFilterTable(nullptr));
    RecordingScreens screens;
    CPipeMaterialsDB db{platform::FlashFolder(app.folder)};
    CVEX2Dlg menu(TestUi(), *app.app, screens, db, CVEX2Dlg::Options{nullptr, true, true});
    // The step timer as the test runs it: the clock moves, then the step.
    auto step = [&](int times) {
        // Each round is 250 ms: 19 rounds make 4.75 s and the 20th reaches the 5 s limit; later,
        // 11 make 2.75 s and the 12th reaches 3 s.
        for (int i = 0; i < times; ++i) {
            app.clock.Sleep(250);
            menu.OnTimer(CVEX2Dlg::START_UP_TIMER);
        }
    };
    KeyFeeder feeder;
    feeder.Do([&] { EXPECT_TRUE(menu.StartUpWaiting()) << "waiting for the comms thread"; });
    feeder.Key(WM_KEY_6);  // mid-step: the information menu opens at once
    feeder.Do([&] { EXPECT_NE(dynamic_cast<CInformationMenuDlg*>(TestUi().ActiveDialog()), nullptr); });
    feeder.Key(WM_KEY_ENTER);
    feeder.Do([&] {
        step(19);
        EXPECT_TRUE(menu.StartUpWaiting()) << "4.75 s: still waiting";
        EXPECT_EQ(TestUi().ActiveDialog(), &menu);
    });
    // The last round is a step of its own because it opens the message, which the next step then
    // examines.
    feeder.Do([&] { step(1); });  // 5 s: the thread did not report (a message opens)
    feeder.Do([&] {
        auto* message = dynamic_cast<CErrorDialog*>(TestUi().ActiveDialog());
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->StringId(), 62172u);
    });
    // Closing the message lets the start-up go on: it creates the two-station view and then waits
    // for the charger.
    feeder.Key(WM_KEY_ENTER);
    feeder.Do([&] {
        EXPECT_TRUE(menu.StartUpWaiting()) << "waiting for the charge status";
        EXPECT_EQ(screens.opened.back(), "create two-station view");
        step(11);
        EXPECT_FALSE(menu.StartUpCompleted()) << "2.75 s of the charger's 3";
        step(1);
        EXPECT_TRUE(menu.StartUpCompleted());
        // There is no MenuRig here to add a closing step, so the script ends the menu itself.
        menu.EndDialog(0);
    });
    feeder.Start();
    menu.DoModal();
    EXPECT_EQ(screens.opened.front(), "font");
    // Without an answer from the charger, the charging screen must not appear.
    EXPECT_EQ(std::count(screens.opened.begin(), screens.opened.end(), "charging screen"), 0);
    std::vector<std::int32_t> types;
    for (const auto& m : app.TakeRequests())
        types.push_back(m.MessageType);
    // Turning on the DSP's power must be the last request the start-up leaves in the queue.
    EXPECT_EQ(types.back(), TM_DSP_POWER_TURNON);
}

}  // namespace
}  // namespace vex2::ui::test
