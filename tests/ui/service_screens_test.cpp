// The service screens on a fake comms side: what each shows from the exchange,
// the requests it queues and when, its verdicts (damaged readings and counts
// fail), and the crew's radio mode sent again whenever a radio test or the meter
// ends. Each screen's picture goes to the screenshots.
#include <gtest/gtest.h>

#include <QCheckBox>

#include "comms/firmware_check.h"
#include "screens/comms/diagnostics_dlg.h"
#include "screens/comms/signal_strength_meter_dlg.h"
#include "screens/comms/system_info_dlg.h"
#include "screens/comms/system_status_dlg.h"
#include "platform/installation.h"
#include "ui/error_dialog.h"
#include "ui/screen_window.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// Returns UTF-8 text from the table that RunScreenTests loads before any test runs, so an expected
// value follows the string table instead of repeating its wording here.
std::string Text(std::uint32_t id) { return Str(TestStrings(), id).toStdString(); }

// Takes the whole surface rather than one dialog, so the picture shows whatever is in front when
// the step runs. A picture that can't be saved fails the test, but the step carries on.
void Screenshot(const std::string& name)
{
    EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath(name))));
}

// Keeps just the message types, in queue order, so a single comparison checks which requests were
// made, how many there were and their order.
std::vector<std::int32_t> Types(const std::vector<CThreadMessage>& requests)
{
    std::vector<std::int32_t> out;
    for (const auto& m : requests)
        out.push_back(m.MessageType);
    return out;
}

// ---------------------------------------------------------------- system status

