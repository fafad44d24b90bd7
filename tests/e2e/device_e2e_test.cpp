// The device services on the assembled instrument against basesim, by keys:
// the display and power settings reach the base unit and the settings file,
// the clock is set on the application's clock only, and the charging screen
// follows the base unit's charge state at start and after the power key, and
// keeps going when a reply is lost.
#include <gtest/gtest.h>

#include <QPointer>

#include <algorithm>
#include <ctime>
#include <set>

#include "screens/device/charging_screen_dlg.h"
#include "screens/device/clock_setting_dlg.h"
#include "screens/device/power_button_press_dlg.h"
#include "screens/device/window_display_panel.h"
#include "e2e/instrument_rig.h"
#include "platform/text_file.h"
#include "platform/trace.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// Plays an operator at the keys of a fully assembled instrument wired to a simulated base unit. A
// test builds an InstrumentRig, checks Ready, and gives Run a callback with the steps to take
// while the instrument is up; files and totals are checked after Run returns. Keys come either
// from a KeyFeeder, which queues keys and checks until RunAll plays them in order, or from a
// QTimer that looks at the dialog in front and acts when the expected one appears. What happens on
// the comms side is read from the captured trace, so capture has to be on before the rig is built.
constexpr std::uint32_t K1 = WM_KEY_1, K2 = WM_KEY_2, K3 = WM_KEY_3, K5 = WM_KEY_5, UP = WM_KEY_UP,
                        DOWN = WM_KEY_DOWN, ENTER = WM_KEY_ENTER, ESC = WM_KEY_ESC;

// Capture lasts as long as the object, so a failed ASSERT that leaves the test early still
// switches it off. Declare it before the rig: it is then destroyed after the rig, and the lines of
// start-up and shutdown are both covered.
struct TraceCapture {
    TraceCapture() { platform::SetTraceCapture(20000); }
    ~TraceCapture() { platform::SetTraceCapture(0); }
    // Counts lines, not occurrences: a line that holds the text twice adds one. The captured lines
    // are fetched anew on each call, so PumpUntil can poll it until a number is reached.
    static int Count(const std::string& text)
    {
        const auto lines = platform::CapturedTraceLines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }
};

// Hands back a scenario the test can alter before the rig is built from it. EXPECT only records a
// failed load, with the loader's message, so callers must still ASSERT on the optional before
// using it.
std::optional<sim::Scenario> QuietMain()
{
    std::string error;
    auto scenario = sim::LoadScenarioFile(sim::ResolveScenario("quiet-main"), error);
    EXPECT_TRUE(scenario) << error;
    return scenario;
}

TEST(DeviceE2E, DisplayAndPowerSettingsReachTheBaseUnitAndTheSettingsFile)
{
    TraceCapture trace;
    InstrumentRig rig("quiet-main", "device_settings");
    ASSERT_TRUE(rig.Ready());
    rig.Run([&] {
        KeyFeeder feeder;
        // A lower level is brighter, in steps of 16: from 127, two presses of Up give 111 and then
        // 95.
        feeder.Keys({K5, K5, K2, UP, UP});
        feeder.Do([&] {
            EXPECT_EQ(std::string(FrontName()), "vex2::ui::CDisplaySettingDialog");
            EXPECT_EQ(rig.instrument->DisplayPanel().ContrastLevel(), 95) << "two steps brighter, shown at once";
        });
        // Esc drops the previewed 95, so the next step starts from 127 again: 127 + 16 = 143. Had
        // the preview been kept, one step down would give 95 + 16 = 111.
        feeder.Keys({ESC, K2, DOWN, ENTER});  // back to 127, then one step dimmer, kept
        feeder.Do([&] {
            EXPECT_EQ(rig.App().Settings().contrastLevel, 143);
            EXPECT_LT(rig.instrument->DisplayPanel().Brightness(), 1.0) << "the window dims";
        });
        feeder.Keys({K1, K2, UP, ENTER});  // backlight saving 15 -> 20 min
        feeder.Keys({ENTER, ENTER});       // system setting and settings menus save
        // Each step is a key of its own: a wait inside one would let the next keys run ahead.
        ASSERT_TRUE(feeder.RunAll(60000)) << "in front: " << FrontName();
        // The level is sent from another thread, so it may not have gone out when RunAll returns.
        // The wait stays inside Run, while the instrument is still up.
        EXPECT_TRUE(PumpUntil([] { return TraceCapture::Count("Global contrast level 143") > 0; }, 20000))
            << "the comms thread sent the kept level to the base unit";
    });
    const auto line = platform::ReadUtf16LeLine(rig.folder / SETTINGS_FILE_NAME);
    ASSERT_TRUE(line);
    // The fifth field is the backlight period, now 20, the sixth the untouched power-off period of
    // 30, and the seventh the kept contrast level of 143.
    EXPECT_EQ(platform::Utf16ToUtf8(*line), "0,0,6,COM1,20,30,143,0,0,3,");
}

