/*
 * Lets the operator switch the date and time formats and overwrite the date and time digit by
 * digit. A new format goes into the settings at once, while an accepted date or time waits in
 * m_Date or m_Time until Enter is pressed with no field open. m_Editing decides what a key means:
 * 1 to 4 are commands only while it is None, and during editing the shared keypad collects digits
 * that arrive through OnTextInput. Enter in a field checks the text, then either closes the field
 * or resumes at the refused part.
 */
#include "screens/device/clock_setting_dlg.h"

#include "app/vex2_app.h"
#include "device/last_run_time.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/small_dialogs.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr std::uint32_t IDS_CLOCK_SETTING = 64208;
constexpr std::uint32_t IDS_SET_DATE_FORMAT = 64209;
constexpr std::uint32_t IDS_SET_DATE = 64210;
constexpr std::uint32_t IDS_SET_TIME_FORMAT = 64211;
constexpr std::uint32_t IDS_SET_TIME = 64212;
// The format index is added to this id, so the three ids must stay consecutive: index 2 shows
// 63213.
constexpr std::uint32_t IDS_DATE_FORMAT_FIRST = 63211;  // 63211 .. 63213
constexpr std::uint32_t IDS_TIME_FORMAT_FIRST = 63214;  // 63214, 63215
constexpr std::uint32_t IDS_AM = 63216;
constexpr std::uint32_t IDS_PM = 63217;
constexpr std::uint32_t IDS_ACCEPT = 64203;
constexpr std::uint32_t IDS_BACK = 63210;

// Indexed from 0, whereas mark_row counts rows from 1, like the keys.
constexpr int ROW_CAPTIONS[4] = {CClockSettingDialog::IDC_DATE_FORMAT_LABEL, CClockSettingDialog::IDC_DATE_LABEL,
                                 CClockSettingDialog::IDC_TIME_FORMAT_LABEL, CClockSettingDialog::IDC_TIME_LABEL};
constexpr std::uint32_t ROW_TEXTS[4] = {IDS_SET_DATE_FORMAT, IDS_SET_DATE, IDS_SET_TIME_FORMAT, IDS_SET_TIME};

// The date and time helpers work on std::string, so the morning and afternoon texts are converted
// to UTF-8 before they are compared or joined.
std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }
}  // namespace

CClockSettingDialog::CClockSettingDialog(UiContext& ui, CVEX2App& app, QWidget* parent) : CVexDialog(ui, parent), m_App(app)
{
    AddTitle(Str(IDS_CLOCK_SETTING));
    const int fields[4] = {IDC_DATE_FORMAT, IDC_DATE, IDC_TIME_FORMAT, IDC_TIME};
    for (int row = 0; row < 4; ++row) {
        const int y = 80 + row * 76;
        AddKeyLegend(1001 + row, DigitKeyPicture(row + 1), QString(), QRect(40, y, 50, 44));
        AddLabel(ROW_CAPTIONS[row], Str(ROW_TEXTS[row]), QRect(100, y, 220, 44), 22);
        QLabel* field = AddLabel(fields[row], QString(), QRect(330, y + 2, 280, 40), 22, Qt::AlignCenter, true);
        // A label does not paint its own background by default; without this the white set below
        // would not show.
        field->setAutoFillBackground(true);
        QPalette pal = field->palette();
        pal.setColor(QPalette::Window, Qt::white);
        field->setPalette(pal);
    }
    AddKeyLegend(1100, PIC_KEY_ENTER, Str(IDS_ACCEPT), QRect(40, 424, 260, 40));
    AddKeyLegend(1101, PIC_KEY_CANCEL, Str(IDS_BACK), QRect(380, 424, 240, 40));
}

QString CClockSettingDialog::am() const { return Str(IDS_AM); }
QString CClockSettingDialog::pm() const { return Str(IDS_PM); }

