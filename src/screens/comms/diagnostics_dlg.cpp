/*
 * Builds the widgets of both test modes on one dialog, shows one set at a time, and turns
 * comms-thread results into text and coloured verdicts. Requests and settings go out through
 * m_Exchange; OnTimer() collects the ADC replies and OnUserMessage() the radio steps.
 * m_bRadioMode, m_bRunning and m_bEditing decide what a key does: cycle entry and a running test
 * exclude each other, and both occur only in radio mode. The cycles field is itself the countdown
 * of a run. Each way out of a radio test empties the queue before calling restore_radio_mode().
 */
#include "screens/comms/diagnostics_dlg.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLineEdit>
#include <algorithm>

#include "app/app_screens.h"
#include "app/vex2_app.h"
#include "screens/comms/radio_mode_restore.h"
#include "device/multi_tap.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

constexpr std::uint32_t IDS_DIAGNOSTICS = 64024;
constexpr std::uint32_t IDS_PATTERN_ZERO = 64172;
constexpr int ALL_UNITS = UNIT_COUNT;
constexpr std::array<int, UNIT_COUNT> UNIT_PICTURE = {PIC_UNIT_BASE, PIC_UNIT_RED, PIC_UNIT_BLUE, PIC_UNIT_YELLOW};
constexpr std::array<int, 5> SETTING_BOXES = {IDC_DIAG_TEST_RED, IDC_DIAG_TEST_BLUE, IDC_DIAG_TEST_YELLOW,
                                              IDC_DIAG_TEST_PRBS, IDC_DIAG_TEST_ZERO};
// Readings 0..7 are the external channels, 8..10 the internal ones.
constexpr std::size_t FIRST_INTERNAL = 8;
// The cell width and the gap must agree with the bracketed column header in the constructor: eight
// cells of 5 characters and a gap of 6 put the first internal reading at character 46, where the
// second [01] starts.
constexpr int ADC_CELL = 5;       // characters per reading
constexpr int ADC_GROUP_GAP = 6;  // between the external and internal readings
constexpr int REPORT_LINES = 6;   // the newest lines of the failure log shown

// A label written in Chinese, in the chosen language.

QFont fixed_font(int pixelSize)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize);
    return f;
}


// The comms thread's tab-separated readings as aligned columns.
QString adc_columns(const std::string& text)
{
    QString out;
    std::size_t field = 0;
    for (const QString& cell : QString::fromStdString(text).split(QLatin1Char('\t'), Qt::SkipEmptyParts)) {
        if (field == FIRST_INTERNAL)
            out += QString(ADC_GROUP_GAP, QLatin1Char(' '));
        // leftJustified() pads but does not cut, so a reading longer than the cell pushes the rest
        // of its row to the right.
        out += cell.leftJustified(ADC_CELL, QLatin1Char(' '));
        ++field;
    }
    return out.trimmed();
}

// For a failure, names the first failing reading, its fault and how many more failed. Reading 2
// gives external [03]; reading 9 gives internal [02], since 9 - 8 + 1 = 2; three failures add
// (+2).
QString adc_verdict_text(const StringTable& strings, const AdcVerdict& v)
{
    switch (v.kind) {
    case AdcVerdict::Kind::NoAnswer: return Str(strings, IDS_VERDICT_NO_ANSWER);
    case AdcVerdict::Kind::Pass: return Str(strings, IDS_VERDICT_PASS);
    case AdcVerdict::Kind::Fail: break;
    }
    const auto i = static_cast<std::size_t>(v.firstFailing);
    const QString channel = i < FIRST_INTERNAL ? Tr(strings, "外部") + QString::asprintf("[%02d]", static_cast<int>(i) + 1)
                                               : Tr(strings, "内部") + QString::asprintf("[%02d]", static_cast<int>(i - FIRST_INTERNAL) + 1);
    QString text = channel + QLatin1Char(' ') +
                   Str(strings, v.state == AdcReadingState::OutOfRange ? IDS_VERDICT_INVALID_READING : IDS_VERDICT_OUT_OF_LIMITS);
    if (v.failingCount > 1)
        text += QString::asprintf(" (+%d)", v.failingCount - 1);
    return text;
}

