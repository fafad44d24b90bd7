/*
 * Edits pipe materials and their diameter and velocity rows on a working copy of the database
 * table. RunCustomPipeOptions copies the table in, runs the editor and copies the result back only
 * after IDOK; restoring the factory database instead acts on the database itself. After an edit
 * the lists are rebuilt and a row is selected again, because row numbers double as table indexes.
 * The name and figure screens take their text from the shared keypad state and reset it before
 * they close. Records hold millimetres and metres per second; other units are converted at the
 * screen's edge.
 */
#include "screens/pipes/custom_pipe_dlg.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/settings.h"
#include "app/vex2_app.h"
#include "device/multi_tap.h"
#include "pipes/pipe_materials_db.h"
#include "pipes/pipe_model.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

constexpr std::uint32_t E_NO_MATERIALS = 62144;
constexpr std::uint32_t E_NO_MATERIAL_NAME = 62131;
constexpr std::uint32_t E_CANNOT_DELETE_ALL_MATERIALS = 62134;
constexpr std::uint32_t E_MATERIAL_NOT_CHOSEN = 62135;
constexpr std::uint32_t E_ENTRY_TABLE_FULL = 62136;
constexpr std::uint32_t E_CANNOT_DELETE_ALL_ENTRIES = 62137;
constexpr std::uint32_t E_CHOOSE_ENTRY = 62138;
constexpr std::uint32_t E_NAME_TAKEN = 62139;
constexpr std::uint32_t Q_RESTORE_FACTORY_DATABASE = 62141;

constexpr int FOCUS_TIMER = 1;
constexpr int FOCUS_DELAY_MS = 500;

const char* const EDIT_STYLE = "QLineEdit { background: white; color: #101828; border: 2px solid #556;"
                               " padding-left: 4px; padding-right: 4px; }"
                               "QLineEdit:disabled { background: #e4e7ec; color: #101828; border: 1px solid #8a90a0; }";
const char* const LIST_STYLE = "QListWidget, QTreeWidget { background: white; color: #101828; border: 2px solid #2e4a78; }"
                               "QListWidget:disabled, QTreeWidget:disabled { background: #e4e7ec; color: #5a606c;"
                               " border: 1px solid #8a90a0; }"
                               "QListWidget::item:selected, QTreeWidget::item:selected { background: #2e4a78;"
                               " color: white; }";

// A label written in Chinese, in the chosen language.


void keypad_off(KeypadText& k)
{
    // The keypad state is shared by all screens here, so text left in it would reach the next one;
    // the mode set here makes the keypad post keys instead of collecting text.
    k.m_strKeypadText.clear();
    k.m_nKeypadMode = KEYPAD_MODE_ASSERT;
    k.m_nMultiTapMode = 0;
}

std::string trimmed(const std::string& s)
{
    // Only spaces are cut, not tabs. A text of nothing but spaces has no first character to keep
    // and gives an empty string, which the name screen refuses.
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    // For "  PVC " first is 2 and the last non-space is at 4, so 4 - 2 + 1 = 3 characters are
    // kept.
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

QLineEdit* make_edit(CVexDialog* dialog, int id, QRect r)
{
    auto* e = dialog->AddControl(id, new QLineEdit(dialog));
    e->setGeometry(r);
    e->setFont(ScreenFont(20, true));
    e->setReadOnly(true);  // typed through the keypad text, never directly
    e->setFocusPolicy(Qt::ClickFocus);
    e->setStyleSheet(EDIT_STYLE);
    return e;
}

float display_diameter(float mm, bool imperial) { return imperial ? MillimetresToInches(mm) : mm; }

// Turns a stored velocity into the figure shown: feet first if imperial, then per millisecond if
// chosen. VelocityMps undoes the same two steps on the way back, so a change in one needs the
// matching change in the other.
float display_velocity(float mps, bool imperial, bool milliseconds)
{
    const float v = imperial ? MetresPerSecondToFeetPerSecond(mps) : mps;
    return milliseconds ? PerSecondToPerMillisecond(v) : v;
}

QString diameter_unit(const StringTable& strings, bool imperial) { return Str(strings, imperial ? unit_text::INCHES : unit_text::MILLIMETRES); }
QString velocity_unit(const StringTable& strings, bool imperial, bool milliseconds)
{
    // Only the unit id of the result is used, so the velocity passed in can be 0.
    return Str(strings, FormatVelocity(0, imperial, milliseconds).unitId);
}

}  // namespace

std::string FormatDiameterVelocityRow(float diameterMm, float velocityMps, bool imperial, bool milliseconds)
{
    // Inches get one decimal and millimetres none; velocities per millisecond get two decimals and
    // those per second none. The tab parts the two columns, and select_material splits the row at
    // it. In metric units with seconds, 150 mm and 1200 m/s give "150", a tab and "1200".
    const char* format = imperial ? (milliseconds ? "%0.1f\t%0.2f" : "%0.1f\t%0.0f")
                                  : (milliseconds ? "%0.0f\t%0.2f" : "%0.0f\t%0.0f");
    // The largest float has 39 digits before the point, so two of them with signs, decimals, the
    // tab and the closing zero take at most 87 bytes.
    char row[96];
    std::snprintf(row, sizeof row, format, static_cast<double>(display_diameter(diameterMm, imperial)),
                  static_cast<double>(display_velocity(velocityMps, imperial, milliseconds)));
    return row;
}