TEST(SystemStatusScreen, PicturesFollowTheUnitsAndFreshStatusIsAskedEveryTenSeconds)
{
    AppRig rig("status");
    CThreadMessageExchange& ex = rig.app->Exchange();
    // Low is set so that the radio picture has to come from the settings: the meter test leaves
    // them alone and sees RADIO_POWER_HIGH.
    EditSettings(*rig.app, [](PersistedSettings& s) { s.radioPower = RADIO_POWER_LOW; });
    // Base unit on charge; Red answers with its sensor at 13 (exhausted); Blue
    // answers without a sensor at 40; Yellow is silent.
    ex.SetSensorStatus(1 | 2 | 4, 1 | 2, 15);
    // The first four values are the battery levels by unit: base, Red, Blue, Yellow. The 3 in
    // sixth place puts the base unit on charge; the second store below differs only in having 0
    // there, and the base unit then shows its gauge.
    ex.Store<cmd::FetchChargeStatus>({200, 13, 40, 250, 0, 3, 0});
    CSystemStatusDlg screen(TestUi(), *rig.app);
    KeyFeeder feeder;
    feeder.Do([&] {
        ASSERT_TRUE(screen.HasTimer(CSystemStatusDlg::TIMER_ID));
        // From here on ticks come only from the OnTimer calls below. A real tick in between would
        // upset the count of nine and then ten.
        screen.KillTimer(CSystemStatusDlg::TIMER_ID);
        // Yellow has a level of 250 and the base unit one of 200, yet neither level is drawn:
        // silence and charging are decided before the level is looked at.
        const struct {
            int control, picture;
            const char* why;
        } cases[] = {
            {IDC_STATUS_BATTERY[0], PIC_CHARGER, "on charge, whatever its level"},
            {IDC_STATUS_BATTERY[1], BatteryGaugePicture(1, 0), "13 is exhausted"},
            {IDC_STATUS_BATTERY[2], BatteryGaugePicture(2, 2), "40 is band 2"},
            {IDC_STATUS_BATTERY[3], BatteryGaugePicture(3, 6), "a silent unit's battery is not shown"},
            {IDC_STATUS_RADIO[0], PIC_RADIO_LOW, "low radio power"},
            {IDC_STATUS_RADIO[3], PIC_RADIO_GREY, "silent"},
            {IDC_STATUS_SENSOR[0], PIC_SENSOR_BLUE, "the base unit's sensor"},
            {IDC_STATUS_SENSOR[1], PIC_SENSOR_RED, ""},
            {IDC_STATUS_SENSOR[2], PIC_SENSOR_NONE, "Blue without a sensor"},
            {IDC_STATUS_SENSOR[3], PIC_SENSOR_NONE, "silent"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(screen.Picture(c.control), c.picture) << c.control << ": " << c.why;
        Screenshot("system_status.png");

        // Nine ticks here and the one after the new status make ten, so the first request falls on
        // a tick the test has prepared data for.
        for (int i = 0; i < 9; ++i)
            screen.OnTimer(CSystemStatusDlg::TIMER_ID);
        EXPECT_TRUE(ex.IsQueueEmpty()) << "nothing asked before the tenth tick";
        // Red misses two replies: silent now; the base unit is off charge.
        ex.SetSensorStatus(1, 1, 2);
        // The third mask names the units that were asked. With 2 asked and 1 answering, each call
        // is one miss for Red, and this second one makes it silent. Units outside the mask are not
        // counted as missing.
        ex.SetSensorStatus(1, 1, 2);
        ex.Store<cmd::FetchChargeStatus>({200, 13, 40, 250, 0, 0, 0});
        // Raised by hand so that the check after the tick can see the screen lower it.
        ex.SetSensorStatusUpdated(true);
        // The tenth tick does two things that are checked apart: it redraws from the status just
        // stored and it queues the next pair of requests.
        screen.OnTimer(CSystemStatusDlg::TIMER_ID);
        EXPECT_EQ(screen.Picture(IDC_STATUS_RADIO[1]), PIC_RADIO_GREY);
        EXPECT_EQ(screen.Picture(IDC_STATUS_BATTERY[0]), BatteryGaugePicture(0, 5));
        EXPECT_FALSE(ex.GetSensorStatusUpdated()) << "cleared with the request";
        // Taking the requests also empties the queue, which is why the count after ten more ticks
        // is 2 and not 4.
        const auto requests = rig.TakeRequests();
        ASSERT_EQ(Types(requests), (std::vector<std::int32_t>{TM_GET_CHARGE_STATUS, TM_GET_SENSOR_STATUS}));
        // 15 is 1 + 2 + 4 + 8: silent units are asked too, otherwise Red and Yellow could never
        // show up again.
        EXPECT_EQ(requests[1].UnitMask, 15);
        for (int i = 0; i < 10; ++i)
            screen.OnTimer(CSystemStatusDlg::TIMER_ID);
        EXPECT_EQ(ex.QueueCount(), 2u) << "and again ten ticks later";
    });
    feeder.Key(WM_KEY_ESC);
    feeder.Start();
    // DoModal doesn't return until the screen closes, so every step has to be queued and the
    // feeder started before it. The last key, Esc, is what ends the call.
    screen.DoModal();
    EXPECT_TRUE(ex.IsQueueEmpty()) << "closing drops what it queued";
}

// ---------------------------------------------------------------- system information

TEST(SystemInformationScreen, RowsFillAsTheVersionsComeAndSayWhetherTheyAreCompatible)
{
    AppRig rig("info");
    CThreadMessageExchange& ex = rig.app->Exchange();
    CSystemInfoDlg screen(TestUi(), *rig.app);
    // The version requests are queued from outside, before the screen opens. The count of 4 seen
    // in the first step is one per unit, with nothing added by the screen.
    RequestFirmwareVersionNumbers(ex);
    KeyFeeder feeder;
    feeder.Do([&] {
        screen.KillTimer(CSystemInfoDlg::TIMER_ID);
        EXPECT_EQ(screen.GetDlgItemText(IDC_INFO_SOFTWARE).toStdString(), "SW-517-14-119H");
        EXPECT_EQ(screen.GetDlgItemText(IDC_INFO_PROGRAM).toStdString(),
                  std::string("VEX2 ") + platform::ProgramVersion());
        EXPECT_EQ(ex.QueueCount(), 4u);
        // The second argument is the unit the answer belongs to: 0 is the base unit, then Red,
        // Blue and Yellow.
        ex.Store<cmd::GetInterfaceFirmwareVersion>({true, "FW-517-02-200C"}, 0);
        ex.Store<cmd::GetInterfaceFirmwareVersion>({true, "FW-517-02-105A"}, 1);
        // Storing an answer doesn't touch the screen; a tick moves it into the row. Two ticks are
        // used here to show rows filling at different times.
        screen.OnTimer(CSystemInfoDlg::TIMER_ID);
        // Blue answers later; a second version for the base unit does not change its row.
        ex.Store<cmd::GetInterfaceFirmwareVersion>({true, "FW-517-02-300A"}, 2);
        // The base unit's row was filled at the previous tick, so this version must not replace
        // it: the table below still expects FW-517-02-200C.
        ex.Store<cmd::GetInterfaceFirmwareVersion>({true, "FW-518-02-200C"}, 0);
        screen.OnTimer(CSystemInfoDlg::TIMER_ID);
        const struct {
            int unit;
            const char* version;
            std::string status;
        } rows[] = {
            {0, "FW-517-02-200C", Text(IDS_COMPATIBLE)},
            {1, "FW-517-02-105A", Text(IDS_INCOMPATIBLE)},
            {2, "FW-517-02-300A", Text(IDS_COMPATIBLE)},
            {3, "", ""},  // Yellow never answers: its row stays empty
        };
        for (const auto& r : rows) {
            const auto i = static_cast<std::size_t>(r.unit);
            EXPECT_EQ(screen.GetDlgItemText(IDC_INFO_VERSION[i]).toStdString(), r.version) << "unit " << r.unit;
            EXPECT_EQ(screen.GetDlgItemText(IDC_INFO_STATUS[i]).toStdString(), r.status) << "unit " << r.unit;
        }
        Screenshot("system_information.png");
    });
    feeder.Key(WM_KEY_ENTER);
    feeder.Start();
    screen.DoModal();
    EXPECT_TRUE(ex.IsQueueEmpty()) << "closing drops the requests still queued";
}

// ---------------------------------------------------------------- diagnostics

// The comms thread's side of one diagnostics reply.
void AnswerAdc(CThreadMessageExchange& ex, int unit, const std::optional<DiagnosticsReadings>& readings)
{
    // Without readings the texts are stored empty as well, so a unit that stops answering leaves
    // no old figures behind on its lines.
    ex.Store<cmd::GetDiagnostics>(
        DiagnosticsResult{readings, readings ? FormatDiagnosticsTexts(*readings) : DiagnosticsTexts{}}, unit);
}

// Covers one round of answers with a different verdict for each unit, then a unit that reports no
// readings, then replies that never come. The tick count near the end depends on every OnTimer
// call before it.
TEST(DiagnosticsScreen, TheAdcTestJudgesEveryReadingAgainstItsLimits)
{
    AppRig rig("adc");
    CThreadMessageExchange& ex = rig.app->Exchange();
    CDiagnosticsDlg screen(TestUi(), *rig.app);
    KeyFeeder feeder;
    // Eleven readings: the first eight are numbered as 外部[01] to [08] in the verdicts, the last
    // three as 内部[01] to [03]. All lie within 3 to 1020, so a unit given these passes.
    const DiagnosticsReadings healthy = {512, 600, 700, 420, 1000, 310, 820, 650, 900, 880, 770};
    feeder.Do([&] {
        screen.KillTimer(CDiagnosticsDlg::ADC_TIMER_ID);
        // The handle is registered while the screen is open and must be back to zero after
        // DoModal, as the last check of the test requires.
        EXPECT_EQ(ex.GetDiagnosticsWnd(), screen.Handle());
        auto requests = rig.TakeRequests();
        // An ASSERT because the loop below indexes four entries. It leaves just this step; the
        // keys queued after it still close the screen.
        ASSERT_EQ(requests.size(), 4u);
        for (int u = 0; u < UNIT_COUNT; ++u)
            EXPECT_EQ(requests[static_cast<std::size_t>(u)].Unit, u);

        // Each copy of the healthy set is spoiled in one way, so a verdict can be traced to the
        // reading changed here.
        DiagnosticsReadings railLow = healthy, railHigh = healthy, beyond = healthy;
        // 2 is the highest value still below the limit, as 3 passes. Index 2 counts from zero, so
        // the verdict names 外部[03].
        railLow[2] = 2;
        railHigh[9] = 1021;
        // A second reading out of limits. The verdict names the first, index 9, as 内部[02] because
        // 9 - 8 = 1 counting from zero, and adds this one as (+1).
        railHigh[10] = 1023;
        beyond[5] = 0x0FA0;  // above full scale: the reply is damaged
        const std::string waiting = Text(IDS_WAITING_FOR_ANSWER);
        const struct {
            int unit;
            std::optional<DiagnosticsReadings> readings;
            std::string verdict;
        } cases[] = {
            {0, healthy, Text(IDS_VERDICT_PASS)},
            {1, railLow, "外部[03] " + Text(IDS_VERDICT_OUT_OF_LIMITS)},
            {2, railHigh, "内部[02] " + Text(IDS_VERDICT_OUT_OF_LIMITS) + " (+1)"},
            {3, beyond, "外部[06] " + Text(IDS_VERDICT_INVALID_READING)},
        };
        // All four answers are stored before a single tick, which therefore has to judge every
        // unit and ask each one again.
        for (const auto& c : cases)
            AnswerAdc(ex, c.unit, c.readings);
        screen.OnTimer(CDiagnosticsDlg::ADC_TIMER_ID);
        for (const auto& c : cases)
            EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_ADC_VERDICT[static_cast<std::size_t>(c.unit)]).toStdString(),
                      c.verdict)
                << "unit " << c.unit;
        // The figures agree with reading x 2 / 1023 to two decimals: 512 gives 1.00 and 1000 gives
        // 1.955, shown as 1.96. The wide gap separates the eight 外部 readings from the three 内部
        // ones; the line below has the same readings in hexadecimal, 512 being 200.
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_TEXT_A[0]).toStdString(),
                  "1.00 1.17 1.37 0.82 1.96 0.61 1.60 1.27       1.76 1.72 1.51");
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_TEXT_B[0]).toStdString(),
                  "200  258  2BC  1A4  3E8  136  334  28A        384  370  302");
        EXPECT_EQ(rig.TakeRequests().size(), 4u) << "each unit asked again once it answered";
        Screenshot("diagnostics_adc.png");

        // Red stops answering: its old readings go, and it says so.
        AnswerAdc(ex, 1, std::nullopt);
        // This tick also starts the waiting count: it is the first without an answer for the other
        // three units, while Red, having just reported, is asked again during it.
        screen.OnTimer(CDiagnosticsDlg::ADC_TIMER_ID);
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_ADC_VERDICT[1]).toStdString(), Text(IDS_VERDICT_NO_ANSWER));
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_TEXT_A[1]).toStdString(), "");
        // Drops Red's new request, so that the queue checks below see only requests made for lack
        // of an answer.
        rig.TakeRequests();
        // No reply at all (the exchange failed): each unit is asked again in time.
        for (int i = 2; i < CDiagnosticsDlg::ADC_ANSWER_TICKS; ++i)
            screen.OnTimer(CDiagnosticsDlg::ADC_TIMER_ID);
        EXPECT_TRUE(ex.IsQueueEmpty());
        // One tick has passed since the other three were asked and the loop adds ADC_ANSWER_TICKS
        // - 2, so this one completes ADC_ANSWER_TICKS for them. Red is one short and isn't asked
        // yet.
        screen.OnTimer(CDiagnosticsDlg::ADC_TIMER_ID);
        EXPECT_EQ(ex.QueueCount(), 3u) << "the base unit, Blue and Yellow; Red was asked a tick later";
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_ADC_VERDICT[0]).toStdString(), Text(IDS_VERDICT_NO_ANSWER));
    });
    feeder.Key(WM_KEY_ESC);
    feeder.Start();
    screen.DoModal();
    EXPECT_TRUE(ex.IsQueueEmpty());
    EXPECT_EQ(ex.GetDiagnosticsWnd(), platform::WindowHandle{0});
}