void set_verdict_colour(QWidget* w, bool pass)
{
    w->setStyleSheet(pass ? QStringLiteral("color: #1a7f2e;") : QStringLiteral("color: #c0201a;"));
}

}  // namespace

// Creates the controls of both modes up front, in the same area of the screen, and files them in
// m_AdcWidgets or m_RadioWidgets so that show_radio_controls() can swap them. A control put in
// neither list stays visible in both modes, as the three key legends at the end do.
CDiagnosticsDlg::CDiagnosticsDlg(UiContext& ui, CVEX2App& app, QWidget* parent)
    : CVexDialog(ui, parent), m_App(app), m_Exchange(app.Exchange())
{
    AddTitle(Str(IDS_DIAGNOSTICS));

    // ---- ADC test ----
    const QFont cellFont = fixed_font(12);
    // In a fixed-width font one digit's width is enough to place the internal heading above its
    // readings: at 7 pixels it starts at 66 + 7 * 46 = 388.
    const int charWidth = QFontMetrics(cellFont).horizontalAdvance(QLatin1Char('0'));
    const int rowX = 66;
    auto* external = AddLabel(IDC_DIAG_EXTERNAL, Tr("外部 [Volts & Raw]"), QRect(rowX, 54, 300, 22), 14);
    auto* internal = AddLabel(IDC_DIAG_INTERNAL, Tr("内部 [Volts & Raw]"),
                              QRect(rowX + charWidth * (ADC_CELL * 8 + ADC_GROUP_GAP), 54, 170, 22), 14);
    auto* columns = AddLabel(IDC_DIAG_COLUMNS, Tr("[01] [02] [03] [04] [05] [06] [07] [08]       [01] [02] [03]"),
                             QRect(rowX, 76, 450, 20));
    columns->setFont(cellFont);
    auto* verdictHeader = AddLabel(IDC_DIAG_VERDICT_HEADER, Str(IDS_VERDICT), QRect(515, 76, 120, 20), 14,
                                   Qt::AlignLeft | Qt::AlignVCenter, true);
    m_AdcWidgets = {external, internal, columns, verdictHeader};
    for (int u = 0; u < UNIT_COUNT; ++u) {
        const auto i = static_cast<std::size_t>(u);
        // Units are 82 pixels apart, so the rows start at 100, 182, 264 and 346, with text B 28
        // pixels below text A.
        const int y = 100 + u * 82;
        m_AdcWidgets.push_back(AddPicture(IDC_DIAG_PICTURE[i], UNIT_PICTURE[i], QRect(8, y + 4, 50, 50)));
        for (int id : {IDC_DIAG_TEXT_A[i], IDC_DIAG_TEXT_B[i]}) {
            auto* row = AddLabel(id, QString(), QRect(rowX, id == IDC_DIAG_TEXT_A[i] ? y : y + 28, 445, 26));
            row->setFont(cellFont);
            m_AdcWidgets.push_back(row);
        }
        auto* verdict = AddLabel(IDC_DIAG_ADC_VERDICT[i], QString(), QRect(515, y, 120, 56), 15,
                                 Qt::AlignLeft | Qt::AlignVCenter, true);
        verdict->setWordWrap(true);
        m_AdcWidgets.push_back(verdict);
    }

    // ---- Radio test ----
    auto* group = AddLabel(IDC_DIAG_GROUP, QString(), QRect(10, 54, 620, 24), 16, Qt::AlignLeft | Qt::AlignVCenter,
                           true);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setGeometry(10, 80, 320, 170);
    m_RadioWidgets = {group, frame};
    const char* boxLabels[] = {"4 测试红色", "5 测试蓝色", "6 测试黄色", "7 测试PRBS", "8 测试零点"};
    for (std::size_t k = 0; k < SETTING_BOXES.size(); ++k) {
        auto* check = AddControl(SETTING_BOXES[k], new QCheckBox(Tr(boxLabels[k]), this));
        check->setFont(ScreenFont(16));
        check->setFocusPolicy(Qt::NoFocus);
        const bool pattern = k >= 3;
        // The first three boxes, the units, form the left column and the two patterns the right
        // one. Both columns start at 88 in steps of 30, so k = 4 lands at x 175, y 118.
        check->setGeometry(pattern ? 175 : 22, 88 + static_cast<int>(pattern ? k - 3 : k) * 30, 150, 28);
        m_RadioWidgets.push_back(check);
    }
    m_RadioWidgets.push_back(AddLabel(IDC_DIAG_CYCLES_LABEL, Tr("9 测试周期数"), QRect(22, 184, 150, 30), 16));
    auto* cycles = AddControl(IDC_DIAG_CYCLES, new QLineEdit(this));
    cycles->setFont(ScreenFont(18));
    cycles->setFocusPolicy(Qt::NoFocus);
    cycles->setReadOnly(true);
    cycles->setGeometry(175, 184, 90, 32);
    m_RadioWidgets.push_back(cycles);
    for (int u = 1; u < UNIT_COUNT; ++u) {
        const auto i = static_cast<std::size_t>(u);
        const int y = 82 + (u - 1) * 56;
        m_RadioWidgets.push_back(AddPicture(-1, UNIT_PICTURE[i], QRect(342, y, 46, 46)));
        auto* verdict = AddLabel(IDC_DIAG_RADIO_VERDICT[i], QString(), QRect(394, y, 240, 50), 15,
                                 Qt::AlignLeft | Qt::AlignVCenter, true);
        verdict->setWordWrap(true);
        m_RadioWidgets.push_back(verdict);
    }
    auto* summary = AddLabel(IDC_DIAG_SUMMARY, QString(), QRect(10, 254, 620, 72), 12, Qt::AlignLeft | Qt::AlignTop);
    summary->setFont(fixed_font(12));
    summary->setWordWrap(true);
    auto* report = AddLabel(IDC_DIAG_REPORT, QString(), QRect(10, 330, 620, 100), 11, Qt::AlignLeft | Qt::AlignTop);
    report->setFont(fixed_font(11));
    m_RadioWidgets.push_back(summary);
    m_RadioWidgets.push_back(report);
    m_RadioWidgets.push_back(AddKeyLegend(IDC_DIAG_START_STOP, PIC_KEY_ENTER, Str(IDS_START), QRect(330, 436, 140, 40)));

    AddKeyLegend(IDC_DIAG_ADC_MODE, DigitKeyPicture(1), Tr("连续ADC测试"), QRect(6, 436, 160, 40));
    AddKeyLegend(IDC_DIAG_RADIO_MODE, DigitKeyPicture(2), Tr("无线电测试"), QRect(170, 436, 150, 40));
    AddKeyLegend(IDC_DIAG_CLOSE, PIC_KEY_CANCEL, Tr("关闭"), QRect(490, 436, 140, 40));
}