// Accepts digits with at most one point, so that strtof later reads the whole text. "12." and ".5"
// pass; an empty text, a lone point, "1.2.3", "-5" and "1e3" do not.
bool IsEnteredNumber(const std::string& text)
{
    if (text.empty() || text == ".")
        return false;
    int points = 0;
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (c < '0' || c > '9')
            return false;
    }
    return points <= 1;
}

// ---------------------------------------------------------------- name screen

CMaterialNameDlg::CMaterialNameDlg(UiContext& ui, std::string name, QWidget* parent)
    : CVexDialog(ui, parent, QSize(480, 200)), m_strName(std::move(name))
{
    AddLabel(0, Tr("输入管材名称"), QRect(20, 16, 440, 30), 20, Qt::AlignLeft | Qt::AlignVCenter, true);
    make_edit(this, IDC_MATERIAL_NAME_EDIT, QRect(20, 56, 440, 44));
    AddKeyLegend(0, PIC_KEY_ENTER, Tr("完成"), QRect(20, 136, 200, 36));
    AddKeyLegend(0, PIC_KEY_CANCEL, Tr("取消"), QRect(250, 136, 200, 36));
}

// Empties the keypad text and sets it to letters. A name already shown stays in the field until
// the first key, whose text then replaces it as a whole; Enter without typing keeps the name.
void CMaterialNameDlg::start_text_entry()
{
    KeypadText& k = Ui().Keypad();
    k.m_strKeypadText.clear();
    k.m_nKeypadMode = KEYPAD_MODE_TEXT;
    k.m_nMultiTapMode = MULTITAP_LETTERS;
}

void CMaterialNameDlg::OnInitDialog()
{
    platform::Trace("CMaterialNameDlg::OnInitDialog Start");
    start_text_entry();
    SetDlgItemText(IDC_MATERIAL_NAME_EDIT, QString::fromStdString(m_strName));
    SetTimer(FOCUS_TIMER, FOCUS_DELAY_MS);
}

void CMaterialNameDlg::OnTimer(int id)
{
    if (id != FOCUS_TIMER)
        return;
    // Stopping the timer makes this a single step after the screen opens: the field gets the focus
    // once, with the cursor behind the text.
    KillTimer(FOCUS_TIMER);
    auto* e = Item<QLineEdit>(IDC_MATERIAL_NAME_EDIT);
    e->setFocus();
    e->setCursorPosition(static_cast<int>(e->text().size()));
}

void CMaterialNameDlg::OnTextInput()
{
    // Enter in text entry is followed by one more text message with the
    // emptied keypad text; the accepted name must survive it.
    if (m_bAccepted)
        return;
    platform::Trace("CMaterialNameDlg::OnInitDialog OnTextInput Start");
    // A reference, so that the text put back below also lands in the keypad: field, member and
    // keypad stay equal and the next key adds to the shortened text. With three-byte characters 16
    // take 48 bytes and fit; a 17th would make 51 and is dropped.
    std::string& text = Ui().Keypad().m_strKeypadText;
    // The name field holds 49 bytes of UTF-8: a character beyond them is not taken.
    if (text.size() > MAX_MATERIAL_NAME_BYTES)
        text = m_strName.size() <= MAX_MATERIAL_NAME_BYTES ? m_strName : std::string();
    platform::TraceF("String length %d", static_cast<int>(text.size()));
    m_strName = text;
    platform::TraceF("Before UpdateData %s", m_strName.c_str());
    auto* e = Item<QLineEdit>(IDC_MATERIAL_NAME_EDIT);
    e->setText(QString::fromStdString(m_strName));
    e->setCursorPosition(static_cast<int>(e->text().size()));
}

void CMaterialNameDlg::OnEnter()
{
    platform::Trace("CMaterialNameDlg::OnOK Start");
    // A keypad text of exactly "3" is taken as cancel, so it cannot be entered as a name. The
    // keypad text is compared, not the name shown.
    if (Ui().Keypad().m_strKeypadText == "3") {
        platform::Trace("CMaterialNameDlg::OnOK OnCancel");
        close(IDCANCEL);
        return;
    }
    // Spaces are cut before the empty test, so a name of spaces alone is refused. The screen then
    // stays open with field, member and keypad text emptied together, ready for a new name.
    const std::string name = trimmed(m_strName);
    if (name.empty()) {
        platform::Trace("CMaterialNameDlg::OnOK IsEmpty TRUE");
        DisplayErrorMessage(E_NO_MATERIAL_NAME, MSG_STYLE_WARNING);
        m_strName.clear();
        SetDlgItemText(IDC_MATERIAL_NAME_EDIT, "");
        start_text_entry();
        return;
    }
    m_strName = name;
    // Set before closing, because OnTextInput checks it to keep the late, emptied keypad text from
    // overwriting the name the caller is about to read.
    m_bAccepted = true;
    close(IDOK);
}