// One radio test step as the comms thread ends it.
void StepDone(CDiagnosticsDlg& screen, CThreadMessageExchange& ex, const RadioTestTally& tally, bool cycleComplete)
{
    // The screen reads the exchange while it handles the message, so the tally, the flags and the
    // report all have to be stored before the notification.
    ex.SetRadioTestTally(tally);
    if (cycleComplete)
        ex.SetRadioTestCycleComplete(1);
    ex.SetRadioDiagnosticsReport("PRBS Passed    -> R:     1 B:     0 Y:     0\r\n");
    // Without this flag the screen ignores the notification, which the radio test checks by
    // sending one alone.
    ex.SetRadioDiagnosticsDone(1);
    // Calling the handler directly makes the step synchronous: on return the screen has already
    // updated its fields and queued what comes next.
    screen.HandleMessage(WM_RADIO_DIAGNOSTICS_DONE, 0, 0);
}

// Three attempts to start are refused, each with its own message, and a fourth entry is abandoned.
// The settings carry over from one attempt to the next, so the key sequences only make sense read
// in order.
TEST(DiagnosticsScreen, RadioTestSettingsAreCheckedBeforeItStarts)
{
    AppRig rig("radio_settings");
    CThreadMessageExchange& ex = rig.app->Exchange();
    CDiagnosticsDlg screen(TestUi(), *rig.app);
    KeyFeeder feeder;
    std::vector<std::string> shown;
    // Only queues steps: the message is read when the feeder reaches it, not here. If no error box
    // is in front, "(none)" is recorded, so the comparison at the end shows which message was
    // missing.
    auto answer_message = [&] {
        feeder.Do([&] {
            auto* box = dynamic_cast<CErrorDialog*>(TestUi().ActiveDialog());
            shown.push_back(box ? box->Message().toStdString() : "(none)");
        });
        feeder.Key(WM_KEY_ENTER);
    };
    feeder.Key(WM_KEY_2);
    feeder.Do([&] {
        EXPECT_TRUE(screen.RadioMode());
        EXPECT_TRUE(ex.IsQueueEmpty()) << "the ADC requests are dropped";
        // Everything starts switched on: the three outstations of keys 4 to 6, then the two
        // patterns of keys 7 and 8. The keys toggle, so pressing each once clears it.
        EXPECT_EQ(ex.GetRadioTestSettings(), (RadioTestSettings{true, true, true, true, true}));
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_CYCLES).toStdString(), "50");
    });
    feeder.Keys({WM_KEY_4, WM_KEY_5, WM_KEY_6});  // no outstation
    feeder.Key(WM_KEY_ENTER);
    answer_message();
    feeder.Keys({WM_KEY_5, WM_KEY_7, WM_KEY_8});  // Blue, no pattern
    feeder.Key(WM_KEY_ENTER);
    answer_message();
    feeder.Keys({WM_KEY_8, WM_KEY_9});  // zero; the cycle count typed as 0
    feeder.Type("0");
    // The first Enter ends the entry of the count; the second tries to start the test and brings
    // up the message.
    feeder.Key(WM_KEY_ENTER);
    feeder.Key(WM_KEY_ENTER);
    answer_message();
    feeder.Key(WM_KEY_9);
    feeder.Type("x");  // not a number: left out
    feeder.Key(WM_KEY_ESC);  // the entry is abandoned: 0 again
    feeder.Do([&] {
        EXPECT_EQ(shown, (std::vector<std::string>{Text(IDS_RADIO_TEST_NO_UNIT), Text(IDS_RADIO_TEST_NO_PATTERN),
                                                   Text(IDS_RADIO_TEST_NO_CYCLES)}));
        EXPECT_FALSE(screen.Running());
        EXPECT_FALSE(screen.EditingCycles());
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_CYCLES).toStdString(), "0");
        // What the toggles leave: 4, 5 and 6 went off and 5 came back, so Blue alone is on; 7 and
        // 8 went off and 8 came back, so only the zero pattern remains.
        EXPECT_EQ(ex.GetRadioTestSettings(), (RadioTestSettings{false, true, false, false, true}));
        EXPECT_TRUE(ex.IsQueueEmpty()) << "no test was started";
    });
    feeder.Key(WM_KEY_ESC);
    feeder.Start();
    screen.DoModal();
    EXPECT_TRUE(ex.IsQueueEmpty()) << "no radio request was sent: nothing to restore";
}

