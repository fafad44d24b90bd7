/*
 * Drives the settings, service, information and sensor selection menus by queued keys, and checks
 * the base dialog's message posting, timers and control lookup. Each menu test queues its steps in
 * a KeyFeeder, starts it and then blocks in DoModal, so the queued checks run while the screen is
 * open and the rest after it has closed. Effects are read back from the app object, the
 * configuration file, the queue of outgoing requests or the names of the screens that were opened.
 * The last tests use small dialog subclasses that record what reaches them.
 */
#include "screens/menus/menus.h"

#include <gtest/gtest.h>

#include <QThread>
#include <thread>

#include "app/settings.h"
#include "platform/text_file.h"
#include "ui/error_dialog.h"
#include "correlation/correlation.h"
#include "ui/screen_window.h"
#include "ui/small_dialogs.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// Reads just the first line of the configuration file. "(none)" stands for a file that could not
// be read, which is how a test sees that nothing has been saved yet.
std::string settings_line(const AppRig& rig)
{
    auto line = platform::ReadUtf16LeLine(rig.folder / "VEX2Config.txt");
    return line ? platform::Utf16ToUtf8(*line) : std::string("(none)");
}

TEST(SettingsMenu, TogglesShowTheirLabelsAndEnterSaves)
{
    AppRig rig("settings");
    RecordingScreens screens;
    CSettingsMenu menu(TestUi(), *rig.app, screens);
    KeyFeeder feeder;
    // Queued ahead of the keys, so it sees the labels as the menu opened with them.
    feeder.Do([&] {
        EXPECT_EQ(menu.Option(1)->Label(), Str(TestStrings(), 63200));
        EXPECT_EQ(menu.Option(2)->Label(), Str(TestStrings(), 63202));
        EXPECT_EQ(menu.Option(3)->Label(), Str(TestStrings(), 63205));
    });
    feeder.Keys({WM_KEY_1, WM_KEY_2, WM_KEY_ESC});  // Esc does nothing here
    feeder.Do([&] {
        EXPECT_TRUE(menu.IsRunningModal());
        EXPECT_EQ(rig.app->Settings().units, IMPERIAL);
        EXPECT_EQ(rig.app->Settings().time, MILLISECONDS);
        EXPECT_EQ(menu.Option(1)->Label(), QString::fromUtf8("长度单位 (英制)"));
        EXPECT_EQ(menu.Option(2)->Label(), QString::fromUtf8("时间单位(毫秒)"));
        EXPECT_EQ(settings_line(rig), "(none)") << "toggling units alone writes nothing yet";
        EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath("settings_menu.png"))));
    });
    feeder.Key(WM_KEY_ENTER);
    feeder.Start();
    EXPECT_EQ(menu.DoModal(), IDOK);
    // Compared with the line saved for unchanged settings, the first two fields have gone from 0
    // to 1: imperial units and milliseconds.
    EXPECT_EQ(settings_line(rig), "1,1,6,COM1,15,30,127,0,0,3,");
}

TEST(SettingsMenu, RadioPowerToggledTwiceReturnsToHighAndSendsTwice)
{
    AppRig rig("radio_power");
    RecordingScreens screens;
    CSettingsMenu menu(TestUi(), *rig.app, screens);
    KeyFeeder feeder;
    feeder.Key(WM_KEY_3);
    feeder.Do([&] {
        EXPECT_EQ(rig.app->RadioPower(), RADIO_POWER_LOW);
        EXPECT_EQ(menu.Option(3)->Label(), Str(TestStrings(), 63204));
        // The last field is 2 for low power and 3 for high. Unlike the units, this toggle writes
        // the file without waiting for Enter.
        EXPECT_EQ(settings_line(rig), "0,0,6,COM1,15,30,127,0,0,2,") << "saved at once";
    });
    feeder.Key(WM_KEY_3);
    feeder.Key(WM_KEY_ENTER);
    feeder.Start();
    menu.DoModal();
    EXPECT_EQ(rig.app->RadioPower(), RADIO_POWER_HIGH);
    EXPECT_EQ(menu.Option(3)->Label(), Str(TestStrings(), 63205));
    std::vector<std::int32_t> modes;
    // The queue may hold other requests too, so only the radio mode ones are picked out.
    for (const auto& m : rig.TakeRequests())
        if (m.MessageType == TM_SET_RADIO_MODE)
            modes.push_back(m.RadioMode);
    // Both went out at priority; each priority request is served before the
    // ones queued earlier, so the queue holds them newest first.
    EXPECT_EQ(modes, (std::vector<std::int32_t>{RADIO_POWER_HIGH, RADIO_POWER_LOW}));
}