void CClockSettingDialog::OnInitDialog()
{
    KeypadText& keypad = Ui().Keypad();
    // The keypad belongs to the UI context and outlives this dialog, so its mode is set here and
    // not assumed.
    keypad.m_nKeypadMode = KEYPAD_MODE_ASSERT;
    keypad.m_nMultiTapMode = 0;
    // A format the settings file could not have meant shows as the first one.
    if (m_App.Settings().dateFormatIdx > DATE_FORMAT_YMD)
        m_App.SetDateFormat(DATE_FORMAT_DMY);
    if (m_App.Settings().timeFormatIdx > TIME_FORMAT_24H)
        m_App.SetTimeFormat(TIME_FORMAT_12H);
    const platform::LocalTime now = m_App.Clock().GetLocalTime();
    m_Date = {now.day, now.month, now.year};
    m_Time = {now.hour, now.minute, now.second};
    SetDlgItemText(IDC_DATE_FORMAT, Str(IDS_DATE_FORMAT_FIRST + m_App.Settings().dateFormatIdx));
    SetDlgItemText(IDC_TIME_FORMAT, Str(IDS_TIME_FORMAT_FIRST + m_App.Settings().timeFormatIdx));
    show_date();
    show_time();
    EnableDlgItem(IDC_DATE, false);
    EnableDlgItem(IDC_TIME, false);
    mark_row(1);
}

void CClockSettingDialog::mark_row(int row)
{
    // Every caption is written again, which also removes the arrow from the row that had it
    // before.
    for (int r = 0; r < 4; ++r)
        SetDlgItemText(ROW_CAPTIONS[r], Str(ROW_TEXTS[r]) + (r + 1 == row ? QStringLiteral(" ->") : QString()));
}

void CClockSettingDialog::show_date()
{
    SetDlgItemText(IDC_DATE, QString::fromStdString(FormatDateText(m_App.Settings().dateFormatIdx, m_Date)));
}

void CClockSettingDialog::show_time()
{
    SetDlgItemText(IDC_TIME,
                   QString::fromStdString(FormatTimeText(m_App.Settings().timeFormatIdx, m_Time, utf8(am()), utf8(pm()))));
}

void CClockSettingDialog::On1()
{
    // The format must not change during editing: type_character and step_back look up the digit
    // positions from it on each call.
    if (m_Editing != Editing::None)
        return;
    mark_row(1);
    // Goes 0, 1, 2 and back to 0. The choice is stored at once, and Esc does not undo it.
    m_App.SetDateFormat(static_cast<std::uint8_t>((m_App.Settings().dateFormatIdx + 1) % 3));
    SetDlgItemText(IDC_DATE_FORMAT, Str(IDS_DATE_FORMAT_FIRST + m_App.Settings().dateFormatIdx));
    show_date();
}

void CClockSettingDialog::On2()
{
    if (m_Editing == Editing::None)
        begin_editing(Editing::Date);
}

void CClockSettingDialog::On3()
{
    if (m_Editing != Editing::None)
        return;
    mark_row(3);
    m_App.SetTimeFormat(static_cast<std::uint8_t>(m_App.Settings().timeFormatIdx == 0 ? 1 : 0));
    SetDlgItemText(IDC_TIME_FORMAT, Str(IDS_TIME_FORMAT_FIRST + m_App.Settings().timeFormatIdx));
    show_time();
}

void CClockSettingDialog::On4()
{
    if (m_Editing == Editing::None)
        begin_editing(Editing::Time);
}

void CClockSettingDialog::begin_editing(Editing what)
{
    m_Editing = what;
    const int field = what == Editing::Date ? IDC_DATE : IDC_TIME;
    mark_row(what == Editing::Date ? 2 : 4);
    EnableDlgItem(field, true);
    // Digits are replaced inside the shown text, so its separators stay in place. The second copy
    // keeps the digits that step_back puts back.
    m_strEdit = m_strEditBase = utf8(GetDlgItemText(field));
    m_nStep = 0;
    m_nSuffixToggles = 0;
    m_nTypedLength = 0;
    KeypadText& keypad = Ui().Keypad();
    // Has to be empty while m_nTypedLength is 0, since OnTextInput works from the difference
    // between the two lengths.
    keypad.m_strKeypadText.clear();
    keypad.m_nKeypadMode = KEYPAD_MODE_NUMERIC;
    keypad.m_nMultiTapMode = 0;
}

void CClockSettingDialog::stop_editing()
{
    // Must come before m_Editing is reset: with None, this expression would pick the time field
    // even after a date.
    EnableDlgItem(m_Editing == Editing::Date ? IDC_DATE : IDC_TIME, false);
    m_Editing = Editing::None;
    KeypadText& keypad = Ui().Keypad();
    keypad.m_strKeypadText.clear();
    keypad.m_nKeypadMode = KEYPAD_MODE_ASSERT;
    keypad.m_nMultiTapMode = 0;
}