// Follows a two-cycle test from start to its own end, then starts another and leaves it part way.
// Both ways out must end in a single TM_SET_RADIO_MODE with the mode from the settings.
TEST(DiagnosticsScreen, TheRadioTestRunsItsCyclesNamesEachUnitsVerdictAndRestoresTheRadioMode)
{
    AppRig rig("radio");
    EditSettings(*rig.app, [](PersistedSettings& s) { s.radioPower = RADIO_POWER_LOW; });
    CThreadMessageExchange& ex = rig.app->Exchange();
    CDiagnosticsDlg screen(TestUi(), *rig.app);
    KeyFeeder feeder;
    feeder.Key(WM_KEY_2);
    feeder.Key(WM_KEY_9);
    feeder.Type("2");
    // As with any count entry, this Enter closes the field and the next one starts the test.
    feeder.Key(WM_KEY_ENTER);
    feeder.Key(WM_KEY_ENTER);
    feeder.Do([&] {
        ASSERT_TRUE(screen.Running());
        // One step is requested at a time; the next is queued when the screen handles the end of
        // the one before.
        EXPECT_EQ(Types(rig.TakeRequests()), (std::vector<std::int32_t>{TM_GET_RADIO_DIAGNOSTICS_INFO}));
        EXPECT_EQ(ex.GetRadioTestInitialised(), 0) << "a new test";
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_START_STOP).toStdString(), Text(IDS_STOP));
        EXPECT_FALSE(screen.GetDlgItem(IDC_DIAG_TEST_RED)->isEnabled());
        screen.HandleMessage(WM_RADIO_DIAGNOSTICS_DONE, 0, 0);
        EXPECT_TRUE(ex.IsQueueEmpty()) << "a notification without a finished step is ignored";

        // The tally is a running total that the test never resets. The four counts of an entry are
        // clean steps, steps with errors, damaged counts and silent steps; the verdict line shows
        // clean steps out of their sum, so {0, 1, 0, 0} reads 0/1.
        RadioTestTally tally{};
        tally[1][RADIO_PATTERN_PRBS] = {1, 0, 0, 0};
        tally[2][RADIO_PATTERN_PRBS] = {0, 0, 1, 0};  // counts no link gives
        tally[3][RADIO_PATTERN_PRBS] = {0, 1, 0, 0};
        // A step that doesn't complete a cycle: the next step is requested and the finished flag
        // is lowered, ready for the next notification.
        StepDone(screen, ex, tally, false);
        EXPECT_EQ(Types(rig.TakeRequests()), (std::vector<std::int32_t>{TM_GET_RADIO_DIAGNOSTICS_INFO}));
        EXPECT_EQ(ex.GetRadioDiagnosticsDone(), 0);
        // The first completed cycle takes the count from 2 to 1 and the test goes on.
        StepDone(screen, ex, tally, true);
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_CYCLES).toStdString(), "1");
        EXPECT_TRUE(screen.Running());
        // Discards the request for the next step. What is taken after the last cycle is then just
        // what stopping queued.
        rig.TakeRequests();
        tally[1][RADIO_PATTERN_ZERO] = {1, 0, 0, 0};
        tally[3][RADIO_PATTERN_ZERO] = {0, 0, 0, 1};
        // The second completed cycle brings the count to 0, which ends the test: no further step
        // is requested and the radio mode is sent instead.
        StepDone(screen, ex, tally, true);
        EXPECT_FALSE(screen.Running()) << "the last cycle done";
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_CYCLES).toStdString(), "0");
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_START_STOP).toStdString(), Text(IDS_START));
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_GROUP), Str(TestStrings(), IDS_RADIO_TEST_STATUS) + Str(TestStrings(), IDS_RADIO_TEST_STOPPED));
        const std::string zero = Text(64172);
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_RADIO_VERDICT[1]).toStdString(),
                  Text(IDS_VERDICT_PASS) + "  PRBS 1/1  " + zero + " 1/1");
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_RADIO_VERDICT[2]).toStdString(),
                  Text(IDS_VERDICT_INVALID_COUNTS) + "  PRBS 0/1  " + zero + " 0/0")
            << "impossible counts never pass";
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_RADIO_VERDICT[3]).toStdString(),
                  Text(IDS_VERDICT_NO_ANSWER) + "  PRBS 0/1  " + zero + " 0/1")
            << "silence outweighs bit errors";
        const auto requests = rig.TakeRequests();
        ASSERT_EQ(Types(requests), (std::vector<std::int32_t>{TM_SET_RADIO_MODE}));
        EXPECT_EQ(requests[0].RadioMode, RADIO_POWER_LOW) << "the crew's mode";
        Screenshot("diagnostics_radio.png");
    });
    // Started again and left in the middle with Esc.
    feeder.Key(WM_KEY_9);
    // A new count has to be typed because the finished test left 0 in the field, and 0 cycles are
    // refused.
    feeder.Type("5");
    feeder.Key(WM_KEY_ENTER);
    feeder.Key(WM_KEY_ENTER);
    feeder.Do([&] { EXPECT_TRUE(screen.Running()); });
    feeder.Key(WM_KEY_ESC);
    feeder.Start();
    screen.DoModal();
    // The test left with Esc had a step in the queue. Closing removes it before sending the mode,
    // since a step carried out afterwards would take the radio out of the crew's mode again.
    const auto requests = rig.TakeRequests();
    ASSERT_EQ(Types(requests), (std::vector<std::int32_t>{TM_SET_RADIO_MODE})) << "the step queued is dropped";
    EXPECT_EQ(requests[0].RadioMode, RADIO_POWER_LOW);
}