TEST(SettingsMenu, EnterSavesEvenWhenNothingChanged)
{
    AppRig rig("unchanged");
    RecordingScreens screens;
    CSettingsMenu menu(TestUi(), *rig.app, screens);
    KeyFeeder feeder;
    feeder.Key(WM_KEY_ENTER);
    feeder.Start();
    menu.DoModal();
    // No file exists until a menu saves one, so this line shows the defaults.
    EXPECT_EQ(settings_line(rig), "0,0,6,COM1,15,30,127,0,0,3,");
}

TEST(SystemSettingMenu, BeaconsToggleQueuesTheSwitchAndEscDoesNothing)
{
    AppRig rig("beacons");
    RecordingScreens screens;
    // Set before the menu is built, so that its label starts as "on" and the first press of 4
    // switches the beacons off.
    rig.app->SetBeaconsOn(true);
    CSystemSettingMenu menu(TestUi(), *rig.app, screens);
    KeyFeeder feeder;
    feeder.Do([&] { EXPECT_EQ(menu.Option(4)->Label(), Str(TestStrings(), 63235)); });
    feeder.Keys({WM_KEY_4, WM_KEY_ESC});
    feeder.Do([&] {
        EXPECT_TRUE(menu.IsRunningModal());
        EXPECT_EQ(menu.Option(4)->Label(), Str(TestStrings(), 63236));
    });
    feeder.Keys({WM_KEY_4, WM_KEY_ENTER});
    feeder.Start();
    menu.DoModal();
    std::vector<int> switches;
    for (const auto& m : rig.TakeRequests())
        if (m.MessageType == TM_CONTROL_BEACONS)
            switches.push_back(m.BeaconsOn);
    // Off and then on, in the order of the key presses. The SetBeaconsOn(true) at the start adds
    // no switch request of its own.
    EXPECT_EQ(switches, (std::vector<int>{0, 1}));
    EXPECT_TRUE(std::filesystem::exists(rig.folder / "VEX2Config.txt"));
}

TEST(InformationMenu, OptionsOpenTheirScreensAndEnterReturns)
{
    AppRig rig("information");
    RecordingScreens screens;
    screens.systemInformationShown = false;  // could not be shown: message 62116
    CInformationMenuDlg menu(TestUi(), *rig.app, screens);
    KeyFeeder feeder;
    // Esc must leave the menu open, or key 3 would never reach it. Key 3 brings up the message,
    // which stays in front of the menu.
    feeder.Keys({WM_KEY_1, WM_KEY_2, WM_KEY_ESC, WM_KEY_3});
    feeder.Do([&] {
        auto* message = dynamic_cast<CErrorDialog*>(TestUi().ActiveDialog());
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->Message(), Str(TestStrings(), 62116));
        EXPECT_FALSE(message->IsCritical());
    });
    // Closes the message only; without it the next option keys would go to the message and not to
    // the menu.
    feeder.Key(WM_KEY_ENTER);
    feeder.Keys({WM_KEY_4, WM_KEY_5, WM_KEY_6, WM_KEY_ENTER});
    feeder.Start();
    EXPECT_EQ(menu.DoModal(), IDOK);
    // "system information" is listed although it reported failure, because the attempt itself is
    // recorded.
    EXPECT_EQ(screens.opened, (std::vector<std::string>{"file information", "system status", "system information",
                                                        "diagnostics", "signal meter"}));
}