void CMaterialNameDlg::OnEsc() { close(IDCANCEL); }

void CMaterialNameDlg::close(int result)
{
    // Both ways out pass through here, so the screen below gets a keypad that posts keys, not one
    // still collecting letters.
    keypad_off(Ui().Keypad());
    EndDialog(result);
}

// ---------------------------------------------------------------- diameter / velocity screen

CEnterDiameterVelocityDlg::CEnterDiameterVelocityDlg(UiContext& ui, bool imperial, bool milliseconds, QWidget* parent)
    : CVexDialog(ui, parent, QSize(480, 270)), m_bImperial(imperial), m_bMilliseconds(milliseconds)
{
    auto* group = new QGroupBox(Tr("管道信息"), this);
    group->setGeometry(QRect(12, 8, 456, 176));
    group->setFont(ScreenFont(18, true));
    // The box is a sibling of the legends and fields, not their parent, so it has to lie at the
    // bottom of the stack to stay behind them.
    group->lower();
    AddKeyLegend(0, DigitKeyPicture(1), Tr("输入直径"), QRect(28, 44, 150, 36));
    make_edit(this, IDC_DV_DIAMETER, QRect(190, 44, 150, 40))->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AddLabel(IDC_DV_DIAMETER_UNIT, "", QRect(350, 44, 110, 40));
    AddKeyLegend(0, DigitKeyPicture(2), Tr("输入声速"), QRect(28, 114, 150, 36));
    make_edit(this, IDC_DV_VELOCITY, QRect(190, 114, 150, 40))->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AddLabel(IDC_DV_VELOCITY_UNIT, "", QRect(350, 114, 110, 40));
    AddKeyLegend(0, PIC_KEY_ENTER, Tr("完成"), QRect(40, 206, 180, 36));
    AddKeyLegend(0, PIC_KEY_CANCEL, Tr("取消"), QRect(260, 206, 180, 36));
}

// Takes figures in the units of the screen, not in millimetres and metres per second. Call it
// before DoModal: OnInitDialog looks at m_bEditing to decide whether the fields start filled.
void CEnterDiameterVelocityDlg::SetValues(float diameter, float velocity)
{
    m_flDiameter = diameter;
    m_flVelocity = velocity;
    m_bEditing = true;
}

// Converts the checked figure back to the stored unit. The callers read it after IDOK, when both
// fields have passed check_field.
float CEnterDiameterVelocityDlg::DiameterMm() const
{
    return m_bImperial ? InchesToMillimetres(m_flDiameter) : m_flDiameter;
}

float CEnterDiameterVelocityDlg::VelocityMps() const
{
    const float v = m_bImperial ? FeetPerSecondToMetresPerSecond(m_flVelocity) : m_flVelocity;
    return m_bMilliseconds ? PerMillisecondToPerSecond(v) : v;
}

// Gives the field in entry, or 0 when there is none; callers use that 0 as "nothing to enable,
// disable or fill".
int CEnterDiameterVelocityDlg::edit_of(int state) const
{
    return state == DV_EDIT_DIAMETER ? IDC_DV_DIAMETER : state == DV_EDIT_VELOCITY ? IDC_DV_VELOCITY : 0;
}

void CEnterDiameterVelocityDlg::OnInitDialog()
{
    keypad_off(Ui().Keypad());
    SetDlgItemText(IDC_DV_DIAMETER_UNIT, diameter_unit(Strings(), m_bImperial));
    SetDlgItemText(IDC_DV_VELOCITY_UNIT, velocity_unit(Strings(), m_bImperial, m_bMilliseconds));
    // A new entry starts empty; an entry being edited shows its row's figures.
    if (m_bEditing) {
        SetDlgItemText(IDC_DV_DIAMETER, QString::asprintf(m_bImperial ? "%0.1f" : "%0.0f", m_flDiameter));
        SetDlgItemText(IDC_DV_VELOCITY, QString::asprintf(m_bMilliseconds ? "%0.2f" : "%0.0f", m_flVelocity));
    }
    // Both fields start disabled and no entry is open, so Enter at this point checks the two
    // fields and closes the screen if they pass.
    m_nEditState = DV_EDIT_NONE;
    EnableDlgItem(IDC_DV_DIAMETER, false);
    EnableDlgItem(IDC_DV_VELOCITY, false);
}

// Moves entry to one field; state must name a field, since edit_of gives 0 otherwise and there
// would be no control to focus. A field left this way keeps its text unchecked until the closing
// Enter tests both.
void CEnterDiameterVelocityDlg::begin_entry(int state)
{
    if (const int previous = edit_of(m_nEditState))
        EnableDlgItem(previous, false);
    m_nEditState = state;
    const int id = edit_of(state);
    // Enabled before the focus is set, because a disabled widget cannot take it.
    EnableDlgItem(id, true);
    Item<QLineEdit>(id)->setFocus();
    KeypadText& k = Ui().Keypad();
    // The keypad starts empty while the field still shows its old figure: the first key replaces
    // the figure, and Enter without typing checks the old one.
    k.m_strKeypadText.clear();
    k.m_nKeypadMode = KEYPAD_MODE_NUMERIC;
    k.m_nMultiTapMode = 0;
}

