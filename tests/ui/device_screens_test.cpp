// The device screens on a fresh application and a virtual clock: display and
// power settings, the power key's dialog, the clock setting, the charging
// screen, the font installation and the splash.
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <fstream>

#include "comms/thread_message.h"
#include "device/device_power.h"
#include "device/font_install.h"
#include "device/last_run_time.h"
#include "screens/device/charging_screen_dlg.h"
#include "screens/device/chinese_font_file_copy.h"
#include "screens/device/clock_setting_dlg.h"
#include "screens/device/display_setting_dlg.h"
#include "screens/device/power_button_press_dlg.h"
#include "screens/device/power_setting_dlg.h"
#include "screens/device/splash_screen.h"
#include "screens/device/window_display_panel.h"
#include "pipes/pipe_materials_db.h"
#include "platform/text_file.h"
#include "ui/error_dialog.h"
#include "screens/menus/menus.h"
#include "ui/screen_window.h"
#include "ui/ui_fixture.h"
#include "screens/menus/vex2_dlg.h"

namespace vex2::ui::test {
namespace {

namespace fs = std::filesystem;

// The first line of the saved settings. "(none)" stands for no line to read, which lets a test
// show that nothing was saved.
std::string settings_line(const AppRig& rig)
{
    auto line = platform::ReadUtf16LeLine(rig.folder / "VEX2Config.txt");
    return line ? platform::Utf16ToUtf8(*line) : std::string("(none)");
}

// A failed screenshot is reported under its name, but the test goes on.
void screenshot(QWidget* widget, const char* name)
{
    EXPECT_TRUE(SaveWidgetScreenshot(widget, QString::fromStdString(ScreenshotPath(name)))) << name;
}

// The application with its device power; the panel records without a window.
struct DeviceRig {
    // The order of these members matters: the power object is built from the application and the
    // panel, so both must come before it and outlive it.
    AppRig rig;
    CWindowDisplayPanel panel{nullptr};
    CDevicePower power{rig.app->Exchange(), *rig.app, panel};
    RecordingScreens screens;
    KeyFeeder feeder;

    explicit DeviceRig(const std::string& name) : rig(name) {}
    CVEX2App& App() { return *rig.app; }
};

// The message in front, answered with Enter; its catalogue id (0: none).
std::uint32_t AnswerMessage()
{
    // The cast also gives null when no dialog is active or when another kind is in front, so both
    // cases answer 0.
    auto* message = dynamic_cast<CErrorDialog*>(TestUi().ActiveDialog());
    if (!message)
        return 0;
    // Read before Enter, which closes the message; afterwards the pointer may no longer be good.
    const std::uint32_t id = message->StringId();
    message->OnEnter();
    return id;
}

// ---------------------------------------------------------------- display settings

TEST(DisplaySettings, UpAndDownStepTheLevelWithinItsRangeAndEscPutsItBack)
{
    // A step is 16 levels and the ends are held at 1 and 255. Three Ups take 127 to 79, while Down
    // from 250 would reach 266 and stops at 255.
    struct Case {
        const char* why;
        int opening;
        std::vector<std::uint32_t> keys;
        int level;     // after the keys
        int requests;  // TM_DSP_SET_LCD queued
    };
    const Case cases[] = {
        {"from 17, Up gives 1", 17, {WM_KEY_UP}, 1, 1},
        {"from 1, Up stays at 1 and the level is still sent", 1, {WM_KEY_UP}, 1, 1},
        {"from 250, Down gives 255", 250, {WM_KEY_DOWN}, 255, 1},
        {"three Ups from the default", 127, {WM_KEY_UP, WM_KEY_UP, WM_KEY_UP}, 79, 3},
    };
    for (const Case& c : cases) {
        DeviceRig d("display");
        // The stored setting and the level in use both start at the opening value, because Esc is
        // checked against both.
        d.App().SetContrastSetting(c.opening);
        d.App().SetDisplayContrast(static_cast<std::uint8_t>(c.opening));
        CDisplaySettingDialog dialog(TestUi(), d.App(), d.power);
        for (std::uint32_t k : c.keys)
            d.feeder.Key(k);
        d.feeder.Do([&] {
            EXPECT_EQ(dialog.Level(), c.level) << c.why;
            // The slider runs against the level: 256 - 79 = 177 after three Ups from 127.
            EXPECT_EQ(dialog.SliderPosition(), 256 - c.level) << c.why << ": a lower level fills the slider";
            EXPECT_EQ(d.panel.ContrastLevel(), c.level) << c.why << ": shown at once";
            // Taking the requests also empties the queue, so the count after Esc below holds only
            // what Esc itself sent.
            EXPECT_EQ(d.rig.TakeRequests().size(), static_cast<std::size_t>(c.requests)) << c.why;
            if (c.opening == 127)
                screenshot(ScreenWindow::Surface(), "display_settings.png");
        });
        d.feeder.Key(WM_KEY_ESC);
        // The steps must be lined up and started before DoModal, which does not return until one
        // of them closes the dialog.
        d.feeder.Start();
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(d.App().Settings().contrastLevel, c.opening) << c.why << ": Esc restores the level at opening";
        EXPECT_EQ(d.App().DisplayContrast(), c.opening) << c.why;
        EXPECT_EQ(d.panel.ContrastLevel(), c.opening) << c.why << ": and the display shows it again";
        const auto after = d.rig.TakeRequests();
        // One request is enough to put the level back, however many steps were taken.
        ASSERT_EQ(after.size(), 1u) << c.why;
        EXPECT_EQ(after[0].MessageType, TM_DSP_SET_LCD) << c.why;
    }
}

TEST(DisplaySettings, EnterKeepsTheLevelAndALevelNeverSetStartsFromThePersistedOne)
{
    DeviceRig d("display_enter");
    // 0 stands for a level never set. The dialog then opens at the stored 127, and one Down makes
    // it 143.
    d.App().SetDisplayContrast(0);  // no settings file set it
    CDisplaySettingDialog dialog(TestUi(), d.App(), d.power);
    d.feeder.Keys({WM_KEY_DOWN, WM_KEY_ENTER});
    d.feeder.Start();
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(d.App().Settings().contrastLevel, 127 + 16);
    EXPECT_EQ(d.App().GetLcdSettings().contrastLevel, 143);
}

// ---------------------------------------------------------------- power settings

TEST(PowerSettings, PeriodsStepByOneThenByFive)
{
    // Both lists start at an end of the range. 15 steps reach the other end, 4 by one and 11 by
    // five, and the 16th must stay there, hence the doubled last value.
    std::vector<std::uint32_t> up{1}, down{60};
    for (int i = 0; i < 16; ++i) {
        up.push_back(CPowerSettingDialog::StepUp(up.back()));
        down.push_back(CPowerSettingDialog::StepDown(down.back()));
    }
    EXPECT_EQ(up, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 60}));
    EXPECT_EQ(down, (std::vector<std::uint32_t>{60, 55, 50, 45, 40, 35, 30, 25, 20, 15, 10, 5, 4, 3, 2, 1, 1}));
}