TEST(SettingsMenus, KeysOpenTheirScreens)
{
    AppRig rig("settings_keys");
    RecordingScreens screens;
    {
        CSettingsMenu menu(TestUi(), *rig.app, screens);
        KeyFeeder feeder;
        // Key 4 opens the recorded materials editor. Key 5 opens a real menu, so the next three
        // keys and an Enter belong to that one, and the Enter after them closes the settings menu.
        feeder.Keys({WM_KEY_4, WM_KEY_5});
        feeder.Keys({WM_KEY_1, WM_KEY_2, WM_KEY_3, WM_KEY_ENTER});  // the system setting menu
        feeder.Key(WM_KEY_ENTER);
        feeder.Start();
        EXPECT_EQ(menu.DoModal(), IDOK);
    }
    {
        CServiceMenuDlg menu(TestUi(), *rig.app, screens);
        KeyFeeder feeder;
        feeder.Keys({WM_KEY_2, WM_KEY_ESC});
        feeder.Start();
        menu.DoModal();
    }
    // One recorder serves both menus, so the list runs on from the first block into the second.
    EXPECT_EQ(screens.opened, (std::vector<std::string>{"materials editor", "power saving", "display settings",
                                                        "clock setting", "system file list 1"}));
}

TEST(ServiceMenu, EnterStoresTheFlagAndEscKeepsThePreviousOne)
{
    struct Case {
        std::vector<std::uint32_t> keys;
        bool before, after;
        int result;
        const char* why;
    };
    const Case cases[] = {
        {{WM_KEY_1, WM_KEY_ENTER}, false, true, IDOK, "key 1 ticks the box, Enter stores it"},
        {{WM_KEY_1, WM_KEY_ESC}, false, false, IDCANCEL, "cancelling keeps the previous flag"},
        {{WM_KEY_1, WM_KEY_1, WM_KEY_ENTER}, true, true, IDOK, "two toggles store the same value"},
        {{WM_KEY_ESC}, true, true, IDCANCEL, "the box opens with the flag"},
    };
    // One rig serves all the cases, so each has to set the flag it starts from before building its
    // menu.
    AppRig rig("service");
    RecordingScreens screens;
    for (const auto& c : cases) {
        rig.app->SetFlipNegativeCorrelations(c.before);
        CServiceMenuDlg menu(TestUi(), *rig.app, screens);
        KeyFeeder feeder;
        feeder.Do([&] { EXPECT_EQ(menu.Checked(), c.before) << c.why; });
        for (auto k : c.keys)
            feeder.Key(k);
        feeder.Start();
        EXPECT_EQ(menu.DoModal(), c.result) << c.why;
        EXPECT_EQ(rig.app->FlipNegativeCorrelations(), c.after) << c.why;
        EXPECT_EQ(CCorrelation::GetFlipNegativeCorrelations(), c.after) << c.why << ": every engine reads it";
    }
    // The engine's flag is static and outlives this rig, so a fixed value is left for later tests
    // in the same process.
    rig.app->SetFlipNegativeCorrelations(true);
}

TEST(SensorSelection, OptionsMapToCombinations)
{
    struct Case {
        std::int32_t start;
        std::uint32_t key;
        int openOption;
        std::int32_t chosen;
        const char* why;
    };
    // The combinations are sums of base unit 1, Red 2, Blue 4 and Yellow 8. So 10 is Red and
    // Yellow, 3 is Red and the base unit, and 14 is all three colours, which no option offers.
    // Such a value, like 0, falls back to option 1.
    const Case cases[] = {
        {6, WM_KEY_2, 1, 10, "Red and Yellow"},
        {12, WM_KEY_4, 3, 3, "Red and base unit; opens on Blue and Yellow"},
        {14, WM_KEY_6, 1, 9, "a three-station combination opens on Red and Blue"},
        {0, WM_KEY_5, 1, 5, "no combination opens on Red and Blue"},
        {9, WM_KEY_3, 6, 12, "Blue and Yellow; opens on Yellow and base unit"},
    };
    for (const auto& c : cases) {
        CSensorSelectionDlg dialog(TestUi(), c.start);
        EXPECT_EQ(dialog.Option(), c.openOption) << c.why;
        KeyFeeder feeder;
        feeder.Key(c.key);
        feeder.Key(WM_KEY_ENTER);
        feeder.Start();
        EXPECT_EQ(dialog.DoModal(), IDOK) << c.why;
        EXPECT_EQ(dialog.Combination(), c.chosen) << c.why;
    }
    CSensorSelectionDlg cancelled(TestUi(), 6);
    KeyFeeder feeder;
    feeder.Key(WM_KEY_ESC);
    feeder.Start();
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
}

TEST(WaitDialog, ClosesItselfWithOk)
{
    CWaitDlg wait{TestUi()};
    // No keys are fed here, so DoModal returns only if the dialog ends itself.
    EXPECT_EQ(wait.DoModal(), IDOK);
}