// Ends entry without looking at the text; OnEnter checks the field before calling this, OnEsc does
// not. The field is looked up before the state is reset, or it would stay enabled.
void CEnterDiameterVelocityDlg::leave_entry()
{
    if (const int id = edit_of(m_nEditState))
        EnableDlgItem(id, false);
    m_nEditState = DV_EDIT_NONE;
    keypad_off(Ui().Keypad());
}

void CEnterDiameterVelocityDlg::OnTextInput()
{
    const int id = edit_of(m_nEditState);
    if (!id)
        return;
    std::string& text = Ui().Keypad().m_strKeypadText;
    auto* e = Item<QLineEdit>(id);
    // One character too many is undone by copying the field's text back into the keypad, so both
    // hold the last text that fitted.
    if (text.size() > MAX_DV_FIELD_CHARS)
        text = e->text().toStdString();
    e->setText(QString::fromStdString(text));
    e->setCursorPosition(static_cast<int>(e->text().size()));
}

// Checks one field and stores its figure, in screen units, only if it passes. clearWhenNotANumber
// decides what happens to a text such as "1.2.3": during entry it stays for correction, on the
// closing Enter it is cleared. A number refused by the range check is cleared in both cases. The
// warning depends on the field and on the unit system.
bool CEnterDiameterVelocityDlg::check_field(int state, bool clearWhenNotANumber)
{
    const int id = edit_of(state);
    const std::string text = GetDlgItemText(id).toStdString();
    const bool diameter = state == DV_EDIT_DIAMETER;
    const std::uint32_t refused = diameter ? (m_bImperial ? pipe_msg::E_INVALID_DIAMETER_IMPERIAL
                                                          : pipe_msg::E_INVALID_DIAMETER_METRIC)
                                           : (m_bImperial ? pipe_msg::E_INVALID_VELOCITY_IMPERIAL
                                                          : pipe_msg::E_INVALID_VELOCITY_METRIC);
    if (!IsEnteredNumber(text)) {
        warn(refused);
        if (clearWhenNotANumber) {
            SetDlgItemText(id, "");
            (diameter ? m_flDiameter : m_flVelocity) = 0;
        }
        return false;
    }
    // The figure is read from the text in the field, so what is shown is what gets stored,
    // including the rounding of an entry opened for editing.
    const float value = std::strtof(text.c_str(), nullptr);
    const EnteredValueCheck check =
        diameter ? ValidateDiameter(value, m_bImperial) : ValidateVelocity(value, m_bImperial, m_bMilliseconds);
    // The member is zeroed together with the field, so a figure accepted earlier does not outlive
    // its cleared text.
    if (!check.bAccepted) {
        warn(check.messageId);
        SetDlgItemText(id, "");
        (diameter ? m_flDiameter : m_flVelocity) = 0;
        return false;
    }
    (diameter ? m_flDiameter : m_flVelocity) = value;
    return true;
}

// In numeric entry Esc would only take a character off the keypad text instead
// of answering the message; so the keypad posts keys while it is shown.
void CEnterDiameterVelocityDlg::warn(std::uint32_t messageId)
{
    KeypadText& k = Ui().Keypad();
    // The mode is kept and put back after the message, so numeric entry goes on where it was; the
    // keypad text is not touched here.
    const std::int32_t mode = k.m_nKeypadMode;
    k.m_nKeypadMode = KEYPAD_MODE_ASSERT;
    DisplayErrorMessage(messageId, MSG_STYLE_WARNING);
    k.m_nKeypadMode = mode;
}

void CEnterDiameterVelocityDlg::OnEnter()
{
    // Enter has two stages: with a field in entry it only finishes that field, and the next Enter
    // checks both and closes. After a refusal the keypad text is set to what the field now holds,
    // so typing goes on from the uncorrected text, or from nothing if the field was cleared.
    if (m_nEditState != DV_EDIT_NONE) {
        // A field that is not a number stays as typed for correction; a number
        // out of range is cleared and typed again.
        if (check_field(m_nEditState, false))
            leave_entry();
        else
            Ui().Keypad().m_strKeypadText = GetDlgItemText(edit_of(m_nEditState)).toStdString();
        return;
    }
    // The velocity is not checked when the diameter fails, so the operator gets one warning at a
    // time, the diameter's first.
    if (check_field(DV_EDIT_DIAMETER, true) && check_field(DV_EDIT_VELOCITY, true))
        close(IDOK);
}

void CEnterDiameterVelocityDlg::OnEsc()
{
    // Esc also has two stages: it first leaves the field in entry, keeping its text, and cancels
    // the screen only when no field is open.
    if (m_nEditState != DV_EDIT_NONE) {
        leave_entry();
        return;
    }
    close(IDCANCEL);
}

void CEnterDiameterVelocityDlg::close(int result)
{
    keypad_off(Ui().Keypad());
    EndDialog(result);
}