// The keypad's text grows by each typed character and shrinks by each Esc: the
// difference since the last look is what the operator did.
void CClockSettingDialog::OnTextInput()
{
    if (m_Editing == Editing::None)
        return;
    const std::string& typed = Ui().Keypad().m_strKeypadText;
    if (typed.size() > m_nTypedLength) {
        // Several characters may have come since the last look: a length going from 2 to 4 types
        // the characters at 2 and 3.
        for (std::size_t i = m_nTypedLength; i < typed.size(); ++i)
            type_character(typed[i]);
    } else {
        for (std::size_t i = typed.size(); i < m_nTypedLength; ++i)
            step_back();
    }
    m_nTypedLength = typed.size();
    SetDlgItemText(m_Editing == Editing::Date ? IDC_DATE : IDC_TIME, QString::fromStdString(m_strEdit));
}

void CClockSettingDialog::type_character(char c)
{
    if (c < '0' || c > '9')
        return;  // the point has no place in a date or a time
    const bool date = m_Editing == Editing::Date;
    const auto datePositions = DateEditPositions(m_App.Settings().dateFormatIdx);
    // Counts digits only, without separators: day, month and a four-digit year make 8; hour,
    // minute and second make 6.
    const int count = date ? 8 : 6;
    if (m_nStep >= count) {
        if (!date && m_App.Settings().timeFormatIdx == TIME_FORMAT_12H) {
            // A further input switches between morning and afternoon.
            const std::string suffix = m_strEdit.substr(TIME_SUFFIX_AT);
            // The typed digit itself is dropped and m_nStep stays at 6, so each further digit
            // flips the suffix again.
            m_strEdit = m_strEdit.substr(0, TIME_SUFFIX_AT) + (suffix == utf8(am()) ? utf8(pm()) : utf8(am()));
            ++m_nSuffixToggles;
            return;
        }
        m_nStep = 0;  // round again from the first digit
    }
    // m_nStep counts digits, while this is the place in the text, which also holds the separators.
    const int at = date ? datePositions[static_cast<std::size_t>(m_nStep)]
                        : TIME_EDIT_POSITIONS[static_cast<std::size_t>(m_nStep)];
    m_strEdit[static_cast<std::size_t>(at)] = c;
    ++m_nStep;
}

void CClockSettingDialog::step_back()
{
    // The suffix can only be switched after the sixth digit, so its switches are undone before any
    // digit. Undoing one is the same swap again.
    if (m_nSuffixToggles > 0) {
        --m_nSuffixToggles;
        const std::string suffix = m_strEdit.substr(TIME_SUFFIX_AT);
        m_strEdit = m_strEdit.substr(0, TIME_SUFFIX_AT) + (suffix == utf8(am()) ? utf8(pm()) : utf8(am()));
        return;
    }
    // m_nStep indexes the position tables and must not fall below 0.
    if (m_nStep == 0)
        return;
    --m_nStep;
    const bool date = m_Editing == Editing::Date;
    const int at = date ? DateEditPositions(m_App.Settings().dateFormatIdx)[static_cast<std::size_t>(m_nStep)]
                        : TIME_EDIT_POSITIONS[static_cast<std::size_t>(m_nStep)];
    // The former digit returns instead of a blank, so the text keeps its length and the fixed
    // positions remain valid.
    m_strEdit[static_cast<std::size_t>(at)] = m_strEditBase[static_cast<std::size_t>(at)];
}

// The message is answered with Enter or Esc as keys, whatever the field was
// doing; typing then goes on at the part that was refused.
void CClockSettingDialog::resume_at(int step, std::uint32_t message)
{
    KeypadText& keypad = Ui().Keypad();
    keypad.m_nKeypadMode = KEYPAD_MODE_ASSERT;
    DisplayErrorMessage(message, MSG_STYLE_WARNING);
    keypad.m_nKeypadMode = KEYPAD_MODE_NUMERIC;
    keypad.m_nMultiTapMode = 0;
    // The text and the counters below are reset together; a leftover length would make the next
    // digit look like a deletion.
    keypad.m_strKeypadText.clear();
    m_nTypedLength = 0;
    m_nSuffixToggles = 0;
    // The refused text becomes the new base: stepping back now restores its digits, not those from
    // before the editing began.
    m_strEditBase = m_strEdit;
    m_nStep = step;
}