TEST(PowerSettings, EnterStoresAndSavesBothPeriodsEscKeepsThem)
{
    // Both rounds use the same rig name, and the second expects no settings file, so the rig must
    // not carry over the file saved in the first.
    for (const bool accept : {true, false}) {
        DeviceRig d("power");
        d.App().SetUnits(IMPERIAL);  // must survive the save
        CPowerSettingDialog dialog(TestUi(), d.App());
        d.feeder.Do([&] {
            EXPECT_EQ(dialog.GetDlgItemText(CPowerSettingDialog::IDC_POWER_OFF_VALUE), QString::fromUtf8("30 分钟"));
            EXPECT_EQ(dialog.GetDlgItemText(CPowerSettingDialog::IDC_POWER_OFF_LABEL), Str(TestStrings(), 63232) + " ->");
        });
        // Up takes the power-off period from 30 to 35. Key 2 moves to the backlight row, where two
        // Downs go from 15 over 10 to 5.
        d.feeder.Keys({WM_KEY_UP, WM_KEY_2, WM_KEY_DOWN, WM_KEY_DOWN});
        d.feeder.Do([&] {
            EXPECT_EQ(dialog.SelectedRow(), 2);
            // The arrow after the label marks the selected row; it must leave the first row when
            // the second gets it.
            EXPECT_EQ(dialog.GetDlgItemText(CPowerSettingDialog::IDC_BACKLIGHT_LABEL), Str(TestStrings(), 63233) + " ->");
            EXPECT_EQ(dialog.GetDlgItemText(CPowerSettingDialog::IDC_POWER_OFF_LABEL), Str(TestStrings(), 63232));
            EXPECT_EQ(dialog.GetDlgItemText(CPowerSettingDialog::IDC_BACKLIGHT_VALUE), QString::fromUtf8("5 分钟"));
            EXPECT_TRUE(dialog.GetDlgItem(CPowerSettingDialog::IDC_BACKLIGHT_VALUE)->isEnabled());
            // Only the value of the selected row is enabled.
            EXPECT_FALSE(dialog.GetDlgItem(CPowerSettingDialog::IDC_POWER_OFF_VALUE)->isEnabled());
            EXPECT_EQ(d.App().Settings().devicePwrTurnOffPeriod, 30u) << "nothing changes before Enter";
            if (accept)
                screenshot(ScreenWindow::Surface(), "power_settings.png");
        });
        d.feeder.Key(accept ? WM_KEY_ENTER : WM_KEY_ESC);
        d.feeder.Start();
        dialog.DoModal();
        if (accept) {
            EXPECT_EQ(d.App().Settings().devicePwrTurnOffPeriod, 35u);
            EXPECT_EQ(d.App().Settings().backLightTurnOffPeriod, 5u);
            // The whole line is compared, so a save that disturbed another setting would show. 5
            // and 35 are the new periods, and 127 is the untouched contrast level.
            EXPECT_EQ(settings_line(d.rig), "1,0,6,COM1,5,35,127,0,0,3,");
        } else {
            EXPECT_EQ(d.App().Settings().devicePwrTurnOffPeriod, 30u);
            EXPECT_EQ(d.App().Settings().backLightTurnOffPeriod, 15u);
            EXPECT_EQ(settings_line(d.rig), "(none)");
        }
    }
}