// ---------------------------------------------------------------- the editor

CCustomPipeDlg::CCustomPipeDlg(UiContext& ui, CPipeMaterialsDB& db, bool imperial, bool milliseconds, QWidget* parent)
    : CVexDialog(ui, parent), m_Db(db), m_bImperial(imperial), m_bMilliseconds(milliseconds)
{
    AddTitle(Tr("材质数据库"));
    AddLabel(0, Tr("管道名称"), QRect(14, 56, 300, 24), 16, Qt::AlignLeft | Qt::AlignVCenter, true);
    AddLabel(0, Tr("管道信息"), QRect(326, 56, 300, 24), 16, Qt::AlignLeft | Qt::AlignVCenter, true);
    auto* materials = AddControl(IDC_CUSTOM_MATERIALS, new QListWidget(this));
    materials->setGeometry(QRect(14, 82, 300, 234));
    materials->setFont(ScreenFont(18));
    // The lists take no focus, so they do not catch the arrow keys themselves; the selection moves
    // through move_selection, which keeps the member indexes in step.
    materials->setFocusPolicy(Qt::NoFocus);
    materials->setStyleSheet(LIST_STYLE);
    materials->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* entries = AddControl(IDC_CUSTOM_ENTRIES, new QTreeWidget(this));
    entries->setGeometry(QRect(326, 82, 300, 234));
    entries->setFont(ScreenFont(18));
    entries->setFocusPolicy(Qt::NoFocus);
    entries->setStyleSheet(LIST_STYLE);
    entries->setRootIsDecorated(false);
    entries->setColumnCount(2);
    entries->setHeaderLabels({diameter_unit(Strings(), imperial), velocity_unit(Strings(), imperial, milliseconds)});
    entries->header()->setFont(ScreenFont(16));
    entries->header()->setSectionsClickable(false);
    entries->header()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    entries->setColumnWidth(0, 120);
    entries->setColumnWidth(1, 150);
    entries->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AddLabel(IDC_CUSTOM_DIAMETER_TEXT, "", QRect(326, 318, 140, 28), 16);
    AddLabel(IDC_CUSTOM_VELOCITY_TEXT, "", QRect(470, 318, 156, 28), 16);

    // Columns are 158 apart, so legends 154 wide leave a gap of 4 and the last ends at 482 + 154 =
    // 636. Rows are 40 apart for a height of 34. Legends that get greyed later carry an id; the
    // others take 0.
    constexpr int W = 154, H = 34;
    const int x[4] = {8, 166, 324, 482};
    const int y[3] = {352, 392, 432};
    AddKeyLegend(IDC_CUSTOM_ADD_MATERIAL, DigitKeyPicture(1), Tr("添加管道名称"), QRect(x[0], y[0], W, H));
    AddKeyLegend(IDC_CUSTOM_DELETE_MATERIAL, DigitKeyPicture(2), Tr("删除管道"), QRect(x[1], y[0], W, H));
    AddKeyLegend(IDC_CUSTOM_RENAME_MATERIAL, DigitKeyPicture(3), Tr("编辑管道名称"), QRect(x[2], y[0], W, H));
    AddKeyLegend(0, DigitKeyPicture(7), Tr("选择管道名"), QRect(x[3], y[0], W, H));
    AddKeyLegend(IDC_CUSTOM_ADD_ENTRY, DigitKeyPicture(4), Tr("添加管道信息"), QRect(x[0], y[1], W, H));
    AddKeyLegend(IDC_CUSTOM_DELETE_ENTRY, DigitKeyPicture(5), Tr("删除管道信息"), QRect(x[1], y[1], W, H));
    AddKeyLegend(IDC_CUSTOM_EDIT_ENTRY, DigitKeyPicture(6), Tr("编辑管道信息"), QRect(x[2], y[1], W, H));
    AddKeyLegend(0, DigitKeyPicture(8), Tr("选择管道信息"), QRect(x[3], y[1], W, H));
    AddKeyLegend(0, PIC_KEY_UP, Tr("移动光标"), QRect(x[0], y[2], W, H));
    AddKeyLegend(0, DigitKeyPicture(0), Tr("恢复默认DB"), QRect(x[1], y[2], W, H));
    AddKeyLegend(0, PIC_KEY_ENTER, Tr("完成"), QRect(x[2], y[2], W, H));
    AddKeyLegend(0, PIC_KEY_CANCEL, Tr("取消"), QRect(x[3], y[2], W, H));
}

// Copies the whole table, unused records included, so the source must be as large as the working
// copy. It has to run before DoModal, since OnInitDialog fills the lists from this copy.
void CCustomPipeDlg::SetMaterials(const MaterialRecord* table) { std::memcpy(m_Materials, table, sizeof m_Materials); }

void CCustomPipeDlg::OnInitDialog()
{
    keypad_off(Ui().Keypad());
    // The list comes first because it counts the materials, and select_material limits its index
    // by that count. The cursor keys start on the material list.
    load_material_list();
    select_material(m_nNumberOfDefinedMaterials > 0 ? 0 : -1);
    activate_entry_list(false);
}