// Two ways to end a running test other than Esc: Enter lets the step under way finish, while key 1
// stops at once. Either way the radio mode is sent before anything else is asked.
TEST(DiagnosticsScreen, EnterStopsAfterTheStepUnderWayAndKey1GoesBackToTheAdcTest)
{
    AppRig rig("radio_stop");
    CThreadMessageExchange& ex = rig.app->Exchange();
    CDiagnosticsDlg screen(TestUi(), *rig.app);
    KeyFeeder feeder;
    feeder.Keys({WM_KEY_2, WM_KEY_ENTER});
    feeder.Key(WM_KEY_ENTER);  // stop
    feeder.Do([&] {
        EXPECT_TRUE(screen.Running()) << "until the step under way ends";
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_GROUP), Str(TestStrings(), IDS_RADIO_TEST_STATUS) + Str(TestStrings(), IDS_RADIO_TEST_STOPPING));
        // Takes the first step's request out of the queue, as the comms side would, before its end
        // is reported.
        rig.TakeRequests();
        // The step ends without completing a cycle, yet the test stops here: a pending stop is
        // acted on at the end of a step, not of a cycle. The cycle field still reads 50.
        StepDone(screen, ex, RadioTestTally{}, false);
        EXPECT_FALSE(screen.Running());
        EXPECT_EQ(Types(rig.TakeRequests()), (std::vector<std::int32_t>{TM_SET_RADIO_MODE}));
        EXPECT_EQ(screen.GetDlgItemText(IDC_DIAG_CYCLES).toStdString(), "50");
    });
    feeder.Key(WM_KEY_ENTER);  // again, then straight to the ADC test
    feeder.Key(WM_KEY_1);
    feeder.Do([&] {
        EXPECT_FALSE(screen.RadioMode());
        EXPECT_FALSE(screen.Running());
        // The order matters: the mode goes first, then one ADC request for each of the four units.
        // The radio step queued by the second start is gone.
        EXPECT_EQ(Types(rig.TakeRequests()),
                  (std::vector<std::int32_t>{TM_SET_RADIO_MODE, TM_GET_DIAGNOSTICS_INFO, TM_GET_DIAGNOSTICS_INFO,
                                             TM_GET_DIAGNOSTICS_INFO, TM_GET_DIAGNOSTICS_INFO}));
        EXPECT_TRUE(screen.HasTimer(CDiagnosticsDlg::ADC_TIMER_ID));
    });
    feeder.Key(WM_KEY_ESC);
    feeder.Start();
    screen.DoModal();
    EXPECT_TRUE(ex.IsQueueEmpty()) << "nothing more to restore";
}