// ---------------------------------------------------------------- power key

TEST(PowerKey, StandbyPowerOffAndCancel)
{
    // Standby and power off replace the waiting request by their own, in the order given. Cancel
    // leaves the queue as it was.
    struct Case {
        std::uint32_t key;
        bool standby, off;
        std::vector<std::int32_t> requests;  // as the comms thread takes them
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {WM_KEY_1, true, false, {TM_DSP_POWER_LOW}, {}},
        {WM_KEY_2, false, true, {TM_DSP_POWER_OFF_BACKLIGHT_ON, TM_DSP_POWER_TURNON}, {"charging screen"}},
        {WM_KEY_ESC, false, false, {TM_GET_SENSOR_STATUS}, {}},
    };
    for (const Case& c : cases) {
        DeviceRig d("power_key");
        d.App().Exchange().SetPollingEnabled(true);
        d.App().Exchange().AddMessage(MakeThreadMessage(TM_GET_SENSOR_STATUS));  // a request waiting
        // Set beforehand only for Esc, so that clearing it can be seen. For the other keys it
        // starts false, and key 2 has to set it.
        d.power.State().GLOBAL_IS_DEVICE_OFF = c.key == WM_KEY_ESC;       // cancel clears it
        CPowerButtonPressDlg dialog(TestUi(), d.power, d.screens);
        if (c.key == WM_KEY_1)
            d.feeder.Do([] { screenshot(ScreenWindow::Surface(), "power_key.png"); });
        d.feeder.Key(c.key);
        d.feeder.Start();
        dialog.DoModal();
        std::vector<std::int32_t> requests;
        for (const auto& m : d.rig.TakeRequests())
            requests.push_back(m.MessageType);
        EXPECT_EQ(requests, c.requests) << c.key << ": standby and power off drop what was queued";
        EXPECT_EQ(d.power.State().GLOBAL_IS_DEVICE_POWERSAVING, c.standby) << c.key;
        EXPECT_EQ(d.power.State().GLOBAL_IS_DEVICE_OFF, c.off) << c.key;
        // Polling was switched on above, so this shows that standby and power off stop it and
        // cancel does not.
        EXPECT_EQ(d.App().Exchange().GetPollingEnabled(), c.key == WM_KEY_ESC) << c.key;
        // The recording screens only note what would open, so the charging screen does not run
        // here.
        EXPECT_EQ(d.screens.opened, c.opened) << c.key;
    }
}

// ---------------------------------------------------------------- clock setting

struct ClockRig : DeviceRig {
    // Built after the DeviceRig base, whose application it needs.
    CClockSettingDialog dialog{TestUi(), App()};
    ClockRig() : DeviceRig("clock") {}
    // Digits as the keypad's numeric entry gives them: the text grows.
    void Type(const std::string& digits)
    {
        // Every digit is a step of its own, so the dialog handles one before the next arrives. The
        // character is captured by value because the loop has ended when the step runs.
        for (char c : digits)
            feeder.Do([c] {
                // The text must grow before the notice is posted, as the dialog finds the new
                // digit in the keypad's text.
                TestUi().Keypad().m_strKeypadText.push_back(c);
                TestUi().PostToActive(WM_TEXT_INPUT);
            });
    }
    // Lines up a step that waits for the message and answers it. `why` is captured as a pointer,
    // so it must outlive the step, as a string literal does.
    void ExpectMessage(std::uint32_t id, const char* why)
    {
        feeder.Do([=] {
            // The message may come up only in a later event, so events are handled until it is in
            // front.
            EXPECT_TRUE(PumpUntil([] { return dynamic_cast<CErrorDialog*>(TestUi().ActiveDialog()); },
                                  5000))
                << why;
            EXPECT_EQ(AnswerMessage(), id) << why;
        });
    }
    // Handles events until the condition holds or the limit is reached. The limit is real time,
    // not the virtual clock, which would stand still here.
    static bool PumpUntil(const std::function<bool()>& done, int limitMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asked once more, so a condition met just at the limit still counts.
        return done();
    }
};