CDiagnosticsDlg::~CDiagnosticsDlg()
{
    // The keypad belongs to the UiContext, not to this dialog. Destroyed in the middle of an
    // entry, the dialog would otherwise leave it in numeric mode with the cycle digits still in
    // it.
    if (m_bEditing)
        end_cycle_entry(false);
}

void CDiagnosticsDlg::OnInitDialog()
{
    // The boxes are ticked before store_settings() reads them, so the exchange starts with all
    // outstations and both patterns chosen. show_radio_controls(false) then hides the radio
    // controls, which until now lie mixed with the ADC ones.
    m_Exchange.SetDiagnosticsWnd(Handle());
    show_group_status(IDS_RADIO_TEST_READY);
    for (int id : SETTING_BOXES)
        box(id)->setChecked(true);
    SetDlgItemText(IDC_DIAG_CYCLES, QStringLiteral("50"));
    store_settings();
    show_radio_controls(false);
    start_adc_test();
}

// ---------------------------------------------------------------- ADC test

void CDiagnosticsDlg::start_adc_test()
{
    // Clears what an earlier run left and sends a request for each unit without waiting for the
    // one before. It also serves the return from the radio test, so it must start the timer again
    // after On2() has killed it.
    for (int u = 0; u < ALL_UNITS; ++u) {
        const auto i = static_cast<std::size_t>(u);
        SetDlgItemText(IDC_DIAG_TEXT_A[i], QString());
        SetDlgItemText(IDC_DIAG_TEXT_B[i], QString());
        SetDlgItemText(IDC_DIAG_ADC_VERDICT[i], Str(IDS_WAITING_FOR_ANSWER));
        GetDlgItem(IDC_DIAG_ADC_VERDICT[i])->setStyleSheet(QString());
        request_adc(u);
    }
    SetTimer(ADC_TIMER_ID, ADC_TIMER_MS);
}