TEST(DeviceE2E, OutOfRangeDisplayValuesStartAtTheirDefaultsAndTheRestIsKept)
{
    // The callback writes the settings file into the flash folder before the instrument starts, so
    // start-up reads these values and not its defaults.
    InstrumentRig rig("quiet-main", "device_bad_settings", [](const std::filesystem::path& flash) {
        platform::WriteUtf16LeLine(flash / SETTINGS_FILE_NAME, u"1,1,10,COM2,0,999,300,7,9,2,");
    });
    ASSERT_TRUE(rig.Ready());
    rig.Run([&] {
        // 300 does not fit in a byte and would wrap to 300 - 256 = 44; the default of 127 has to
        // replace it before the display gets it.
        EXPECT_EQ(rig.App().GetLcdSettings().contrastLevel, 127) << "the display is never sent a wrapped level";
        KeyFeeder feeder;
        feeder.Keys({K5, K5, K1});
        feeder.Do([&] {
            EXPECT_EQ(rig.App().Settings().backLightTurnOffPeriod, 15u);
            EXPECT_EQ(rig.App().Settings().devicePwrTurnOffPeriod, 30u);
        });
        // Nothing was edited, so Esc leaves the dialog and the two Enters save from the menus. The
        // corrected values thus reach the file: 0, 999 and 300 become 15, 30 and 127, and 7 and 9
        // become 0, while the other fields stay as written.
        feeder.Keys({ESC, ENTER, ENTER});
        ASSERT_TRUE(feeder.RunAll(30000)) << "in front: " << FrontName();
    });
    const auto line = platform::ReadUtf16LeLine(rig.folder / SETTINGS_FILE_NAME);
    ASSERT_TRUE(line);
    EXPECT_EQ(platform::Utf16ToUtf8(*line), "1,1,10,COM2,15,30,127,0,0,2,");
}