TEST(ClockSetting, FormatsChangeAtOnceAndTheFieldsShowTheClock)
{
    ClockRig c;  // the clock reads 15 December 2026, 10:00:00
    c.feeder.Do([&] {
        EXPECT_EQ(c.dialog.DateText(), "15 / 12 / 2026");
        EXPECT_EQ(c.dialog.TimeText(), QString::fromUtf8("10 : 00 : 00 上午"));
        EXPECT_EQ(c.dialog.GetDlgItemText(CClockSettingDialog::IDC_DATE_FORMAT_LABEL), Str(TestStrings(), 64209) + " ->");
        // The date cannot be edited until its key has been pressed.
        EXPECT_FALSE(c.dialog.GetDlgItem(CClockSettingDialog::IDC_DATE)->isEnabled());
        screenshot(ScreenWindow::Surface(), "clock_setting.png");
    });
    // Two presses of key 1 bring the date format to index 2, and one press of key 3 the time
    // format to 1, which has no morning or afternoon suffix.
    c.feeder.Keys({WM_KEY_1, WM_KEY_1, WM_KEY_3});
    c.feeder.Do([&] {
        // The settings are read while the dialog is still open: a format takes effect without
        // Enter.
        EXPECT_EQ(c.App().Settings().dateFormatIdx, 2);
        EXPECT_EQ(c.dialog.DateText(), "2026 / 12 / 15");
        EXPECT_EQ(c.dialog.GetDlgItemText(CClockSettingDialog::IDC_DATE_FORMAT), Str(TestStrings(), 63213));
        EXPECT_EQ(c.App().Settings().timeFormatIdx, 1);
        EXPECT_EQ(c.dialog.TimeText(), "10 : 00 : 00");
        EXPECT_EQ(c.dialog.GetDlgItemText(CClockSettingDialog::IDC_TIME_FORMAT_LABEL), Str(TestStrings(), 64211) + " ->");
    });
    c.feeder.Key(WM_KEY_ESC);
    c.feeder.Start();
    EXPECT_EQ(c.dialog.DoModal(), IDCANCEL);
}