void CDiagnosticsDlg::request_adc(int unit)
{
    CThreadMessage m = MakeThreadMessage(TM_GET_DIAGNOSTICS_INFO);
    m.Unit = unit;
    m_Exchange.Request<cmd::GetDiagnostics>(m);
    // Each request restarts the wait, so the count is of ticks since the unit was last asked, not
    // since its last good reading.
    m_nAdcWaitTicks[static_cast<std::size_t>(unit)] = 0;
}

void CDiagnosticsDlg::OnTimer(int id)
{
    // The mode check drops a tick that still arrives after the change to the radio test. Units are
    // followed separately: a tick without a result adds one to that unit's count only, and at 1000
    // ms a tick the 30th empty one comes about 30 s after the request.
    if (id != ADC_TIMER_ID || m_bRadioMode)
        return;
    bool changed = false;
    for (int u = 0; u < ALL_UNITS; ++u) {
        const auto i = static_cast<std::size_t>(u);
        if (const auto result = m_Exchange.Take<cmd::GetDiagnostics>(u)) {
            show_adc(u, *result);
            request_adc(u);
            changed = true;
        } else if (++m_nAdcWaitTicks[i] >= ADC_ANSWER_TICKS) {
            // The exchange itself failed (no reply from the base unit).
            SetDlgItemText(IDC_DIAG_ADC_VERDICT[i], Str(IDS_VERDICT_NO_ANSWER));
            set_verdict_colour(GetDlgItem(IDC_DIAG_ADC_VERDICT[i]), false);
            request_adc(u);
            changed = true;
        }
    }
    if (changed)
        update();
}

void CDiagnosticsDlg::show_adc(int unit, const DiagnosticsResult& result)
{
    const auto i = static_cast<std::size_t>(unit);
    const std::optional<DiagnosticsReadings>& readings = result.readings;
    // A unit that did not answer shows no numbers.
    SetDlgItemText(IDC_DIAG_TEXT_A[i], readings ? adc_columns(result.texts.textA) : QString());
    SetDlgItemText(IDC_DIAG_TEXT_B[i], readings ? adc_columns(result.texts.textB) : QString());
    // The optional is passed on as it is, so missing readings get a verdict too instead of leaving
    // the old one standing.
    const AdcVerdict verdict = JudgeAdcReadings(readings);
    SetDlgItemText(IDC_DIAG_ADC_VERDICT[i], adc_verdict_text(Strings(), verdict));
    set_verdict_colour(GetDlgItem(IDC_DIAG_ADC_VERDICT[i]), verdict.kind == AdcVerdict::Kind::Pass);
    // A lasting fault is traced again with each result. The temporary from toUtf8() lives until
    // the call has ended, so the pointer from constData() stays valid while the line is formatted.
    if (verdict.kind != AdcVerdict::Kind::Pass)
        platform::TraceF("CDiagnosticsDlg ADC unit %d: %s", unit,
                         adc_verdict_text(Strings(), verdict).toUtf8().constData());
}

