// The diagnostics screen, in two modes. The continuous ADC test shows every
// unit's eleven analogue readings (volts and raw) and whether they lie within
// their limits; the radio test runs the PRBS and zero patterns over the radio
// link to the ticked outstations for a number of cycles and shows the pass and
// fail counts, the failure log and a verdict per unit.
//
// Opened from the information menu (RunDiagnostics). Screens' thread only. The
// ADC test is driven by a 1 s timer that takes each unit's reply and asks again;
// the radio test is one comms-thread step per request, the next asked for when
// the step's notification (WM_RADIO_DIAGNOSTICS_DONE) has come. Whenever a radio
// test ends - its cycles done, stopped by Enter, left for the ADC test or the
// screen closed in the middle of it - the crew's radio mode is sent again, so an
// outstation that was switched off and on during the test runs at it.
#pragma once

#include <QCheckBox>
#include <array>
#include <cstdint>
#include <vector>

#include "comms/diagnostics_verdict.h"
#include "comms/thread_message_exchange.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CVEX2App;
}

namespace vex2::ui {

inline constexpr std::uint32_t IDS_START = 62072;
inline constexpr std::uint32_t IDS_STOP = 62073;
inline constexpr std::uint32_t IDS_RADIO_TEST_CONFIGURE = 63264;
inline constexpr std::uint32_t IDS_RADIO_TEST_STATUS = 63265;
inline constexpr std::uint32_t IDS_RADIO_TEST_READY = 63266;
inline constexpr std::uint32_t IDS_RADIO_TEST_STOPPED = 63267;
inline constexpr std::uint32_t IDS_RADIO_TEST_STOPPING = 63268;
inline constexpr std::uint32_t IDS_RADIO_TEST_RUNNING = 63269;
inline constexpr std::uint32_t IDS_RADIO_TEST_INITIALISING = 63248;
inline constexpr std::uint32_t IDS_RADIO_TEST_NO_UNIT = 63270;
inline constexpr std::uint32_t IDS_RADIO_TEST_NO_PATTERN = 63271;
inline constexpr std::uint32_t IDS_RADIO_TEST_NO_CYCLES = 63272;
// Verdicts.
inline constexpr std::uint32_t IDS_VERDICT_PASS = 64160;
inline constexpr std::uint32_t IDS_VERDICT_OUT_OF_LIMITS = 64161;
inline constexpr std::uint32_t IDS_VERDICT_INVALID_READING = 64162;
inline constexpr std::uint32_t IDS_VERDICT_NO_ANSWER = 64163;
inline constexpr std::uint32_t IDS_VERDICT_BIT_ERRORS = 64164;
inline constexpr std::uint32_t IDS_VERDICT_INVALID_COUNTS = 64165;
inline constexpr std::uint32_t IDS_VERDICT_NOT_TESTED = 64166;
inline constexpr std::uint32_t IDS_VERDICT = 64167;
inline constexpr std::uint32_t IDS_WAITING_FOR_ANSWER = 64174;

// Per unit (base unit, Red, Blue, Yellow).
inline constexpr std::array<int, UNIT_COUNT> IDC_DIAG_PICTURE = {1246, 1252, 1253, 1251};
inline constexpr std::array<int, UNIT_COUNT> IDC_DIAG_TEXT_A = {1247, 1248, 1249, 1250};
inline constexpr std::array<int, UNIT_COUNT> IDC_DIAG_TEXT_B = {1254, 1099, 1256, 1257};
inline constexpr std::array<int, UNIT_COUNT> IDC_DIAG_ADC_VERDICT = {1300, 1301, 1302, 1303};
// Per unit; the base unit has no radio test ([0] unused).
inline constexpr std::array<int, UNIT_COUNT> IDC_DIAG_RADIO_VERDICT = {0, 1311, 1312, 1313};
inline constexpr int IDC_DIAG_EXTERNAL = 1243;
inline constexpr int IDC_DIAG_INTERNAL = 1244;
inline constexpr int IDC_DIAG_COLUMNS = 1245;
inline constexpr int IDC_DIAG_VERDICT_HEADER = 1304;
inline constexpr int IDC_DIAG_ADC_MODE = 1074;
inline constexpr int IDC_DIAG_RADIO_MODE = 1075;
inline constexpr int IDC_DIAG_SUMMARY = 1076;
inline constexpr int IDC_DIAG_REPORT = 1100;
inline constexpr int IDC_DIAG_GROUP = 2258;
inline constexpr int IDC_DIAG_TEST_RED = 2250;
inline constexpr int IDC_DIAG_TEST_BLUE = 2251;
inline constexpr int IDC_DIAG_TEST_YELLOW = 2252;
inline constexpr int IDC_DIAG_TEST_PRBS = 2253;
inline constexpr int IDC_DIAG_TEST_ZERO = 2254;
inline constexpr int IDC_DIAG_CYCLES = 2255;
inline constexpr int IDC_DIAG_CYCLES_LABEL = 2256;
inline constexpr int IDC_DIAG_START_STOP = 2257;
inline constexpr int IDC_DIAG_CLOSE = 2206;

class CDiagnosticsDlg : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 312;
    static constexpr int ADC_TIMER_ID = 4;
    static constexpr int ADC_TIMER_MS = 1000;
    // A unit whose ADC request has brought nothing for this many ticks (the
    // exchange failed: the comms thread sets no flag then) is asked again.
    static constexpr int ADC_ANSWER_TICKS = 30;
    static constexpr int MAX_CYCLE_DIGITS = 4;