TEST(ClockSetting, ImpossibleDatesAndTimesAreRefusedAndTypingResumesAtTheBadPart)
{
    ClockRig c;
    c.feeder.Key(WM_KEY_2);
    // Digits go in as day, month, year. 1900 divides by 100 but not by 400, so it is no leap year.
    c.Type("29021900");  // 1900 had no 29 February
    c.feeder.Key(WM_KEY_ENTER);
    c.ExpectMessage(63224, "day 29 in February 1900");
    // Only the day is typed again; month and year stay, which gives 28 / 02 / 1900.
    c.Type("28");  // typing resumes at the day
    c.feeder.Key(WM_KEY_ENTER);
    c.feeder.Do([&] {
        // Accepting the date only ends the editing of the field. The clock itself stays as it was,
        // as the end of the test shows.
        EXPECT_EQ(c.dialog.EditingState(), CClockSettingDialog::Editing::None);
        EXPECT_EQ(c.dialog.DateText(), "28 / 02 / 1900");
    });
    c.feeder.Key(WM_KEY_2);
    c.Type("0113");  // month 13: the month is refused first
    c.feeder.Key(WM_KEY_ENTER);
    c.ExpectMessage(63222, "month 13");
    // The last two year digits are left from 1900, so typing 22 over the first two makes 2200.
    c.Type("0122");  // the month again, then the year's first digits: 2200
    c.feeder.Key(WM_KEY_ENTER);
    c.ExpectMessage(63223, "year 2200");
    // Esc drops the refused input and returns to the last date accepted in the dialog, not to the
    // one on the clock.
    c.feeder.Key(WM_KEY_ESC);  // leaves the field
    c.feeder.Do([&] {
        EXPECT_EQ(c.dialog.EditingState(), CClockSettingDialog::Editing::None);
        EXPECT_EQ(c.dialog.DateText(), "28 / 02 / 1900") << "Esc shows the date Enter would set";
    });
    c.feeder.Key(WM_KEY_4);
    c.Type("240000");
    c.feeder.Key(WM_KEY_ENTER);
    c.ExpectMessage(63225, "hour 24 with the morning suffix");
    // Hour and minute are typed over and the seconds stay at 00. The hour is now good, so the
    // minute is refused.
    c.Type("1160");
    c.feeder.Key(WM_KEY_ENTER);
    c.ExpectMessage(63226, "minute 60");
    // The refused time stays on view for correction until Esc.
    c.feeder.Do([&] { EXPECT_EQ(c.dialog.TimeText(), QString::fromUtf8("11 : 60 : 00 上午")); });
    c.feeder.Key(WM_KEY_ESC);
    c.feeder.Do([&] {
        EXPECT_EQ(c.dialog.EditingState(), CClockSettingDialog::Editing::None);
        EXPECT_EQ(c.dialog.TimeText(), QString::fromUtf8("10 : 00 : 00 上午"));
    });
    // The earlier Esc only left the field; this one closes the screen.
    c.feeder.Key(WM_KEY_ESC);
    c.feeder.Start();
    EXPECT_EQ(c.dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(c.rig.clock.GetLocalTime().year, 2026) << "nothing refused reaches the clock";
    // Leaving the fields must also end the keypad's numeric entry.
    EXPECT_EQ(TestUi().Keypad().m_nKeypadMode, KEYPAD_MODE_ASSERT);
}

TEST(ClockSetting, EnterSetsTheClockAndTheLastRunTime)
{
    ClockRig c;
    c.feeder.Key(WM_KEY_2);
    // 2028 is a leap year, so this 29 February is accepted, unlike the one of 1900.
    c.Type("29022028");
    c.feeder.Key(WM_KEY_ENTER);
    c.feeder.Key(WM_KEY_4);
    c.Type("0130007");  // a seventh input switches the morning to the afternoon
    c.feeder.Do([&] { EXPECT_EQ(c.dialog.TimeText(), QString::fromUtf8("01 : 30 : 00 下午")); });
    c.feeder.Key(WM_KEY_ENTER);
    c.feeder.Do([&] {
        // 01 in the afternoon is stored as hour 13, in the 24-hour form the clock takes.
        EXPECT_EQ(c.dialog.StoredTime().hour, 13);
        EXPECT_EQ(c.rig.clock.GetLocalTime().year, 2026) << "set only when the screen is accepted";
    });
    // Each field has had its own Enter; this third one accepts the screen and sets the clock.
    c.feeder.Key(WM_KEY_ENTER);
    c.feeder.Start();
    EXPECT_EQ(c.dialog.DoModal(), IDOK);
    const platform::LocalTime now = c.rig.clock.GetLocalTime();
    EXPECT_EQ(now.year, 2028);
    EXPECT_EQ(now.month, 2);
    EXPECT_EQ(now.day, 29);
    EXPECT_EQ(now.hour, 13);
    EXPECT_EQ(now.minute, 30);
    const auto line = platform::ReadUtf16LeLine(c.rig.folder / LAST_RUN_TIME_FILE);
    // The line is read through below, so the test must stop here when there is none.
    ASSERT_TRUE(line);
    // 24 characters cover the label and the date. The time of day is left out of the comparison.
    EXPECT_EQ(platform::Utf16ToUtf8(*line).substr(0, 24), "LASTRUNTIME = 2028/02/29")
        << "the next start compares with the time set, not the one before";
}

TEST(ClockSetting, AcceptingWithoutTypingLeavesTheClockRunning)
{
    ClockRig c;
    c.feeder.Key(WM_KEY_3);  // a format only
    // The time held by the dialog is now five minutes old. Writing it back would show minute 0
    // instead of 5.
    c.feeder.Do([&] { c.rig.clock.Advance(5 * 60 * 1000); });  // five minutes on the screen
    c.feeder.Key(WM_KEY_ENTER);
    c.feeder.Start();
    EXPECT_EQ(c.dialog.DoModal(), IDOK);
    EXPECT_EQ(c.rig.clock.GetLocalTime().minute, 5) << "not set back to when the screen opened";
    EXPECT_EQ(c.App().Settings().timeFormatIdx, 1);
}

// ---------------------------------------------------------------- charging screen

// The screen opened without its loop: its timers are stepped by hand on the
// virtual clock, so nothing moves unless the test says so.
struct ChargingRig : DeviceRig {
    static constexpr std::uint32_t STARTED = 0;  // the system started at tick 0
    // The using lines take over the constructors and let the tests call OnInitDialog directly,
    // without DoModal.
    struct Screen : CChargingScreenDlg {
        using CChargingScreenDlg::CChargingScreenDlg;
        using CChargingScreenDlg::OnInitDialog;
    };
    Screen screen;
    // 20 seconds after the start, past the first ten in which any code shows full.
    ChargingRig() : DeviceRig("charging"), screen(TestUi(), App(), power, STARTED) { rig.clock.Advance(20000); }

    void Reply(int code)
    {
        // Values other than the two set here are zero.
        ChargeStatus values{};
        values[CHARGE_STATE_CODE] = code;
        values[CHARGER_CONNECTED] = 1;
        // Stored as if the reply had just been fetched, so the screen finds it at its next status
        // tick.
        App().Exchange().Store<cmd::FetchChargeStatus>(values);
    }
    // One status tick after `code` arrived (-1: no reply), a second later.
    void StatusTick(int code)
    {
        if (code >= 0)
            Reply(code);
        // The clock moves before the timer is handled, so the screen sees the second as already
        // gone.
        rig.clock.Advance(1000);
        screen.OnTimer(CChargingScreenDlg::STATUS_TIMER);
    }
    // Returns one picture more than the steps, because the one already on view comes first.
    // Without an animation timer that picture simply repeats.
    std::vector<int> Animate(int steps)
    {
        std::vector<int> shown{screen.ShownPicture()};
        for (int i = 0; i < steps; ++i) {
            // Only a running animation timer ticks.
            if (screen.HasTimer(CChargingScreenDlg::ANIMATION_TIMER))
                screen.OnTimer(CChargingScreenDlg::ANIMATION_TIMER);
            shown.push_back(screen.ShownPicture());
        }
        return shown;
    }
    // Taking the requests empties the queue, so each call counts those since the last. The
    // comparison adds 1 for a match and 0 otherwise.
    int ChargeRequests()
    {
        int n = 0;
        for (const auto& m : rig.TakeRequests())
            n += m.MessageType == TM_GET_CHARGE_STATUS;
        return n;
    }
};

TEST(ChargingScreen, TheBatteryFollowsTheChargeState)
{
    // The type decides the pictures and the step time. A new type starts its own sequence, as in
    // the last case, where code 3 begins at picture 2; an animation that reaches picture 4 goes
    // round to its first.
    struct Case {
        const char* why;
        std::vector<int> codes;  // one per status tick
        int type;
        std::vector<int> pictures;  // shown, then after each animation step
        int stepMs;
    };
    const Case cases[] = {
        {"code 2: empty to full every 250 ms", {2}, 1, {0, 1, 2, 3, 4, 0, 1}, 250},
        {"code 4: half, three quarters, full every 416 ms", {4}, 2, {2, 3, 4, 2, 3}, 416},
        {"code 5: full, still", {5}, 3, {4, 4}, 0},
        {"code 0: empty, still", {0}, 4, {0, 0}, 0},
        {"code 9: empty, still", {9}, 4, {0, 0}, 0},
        {"code 2 to 3 restarts at the half picture", {2, 3}, 2, {2, 3, 4, 2}, 416},
    };
    for (const Case& c : cases) {
        ChargingRig r;
        r.screen.OnInitDialog();
        EXPECT_EQ(r.screen.ShownPicture(), 4) << c.why << ": full at opening";
        for (int code : c.codes)
            r.StatusTick(code);
        EXPECT_EQ(r.screen.ShownType(), c.type) << c.why;
        EXPECT_EQ(r.screen.AnimationStepMs(), c.stepMs) << c.why;
        // One step less than the list is long, as its first entry is the picture before any step.
        EXPECT_EQ(r.Animate(static_cast<int>(c.pictures.size()) - 1), c.pictures) << c.why;
        // No loop runs that could close the screen, so it is closed by hand.
        r.screen.OnEsc();
    }
}

TEST(ChargingScreen, ACodeChangeWithinAnAnimationDoesNotRestartIt)
{
    ChargingRig r;
    r.screen.OnInitDialog();
    // Codes 1 and 2 belong to the same type. A restart at the second code would show 0 next
    // instead of 3.
    r.StatusTick(1);
    EXPECT_EQ(r.Animate(2), (std::vector<int>{0, 1, 2}));
    r.StatusTick(2);  // still charging: the same type
    EXPECT_EQ(r.Animate(1), (std::vector<int>{2, 3})) << "went on where it was";
    r.screen.OnEsc();
}

TEST(ChargingScreen, WithinTenSecondsOfTheStartEveryCodeShowsFull)
{
    // Set up without ChargingRig, which moves the clock 20 s on and so past the time tested here.
    AppRig app("charging_early");
    CWindowDisplayPanel panel(nullptr);
    CDevicePower power(app.app->Exchange(), *app.app, panel);
    // The current tick is given as the start, so the status tick below comes one second after it.
    ChargingRig::Screen screen(TestUi(), *app.app, power, app.clock.GetTickCount());
    screen.OnInitDialog();
    ChargeStatus values{};
    // Later on this code shows the moving battery, as the test above has it; here the full, still
    // picture must come instead.
    values[CHARGE_STATE_CODE] = 1;
    app.app->Exchange().Store<cmd::FetchChargeStatus>(values);
    app.clock.Advance(1000);
    screen.OnTimer(CChargingScreenDlg::STATUS_TIMER);
    EXPECT_EQ(screen.ShownType(), 3);
    EXPECT_EQ(screen.ShownPicture(), 4);
    EXPECT_EQ(screen.AnimationStepMs(), 0);
    screen.OnEsc();
}

TEST(ChargingScreen, WithoutRepliesItAsksAtOpeningAtTheFirstTickThenEveryFiveSeconds)
{
    ChargingRig r;
    // Switched off so that the end of the test can tell polling turned on from polling merely left
    // alone.
    r.App().Exchange().SetPollingEnabled(false);
    r.screen.OnInitDialog();
    EXPECT_EQ(r.ChargeRequests(), 1) << "at opening";
    EXPECT_TRUE(r.power.State().m_bChargingScreenShown);
    r.StatusTick(-1);
    EXPECT_EQ(r.ChargeRequests(), 1) << "at the first tick";
    std::vector<int> asked;
    // The first tick asked at second 1. At second 6 exactly 5000 ms have passed, which is not yet
    // more, so the next request comes at 7, and in the same way the one after at 13 and not at 12.
    for (int second = 2; second <= 14; ++second) {
        r.StatusTick(-1);
        if (r.ChargeRequests())
            asked.push_back(second);
    }
    EXPECT_EQ(asked, (std::vector<int>{7, 13})) << "more than 5000 ms after the previous repetition";
    EXPECT_EQ(r.screen.ShownPicture(), 4) << "the picture stays";
    // A reply after all: asked again at once, and shown.
    r.StatusTick(4);
    EXPECT_EQ(r.ChargeRequests(), 1);
    EXPECT_EQ(r.screen.ShownType(), 2);
    screenshot(&r.screen, "charging.png");
    // The power key closes the screen too, and must take back the flag set at opening.
    r.screen.OnPowerKey();
    EXPECT_TRUE(r.App().Exchange().GetPollingEnabled()) << "polling is on after the screen, whatever it was before";
    EXPECT_FALSE(r.power.State().m_bChargingScreenShown);
}

// ---------------------------------------------------------------- font installation

TEST(FontInstallation, InstallsTheFlashFontOrTheSystemOneAndRefusesDamagedFiles)
{
    const fs::path systemFont = SystemCjkFontFile();
    ASSERT_TRUE(fs::exists(systemFont)) << "the CJK font the screens use";
    // `message` is the catalogue id the box ends with, 0 for none. A damaged flash font gives both
    // a message and an installed font, because the system's takes its place.
    struct Case {
        const char* why;
        enum { NONE, GOOD, DAMAGED } flash;
        bool systemFontThere;
        bool folderWritable;
        std::uint32_t message;
        bool installed;
    };
    const Case cases[] = {
        {"a font in the flash folder is installed", Case::GOOD, true, true, 0, true},
        {"none in the flash folder: the system's CJK font is", Case::NONE, true, true, 0, true},
        {"a damaged flash font is refused; the system's is installed", Case::DAMAGED, true, true, 64213, true},
        {"no font anywhere says so", Case::NONE, false, true, 64214, false},
        {"a font folder that cannot be written says so", Case::NONE, true, false, 64215, false},
    };
    for (const Case& c : cases) {
        AppRig rig("font");
        const fs::path fonts = rig.folder / "fonts";
        if (!c.folderWritable) {
            // With a plain file of that name the folder cannot be made, whatever rights the test
            // runs with.
            std::ofstream(rig.folder / "fonts") << "a file where the folder should be";
        }
        if (c.flash == Case::GOOD)
            fs::copy_file(systemFont, rig.folder / FLASH_FONT_FILE);
        if (c.flash == Case::DAMAGED) {
            std::ofstream out(rig.folder / FLASH_FONT_FILE, std::ios::binary);
            // "ttcf" is the tag a font collection begins with, so the file looks right at its
            // start and only the rest gives it away.
            out << "ttcf" << std::string(4000, '\x7f');
        }
        // Without a system font the path names a file that does not exist, so the search goes on
        // to fail there.
        CChineseFontFileCopy box(TestUi(), platform::FlashFolder(rig.folder), fonts,
                                 c.systemFontThere ? systemFont : rig.folder / "missing.ttc");
        EXPECT_TRUE(box.InstallNeeded()) << c.why;
        if (c.flash == Case::GOOD)
            screenshot(&box, "font_install.png");
        EXPECT_EQ(box.DoModal(), IDOK) << c.why << ": the box closes itself";
        EXPECT_EQ(box.MessageId(), c.message) << c.why;
        const fs::path target = fonts / INSTALLED_FONT_FILE;
        std::error_code ec;
        // With the error code the check answers false instead of throwing when the path cannot be
        // looked up, as when `fonts` is a plain file.
        EXPECT_EQ(fs::is_regular_file(target, ec), c.installed) << c.why;
        if (c.installed) {
            // The good flash font is itself a copy of the system font, so one size serves
            // whichever source was used.
            EXPECT_EQ(fs::file_size(target), fs::file_size(systemFont)) << c.why << ": never the damaged file";
            EXPECT_TRUE(CChineseFontFileCopy::IsUsableCjkFont(target)) << c.why;
            EXPECT_FALSE(box.InstalledFamily().isEmpty()) << c.why << ": the running screens take it at once";
            // A second box on the same folders stands for the next start.
            CChineseFontFileCopy again(TestUi(), platform::FlashFolder(rig.folder), fonts, systemFont);
            EXPECT_EQ(again.InstallNeeded(), c.flash == Case::DAMAGED)
                << c.why << ": a copy in place is not made again (a damaged flash file is tried at every start)";
        }
        // When `fonts` is a plain file it cannot be listed, so the folder above it is searched
        // instead.
        for (const auto& f : fs::directory_iterator(fs::is_directory(fonts, ec) ? fonts : rig.folder))
            EXPECT_EQ(f.path().extension() == ".tmp", false) << c.why << ": no half-written file";
    }
}

// ---------------------------------------------------------------- splash and panel

TEST(Splash, ShowsOverTheMainMenuAndTakesNoKeys)
{
    AppRig rig("splash");
    RecordingScreens screens;
    CPipeMaterialsDB db{platform::FlashFolder(rig.folder)};
    CVEX2Dlg menu(TestUi(), *rig.app, screens, db, CVEX2Dlg::Options{nullptr, true, false});
    KeyFeeder feeder;
    CSplashScreen* splash = nullptr;
    feeder.Do([&] {
        // Created in a step, so the menu's loop is already running beneath it.
        splash = new CSplashScreen(TestStrings(), &menu);
        screenshot(ScreenWindow::Surface(), "splash.png");
    });
    // The splash is still up when the key comes, so the menu can only open if the splash lets the
    // key through.
    feeder.Key(WM_KEY_6);  // reaches the menu under the splash
    feeder.Do([&] {
        EXPECT_NE(dynamic_cast<CInformationMenuDlg*>(TestUi().ActiveDialog()), nullptr)
            << "the menu under the splash opened its information menu";
    });
    feeder.Key(WM_KEY_ENTER);
    feeder.Do([&] {
        EXPECT_EQ(TestUi().ActiveDialog(), &menu);
        // Removed by hand before the menu ends, while both still exist.
        delete splash;
        menu.EndDialog(0);
    });
    feeder.Start();
    menu.DoModal();
}

TEST(DisplayPanel, TheWindowDimsBlanksAndComesBack)
{
    QWidget surface;
    surface.resize(SCREEN_WIDTH, SCREEN_HEIGHT);
    CWindowDisplayPanel panel(&surface);
    // A surface without an effect is drawn in full, so it counts as 1.0.
    auto opacity = [&] {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(surface.graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    panel.SetLcd(127, 1, 9);
    EXPECT_EQ(surface.graphicsEffect(), nullptr) << "full brightness draws without an effect";
    // A higher contrast level makes the window darker, and the effect must carry the panel's own
    // brightness figure.
    panel.SetLcd(255, 1, 9);
    EXPECT_NEAR(opacity(), panel.Brightness(), 1e-9);
    EXPECT_LT(opacity(), 0.5);
    // Without the backlight the window is nearly dark; only switching the panel off has to make it
    // exactly 0.
    panel.BacklightOff();
    EXPECT_LT(opacity(), 0.2);
    panel.SetPower(platform::PanelPower::Off);
    EXPECT_EQ(opacity(), 0.0);
    panel.SetPower(platform::PanelPower::On);
    // Once power is back, setting the full level again must take the effect away altogether.
    panel.SetLcd(127, 1, 9);
    EXPECT_EQ(surface.graphicsEffect(), nullptr);
}

}  // namespace
}  // namespace vex2::ui::test