// Rebuilds the material list from the working copy and counts it anew. Clearing the list drops its
// current row, so callers follow up with select_material.
void CCustomPipeDlg::load_material_list()
{
    platform::Trace("CCustomPipeDlg LoadMaterialListBox - Start");
    auto* list = Item<QListWidget>(IDC_CUSTOM_MATERIALS);
    list->clear();
    // The records from 0 up to the count are listed in table order, so a row number can be used
    // directly as an index into m_Materials.
    m_nNumberOfDefinedMaterials = CountDefinedMaterials(m_Materials);
    for (int i = 0; i < m_nNumberOfDefinedMaterials; ++i) {
        platform::Trace("CCustomPipeDlg LoadMaterialListBox - Adding to list");
        list->addItem(MaterialShownName(MaterialNameText(m_Materials[i])));
    }
    platform::TraceF("CCustomPipeDlg LoadMaterialListBox nNumberOfDefinedMaterials - %d", m_nNumberOfDefinedMaterials);
    EnableDlgItem(IDC_CUSTOM_ADD_MATERIAL, m_nNumberOfDefinedMaterials < MAX_MATERIALS);
}

// Makes a material current and rebuilds what depends on it: its entry rows, the greyed legends and
// the entry selection. It is also the way to refresh the rows after an entry was changed, called
// with the same index. An index of -1 means no material and empties the entry list.
void CCustomPipeDlg::select_material(int index)
{
    // An index past the end becomes the last material: with 5 materials, 5 becomes 4. With none
    // left, 0 becomes -1.
    if (index >= m_nNumberOfDefinedMaterials)
        index = m_nNumberOfDefinedMaterials - 1;
    m_nSelectedMaterial = index;
    auto* list = Item<QListWidget>(IDC_CUSTOM_MATERIALS);
    list->setCurrentRow(index);
    // Materials up to LAST_PROTECTED_MATERIAL cannot be deleted or renamed, though their entries
    // can still be edited. On2 and On3 repeat this test, so the limit must stay the same in all
    // three.
    const bool editable = index > LAST_PROTECTED_MATERIAL;
    EnableDlgItem(IDC_CUSTOM_DELETE_MATERIAL, editable);
    EnableDlgItem(IDC_CUSTOM_RENAME_MATERIAL, editable);

    auto* entries = Item<QTreeWidget>(IDC_CUSTOM_ENTRIES);
    entries->clear();
    m_nNumberOfEntries = index >= 0 ? CountListedEntries(m_Materials[index]) : 0;
    for (int i = 0; i < m_nNumberOfEntries; ++i) {
        const QString row = QString::fromStdString(FormatDiameterVelocityRow(
            m_Materials[index].flDiameter[i], m_Materials[index].flVelocity[i], m_bImperial, m_bMilliseconds));
        auto* item = new QTreeWidgetItem(row.split(QLatin1Char('\t')));
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        entries->addTopLevelItem(item);
    }
    EnableDlgItem(IDC_CUSTOM_ADD_ENTRY, index >= 0 && m_nNumberOfEntries < MAX_DIAMETER_ENTRIES);
    EnableDlgItem(IDC_CUSTOM_DELETE_ENTRY, m_nNumberOfEntries > 0);
    EnableDlgItem(IDC_CUSTOM_EDIT_ENTRY, m_nNumberOfEntries > 0);
    // The first entry is selected on each call, so a caller that wants another row has to call
    // select_entry afterwards.
    select_entry(m_nNumberOfEntries > 0 ? 0 : -1);
}

// Expects a negative number for no selection, or a row that is in the list: the item is used
// without a test for null. Callers keep to this by checking against the row count or by passing an
// index just placed.
void CCustomPipeDlg::select_entry(int entry)
{
    m_nSelectedEntry = entry;
    auto* entries = Item<QTreeWidget>(IDC_CUSTOM_ENTRIES);
    if (entry < 0) {
        entries->setCurrentItem(nullptr);
        SetDlgItemText(IDC_CUSTOM_DIAMETER_TEXT, "");
        SetDlgItemText(IDC_CUSTOM_VELOCITY_TEXT, "");
        return;
    }
    entries->setCurrentItem(entries->topLevelItem(entry));
    const QTreeWidgetItem* item = entries->topLevelItem(entry);
    // The texts below the list are built from the row itself, so they show the same rounding as
    // the list.
    SetDlgItemText(IDC_CUSTOM_DIAMETER_TEXT, item->text(0) + QLatin1Char(' ') + diameter_unit(Strings(), m_bImperial));
    SetDlgItemText(IDC_CUSTOM_VELOCITY_TEXT,
                   item->text(1) + QLatin1Char(' ') + velocity_unit(Strings(), m_bImperial, m_bMilliseconds));
}

// Sets which list the cursor keys move in; the other is disabled and drawn grey to show it.
void CCustomPipeDlg::activate_entry_list(bool entries)
{
    m_bEntryListActive = entries;
    EnableDlgItem(IDC_CUSTOM_MATERIALS, !entries);
    EnableDlgItem(IDC_CUSTOM_ENTRIES, entries);
}