TEST(DeviceE2E, TheClockIsSetByKeysOnTheApplicationsClockOnly)
{
    TraceCapture trace;
    InstrumentRig rig("quiet-main", "device_clock");
    ASSERT_TRUE(rig.Ready());
    // Asks the operating system directly, past the application's clock, so that comparing before
    // and after shows whether the machine's own clock moved. tm_year counts from 1900.
    const auto machineYear = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local.tm_year + 1900;
    };
    const int yearBefore = machineYear();
    rig.Run([&] {
        // After the clock is set (a wait box first, which takes no keys), Enter
        // on each menu on the way back, once it is in front.
        bool set = false;
        // The menu that already had its Enter, so that the next tick, 20 ms later, does not send
        // it another while it closes. QPointer turns null when the dialog is deleted, so a new
        // dialog at the same address is not mistaken for it.
        QPointer<CVexDialog> answered;
        QTimer back;
        QObject::connect(&back, &QTimer::timeout, [&] {
            CVexDialog* front = TestUi().ActiveDialog();
            const std::string name = FrontName();
            // Until set is true, the menus passed on the way in are left alone. No dialog in
            // front, with none answered yet, also ends here, as both pointers are null.
            if (!set || front == answered.data())
                return;
            if (name == "vex2::ui::CSystemSettingMenu" || name == "vex2::ui::CSettingsMenu") {
                answered = front;
                TestUi().PostToActive(ENTER);
            }
        });
        back.start(20);
        KeyFeeder feeder;
        feeder.Keys({K5, K5, K3, K2});
        feeder.Type("31042027");  // 31 April
        feeder.Key(ENTER);
        // An ASSERT in a step leaves only that lambda; the queue and the checks after it are not
        // stopped by the return.
        feeder.Do([&] {
            auto* message = Front<CErrorDialog>();
            ASSERT_NE(message, nullptr) << "in front: " << FrontName();
            EXPECT_EQ(message->StringId(), 63224u);
        });
        feeder.Key(ENTER);  // the message
        // Two digits are enough: month and year stay as typed, so 31 04 2027 becomes 30 04 2027.
        feeder.Type("30");  // the day again
        feeder.Key(ENTER);  // the date is taken
        // Arms the timer before the last Enter is sent, so it is ready whenever the wait box goes
        // and the first menu comes to the front.
        feeder.Do([&] {
            EXPECT_EQ(std::string(FrontName()), "vex2::ui::CClockSettingDialog");
            set = true;
        });
        feeder.Key(ENTER);  // and the clock set
        ASSERT_TRUE(feeder.RunAll(60000)) << "in front: " << FrontName();
        EXPECT_EQ(TestUi().ActiveDialog(), &rig.instrument->MainMenu());
        const platform::LocalTime now = rig.App().Clock().GetLocalTime();
        EXPECT_EQ(now.year, 2027);
        EXPECT_EQ(now.month, 4);
        EXPECT_EQ(now.day, 30);
    });
    EXPECT_NE(rig.clock.OffsetSeconds(), 0);
    EXPECT_EQ(machineYear(), yearBefore) << "this machine's clock is not touched";
    EXPECT_GE(TraceCapture::Count("which is not changed"), 1) << "the trace says so";
}

// Charging at start: the screen follows the base unit's charge state code.
TEST(DeviceE2E, OnTheChargerTheChargingScreenShowsCharging)
{
    // Pairs the state code the base unit reports with the picture type the screen should show for
    // it: code 2 gives type 1 with five pictures, code 5 gives type 3 with one.
    struct Case {
        int code;
        int type;
        std::size_t pictures;  // different pictures seen
    };
    for (const Case& c : {Case{2, 1, 5}, Case{5, 3, 1}}) {
        auto scenario = QuietMain();
        ASSERT_TRUE(scenario);
        scenario->charger_connected = true;
        scenario->charge_state = c.code;
        InstrumentRig rig(*scenario, "device_charging_" + std::to_string(c.code));
        ASSERT_TRUE(rig.Ready());
        std::set<int> seen;
        int type = -1;
        bool closed = false;
        // Goes false at the first tick that finds polling off and stays false. If the screen never
        // appears it stays true, and the check at the end fails.
        bool pollingWhileShown = true;
        QTimer watch;
        QElapsedTimer since;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* screen = Front<CChargingScreenDlg>();
            if (!screen || closed)
                return;
            // Starts at the first tick that sees the screen, so the four seconds do not include
            // the start-up.
            if (!since.isValid())
                since.start();
            pollingWhileShown = pollingWhileShown && rig.App().Exchange().GetPollingEnabled();
            // Pictures of another type, shown before the expected one, must not add to the count.
            if (screen->ShownType() == c.type)
                seen.insert(screen->ShownPicture());
            type = screen->ShownType();
            // A few seconds of following the base unit, then Esc.
            if (since.elapsed() > 4000) {
                // Later ticks return early, so one Esc is posted and no second one can reach the
                // screen behind.
                closed = true;
                TestUi().PostToActive(ESC);
            }
        });
        // Started before Run because the charging screen comes up during start-up; the callback
        // below is reached only after it has closed.
        watch.start(20);
        rig.Run([&] {
            EXPECT_TRUE(rig.App().Exchange().GetPollingEnabled()) << "polling is on again";
            EXPECT_FALSE(rig.instrument->DevicePower().State().m_bChargingScreenShown);
        });
        EXPECT_TRUE(closed) << c.code;
        EXPECT_EQ(type, c.type) << c.code;
        EXPECT_EQ(seen.size(), c.pictures) << c.code << ": animated while charging, still when full";
        EXPECT_FALSE(pollingWhileShown) << "no polling while the screen is shown";
    }
}