void CClockSettingDialog::accept_date()
{
    const ClockDate typed = ReadDateText(m_App.Settings().dateFormatIdx, m_strEdit);
    // The result is 0 for a valid date, otherwise the id of the message to show, which also tells
    // which part was refused.
    const std::uint32_t refused = CheckDate(typed);
    if (refused != 0) {
        platform::TraceF("CClockSettingDialog - date %s refused (%u)", m_strEdit.c_str(), refused);
        const DatePartSteps steps = DateSteps(m_App.Settings().dateFormatIdx);
        // Where typing resumes depends on the format, since it sets the order of the parts. A
        // refusal that concerns neither month nor year goes to the day.
        resume_at(refused == E_ENTER_VALID_MONTH ? steps.month : refused == E_ENTER_YEAR_1900_2100 ? steps.year
                                                                                                   : steps.day,
                  refused);
        return;
    }
    m_Date = typed;
    // Set by every accepted date, even one equal to the old: Enter in the field counts as a
    // change.
    m_bDateChanged = true;
    stop_editing();
    show_date();
}

void CClockSettingDialog::accept_time()
{
    ClockTime time;
    // The result goes into a local variable first, so a refused time leaves m_Time as it was.
    const std::uint32_t refused = CheckTime(ReadTimeText(m_strEdit), utf8(am()), utf8(pm()), time);
    if (refused != 0) {
        platform::TraceF("CClockSettingDialog - time %s refused (%u)", m_strEdit.c_str(), refused);
        resume_at(refused == E_ENTER_VALID_HOUR ? TIME_STEP_HOUR : refused == E_ENTER_VALID_MINUTE ? TIME_STEP_MINUTE
                                                                                                   : TIME_STEP_SECOND,
                  refused);
        return;
    }
    m_Time = time;
    m_bTimeChanged = true;
    stop_editing();
    show_time();
}

void CClockSettingDialog::OnEnter()
{
    switch (m_Editing) {
    case Editing::Date: accept_date(); return;
    case Editing::Time: accept_time(); return;
    case Editing::None: apply_and_close(); return;
    }
}

// A part the operator did not change is taken from the clock as it is now, so
// that leaving the screen (or changing only a format) never sets the clock
// back by the time the screen was open.
void CClockSettingDialog::apply_and_close()
{
    if (!m_bDateChanged && !m_bTimeChanged) {
        platform::Trace("CClockSettingDialog - neither date nor time was changed: the clock is left as it is");
        EndDialog(IDOK);
        return;
    }
    CWaitDlg wait(Ui());
    wait.DoModal();
    // Read after the wait box, as late as possible. If the screen opened at 10:00:00 and only the
    // date was changed, Enter at 10:02:30 sets the new date with 10:02:30.
    platform::LocalTime set = m_App.Clock().GetLocalTime();
    if (m_bDateChanged) {
        set.year = m_Date.year;
        set.month = m_Date.month;
        set.day = m_Date.day;
    }
    if (m_bTimeChanged) {
        set.hour = m_Time.hour;
        set.minute = m_Time.minute;
        set.second = m_Time.second;
    }
    // The clock is set to the start of the second.
    set.milliseconds = 0;
    if (m_App.Clock().SetLocalTime(set)) {
        platform::TraceF("CClockSettingDialog - clock set to %04d/%02d/%02d %02d:%02d:%02d", set.year, set.month,
                         set.day, set.hour, set.minute, set.second);
        // The next start compares with this time, not with one the clock has left.
        WriteLastRunTime(m_App.Flash(), m_App.Clock());
    } else {
        platform::Trace("CClockSettingDialog - the clock refused the time");
    }
    // The screen closes with IDOK even when the clock refused the time; the refusal appears only
    // in the trace.
    EndDialog(IDOK);
}

void CClockSettingDialog::OnEsc()
{
    if (m_Editing == Editing::None) {
        EndDialog(IDCANCEL);
        return;
    }
    // The field shows again what Enter on the screen would set.
    const Editing was = m_Editing;
    // Resets m_Editing, which is why the field being left was copied first.
    stop_editing();
    // Formats m_Date again, so the digits typed since the field was opened are given up and the
    // last accepted date returns.
    if (was == Editing::Date)
        show_date();
    else
        show_time();
}

}  // namespace vex2::ui