// Moves one list by step and stops at its ends: a step past the first or last row is ignored and
// does not wrap round. A new material also puts the entry selection back on its first row.
void CCustomPipeDlg::move_selection(int step)
{
    if (m_bEntryListActive) {
        const int entry = m_nSelectedEntry + step;
        if (entry >= 0 && entry < m_nNumberOfEntries)
            select_entry(entry);
        return;
    }
    const int material = m_nSelectedMaterial + step;
    if (material >= 0 && material < m_nNumberOfDefinedMaterials)
        select_material(material);
}

bool CCustomPipeDlg::material_chosen()
{
    if (m_nSelectedMaterial >= 0 && m_nSelectedMaterial < m_nNumberOfDefinedMaterials)
        return true;
    DisplayErrorMessage(E_MATERIAL_NOT_CHOSEN, MSG_STYLE_WARNING);
    return false;
}

// Tells whether another material has this name. On a rename, except is the material's own index,
// so finding itself is no clash; a new material passes -1, which no found index can equal.
bool CCustomPipeDlg::name_taken(const std::string& name, int except) const
{
    const int found = FindMaterialName(m_Materials, name);
    return found >= 0 && found != except;
}

void CCustomPipeDlg::On1()
{
    // The legend is greyed with 20 materials listed: there is no room for one more.
    if (m_nNumberOfDefinedMaterials >= MAX_MATERIALS)
        return;
    CMaterialNameDlg dialog(Ui(), {}, this);
    if (dialog.DoModal() != IDOK)
        return;
    if (name_taken(dialog.Name(), -1)) {
        DisplayErrorMessage(E_NAME_TAKEN, MSG_STYLE_WARNING);
        return;
    }
    // A negative result means nothing was added, so the lists are left as they are; otherwise it
    // is the new material's index and is selected after the reload.
    const int added = AddMaterial(m_Materials, dialog.Name());
    if (added < 0)
        return;
    load_material_list();
    select_material(added);
}

void CCustomPipeDlg::On2()
{
    if (m_nSelectedMaterial <= LAST_PROTECTED_MATERIAL)
        return;  // legend greyed: a factory material, or none selected
    if (!material_chosen())
        return;
    if (m_nNumberOfDefinedMaterials <= 1) {
        DisplayErrorMessage(E_CANNOT_DELETE_ALL_MATERIALS, MSG_STYLE_WARNING);
        return;
    }
    const int deleted = m_nSelectedMaterial;
    DeleteMaterial(m_Materials, deleted);
    load_material_list();
    // The selection moves to the material before the deleted one: after deleting 7 it is 6, and
    // after 0 it stays 0.
    select_material(std::max(0, deleted - 1));
}

void CCustomPipeDlg::On3()
{
    if (m_nSelectedMaterial <= LAST_PROTECTED_MATERIAL)
        return;  // legend greyed
    if (!material_chosen())
        return;
    const int index = m_nSelectedMaterial;
    CMaterialNameDlg dialog(Ui(), MaterialNameText(m_Materials[index]), this);
    // A name confirmed unchanged ends here like a cancel, without a message and without rewriting
    // the record.
    if (dialog.DoModal() != IDOK || dialog.Name() == MaterialNameText(m_Materials[index]))
        return;
    if (name_taken(dialog.Name(), index)) {
        DisplayErrorMessage(E_NAME_TAKEN, MSG_STYLE_WARNING);
        return;
    }
    StoreMaterialName(m_Materials[index], dialog.Name());
    load_material_list();
    select_material(index);
}

void CCustomPipeDlg::On4()
{
    if (!material_chosen())
        return;
    // A full table could take no new diameter: said before anything is typed.
    if (m_nNumberOfEntries >= MAX_DIAMETER_ENTRIES) {
        DisplayErrorMessage(E_ENTRY_TABLE_FULL, MSG_STYLE_WARNING);
        return;
    }
    CEnterDiameterVelocityDlg dialog(Ui(), m_bImperial, m_bMilliseconds, this);
    if (dialog.DoModal() != IDOK)
        return;
    const int index = m_nSelectedMaterial;
    const int placed = InsertDiameterVelocity(m_Materials[index], dialog.DiameterMm(), dialog.VelocityMps());
    // The rows are rebuilt before the new one is selected, since it does not exist in the list
    // until then. The index from the insertion is used because the new pair need not end up last.
    select_material(index);
    if (placed >= 0)
        select_entry(placed);
}

// Shared by On5 and On6, and shows the message itself when it refuses. A material's only entry is
// refused first, so at least one stays; with no entries at all the selection is -1 and the last
// test refuses it.
bool CCustomPipeDlg::entry_deletable()
{
    if (m_nNumberOfEntries == 1) {
        DisplayErrorMessage(E_CANNOT_DELETE_ALL_ENTRIES, MSG_STYLE_WARNING);
        return false;
    }
    if (!material_chosen())
        return false;
    if (m_nSelectedEntry < 0 || m_nSelectedEntry >= m_nNumberOfEntries) {
        DisplayErrorMessage(E_CHOOSE_ENTRY, MSG_STYLE_WARNING);
        return false;
    }
    return true;
}