// ---------------------------------------------------------------- modes

void CDiagnosticsDlg::show_radio_controls(bool radio)
{
    m_bRadioMode = radio;
    for (QWidget* w : m_AdcWidgets)
        w->setVisible(!radio);
    for (QWidget* w : m_RadioWidgets)
        w->setVisible(radio);
    // Only the key that leads to the other mode is enabled.
    EnableDlgItem(IDC_DIAG_ADC_MODE, radio);
    EnableDlgItem(IDC_DIAG_RADIO_MODE, !radio);
}

void CDiagnosticsDlg::On1()
{
    // A running test is dropped at once here, without waiting for the step under way as Enter
    // does. With m_bRunning false, OnUserMessage() ignores that step's late notification.
    // DestroyQueue() comes before restore_radio_mode(), because emptying the queue afterwards
    // could throw away the request that has just been queued.
    if (!m_bRadioMode || m_bEditing)
        return;
    if (m_bRunning) {
        m_bRunning = false;
        m_bStopRequested = false;
        SetDlgItemText(IDC_DIAG_START_STOP, Str(IDS_START));
        enable_settings(true);
        show_group_status(IDS_RADIO_TEST_STOPPED);
    }
    m_Exchange.DestroyQueue();
    restore_radio_mode();
    show_radio_controls(false);
    start_adc_test();
}

void CDiagnosticsDlg::On2()
{
    // There is no need to check m_bEditing: entry can begin only in radio mode, where this returns
    // at once. The timer is killed before the queue is emptied, so no new ADC request follows the
    // discarded ones.
    if (m_bRadioMode)
        return;
    KillTimer(ADC_TIMER_ID);
    m_Exchange.DestroyQueue();
    show_radio_controls(true);
    SetDlgItemText(IDC_DIAG_SUMMARY, Str(IDS_RADIO_TEST_CONFIGURE));
    SetDlgItemText(IDC_DIAG_REPORT, QString());
    for (int u = 1; u < UNIT_COUNT; ++u)
        SetDlgItemText(IDC_DIAG_RADIO_VERDICT[static_cast<std::size_t>(u)], QString());
}

// ---------------------------------------------------------------- radio test settings

void CDiagnosticsDlg::toggle(int id)
{
    // The settings stay fixed during a run, because show_radio_verdicts() reads them again after
    // each step to decide which units to leave blank.
    if (!m_bRadioMode || m_bRunning || m_bEditing)
        return;
    box(id)->setChecked(!box(id)->isChecked());
    store_settings();
}

void CDiagnosticsDlg::store_settings()
{
    // Writes all five boxes as one set. start_radio_test() and show_radio_verdicts() read the
    // exchange's copy and not the boxes, so code that changes a box must call this afterwards.
    RadioTestSettings s;
    s.testRed = box(IDC_DIAG_TEST_RED)->isChecked();
    s.testBlue = box(IDC_DIAG_TEST_BLUE)->isChecked();
    s.testYellow = box(IDC_DIAG_TEST_YELLOW)->isChecked();
    s.testPrbs = box(IDC_DIAG_TEST_PRBS)->isChecked();
    s.testZero = box(IDC_DIAG_TEST_ZERO)->isChecked();
    m_Exchange.SetRadioTestSettings(s);
}

void CDiagnosticsDlg::enable_settings(bool enable)
{
    for (int id : SETTING_BOXES)
        EnableDlgItem(id, enable);
    EnableDlgItem(IDC_DIAG_CYCLES_LABEL, enable);
}