TEST(DeviceE2E, PowerOffFromThePowerKeyShowsTheChargingScreenUntilThePowerKey)
{
    TraceCapture trace;
    InstrumentRig rig("quiet-main", "device_power_off");
    ASSERT_TRUE(rig.Ready());
    // Each step needs both its stage and its screen, so the 20 ms timer does each action once, in
    // this order.
    enum { DIALOG, CHARGING, CLOSING, DONE } stage = DIALOG;
    rig.Run([&] {
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (stage == DIALOG && Front<CPowerButtonPressDlg>()) {
                // The key is let go before the choice is made, so that the later press is a new
                // one.
                rig.keyboard.Release(Qt::Key_P);
                stage = CHARGING;
                TestUi().PostToActive(K2);
            } else if (stage == CHARGING && Front<CChargingScreenDlg>() &&
                       Front<CChargingScreenDlg>()->ShownType() == 4) {
                // The base unit is not charging: the empty battery, still.
                stage = CLOSING;
                // Sent only once type 4 is shown, so the screen has been seen in its not-charging
                // state before it is closed.
                rig.keyboard.Press(Qt::Key_P);  // the power key closes it
            } else if (stage == CLOSING && Front<CVEX2Dlg>()) {
                rig.keyboard.Release(Qt::Key_P);
                stage = DONE;
            }
        });
        watch.start(20);
        // The start-up switched the base unit's display on once already.
        EXPECT_TRUE(PumpUntil([] { return TraceCapture::Count("TM_DSP_POWER_TURNON - end") == 1; }, 20000));
        // The start-up's own switch-on has been waited for above, so a second one in the trace can
        // be put down to the closing screen. The key stays down until the timer sees the dialog.
        rig.keyboard.Press(Qt::Key_P);
        EXPECT_TRUE(PumpUntil([&] { return stage == DONE; }, 30000)) << "in front: " << FrontName();
        EXPECT_TRUE(PumpUntil([] { return TraceCapture::Count("TM_DSP_POWER_TURNON - end") == 2; }, 20000))
            << "on again once the charging screen closed";
        EXPECT_TRUE(rig.instrument->DevicePower().State().GLOBAL_IS_DEVICE_OFF)
            << "the next key only wakes the device";
    });
    EXPECT_GE(TraceCapture::Count("TM_DSP_POWER_OFF_BACKLIGHT_ON - end"), 1) << "served by the base unit";
    EXPECT_GE(TraceCapture::Count("CChargingScreenDlg::OnPowerKey"), 1);
}

TEST(DeviceE2E, TheChargingScreenKeepsAskingWhenRepliesAreLost)
{
    TraceCapture trace;
    auto scenario = QuietMain();
    ASSERT_TRUE(scenario);
    scenario->charger_connected = true;
    scenario->charge_state = 3;
    InstrumentRig rig(*scenario, "device_charge_lost");
    ASSERT_TRUE(rig.Ready());
    bool stopped = false, closed = false;
    int typeWhenLost = -1, typeAtEnd = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* screen = Front<CChargingScreenDlg>();
        if (!screen || closed)
            return;
        // State 3 is shown as type 2. Waiting for it makes sure a real reply has been drawn before
        // the base unit goes silent, so there is a known picture to compare with.
        if (!stopped && screen->ShownType() == 2) {
            stopped = true;  // the base unit goes silent while the screen is shown
            typeWhenLost = screen->ShownType();
            rig.basesim->Stop();
        }
        // One such line would show a single retry; the second shows that the asking goes on after
        // a retry is lost too.
        if (stopped && TraceCapture::Count("no charge reply, asking again") >= 2) {
            closed = true;
            typeAtEnd = screen->ShownType();
            TestUi().PostToActive(ESC);
        }
    });
    watch.start(50);
    // Nothing is left for the callback to do: the timer does its work on the charging screen at
    // start-up, and its Esc lets Run go on.
    rig.Run([] {});
    EXPECT_TRUE(closed) << "asked again twice, more than 5 s apart";
    EXPECT_EQ(typeWhenLost, 2);
    EXPECT_EQ(typeAtEnd, 2) << "the picture stays as it was";
}

}  // namespace
}  // namespace vex2::ui::test