    explicit CDiagnosticsDlg(UiContext& ui, CVEX2App& app, QWidget* parent = nullptr);
    ~CDiagnosticsDlg() override;

    bool RadioMode() const { return m_bRadioMode; }
    bool Running() const { return m_bRunning; }
    bool EditingCycles() const { return m_bEditing; }

    void On1() override;
    void On2() override;
    void On4() override { toggle(IDC_DIAG_TEST_RED); }
    void On5() override { toggle(IDC_DIAG_TEST_BLUE); }
    void On6() override { toggle(IDC_DIAG_TEST_YELLOW); }
    void On7() override { toggle(IDC_DIAG_TEST_PRBS); }
    void On8() override { toggle(IDC_DIAG_TEST_ZERO); }
    void On9() override;
    void OnEnter() override;
    void OnEsc() override;
    void OnTextInput() override;
    // Public so that a test can tick the ADC test without waiting.
    void OnTimer(int id) override;

protected:
    void OnInitDialog() override;
    bool OnUserMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void start_adc_test();
    void request_adc(int unit);
    void show_adc(int unit, const DiagnosticsResult& result);
    void show_radio_controls(bool radio);
    void toggle(int id);
    void store_settings();
    void start_radio_test();
    void stop_radio_test();
    void radio_step_done();
    void show_radio_verdicts();
    void show_group_status(std::uint32_t id);
    void enable_settings(bool enable);
    void end_cycle_entry(bool accept);
    void restore_radio_mode();
    QCheckBox* box(int id) const { return Item<QCheckBox>(id); }

    CVEX2App& m_App;
    CThreadMessageExchange& m_Exchange;
    std::vector<QWidget*> m_AdcWidgets;
    std::vector<QWidget*> m_RadioWidgets;
    std::array<int, UNIT_COUNT> m_nAdcWaitTicks{};
    bool m_bRadioMode = false;
    bool m_bRunning = false;
    bool m_bStopRequested = false;
    bool m_bEditing = false;
    // A radio test has sent radio requests since the radio mode was last sent.
    bool m_bRadioModeDirty = false;
    QString m_strCyclesBeforeEdit;
};

void RunDiagnostics(UiContext& ui, CVEX2App& app);

}  // namespace vex2::ui