void CDiagnosticsDlg::On9()
{
    // Entry borrows the shared keypad, and end_cycle_entry() must give it back. The old number is
    // saved for a cancel and also loaded as the keypad's text, so typing carries on from the
    // number shown instead of starting empty.
    if (!m_bRadioMode || m_bRunning || m_bEditing)
        return;
    m_bEditing = true;
    m_strCyclesBeforeEdit = GetDlgItemText(IDC_DIAG_CYCLES);
    auto* field = Item<QLineEdit>(IDC_DIAG_CYCLES);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: #fff6c8; }"));
    KeypadText& k = Ui().Keypad();
    k.m_nKeypadMode = KEYPAD_MODE_NUMERIC;
    k.m_nMultiTapMode = 0;
    k.m_strKeypadText = m_strCyclesBeforeEdit.toStdString();
}

void CDiagnosticsDlg::OnTextInput()
{
    if (!m_bEditing)
        return;
    // Whole cycles only: a point or anything else typed is left out.
    std::string& text = Ui().Keypad().m_strKeypadText;
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9' && digits.size() < static_cast<std::size_t>(MAX_CYCLE_DIGITS))
            digits += c;
    // The filtered digits go back to the keypad so that it and the field agree; otherwise a
    // rejected character would still be in the text at the next key. With at most four digits,
    // 12.345 becomes 1234.
    text = digits;
    SetDlgItemText(IDC_DIAG_CYCLES, QString::fromStdString(digits));
}

// Ends the entry, for Enter (accept), Esc or destruction. Accepting needs no copying, since
// OnTextInput() has kept the field up to date. An empty or zero number is accepted here and
// refused only when a test is started.
void CDiagnosticsDlg::end_cycle_entry(bool accept)
{
    if (!accept)
        SetDlgItemText(IDC_DIAG_CYCLES, m_strCyclesBeforeEdit);
    KeypadText& k = Ui().Keypad();
    k.m_strKeypadText.clear();
    k.m_nKeypadMode = KEYPAD_MODE_ASSERT;
    k.m_nMultiTapMode = 0;
    Item<QLineEdit>(IDC_DIAG_CYCLES)->setStyleSheet(QString());
    m_bEditing = false;
}

// ---------------------------------------------------------------- radio test

void CDiagnosticsDlg::OnEnter()
{
    if (m_bEditing) {
        end_cycle_entry(true);
        return;
    }
    if (!m_bRadioMode)
        return;
    // Stopping is only a request: the step under way is left to finish, and radio_step_done() then
    // sees m_bStopRequested and ends the run. Pressing Enter again meanwhile changes nothing.
    if (m_bRunning) {
        show_group_status(IDS_RADIO_TEST_STOPPING);
        m_bStopRequested = true;
        return;
    }
    start_radio_test();
}

// All checks come before the first change of state, so a refused start leaves the screen and the
// exchange as they were. An empty field makes toInt() clear ok and gets the same message as 0, the
// number a completed run leaves behind.
void CDiagnosticsDlg::start_radio_test()
{
    const RadioTestSettings s = m_Exchange.GetRadioTestSettings();
    bool ok = false;
    const int cycles = GetDlgItemText(IDC_DIAG_CYCLES).toInt(&ok);
    if (!s.testRed && !s.testBlue && !s.testYellow) {
        DisplayErrorMessage(IDS_RADIO_TEST_NO_UNIT, MSG_STYLE_WARNING);
        return;
    }
    if (!s.testPrbs && !s.testZero) {
        DisplayErrorMessage(IDS_RADIO_TEST_NO_PATTERN, MSG_STYLE_WARNING);
        return;
    }
    if (!ok || cycles <= 0) {
        DisplayErrorMessage(IDS_RADIO_TEST_NO_CYCLES, MSG_STYLE_WARNING);
        return;
    }
    SetDlgItemText(IDC_DIAG_START_STOP, Str(IDS_STOP));
    enable_settings(false);
    m_bRunning = true;
    m_bStopRequested = false;
    // Set before the first step is queued, since restore_radio_mode() does nothing without it,
    // however early the run is broken off.
    m_bRadioModeDirty = true;
    SetDlgItemText(IDC_DIAG_SUMMARY, Str(IDS_RADIO_TEST_INITIALISING));
    SetDlgItemText(IDC_DIAG_REPORT, QString());
    // The flags of an earlier run are cleared before the request is queued. Done afterwards, this
    // could wipe out what the comms thread has already reported for the new step.
    m_Exchange.SetRadioTestInitialised(0);
    m_Exchange.SetRadioTestCycleComplete(0);
    m_Exchange.SetRadioDiagnosticsDone(0);
    m_Exchange.AddMessage(MakeThreadMessage(TM_GET_RADIO_DIAGNOSTICS_INFO));
    show_group_status(IDS_RADIO_TEST_RUNNING);
    for (int u = 1; u < UNIT_COUNT; ++u) {
        const auto i = static_cast<std::size_t>(u);
        SetDlgItemText(IDC_DIAG_RADIO_VERDICT[i], QString());
        GetDlgItem(IDC_DIAG_RADIO_VERDICT[i])->setStyleSheet(QString());
    }
}