// ---------------------------------------------------------------- signal meter

TEST(SignalMeterScreen, SearchesThreeTimesThenMetersTheUnitsFound)
{
    AppRig rig("meter");
    CThreadMessageExchange& ex = rig.app->Exchange();
    CSignalStrengthMeterDlg screen(TestUi(), *rig.app);
    KeyFeeder feeder;
    using X = CThreadMessageExchange;
    feeder.Do([&] {
        // The search and its timeouts are counted in ticks, so the test must be the only source of
        // them.
        screen.KillTimer(CSignalStrengthMeterDlg::TIMER_ID);
        EXPECT_EQ(screen.GetDlgItemText(IDC_METER_ROW[0].status).toStdString(), Text(IDS_SEARCHING));
        // Attempt 1: Red answers. Attempt 2: nothing new. Attempt 3: Blue.
        const int answering[] = {2, 2, 2 | 4};
        // Each attempt takes two ticks: the first sends the request, the second reads the status
        // that has been stored in between.
        for (int attempt = 0; attempt < 3; ++attempt) {
            screen.OnTimer(CSignalStrengthMeterDlg::TIMER_ID);
            const auto requests = rig.TakeRequests();
            ASSERT_EQ(requests.size(), 1u);
            // 14 is 2 + 4 + 8, the three outstations. Once Red is found its 2 drops out and 12 is
            // left; the base unit is never searched for.
            EXPECT_EQ(requests[0].UnitMask, attempt == 0 ? 14 : 12) << "only the units not found yet";
            // The mask of the request is passed back as the units asked, so a unit that wasn't
            // asked isn't counted as missing a reply.
            ex.SetSensorStatus(answering[attempt], 0, requests[0].UnitMask);
            ex.SetSensorStatusUpdated(true);
            screen.OnTimer(CSignalStrengthMeterDlg::TIMER_ID);
        }
        // Yellow is still missing after the last attempt, but metering starts with the two units
        // found.
        ASSERT_EQ(screen.CurrentState(), CSignalStrengthMeterDlg::State::Metering);
        EXPECT_TRUE(screen.Found(1));
        EXPECT_TRUE(screen.Found(2));
        EXPECT_FALSE(screen.Found(3));
        EXPECT_EQ(screen.GetDlgItemText(IDC_METER_ROW[2].status).toStdString(), Text(IDS_NOT_FOUND));
        // Indexed by unit with the base unit first, whereas IDC_METER_ROW starts at Red: unit 1 is
        // row 0.
        EXPECT_EQ(ex.GetSignalMeterUnits(), (std::array<std::int32_t, UNIT_COUNT>{0, 1, 1, 0}));
        EXPECT_EQ(ex.GetSignalMeterSettingsChanged(), 1);
        EXPECT_EQ(ex.GetSignalMeterWnd(), screen.Handle());
        EXPECT_EQ(Types(rig.TakeRequests()), (std::vector<std::int32_t>{TM_REQUEST_SSM_STATS}));
        // With no requests counted there is nothing to divide by, and the field must still show a
        // plain zero.
        EXPECT_EQ(screen.GetDlgItemText(IDC_METER_ROW[0].perfectPercent).toStdString(), "0.00%")
            << "no request yet";

        // Red: 8 requests, 2 failed, 6 good of which 4 perfect. Blue: silent twice.
        ex.SetSignalCounters(1, X::SignalCounters{8, 2, 6, 4});
        // The counters are running totals: requests, failed, good, perfect. Blue starts with one
        // good reply; the next two reports each raise its failed count by one, which makes two
        // failures in a row.
        ex.SetSignalCounters(2, X::SignalCounters{1, 0, 1, 1});
        screen.HandleMessage(WM_SIGNAL_STATS_READY, 0, 0);
        ex.SetSignalCounters(2, X::SignalCounters{2, 1, 1, 1});
        screen.HandleMessage(WM_SIGNAL_STATS_READY, 0, 0);
        ex.SetSignalCounters(2, X::SignalCounters{3, 2, 1, 1});
        screen.HandleMessage(WM_SIGNAL_STATS_READY, 0, 0);
        // Three notifications give three requests. The parentheses matter: braces would build a
        // list of two values, 3 and the type.
        EXPECT_EQ(Types(rig.TakeRequests()), (std::vector<std::int32_t>(3, TM_REQUEST_SSM_STATS)))
            << "the meter runs on";
        // Every percentage is taken from the requests sent: for Red 4 of 8, 6 of 8 and 2 of 8, for
        // Blue 2 failed of 3. Perfect replies are part of the good ones, so the three shares of a
        // row don't add up to 100.
        const struct {
            int id;
            const char* text;
        } fields[] = {
            {IDC_METER_ROW[0].perfectCount, "4"}, {IDC_METER_ROW[0].perfectPercent, "50.00%"},
            {IDC_METER_ROW[0].goodCount, "6"},    {IDC_METER_ROW[0].goodPercent, "75.00%"},
            {IDC_METER_ROW[0].failedCount, "2"},  {IDC_METER_ROW[0].failedPercent, "25.00%"},
            {IDC_METER_ROW[1].failedPercent, "66.67%"},
        };
        for (const auto& f : fields)
            EXPECT_EQ(screen.GetDlgItemText(f.id).toStdString(), f.text) << f.id;
        // Red's two failures came in a single report and didn't grow afterwards, so it still
        // counts as found.
        EXPECT_EQ(screen.GetDlgItemText(IDC_METER_ROW[0].status).toStdString(), Text(IDS_FOUND));
        EXPECT_EQ(screen.GetDlgItemText(IDC_METER_ROW[1].status).toStdString(), Text(IDS_UNIT_SILENT))
            << "two failures in a row";
        Screenshot("signal_meter.png");
    });
    feeder.Key(WM_KEY_ENTER);  // a request is outstanding: the screen waits for it
    feeder.Do([&] {
        EXPECT_TRUE(screen.IsRunningModal());
        EXPECT_EQ(screen.CurrentState(), CSignalStrengthMeterDlg::State::Closing);
        EXPECT_EQ(screen.GetDlgItemText(IDC_METER_ROW[0].status).toStdString(), Text(IDS_STOPPING_METER));
        // Keeps a real tick from closing the screen before the queue has been checked; the call at
        // the end of this step does it instead.
        screen.KillTimer(CSignalStrengthMeterDlg::TIMER_ID);
        // Delivers the reply the screen was waiting for. While metering this would have queued the
        // next request.
        screen.HandleMessage(WM_SIGNAL_STATS_READY, 0, 0);
        EXPECT_TRUE(ex.IsQueueEmpty()) << "no further request once stopping";
        // This tick closes the screen now that the reply is in. No key follows, so without it
        // DoModal would not return.
        screen.OnTimer(CSignalStrengthMeterDlg::TIMER_ID);
    });
    feeder.Start();
    screen.DoModal();
    const auto requests = rig.TakeRequests();
    ASSERT_EQ(Types(requests), (std::vector<std::int32_t>{TM_SET_RADIO_MODE}));
    // The settings were left as they are here, so the mode sent back is high power.
    EXPECT_EQ(requests[0].RadioMode, RADIO_POWER_HIGH);
    EXPECT_EQ(ex.GetSignalMeterWnd(), platform::WindowHandle{0});
}