void CCustomPipeDlg::On5()
{
    if (!entry_deletable())
        return;
    const int index = m_nSelectedMaterial;
    const int deleted = m_nSelectedEntry;
    DeleteDiameterVelocity(m_Materials[index], deleted);
    select_material(index);
    // Deleting row 3 selects row 2, and deleting row 0 selects the new row 0, which exists because
    // a single entry is never deleted.
    select_entry(std::max(0, deleted - 1));
}

void CCustomPipeDlg::On6()
{
    if (!material_chosen())
        return;
    // The entry is replaced by deleting it and inserting the new pair; when it
    // cannot be deleted, that is said before anything is typed.
    if (!entry_deletable())
        return;
    const int index = m_nSelectedMaterial;
    const int entry = m_nSelectedEntry;
    CEnterDiameterVelocityDlg dialog(Ui(), m_bImperial, m_bMilliseconds, this);
    // The record's figures are converted to screen units here, because the screen converts them
    // back when DiameterMm and VelocityMps are read.
    dialog.SetValues(display_diameter(m_Materials[index].flDiameter[entry], m_bImperial),
                     display_velocity(m_Materials[index].flVelocity[entry], m_bImperial, m_bMilliseconds));
    if (dialog.DoModal() != IDOK)
        return;
    // Deleted only after IDOK, so a cancel leaves the entry alone. Deleting first also frees a
    // place, which lets an entry be edited in a full table where On4 would refuse a new one.
    DeleteDiameterVelocity(m_Materials[index], entry);
    const int placed = InsertDiameterVelocity(m_Materials[index], dialog.DiameterMm(), dialog.VelocityMps());
    select_material(index);
    if (placed >= 0)
        select_entry(placed);
}

void CCustomPipeDlg::On0()
{
    if (!AskQuestion(Q_RESTORE_FACTORY_DATABASE))
        return;
    // A rebuild that fails on the factory files shows its message and leaves the
    // database cleared; the database the operator had is put back, so a missing
    // factory file never costs the crew its own velocities.
    auto materials = std::make_unique<MaterialRecord[]>(MAX_MATERIALS);
    auto hydrophone = std::make_unique<HydrophoneFilterRecord[]>(MAX_HYDROPHONE_FILTERS);
    // Both tables and the save flag are copied before the rebuild, because all three are put back
    // if it fails. The working copy is not touched in that case, so the lists on screen still
    // match it.
    std::memcpy(materials.get(), m_Db.Materials(), MATERIAL_TABLE_BYTES);
    std::memcpy(hydrophone.get(), m_Db.HydrophoneFilters(), HYDROPHONE_TABLE_BYTES);
    const bool saveFlag = m_Db.GetSaveDBFlag();
    if (!m_Db.RestoreDefaultDatabase()) {
        std::memcpy(m_Db.Materials(), materials.get(), MATERIAL_TABLE_BYTES);
        std::memcpy(m_Db.HydrophoneFilters(), hydrophone.get(), HYDROPHONE_TABLE_BYTES);
        m_Db.SetSaveDBFlag(saveFlag);
        return;
    }
    // After a successful rebuild the working copy is replaced, dropping edits made on this screen
    // so far. The database has already changed by now, so closing with a result other than IDOK
    // does not take the restore back.
    SetMaterials(m_Db.Materials());
    load_material_list();
    select_material(m_nNumberOfDefinedMaterials > 0 ? 0 : -1);
    activate_entry_list(false);
}

// Returns true only when the operator finished with IDOK and the table was copied back; a missing
// database gives a message and false.
bool RunCustomPipeOptions(UiContext& ui, CVEX2App& app, CPipeMaterialsDB* db, QWidget* parent)
{
    platform::Trace("CVEX2App::OnCustomPipeOptions - Start");
    if (!db) {
        DisplayErrorMessage(ui, E_NO_MATERIALS, MSG_STYLE_STOP);
        return false;
    }
    // The units are read from the settings once, when the screen opens, and passed on to the
    // figure screen from there.
    CCustomPipeDlg dialog(ui, *db, app.Settings().units == IMPERIAL, app.Settings().time == MILLISECONDS, parent);
    dialog.SetMaterials(db->Materials());
    if (dialog.DoModal() != IDOK)
        return false;
    platform::Trace("CVEX2App::OnCustomPipeOptions - CustomPipeDlg.DoModal() == IDOK");
    platform::Trace("CVEX2App::OnCustomPipeOptions - store the database Start");
    // The whole table is copied back at once, so until here the edits exist only in the dialog.
    // The file is then written only if the database's save flag is set; without it they stay in
    // memory.
    std::memcpy(db->Materials(), dialog.Materials(), MATERIAL_TABLE_BYTES);
    platform::Trace("CVEX2App::OnCustomPipeOptions - store the database End");
    if (db->GetSaveDBFlag()) {
        platform::Trace("Calling SaveDatabaseToDBFile");
        db->SaveDatabaseToDBFile();
    }
    return true;
}

}  // namespace vex2::ui