TEST(VexDialog, PostsFromAnotherThreadArriveOnTheScreensThreadAndNeverAtADestroyedScreen)
{
    struct Probe : CVexDialog {
        Probe() : CVexDialog(TestUi()) {}
        std::vector<std::uint32_t> seen;
        std::vector<bool> onGuiThread;
        // Notes the message and the thread it arrived on. 33810 is the last one posted and ends
        // the dialog, so everything before it has been delivered by then.
        bool OnUserMessage(std::uint32_t message, platform::WPARAM, platform::LPARAM) override
        {
            seen.push_back(message);
            onGuiThread.push_back(QThread::currentThread() == qApp->thread());
            if (message == 33810)
                EndDialog(IDOK);
            return true;
        }
        // A posted Enter comes in here and not through OnUserMessage. It goes into the same list
        // to keep the order visible, but without a thread entry.
        void OnEnter() override { seen.push_back(WM_KEY_ENTER); }
    };
    Probe probe;
    auto& registry = TestUi().Registry();
    const auto handle = probe.Handle();
    std::thread comms([&] {
        registry.PostMessage(handle, 33807, 1, 0);
        registry.PostMessage(handle, WM_KEY_ENTER, 0, 0);
        registry.PostMessage(handle, 33799 + 99, 0, 0);  // not a key: offered as a user message
        registry.PostMessage(handle, 33810, 0, 0);
    });
    // Joined before DoModal, so all four messages are already waiting when the screen starts to
    // run.
    comms.join();
    EXPECT_EQ(probe.DoModal(), IDOK);
    EXPECT_EQ(probe.seen, (std::vector<std::uint32_t>{33807, WM_KEY_ENTER, 33898, 33810}));
    // Three entries for four messages, since OnEnter does not note its thread.
    EXPECT_EQ(probe.onGuiThread, (std::vector<bool>{true, true, true}));

    // A message still queued when the screen goes is dropped.
    std::uint32_t gone = 0;
    {
        Probe temporary;
        gone = temporary.Handle();
        // The post succeeds because the screen still exists, but no event loop runs before the
        // block ends and the screen is destroyed.
        EXPECT_TRUE(registry.PostMessage(gone, 33807, 0, 0));
    }
    EXPECT_FALSE(registry.IsAlive(gone));
    EXPECT_FALSE(registry.PostMessage(gone, 33807, 0, 0));
    QCoreApplication::processEvents();  // the queued call finds no screen: nothing happens
}

TEST(VexDialog, TimersByIdAndControlsById)
{
    struct Timed : CVexDialog {
        Timed() : CVexDialog(TestUi()) {}
        std::vector<int> ticks;
        void OnInitDialog() override
        {
            SetTimer(7, 10);
            SetTimer(8, 10);
            // Stopped before the event loop can deliver a tick, so 8 must never show up in the
            // list.
            KillTimer(8);
        }
        void OnTimer(int id) override
        {
            ticks.push_back(id);
            if (ticks.size() == 3)
                EndDialog(IDOK);
        }
    };
    Timed timed;
    timed.DoModal();
    EXPECT_EQ(timed.ticks, (std::vector<int>{7, 7, 7}));

    // The controls are created and looked up without the screen ever being run.
    CVexDialog screen{TestUi()};
    screen.AddKeyLegend(5, PIC_KEY_ENTER, QStringLiteral("完成"), QRect(0, 0, 100, 30));
    screen.AddLabel(6, QStringLiteral("a"), QRect(0, 40, 100, 30));
    screen.SetDlgItemText(6, QStringLiteral("b"));
    EXPECT_EQ(screen.GetDlgItemText(5), QStringLiteral("完成"));
    EXPECT_EQ(screen.GetDlgItemText(6), QStringLiteral("b"));
    screen.EnableDlgItem(5, false);
    EXPECT_FALSE(screen.GetDlgItem(5)->isEnabled());
    // An unknown id gives a null pointer, so callers must be sure of the id before using the
    // result.
    EXPECT_EQ(screen.GetDlgItem(99), nullptr);
    screen.SetDlgItemText(99, QStringLiteral("x"));  // an unknown id is ignored
}

}  // namespace
}  // namespace vex2::ui::test