// Goes through the search with no status ever stored, so each attempt has to end by its own
// timeout. With no unit found the meter never starts, and closing has no radio mode to send.
TEST(SignalMeterScreen, NobodyFoundStopsTheMeterAndAStatusThatNeverComesCountsAsAnAttempt)
{
    AppRig rig("meter_none");
    CThreadMessageExchange& ex = rig.app->Exchange();
    CSignalStrengthMeterDlg screen(TestUi(), *rig.app);
    KeyFeeder feeder;
    feeder.Do([&] {
        screen.KillTimer(CSignalStrengthMeterDlg::TIMER_ID);
        for (int attempt = 0; attempt < CSignalStrengthMeterDlg::SEARCH_ATTEMPTS; ++attempt) {
            screen.OnTimer(CSignalStrengthMeterDlg::TIMER_ID);  // asks
            // The last of these ticks gives the attempt up, so the next OnTimer call of the outer
            // loop is free to ask again. One tick fewer and the requests would drift against the
            // loop.
            for (int i = 0; i < CSignalStrengthMeterDlg::ANSWER_TICKS; ++i)
                screen.OnTimer(CSignalStrengthMeterDlg::TIMER_ID);  // no status reply at all
        }
        EXPECT_EQ(rig.TakeRequests().size(), 3u);
        EXPECT_EQ(screen.CurrentState(), CSignalStrengthMeterDlg::State::Stopped);
        for (const auto& row : IDC_METER_ROW)
            EXPECT_EQ(screen.GetDlgItemText(row.status).toStdString(), Text(IDS_NOT_FOUND));
        EXPECT_FALSE(screen.GetDlgItem(IDC_METER_ROW[0].bar)->isVisible());
    });
    // Nothing is outstanding in the stopped state, so Enter closes the screen directly, unlike in
    // the test above.
    feeder.Key(WM_KEY_ENTER);
    feeder.Start();
    screen.DoModal();
    EXPECT_TRUE(ex.IsQueueEmpty()) << "no radio request was sent: nothing to restore";
}