bool CDiagnosticsDlg::OnUserMessage(std::uint32_t message, platform::WPARAM, platform::LPARAM)
{
    if (message != WM_RADIO_DIAGNOSTICS_DONE)
        return false;
    // A notification can arrive after its run has ended or a new one has begun. The two conditions
    // filter it out, yet it still counts as handled.
    if (m_bRunning && m_Exchange.GetRadioDiagnosticsDone() != 0)
        radio_step_done();
    return true;
}

void CDiagnosticsDlg::radio_step_done()
{
    // Not each step completes a cycle, so the count goes down only when the comms thread has said
    // so, and the flag is cleared to count that cycle once. The field holds the count: 50 becomes
    // 49, and 1 becomes 0, which ends the run below.
    if (m_Exchange.GetRadioTestCycleComplete() != 0) {
        m_Exchange.SetRadioTestCycleComplete(0);
        const int left = GetDlgItemText(IDC_DIAG_CYCLES).toInt() - 1;
        SetDlgItemText(IDC_DIAG_CYCLES, QString::number(std::max(left, 0)));
    }
    // Stopping comes before the results are shown: m_bRunning is then false and no further step is
    // asked for, while the results of the last step still reach the screen.
    if (GetDlgItemText(IDC_DIAG_CYCLES) == QLatin1String("0") || m_bStopRequested)
        stop_radio_test();
    SetDlgItemText(IDC_DIAG_SUMMARY, QString::fromStdString(m_Exchange.GetRadioDiagnosticsReport()));
    if (m_bRunning) {
        // Cleared before the next request goes out, so that a repeated notification of this step
        // is not taken for the next one.
        m_Exchange.SetRadioDiagnosticsDone(0);
        m_Exchange.AddMessage(MakeThreadMessage(TM_GET_RADIO_DIAGNOSTICS_INFO));
    }
    const QStringList lines = QString::fromStdString(m_Exchange.GetRadioTestFailureReport())
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // With 9 lines the index is 3 and the last 6 are shown; with 4 it would be -2, so it is held
    // at 0 and all are shown.
    SetDlgItemText(IDC_DIAG_REPORT, lines.mid(std::max<qsizetype>(0, lines.size() - REPORT_LINES)).join(QLatin1Char('\n')));
    show_radio_verdicts();
}

void CDiagnosticsDlg::stop_radio_test()
{
    // The orderly end, reached only from radio_step_done(). On1() and OnEsc() break a run off with
    // clean-up of their own, so any state added to a run must be reset there as well.
    SetDlgItemText(IDC_DIAG_START_STOP, Str(IDS_START));
    enable_settings(true);
    m_bRunning = false;
    m_bStopRequested = false;
    m_Exchange.DestroyQueue();
    show_group_status(IDS_RADIO_TEST_STOPPED);
    restore_radio_mode();
}

