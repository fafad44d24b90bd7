// The service screens on the assembled instrument against basesim, by keys from
// the main menu's information menu: system status, system information, the ADC
// and radio tests and the signal strength meter. Each scenario of
// tests/e2e/scenarios/service-*.json brings its units' state on purpose: all
// healthy; a noisy radio on Yellow, Red's ADC at a rail, Blue sending a reading
// no converter gives and Red on old firmware; Yellow switched off in the middle
// of a radio test.
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "app/run_control.h"
#include "screens/comms/diagnostics_dlg.h"
#include "screens/comms/signal_strength_meter_dlg.h"
#include "screens/comms/system_info_dlg.h"
#include "screens/comms/system_status_dlg.h"
#include "e2e/instrument_rig.h"
#include "e2e/script_steps.h"
#include "leak_physics.h"
#include "materials.h"
#include "pipes/pipe_model.h"
#include "screens/run/korvin_view.h"
#include "screens/menus/menus.h"

namespace vex2::ui::test {
namespace {

// The directory macro has to expand to a string literal, because it is joined to the next literal
// by placing them side by side. The slash at the end lets a test append just the file name.
const std::string kScenarios = VEX2_SOURCE_DIR "/tests/e2e/scenarios/";

constexpr std::uint32_t K1 = WM_KEY_1, K2 = WM_KEY_2, K3 = WM_KEY_3, K4 = WM_KEY_4, K5 = WM_KEY_5, K9 = WM_KEY_9,
                        ENTER = WM_KEY_ENTER, ESC = WM_KEY_ESC;

// Expected wording comes from the string table by its id, so a reworded string needs no change in
// these checks. Only the parts the tests spell out themselves are fixed.
std::string Text(std::uint32_t id) { return Str(TestStrings(), id).toStdString(); }
// Reads a control from the screen in front. An empty string means either an empty control or
// another screen in front, so a comparison with "" proves something only next to a check that the
// screen is there.
template <class T> std::string Field(int id)
{
    T* screen = Front<T>();
    return screen ? screen->GetDlgItemText(id).toStdString() : std::string();
}
// The condition on the screen in front, false when another is in front.
template <class T, class F> bool With(F f)
{
    T* screen = Front<T>();
    return screen && f(*screen);
}
// Searching backwards from position 0 can match only at the very start, so the rest of a long
// verdict is not scanned.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// From the main menu into the information menu.
void OpenInformationMenu(Script& s)
{
    // The calls on the script queue steps, and s.Run() at the end of a test plays them. A lambda
    // given here therefore sees the state at its turn, not the state when it was written.
    s.Until("the main menu", [] { return Front<CVEX2Dlg>() != nullptr; });
    s.Key(WM_KEY_6);
    s.Front<CInformationMenuDlg>();
}

// Radio test of every unit, both patterns, for `cycles` cycles; waits until it
// has stopped by itself.
void RunRadioTest(Script& s, const std::string& cycles, int deadlineMs = 120000)
{
    // The diagnostics screen must already be in front. Key 2 turns it to the radio test, key 9
    // opens the cycle count for typing, the first Enter closes the typing and the second one
    // starts the test.
    s.Key(K2);
    s.Until("the radio test's controls", [] { return With<CDiagnosticsDlg>([](auto& d) { return d.RadioMode(); }); });
    s.Key(K9);
    s.Type(cycles);
    s.Key(ENTER);
    // The count is captured by value, since the step runs after this function has returned and its
    // parameter is gone. Both halves are needed: typing must have ended, and the field must hold
    // the number typed.
    s.Until("the cycle count typed", [cycles] {
        return With<CDiagnosticsDlg>([](auto& d) { return !d.EditingCycles(); }) &&
               Field<CDiagnosticsDlg>(IDC_DIAG_CYCLES) == cycles;
    });
    s.Key(ENTER);
    // The start has to be seen before the stop is waited for. Running() is also false before the
    // test begins, so without this step the next wait could end at once and the verdicts would be
    // read too early.
    s.Until("the test running", [] { return With<CDiagnosticsDlg>([](auto& d) { return d.Running(); }); }, 5000);
    s.Until("the test stopped by itself after its cycles", [] { return With<CDiagnosticsDlg>([](auto& d) { return !d.Running(); }); },
            deadlineMs);
}

// Signal meter: waits for `exchanges` exchanges with each found unit.
void RunSignalMeter(Script& s, CVEX2App& app, int exchanges)
{
    // Must be called with the information menu in front. The meter is given up to 60 seconds to
    // reach its metering state, and exchanges are counted only after that.
    s.Key(K5);
    s.Front<CSignalStrengthMeterDlg>();
    s.Until("the meter metering", [] {
        return With<CSignalStrengthMeterDlg>(
            [](auto& d) { return d.CurrentState() == CSignalStrengthMeterDlg::State::Metering; });
    }, 60000);
    s.Until("exchanges with every found unit", [&app, exchanges] {
        auto* meter = Front<CSignalStrengthMeterDlg>();
        if (!meter)
            return false;
        // Units 1 to 3 are Red, Blue and Yellow; unit 0 is not metered. A unit that was not found
        // is passed over, so it cannot hold up the wait. With none found the wait ends at once, so
        // a test that needs a unit must check Found() itself.
        for (int u = 1; u <= 3; ++u)
            if (meter->Found(u) &&
                app.Exchange().GetSignalCounters(u)[CThreadMessageExchange::SIGNAL_REQUESTS] < exchanges)
                return false;
        return true;
    }, 120000);
}

using Counters = CThreadMessageExchange::SignalCounters;
constexpr auto REQUESTS = CThreadMessageExchange::SIGNAL_REQUESTS;
constexpr auto GOOD = CThreadMessageExchange::SIGNAL_GOOD;
constexpr auto PERFECT = CThreadMessageExchange::SIGNAL_PERFECT;
constexpr auto FAILED = CThreadMessageExchange::SIGNAL_FAILED;

// Goes through the service screens in one session, returning to the information menu between them.
// Each screen is first waited for and then checked, and the count of radio mode commands at
// basesim is compared before and after the two screens that work the radio.
TEST(ServiceScreens, OnHealthyUnitsEveryTestPasses)
{
    InstrumentRig rig(kScenarios + "service-healthy.json", "svc_healthy");
    ASSERT_TRUE(rig.Ready());
    CVEX2App& app = rig.App();
    // Declared outside the script because one step stores it and a later one compares with it. It
    // is taken afresh before each screen that is to restore the mode.
    std::uint64_t modeSetsBefore = 0;
    rig.Run([&] {
        Script s;
        OpenInformationMenu(s);

        // System status: every unit answers; Red and Blue carry sensors.
        s.Key(K2);
        s.Front<CSystemStatusDlg>();
        s.Until("every unit answering on the status screen", [] {
            auto* d = Front<CSystemStatusDlg>();
            if (!d)
                return false;
            for (int u = 0; u < UNIT_COUNT; ++u)
                if (d->Picture(IDC_STATUS_RADIO[static_cast<std::size_t>(u)]) != PIC_RADIO_HIGH)
                    return false;
            return true;
        }, 30000);
        // Batteries 220, 190, 170, 150: bands 5, 4, 4, 4, once a charge reply has come.
        s.Until("the batteries' bands", [] {
            return With<CSystemStatusDlg>([](auto& d) {
                return d.Picture(IDC_STATUS_BATTERY[0]) == BatteryGaugePicture(0, 5) &&
                       d.Picture(IDC_STATUS_BATTERY[1]) == BatteryGaugePicture(1, 4) &&
                       d.Picture(IDC_STATUS_BATTERY[2]) == BatteryGaugePicture(2, 4) &&
                       d.Picture(IDC_STATUS_BATTERY[3]) == BatteryGaugePicture(3, 4);
            });
        }, 30000);
        s.Do([] {
            auto* d = Front<CSystemStatusDlg>();
            EXPECT_EQ(d->Picture(IDC_STATUS_SENSOR[1]), PIC_SENSOR_RED);
            EXPECT_EQ(d->Picture(IDC_STATUS_SENSOR[2]), PIC_SENSOR_BLUE);
            EXPECT_EQ(d->Picture(IDC_STATUS_SENSOR[3]), PIC_SENSOR_NONE) << "Yellow has no sensor";
        });
        s.Key(ESC);
        s.Front<CInformationMenuDlg>();

        // System information: four compatible versions.
        s.Key(K3);
        s.Front<CSystemInfoDlg>();
        // The rows fill as the units answer, so all four must be in before the texts are compared.
        s.Until("every version row filled", [] {
            auto* d = Front<CSystemInfoDlg>();
            return d && d->RowFilled(0) && d->RowFilled(1) && d->RowFilled(2) && d->RowFilled(3);
        }, 60000);
        s.Do([] {
            for (int u = 0; u < UNIT_COUNT; ++u) {
                const auto i = static_cast<std::size_t>(u);
                EXPECT_EQ(Field<CSystemInfoDlg>(IDC_INFO_VERSION[i]), "FW-517-02-200C") << "unit " << u;
                EXPECT_EQ(Field<CSystemInfoDlg>(IDC_INFO_STATUS[i]), Text(IDS_COMPATIBLE)) << "unit " << u;
            }
            EXPECT_EQ(Field<CSystemInfoDlg>(IDC_INFO_SOFTWARE), "SW-517-14-119H");
        });
        s.Key(ENTER);
        s.Front<CInformationMenuDlg>();

        // ADC test: all four units within their limits.
        s.Key(K4);
        s.Front<CDiagnosticsDlg>();
        // This wait accepts only a pass from each unit, so a unit with any other verdict shows up
        // as a wait that runs out.
        s.Until("four ADC verdicts", [] {
            for (int u = 0; u < UNIT_COUNT; ++u)
                if (Field<CDiagnosticsDlg>(IDC_DIAG_ADC_VERDICT[static_cast<std::size_t>(u)]) != Text(IDS_VERDICT_PASS))
                    return false;
            return true;
        }, 30000);
        s.Do([] { EXPECT_FALSE(Field<CDiagnosticsDlg>(IDC_DIAG_TEXT_A[1]).empty()) << "Red's volts shown"; });

        // Radio test: two cycles, both patterns, every outstation clean.
        s.Do([&] { modeSetsBefore = rig.basesim->Counts().radioModeSets; });
        RunRadioTest(s, "2");
        s.Do([&] {
            // Each pattern shows passed over run: two cycles typed and none failed gives 2/2 for
            // both.
            for (int u = 1; u <= 3; ++u)
                EXPECT_EQ(Field<CDiagnosticsDlg>(IDC_DIAG_RADIO_VERDICT[static_cast<std::size_t>(u)]),
                          Text(IDS_VERDICT_PASS) + "  PRBS 2/2  " + Text(64172) + " 2/2")
                    << "unit " << u;
            // The field in which 2 was typed reads 0 once the test has stopped by itself.
            EXPECT_EQ(Field<CDiagnosticsDlg>(IDC_DIAG_CYCLES), "0");
            // The spaces belong to the expected text: the numbers stand in columns of fixed width,
            // so a change of layout fails here as well.
            EXPECT_NE(Field<CDiagnosticsDlg>(IDC_DIAG_SUMMARY).find("PRBS Failed     -> R:     0 B:     0 Y:     0"),
                      std::string::npos);
            EXPECT_EQ(Field<CDiagnosticsDlg>(IDC_DIAG_REPORT), "") << "nothing failed";
        });
        // If the count was 5 before the test, the wait ends when it reads 6. The command may reach
        // basesim a little after the screen shows the stop, hence a wait and not a single check.
        s.Until("the radio mode sent again at the test's end", [&] {
            return rig.basesim->Counts().radioModeSets == modeSetsBefore + 1;
        }, 10000);
        s.Key(ESC);
        s.Front<CInformationMenuDlg>();

        // Signal meter: three units found, every exchange perfect.
        RunSignalMeter(s, app, 3);
        // Finding each unit is checked first, because the wait before passes over units that were
        // not found. The rows count from 0 and the units from 1, so Yellow, unit 3, is in row 2.
        s.Do([&] {
            for (int u = 1; u <= 3; ++u) {
                EXPECT_TRUE(Front<CSignalStrengthMeterDlg>()->Found(u)) << "unit " << u;
                const Counters c = app.Exchange().GetSignalCounters(u);
                EXPECT_EQ(c[PERFECT], c[REQUESTS]) << "unit " << u;
                EXPECT_EQ(c[FAILED], 0) << "unit " << u;
                EXPECT_EQ(Field<CSignalStrengthMeterDlg>(IDC_METER_ROW[static_cast<std::size_t>(u - 1)].status),
                          Text(IDS_FOUND));
            }
            // The new baseline is read while the meter is still in front, before the Enter that
            // leaves it, so that the command sent on leaving counts as the one extra.
            modeSetsBefore = rig.basesim->Counts().radioModeSets;
        });
        s.Key(ENTER);
        s.Front<CInformationMenuDlg>();
        s.Until("the radio mode sent again after the meter", [&] {
            return rig.basesim->Counts().radioModeSets == modeSetsBefore + 1;
        }, 10000);
        s.Key(ENTER);
        s.Until("the main menu", [] { return Front<CVEX2Dlg>() != nullptr; });
        EXPECT_TRUE(s.Run());
    });
    // Checked after the whole run: the count alone would not tell which mode was sent last.
    EXPECT_EQ(rig.basesim->Counts().radioMode, RADIO_POWER_HIGH);
}

// A noisy radio on Yellow, Red's external channel 4 at the 2 V rail, Blue's
// internal channel 2 reading what no converter gives, Red on old firmware: each
// screen names the unit and the test that failed.
TEST(ServiceScreens, FaultsAreNamedByUnitAndTest)
{
    InstrumentRig rig(kScenarios + "service-faulty.json", "svc_faulty");
    ASSERT_TRUE(rig.Ready());
    CVEX2App& app = rig.App();
    rig.Run([&] {
        Script s;
        OpenInformationMenu(s);
        s.Key(K3);
        s.Front<CSystemInfoDlg>();
        // A row is filled for an incompatible version too, so Red's old firmware does not hold up
        // this wait.
        s.Until("every version row filled", [] {
            auto* d = Front<CSystemInfoDlg>();
            return d && d->RowFilled(0) && d->RowFilled(1) && d->RowFilled(2) && d->RowFilled(3);
        }, 60000);
        s.Do([] {
            EXPECT_EQ(Field<CSystemInfoDlg>(IDC_INFO_VERSION[1]), "FW-517-02-105A");
            EXPECT_EQ(Field<CSystemInfoDlg>(IDC_INFO_STATUS[1]), Text(IDS_INCOMPATIBLE)) << "Red answered, too old";
            EXPECT_EQ(Field<CSystemInfoDlg>(IDC_INFO_STATUS[0]), Text(IDS_COMPATIBLE));
            EXPECT_EQ(Field<CSystemInfoDlg>(IDC_INFO_STATUS[3]), Text(IDS_COMPATIBLE));
        });
        s.Key(ESC);
        s.Front<CInformationMenuDlg>();

        s.Key(K4);
        s.Front<CDiagnosticsDlg>();
        // Unlike on healthy units, any final verdict ends this wait, since failures are expected.
        // An empty field or the waiting text means the unit is not done; which verdict came is
        // checked in the next step.
        s.Until("four ADC verdicts", [] {
            for (int u = 0; u < UNIT_COUNT; ++u) {
                const std::string v = Field<CDiagnosticsDlg>(IDC_DIAG_ADC_VERDICT[static_cast<std::size_t>(u)]);
                if (v.empty() || v == Text(IDS_WAITING_FOR_ANSWER))
                    return false;
            }
            return true;
        }, 30000);
        s.Do([] {
            EXPECT_EQ(Field<CDiagnosticsDlg>(IDC_DIAG_ADC_VERDICT[0]), Text(IDS_VERDICT_PASS));
            // The prefix names the group and the two-digit channel that failed: external channel 4
            // for Red, and internal channel 2 for Blue below.
            EXPECT_EQ(Field<CDiagnosticsDlg>(IDC_DIAG_ADC_VERDICT[1]), "外部[04] " + Text(IDS_VERDICT_OUT_OF_LIMITS));
            EXPECT_EQ(Field<CDiagnosticsDlg>(IDC_DIAG_ADC_VERDICT[2]), "内部[02] " + Text(IDS_VERDICT_INVALID_READING))
                << "a reading above full scale is never passed";
            EXPECT_EQ(Field<CDiagnosticsDlg>(IDC_DIAG_ADC_VERDICT[3]), Text(IDS_VERDICT_PASS));
        });
        // Starts from the same diagnostics screen, which key 2 turns from the ADC test to the
        // radio test. With one cycle a clean pattern reads 1/1, and Yellow's two patterns read
        // 0/1.
        RunRadioTest(s, "1");
        s.Do([] {
            EXPECT_TRUE(StartsWith(Field<CDiagnosticsDlg>(IDC_DIAG_RADIO_VERDICT[1]), Text(IDS_VERDICT_PASS)));
            EXPECT_TRUE(StartsWith(Field<CDiagnosticsDlg>(IDC_DIAG_RADIO_VERDICT[2]), Text(IDS_VERDICT_PASS)));
            EXPECT_EQ(Field<CDiagnosticsDlg>(IDC_DIAG_RADIO_VERDICT[3]),
                      Text(IDS_VERDICT_BIT_ERRORS) + "  PRBS 0/1  " + Text(64172) + " 0/1");
            const std::string report = Field<CDiagnosticsDlg>(IDC_DIAG_REPORT);
            EXPECT_NE(report.find("ZERO Partial Failure; YELLOW Unit:"), std::string::npos) << report;
            // A missing name would also be true of an empty report; the check for Yellow's line
            // before it rules that out.
            EXPECT_EQ(report.find("RED Unit"), std::string::npos) << report;
        });
        s.Key(ESC);
        s.Front<CInformationMenuDlg>();

        RunSignalMeter(s, app, 4);
        s.Do([&] {
            for (int u = 1; u <= 2; ++u) {
                const Counters c = app.Exchange().GetSignalCounters(u);
                EXPECT_EQ(c[PERFECT], c[REQUESTS]) << "unit " << u;
            }
            const Counters yellow = app.Exchange().GetSignalCounters(3);
            EXPECT_EQ(yellow[PERFECT], 0) << "no exchange with Yellow is free of bit errors";
            EXPECT_EQ(Field<CSignalStrengthMeterDlg>(IDC_METER_ROW[2].perfectPercent), "0.00%");
        });
        s.Key(ENTER);
        s.Front<CInformationMenuDlg>();
        s.Key(ENTER);
        EXPECT_TRUE(s.Run());
    });
}

// Yellow is switched off after its third radio exchange: the radio test says it
// no longer answers, the crew's radio mode is sent again when the test ends and
// when the screen is left in the middle of a test, and a correlation afterwards
// runs and finds the leak.
TEST(ServiceScreens, AUnitSwitchedOffMidTestIsNamedAndTheRadioModeIsRestored)
{
    InstrumentRig rig(kScenarios + "service-switch-off.json", "svc_switch_off");
    ASSERT_TRUE(rig.Ready());
    CVEX2App& app = rig.App();
    CKorvinView& view = rig.instrument->View();
    std::uint64_t modeSets = 0;
    // Stays at -1 when the run ends early or no cursor distances are given, a value no place
    // between the sensors can have.
    double located = -1;
    rig.Run([&] {
        // The crew works at low power: that is the mode to come back to.
        app.SetRadioPower(RADIO_POWER_LOW);
        Script s;
        // Basesim must have taken the low power before any baseline is read, or this command could
        // later be mistaken for the restoring one.
        s.Until("low power set", [&] { return rig.basesim->Counts().radioMode == RADIO_POWER_LOW; }, 10000);
        OpenInformationMenu(s);
        s.Key(K4);
        s.Front<CDiagnosticsDlg>();
        s.Do([&] { modeSets = rig.basesim->Counts().radioModeSets; });
        RunRadioTest(s, "3");
        s.Do([&] {
            const std::string yellow = Field<CDiagnosticsDlg>(IDC_DIAG_RADIO_VERDICT[3]);
            // Yellow answers three times before it goes silent. With the patterns taken in turn
            // that makes PRBS, the other, PRBS: two of three cycles passed for the first and one
            // of three for the second.
            EXPECT_EQ(yellow, Text(IDS_VERDICT_NO_ANSWER) + "  PRBS 2/3  " + Text(64172) + " 1/3");
            EXPECT_TRUE(StartsWith(Field<CDiagnosticsDlg>(IDC_DIAG_RADIO_VERDICT[1]), Text(IDS_VERDICT_PASS)));
            EXPECT_TRUE(StartsWith(Field<CDiagnosticsDlg>(IDC_DIAG_RADIO_VERDICT[2]), Text(IDS_VERDICT_PASS)));
            EXPECT_NE(Field<CDiagnosticsDlg>(IDC_DIAG_REPORT).find("YELLOW Unit; No Answer"), std::string::npos);
        });
        // Both conditions matter: the count shows that a command was sent, and the mode shows that
        // it was the crew's low power and not some other setting.
        s.Until("the radio mode restored at the test's end", [&] {
            const sim::SimCounts c = rig.basesim->Counts();
            return c.radioModeSets == modeSets + 1 && c.radioMode == RADIO_POWER_LOW;
        }, 10000);

        // A long test left in the middle with Esc.
        s.Do([&] { modeSets = rig.basesim->Counts().radioModeSets; });
        s.Key(K9);
        s.Type("50");
        s.Key(ENTER);
        s.Key(ENTER);
        s.Until("the test running", [] { return With<CDiagnosticsDlg>([](auto& d) { return d.Running(); }); }, 5000);
        // Red's first passed PRBS exchange proves that the test is really under way, so leaving
        // now interrupts it.
        s.Until("a few steps", [] {
            return Field<CDiagnosticsDlg>(IDC_DIAG_SUMMARY).find("PRBS Passed    -> R:     1") != std::string::npos;
        }, 30000);
        s.Key(ESC);
        s.Front<CInformationMenuDlg>();
        s.Until("the radio mode restored after leaving mid-test", [&] {
            const sim::SimCounts c = rig.basesim->Counts();
            return c.radioModeSets == modeSets + 1 && c.radioMode == RADIO_POWER_LOW;
        }, 10000);

        // ADC test: Yellow is off.
        s.Key(K4);
        s.Front<CDiagnosticsDlg>();
        s.Until("Yellow's ADC verdict", [] {
            return Field<CDiagnosticsDlg>(IDC_DIAG_ADC_VERDICT[3]) == Text(IDS_VERDICT_NO_ANSWER);
        }, 30000);
        s.Key(ESC);
        s.Front<CInformationMenuDlg>();
        s.Key(ENTER);
        s.Until("the main menu", [] { return Front<CVEX2Dlg>() != nullptr; });
        // Plays everything queued so far. From here on the keys go straight to the instrument and
        // PumpUntil does the waiting, so the order of the lines is the order of events.
        EXPECT_TRUE(s.Run());

        // The next correlation, Red and Blue.
        InstrumentRig::Key(K1);
        // A failed assertion returns from this lambda only; the comparison after rig.Run() still
        // takes place, with whatever was located by then.
        ASSERT_TRUE(PumpUntil([&] { return view.IsShownInFront(); }, 5000));
        rig.EnterScenarioPipe(view);
        // Enter can start the run only once the view offers it, so the key is held back until the
        // option is enabled.
        ASSERT_TRUE(PumpUntil([&] { return view.IsOptionEnabled(VIEW_MODE_MAIN, OPTION_KEY_ENTER); }, 60000));
        CRunControl& run = app.Session()->RunControl();
        InstrumentRig::Key(ENTER);
        // The counter goes up by two for each correlated pair, as the division in the message
        // shows, so 20 blocks mean ten pairs.
        ASSERT_TRUE(PumpUntil([&] { return run.m_nBlocksProcessed >= 2 * 10; }, 300000))
            << "pairs correlated: " << run.m_nBlocksProcessed / 2 << "; in front: " << FrontName();
        InstrumentRig::Key(ENTER);  // stop
        // The position is read only after the correlation has really ended, so the result no
        // longer changes under the cursor.
        ASSERT_TRUE(PumpUntil([&] { return !run.m_bCorrelationInProgress; }, 10000));
        InstrumentRig::Key(WM_KEY_8);
        InstrumentRig::Key(K3);
        InstrumentRig::Key(ENTER);
        if (const auto found = view.CursorDistances())
            located = found->flDistanceFromSensor1;
        InstrumentRig::Key(ESC);
    });
    // Scenario positions share one axis, while the instrument measures from Red. A leak at 70 m
    // with Red at 10 m would be expected at 60 m, and anything from 58.2 to 61.8 m would pass. The
    // scenario must give a leak and Red's position.
    const double truth = rig.scenario.leaks[0].position_m - *rig.scenario.units[1].position_m;
    EXPECT_NEAR(located, truth, 1.8) << "the correlation after the tests";
}

}  // namespace
}  // namespace vex2::ui::test