// ---------------------------------------------------------------- verdicts

TEST(ServiceVerdicts, ReadingsAndCountsThatNoUnitCanGiveFail)
{
    // The pairs sit on each edge: 2 and 3, 1020 and 1021, 1023 and 1024. Readings from 3 to 1020
    // are in limits, and above 1023 a reading is no longer a measurement but a damaged value.
    const struct {
        std::uint16_t reading;
        AdcReadingState state;
    } readings[] = {
        {0, AdcReadingState::BelowLimit},  {2, AdcReadingState::BelowLimit}, {3, AdcReadingState::InLimits},
        {1020, AdcReadingState::InLimits}, {1021, AdcReadingState::AboveLimit},
        {1023, AdcReadingState::AboveLimit}, {1024, AdcReadingState::OutOfRange},
        {0xFFFF, AdcReadingState::OutOfRange},
    };
    for (const auto& r : readings)
        EXPECT_EQ(JudgeAdcReading(r.reading), r.state) << r.reading;
    EXPECT_EQ(JudgeAdcReadings(std::nullopt).kind, AdcVerdict::Kind::NoAnswer);

    using V = RadioVerdict;
    // Sets the order in which findings win: silence, then damaged counts, then errors, then a
    // pass. In the last row a single silent step decides against five clean ones and a damaged
    // count, and it does so from the other pattern.
    const struct {
        RadioTestCounts prbs, zero;
        V verdict;
        const char* why;
    } radio[] = {
        {{}, {}, V::NotTested, "no step run"},
        {{3, 0, 0, 0}, {3, 0, 0, 0}, V::Pass, "every step clean"},
        {{3, 1, 0, 0}, {3, 0, 0, 0}, V::Errors, "one step with errors fails the unit"},
        {{3, 1, 0, 0}, {0, 0, 1, 0}, V::InvalidCounts, "damaged counts outweigh errors"},
        {{3, 0, 1, 0}, {2, 0, 0, 1}, V::NoAnswer, "a silent step outweighs everything"},
    };
    for (const auto& c : radio)
        EXPECT_EQ(JudgeRadioTest(c.prbs, c.zero), c.verdict) << c.why;
}

}  // namespace
}  // namespace vex2::ui::test