void CDiagnosticsDlg::show_radio_verdicts()
{
    const RadioTestTally tally = m_Exchange.GetRadioTestTally();
    const RadioTestSettings s = m_Exchange.GetRadioTestSettings();
    // Indexed by unit like the tally; the leading false only fills the base unit's place, which
    // the loop skips.
    const std::array<bool, UNIT_COUNT> ticked = {false, s.testRed, s.testBlue, s.testYellow};
    for (int u = 1; u < UNIT_COUNT; ++u) {
        const auto i = static_cast<std::size_t>(u);
        const RadioTestCounts& prbs = tally[i][RADIO_PATTERN_PRBS];
        const RadioTestCounts& zero = tally[i][RADIO_PATTERN_ZERO];
        const RadioVerdict verdict = JudgeRadioTest(prbs, zero);
        std::uint32_t word = IDS_VERDICT_NOT_TESTED;
        switch (verdict) {
        case RadioVerdict::NotTested: word = IDS_VERDICT_NOT_TESTED; break;
        case RadioVerdict::Pass: word = IDS_VERDICT_PASS; break;
        case RadioVerdict::Errors: word = IDS_VERDICT_BIT_ERRORS; break;
        case RadioVerdict::InvalidCounts: word = IDS_VERDICT_INVALID_COUNTS; break;
        case RadioVerdict::NoAnswer: word = IDS_VERDICT_NO_ANSWER; break;
        }
        QString text = Str(word);
        if (verdict != RadioVerdict::NotTested) {
            // Steps passed of steps run, per pattern.
            auto steps = [](const RadioTestCounts& c) {
                // 18 passed and 2 failed give 18/20.
                return QString::asprintf("%u/%u", c.passed, c.passed + c.Failed());
            };
            text += QStringLiteral("  PRBS ") + steps(prbs) + QStringLiteral("  ") + Str(IDS_PATTERN_ZERO) +
                    QLatin1Char(' ') + steps(zero);
        } else if (!ticked[i]) {
            // A unit that was neither run nor ticked stays blank. A ticked one with nothing run
            // yet keeps the not-tested wording, and a unit with counts shows them whether ticked
            // or not.
            text = QString();
        }
        SetDlgItemText(IDC_DIAG_RADIO_VERDICT[i], text);
        if (verdict == RadioVerdict::NotTested)
            GetDlgItem(IDC_DIAG_RADIO_VERDICT[i])->setStyleSheet(QString());
        else
            set_verdict_colour(GetDlgItem(IDC_DIAG_RADIO_VERDICT[i]), verdict == RadioVerdict::Pass);
    }
}

void CDiagnosticsDlg::show_group_status(std::uint32_t id)
{
    SetDlgItemText(IDC_DIAG_GROUP, Str(IDS_RADIO_TEST_STATUS) + Str(id));
}

void CDiagnosticsDlg::restore_radio_mode()
{
    if (!m_bRadioModeDirty)
        return;
    // Cleared so that one test leads to one request: leaving by 1 or Esc after an ordinary stop
    // finds the flag false and sends nothing.
    m_bRadioModeDirty = false;
    QueueNormalRadioMode(m_App);
}

void CDiagnosticsDlg::OnEsc()
{
    // During entry the first Esc only cancels the typing; a second one closes the screen. Closing
    // does not wait for a running step, and the queue is emptied before the normal radio mode is
    // queued.
    if (m_bEditing) {
        end_cycle_entry(false);
        return;
    }
    KillTimer(ADC_TIMER_ID);
    m_Exchange.DestroyQueue();
    m_bRunning = false;
    restore_radio_mode();
    // Withdraws the handle only if it is still this dialog's, so that a window registered since
    // then keeps its notifications.
    if (m_Exchange.GetDiagnosticsWnd() == Handle())
        m_Exchange.SetDiagnosticsWnd(0);
    EndDialog(IDCANCEL);
}

void RunDiagnostics(UiContext& ui, CVEX2App& app)
{
    // The dialog lives on the stack for the length of DoModal(). It keeps a reference to app, so
    // app must outlive the call.
    CDiagnosticsDlg dialog(ui, app);
    dialog.DoModal();
}

}  // namespace vex2::ui
