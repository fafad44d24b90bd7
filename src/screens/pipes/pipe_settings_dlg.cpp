/*
 * Lets the operator build a pipe from segments (material, length, diameter, velocity) and stores
 * it in the document. RunPipeSettings copies the document's segments into the list screen, which
 * adds, edits, deletes and reorders them in its own array m_Pipe and refills the list from it
 * after each change. Adding and editing open the segment screen, which holds its numbers in the
 * shown units and converts them back to metric in Segment(). Only an accepted list screen changes
 * the document; the detection range and default filter then follow from the new pipe. Used
 * segments must stay packed at the front of the array.
 */
#include "screens/pipes/pipe_settings_dlg.h"

#include <QListWidget>
#include <QIcon>
#include <QPixmap>
#include <QTreeWidget>
#include <cstdlib>

#include "device/multi_tap.h"
#include "files/document_record.h"
#include "pipes/filters.h"
#include "pipes/pipe_materials_db.h"
#include "pipes/pipe_model.h"
#include "platform/trace.h"
#include "screens/pipes/material_colour.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr int E_NO_MATERIALS = 62144;
constexpr int E_SELECT_SEGMENT = 62146;
constexpr int E_NO_SEGMENTS = 62148;

// A label written in Chinese, in the chosen language.

int unit_picture(int unit)
{
    // Any number other than 1 to 3 gives the base picture; the list screen passes 0 for it.
    return unit == 1 ? PIC_UNIT_RED : unit == 2 ? PIC_UNIT_BLUE : unit == 3 ? PIC_UNIT_YELLOW : PIC_UNIT_BASE;
}

// Clears the text together with both modes, so that nothing typed for one edit carries over into
// the next key press or entry.
void end_text_entry(KeypadText& k)
{
    k.m_strKeypadText.clear();
    k.m_nKeypadMode = KEYPAD_MODE_ASSERT;
    k.m_nMultiTapMode = 0;
}

QString shown(const ShownQuantity& q) { return QString::fromStdString(q.text); }
}  // namespace

// ---------------------------------------------------------------- segment screen

CEnterPipeSegmentDlg::CEnterPipeSegmentDlg(UiContext& ui, const CPipeMaterialsDB& db, bool imperial, bool milliseconds,
                                           QWidget* parent)
    : CVexDialog(ui, parent), m_Db(db), m_bImperial(imperial), m_bMilliseconds(milliseconds)
{
    AddTitle(Tr("管段"));
    AddLabel(0, Tr("选择管材"), QRect(20, 58, 260, 24), 18, Qt::AlignLeft | Qt::AlignVCenter, true);
    auto* list = AddControl(IDC_SEGMENT_MATERIALS, new QListWidget(this));
    list->setGeometry(QRect(20, 84, 260, 322));
    list->setFont(ScreenFont(18));
    list->setFocusPolicy(Qt::NoFocus);
    const struct {
        int key;
        const char* label;
        int edit;
        // Each edit id plus 1000 is the id of its unit label, which OnInitDialog fills in once the
        // units are known. The key legends take ids 1204 to 1206.
        int y;
    } rows[] = {{1, "长度", IDC_SEGMENT_LENGTH, 80}, {2, "直径", IDC_SEGMENT_DIAMETER, 150}, {3, "声速", IDC_SEGMENT_VELOCITY, 220}};
    for (const auto& r : rows) {
        AddKeyLegend(1204 + r.key - 1, DigitKeyPicture(r.key), Tr(r.label), QRect(300, r.y, 140, 34));
        QLabel* edit = AddLabel(r.edit, "", QRect(440, r.y, 110, 34), 18, Qt::AlignRight | Qt::AlignVCenter, true);
        edit->setStyleSheet("QLabel { background: white; border: 1px solid #556; padding-right: 4px; }"
                            "QLabel:disabled { background: #e8e8e8; color: #333; }");
        AddLabel(r.edit + 1000, "", QRect(556, r.y, 80, 34), 16);
    }
    AddKeyLegend(1196, PIC_KEY_UP, Tr("选择管材"), QRect(300, 300, 300, 34));
    AddKeyLegend(2233, PIC_KEY_ENTER, Tr("接受"), QRect(300, 360, 150, 34));
    AddKeyLegend(2216, PIC_KEY_CANCEL, Tr("返回"), QRect(460, 360, 150, 34));
}

// Call this before DoModal: m_bEditing is what keeps OnInitDialog from replacing these values with
// the defaults for a new segment. The members hold the shown units, so the metric segment is
// converted here, first to feet or inches and then, for the velocity, to milliseconds.
void CEnterPipeSegmentDlg::SetSegment(const PipeSegment& s)
{
    m_bEditing = true;
    m_nMaterialIndex = s.nMaterialIndex;
    m_flLength = m_bImperial ? static_cast<float>(RoundedFeetForDisplay(s.flLength)) : s.flLength;
    m_flDiameter = m_bImperial ? static_cast<float>(RoundedInchesForDisplay(s.flDiameter)) : s.flDiameter;
    float v = m_bImperial ? MetresPerSecondToFeetPerSecond(s.flVelocity) : s.flVelocity;
    m_flVelocity = m_bMilliseconds ? PerSecondToPerMillisecond(v) : v;
}

// Undoes the conversions of SetSegment, so callers always receive metric values whatever units
// were shown. Setting bInUse to 1 is what makes the list screen count the result as a row.
PipeSegment CEnterPipeSegmentDlg::Segment() const
{
    PipeSegment s{};
    s.nMaterialIndex = m_nMaterialIndex;
    s.flLength = m_bImperial ? FeetToMetres(m_flLength) : m_flLength;
    s.flDiameter = m_bImperial ? InchesToMillimetres(m_flDiameter) : m_flDiameter;
    float v = m_bMilliseconds ? PerMillisecondToPerSecond(m_flVelocity) : m_flVelocity;
    s.flVelocity = m_bImperial ? FeetPerSecondToMetresPerSecond(v) : v;
    s.bInUse = 1;
    return s;
}

void CEnterPipeSegmentDlg::OnInitDialog()
{
    auto* list = Item<QListWidget>(IDC_SEGMENT_MATERIALS);
    const int defined = m_Db.GetNumberOfDefinedMaterials();
    int row = -1;
    // Materials without a name get no row, so rows and material indexes can differ. If material 1
    // has no name, rows 0 and 1 stand for materials 0 and 2; m_MaterialOfRow keeps that mapping
    // and must grow in step with the list.
    for (int i = 0; i < defined; ++i) {
        const std::string name = m_Db.GetMaterialName(i);
        if (name.empty())
            continue;
        // The size is read before the push below, so it is the row this material is about to get.
        if (i == m_nMaterialIndex)
            row = static_cast<int>(m_MaterialOfRow.size());
        m_MaterialOfRow.push_back(i);
        list->addItem(MaterialShownName(name));
    }
    // The wanted material has no row, so material 0 is taken instead. It is highlighted only if
    // the first row really is material 0; otherwise -1 leaves the list without a current row.
    if (row < 0) {
        m_nMaterialIndex = 0;
        row = m_MaterialOfRow.empty() || m_MaterialOfRow[0] != 0 ? -1 : 0;
    }
    list->setCurrentRow(row);
    // Only a new segment gets defaults: 100 m and 100 mm, or 91.44 m and 101.6 mm, which are 300
    // ft and 4 in. A segment being edited keeps its own velocity, which may have been typed in.
    if (!m_bEditing) {
        m_flLength = m_bImperial ? 91.44f : 100.0f;
        m_flDiameter = m_bImperial ? 101.6f : 100.0f;
        if (m_bImperial) {
            m_flLength = static_cast<float>(RoundedFeetForDisplay(m_flLength));
            m_flDiameter = static_cast<float>(RoundedInchesForDisplay(m_flDiameter));
        }
        // Comes last because the lookup reads m_flDiameter in the shown unit, so the change to
        // inches must already be done.
        lookup_velocity();
    }
    SetDlgItemText(IDC_SEGMENT_LENGTH + 1000, Str(m_bImperial ? 62394 : 62393));
    SetDlgItemText(IDC_SEGMENT_DIAMETER + 1000, m_bImperial ? Tr("英寸") : Tr("毫米"));
    SetDlgItemText(IDC_SEGMENT_VELOCITY + 1000,
                   m_bImperial ? (m_bMilliseconds ? Tr("英尺/毫秒") : Tr("英尺/秒")) : (m_bMilliseconds ? Tr("米/毫秒") : Tr("米/秒")));
    show_values();
    m_nEditState = SEGMENT_EDIT_NONE;
    for (int id : {IDC_SEGMENT_LENGTH, IDC_SEGMENT_DIAMETER, IDC_SEGMENT_VELOCITY})
        EnableDlgItem(id, false);
}

// Replaces m_flVelocity, typed or not, with the table's value for the current material and
// diameter. The table is asked in millimetres, so 4 in is looked up as 101.6, and the answer is
// converted to the shown units.
void CEnterPipeSegmentDlg::lookup_velocity()
{
    const float mm = m_bImperial ? InchesToMillimetres(m_flDiameter) : m_flDiameter;
    float v = GetVelocity(m_Db, mm, m_nMaterialIndex);
    if (m_bImperial)
        v = MetresPerSecondToFeetPerSecond(v);
    m_flVelocity = m_bMilliseconds ? PerSecondToPerMillisecond(v) : v;
}

// The decimals shown here also limit what is stored, because an entry starts from this text and
// OnEnter reads the text back. A velocity of 1.234 m/ms is shown as 1.23, and pressing Enter on it
// unchanged stores 1.23, or 1230 m/s.
void CEnterPipeSegmentDlg::show_values()
{
    SetDlgItemText(IDC_SEGMENT_LENGTH, QString::asprintf(m_bImperial ? "%0.3f" : "%0.1f", m_flLength));
    SetDlgItemText(IDC_SEGMENT_DIAMETER, QString::asprintf(m_bImperial ? "%0.3f" : "%0.1f", m_flDiameter));
    SetDlgItemText(IDC_SEGMENT_VELOCITY, QString::asprintf(m_bMilliseconds ? "%0.2f" : "%0.0f", m_flVelocity));
}

// Returns 0 when no edit is open; OnTextInput relies on that to ignore keypad text.
int CEnterPipeSegmentDlg::edit_of(int state) const
{
    return state == SEGMENT_EDIT_LENGTH ? IDC_SEGMENT_LENGTH
           : state == SEGMENT_EDIT_DIAMETER ? IDC_SEGMENT_DIAMETER
           : state == SEGMENT_EDIT_VELOCITY ? IDC_SEGMENT_VELOCITY
                                            : 0;
}

void CEnterPipeSegmentDlg::begin_entry(int state)
{
    // Has to be worked out before m_nEditState is overwritten on the next line.
    const bool leavingDiameter = m_nEditState == SEGMENT_EDIT_DIAMETER && state != SEGMENT_EDIT_DIAMETER;
    m_nEditState = state;
    for (int id : {IDC_SEGMENT_LENGTH, IDC_SEGMENT_DIAMETER, IDC_SEGMENT_VELOCITY})
        EnableDlgItem(id, id == edit_of(state));
    // Moving from the diameter to another edit without Enter drops the typed diameter:
    // m_flDiameter still holds the last accepted one, the velocity is looked up from it, and all
    // three edits are redrawn.
    if (leavingDiameter) {
        lookup_velocity();
        show_values();
    }
    KeypadText& k = Ui().Keypad();
    k.m_nKeypadMode = KEYPAD_MODE_NUMERIC;
    // Read after the redraw above, so the entry starts from the text now in the edit and further
    // keys extend it.
    k.m_strKeypadText = GetDlgItemText(edit_of(state)).toStdString();
}

void CEnterPipeSegmentDlg::move_material(int step)
{
    auto* list = Item<QListWidget>(IDC_SEGMENT_MATERIALS);
    const int row = list->currentRow() + step;
    // Stops at both ends instead of wrapping round. With no current row (-1), a step of 1 selects
    // row 0.
    if (row < 0 || row >= static_cast<int>(m_MaterialOfRow.size()))
        return;
    list->setCurrentRow(row);
    m_nMaterialIndex = static_cast<std::int16_t>(m_MaterialOfRow[row]);
    // A velocity depends on the material, so choosing another one discards a typed velocity.
    lookup_velocity();
    show_values();
}

// Only the edit's text changes here; the member behind it stays as it was until OnEnter accepts
// the value. Emptied text is shown as 0.
void CEnterPipeSegmentDlg::OnTextInput()
{
    const int id = edit_of(m_nEditState);
    if (!id)
        return;
    const std::string& text = Ui().Keypad().m_strKeypadText;
    SetDlgItemText(id, text.empty() ? QString("0") : QString::fromStdString(text));
}

// Works in two stages: with an edit open Enter checks and stores that one value, and only with
// none open does it accept the whole screen.
void CEnterPipeSegmentDlg::OnEnter()
{
    if (m_nEditState == SEGMENT_EDIT_NONE) {
        Ui().Keypad().m_strKeypadText.clear();
        EndDialog(IDOK);
        return;
    }
    // Text without a number parses as 0 and goes through the same check as any other value. The
    // number is in the shown units, which is why the checks are told which units those are.
    const float entered = std::strtof(GetDlgItemText(edit_of(m_nEditState)).toStdString().c_str(), nullptr);
    EnteredValueCheck check;
    if (m_nEditState == SEGMENT_EDIT_DIAMETER)
        check = ValidateDiameter(entered, m_bImperial);
    else if (m_nEditState == SEGMENT_EDIT_VELOCITY)
        check = ValidateVelocity(entered, m_bImperial, m_bMilliseconds);
    else
        check = ValidateLength(entered, m_bImperial);
    // A refused value leaves the edit open with its text and the keypad untouched, so the operator
    // can correct it.
    if (!check.bAccepted) {
        DisplayErrorMessage(check.messageId, MSG_STYLE_WARNING);
        return;
    }
    if (m_nEditState == SEGMENT_EDIT_DIAMETER) {
        m_flDiameter = entered;
        lookup_velocity();  // a new diameter replaces any typed velocity
    } else if (m_nEditState == SEGMENT_EDIT_VELOCITY) {
        m_flVelocity = entered;
    } else {
        m_flLength = entered;
    }
    show_values();
    end_text_entry(Ui().Keypad());
    m_nEditState = SEGMENT_EDIT_NONE;
    for (int id : {IDC_SEGMENT_LENGTH, IDC_SEGMENT_DIAMETER, IDC_SEGMENT_VELOCITY})
        EnableDlgItem(id, false);
}

// With an edit open Esc closes just that edit and the screen stays; with none open it leaves with
// IDCANCEL, and the list screen then never asks for Segment().
void CEnterPipeSegmentDlg::OnEsc()
{
    end_text_entry(Ui().Keypad());
    if (m_nEditState == SEGMENT_EDIT_NONE) {
        EndDialog(IDCANCEL);
        return;
    }
    m_flLength = 100;
    m_flDiameter = 100;
    show_values();
    m_nEditState = SEGMENT_EDIT_NONE;
    for (int id : {IDC_SEGMENT_LENGTH, IDC_SEGMENT_DIAMETER, IDC_SEGMENT_VELOCITY})
        EnableDlgItem(id, false);
}

// ---------------------------------------------------------------- list screen

CPipeSettingsDlg::CPipeSettingsDlg(UiContext& ui, const CPipeMaterialsDB& db, IInstrumentScreens& screens, bool imperial,
                                   bool milliseconds, std::int32_t sensorCombination, QWidget* parent)
    : CVexDialog(ui, parent), m_Db(db), m_Screens(screens), m_bImperial(imperial), m_bMilliseconds(milliseconds),
      m_nSensorCombination(sensorCombination)
{
    AddTitle(Tr("管道设置"));
    // The cases fit a sum of 1 for the base, 2 for unit 1, 4 for unit 2 and 8 for unit 3: 10 is 2
    // + 8, so unit 1 is drawn on top and unit 3 below. Values not listed show units 1 and 2.
    int top = 1, bottom = 2;
    switch (sensorCombination) {
    case 3: top = 1; bottom = 0; break;
    case 5: top = 2; bottom = 0; break;
    case 9: top = 3; bottom = 0; break;
    case 10: top = 1; bottom = 3; break;
    case 12: top = 2; bottom = 3; break;
    default: break;
    }
    AddPicture(IDC_PIPE_TOP_UNIT, unit_picture(top), QRect(20, 44, 40, 56));
    AddPicture(IDC_PIPE_BOTTOM_UNIT, unit_picture(bottom), QRect(20, 300, 40, 56));
    auto* list = AddControl(IDC_PIPE_LIST, new QTreeWidget(this));
    list->setGeometry(QRect(70, 44, 560, 312));
    list->setRootIsDecorated(false);
    list->setColumnCount(8);
    list->setHeaderHidden(true);
    // Read at arm's length in the street: large rows, no sideways scrolling.
    list->setFont(ScreenFont(18));
    list->setStyleSheet("QTreeWidget::item { height: 30px; }");
    list->setIconSize(QSize(16, 16));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFocusPolicy(Qt::NoFocus);
    // The widths add up to 548 of the list's 560 pixels. With the sideways scroll bar off, a
    // column pushed past the edge could not be brought into view by it, so widen one only by
    // narrowing another.
    const int widths[] = {26, 150, 80, 32, 56, 50, 70, 84};
    for (int c = 0; c < 8; ++c)
        list->setColumnWidth(c, widths[c]);
    AddKeyLegend(IDC_PIPE_ADD, DigitKeyPicture(1), Tr("添加"), QRect(20, 370, 145, 32));
    AddKeyLegend(IDC_PIPE_EDIT, DigitKeyPicture(2), Tr("编辑"), QRect(170, 370, 145, 32));
    AddKeyLegend(IDC_PIPE_DELETE, DigitKeyPicture(3), Tr("删除"), QRect(320, 370, 145, 32));
    AddKeyLegend(IDC_PIPE_DELETE_ALL, DigitKeyPicture(4), Tr("全部删除"), QRect(470, 370, 160, 32));
    AddKeyLegend(0, DigitKeyPicture(9), Tr("材质数据库"), QRect(20, 410, 190, 32));
    AddKeyLegend(IDC_PIPE_MOVE_UP, DigitKeyPicture(5), Tr("上移"), QRect(215, 410, 100, 32));
    AddKeyLegend(IDC_PIPE_MOVE_DOWN, DigitKeyPicture(6), Tr("下移"), QRect(318, 410, 100, 32));
    AddKeyLegend(0, PIC_KEY_ENTER, Tr("完成"), QRect(421, 410, 105, 32));
    AddKeyLegend(0, PIC_KEY_CANCEL, Tr("取消"), QRect(529, 410, 105, 32));
}

int CPipeSettingsDlg::RowCount() const { return GetPipeSegmentCount(std::span<const PipeSegment>(m_Pipe)); }

void CPipeSettingsDlg::OnInitDialog() { load_pipe_details(); }

// Rebuilds every row from m_Pipe, then sets the legends and the selection to match. Call it after
// any change to m_Pipe or m_nSelected, as clearing the list also loses its current row.
void CPipeSettingsDlg::load_pipe_details()
{
    platform::Trace("CPipeSettingsDlg::LoadPipeDetails - Start");
    auto* list = Item<QTreeWidget>(IDC_PIPE_LIST);
    list->clear();
    int n = 0;
    // Ends at the first entry not in use, so a gap in m_Pipe would hide all segments behind it.
    for (; n < MAX_PIPE_SEGMENTS && m_Pipe[n].bInUse == 1; ++n) {
        const PipeSegment& s = m_Pipe[n];
        const ShownQuantity length = FormatSegmentLength(s.flLength, m_bImperial);
        const ShownQuantity diameter = FormatSegmentDiameter(s.flDiameter, m_bImperial);
        const ShownQuantity velocity = FormatVelocity(s.flVelocity, m_bImperial, m_bMilliseconds);
        auto* item = new QTreeWidgetItem(QStringList{"", MaterialShownName(m_Db.GetMaterialName(s.nMaterialIndex)),
                                                     shown(length), Str(length.unitId), shown(diameter),
                                                     Str(diameter.unitId), shown(velocity), Str(velocity.unitId)});
        // A swatch picture rather than a cell colour: it stays visible on the
        // selected row.
        QPixmap swatch(16, 16);
        swatch.fill(MaterialColour(s.nMaterialIndex));
        item->setIcon(0, QIcon(swatch));
        for (int c : {2, 4, 6})
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        list->addTopLevelItem(item);
        if (m_bImperial)
            platform::Trace(m_bMilliseconds ? "m_TimeSetting == MILLISECONDS" : "m_TimeSetting == SECONDS");
    }
    EnableDlgItem(IDC_PIPE_ADD, n < MAX_PIPE_SEGMENTS);
    for (int id : {IDC_PIPE_EDIT, IDC_PIPE_DELETE, IDC_PIPE_DELETE_ALL})
        EnableDlgItem(id, n > 0);
    // With no rows the move legends keep their state.
    if (n > 0) {
        EnableDlgItem(IDC_PIPE_MOVE_UP, n > 1);
        EnableDlgItem(IDC_PIPE_MOVE_DOWN, n > 1);
    }
    // Pulls a selection past the end back to the last row; with no rows it becomes -1, meaning
    // nothing selected.
    if (m_nSelected >= n)
        m_nSelected = n - 1;
    if (m_nSelected >= 0)
        list->setCurrentItem(list->topLevelItem(m_nSelected));
    platform::Trace("CPipeSettingsDlg::LoadPipeDetails - End");
}

bool CPipeSettingsDlg::need_selection()
{
    // The empty pipe is tested first so that the operator is told there are no segments rather
    // than asked to select one.
    if (RowCount() == 0) {
        DisplayErrorMessage(E_NO_SEGMENTS, MSG_STYLE_WARNING);
        return false;
    }
    if (m_nSelected < 0) {
        DisplayErrorMessage(E_SELECT_SEGMENT, MSG_STYLE_WARNING);
        return false;
    }
    return true;
}

void CPipeSettingsDlg::On1()
{
    const int n = RowCount();
    if (n >= MAX_PIPE_SEGMENTS)
        return;
    CEnterPipeSegmentDlg dialog(Ui(), m_Db, m_bImperial, m_bMilliseconds, this);
    if (dialog.DoModal() != IDOK)
        return;
    // With the segments packed, the count n is also the index of the first free entry, so the new
    // segment joins the end without leaving a gap.
    m_Pipe[n] = dialog.Segment();
    m_nSelected = n;
    load_pipe_details();
}

void CPipeSettingsDlg::On2()
{
    if (!need_selection())
        return;
    CEnterPipeSegmentDlg dialog(Ui(), m_Db, m_bImperial, m_bMilliseconds, this);
    dialog.SetSegment(m_Pipe[m_nSelected]);
    if (dialog.DoModal() != IDOK)
        return;
    m_Pipe[m_nSelected] = dialog.Segment();
    load_pipe_details();
}

void CPipeSettingsDlg::On3()
{
    if (!need_selection())
        return;
    // Closes the gap by moving later segments down one place: deleting the second of A, B, C
    // leaves A, C with A selected. The last entry is then emptied, since in a full pipe the shift
    // would leave it there twice.
    for (int i = m_nSelected; i + 1 < MAX_PIPE_SEGMENTS; ++i)
        m_Pipe[i] = m_Pipe[i + 1];
    m_Pipe[MAX_PIPE_SEGMENTS - 1] = PipeSegment{};
    m_nSelected = std::max(0, m_nSelected - 1);
    if (RowCount() == 0)
        m_nSelected = -1;
    load_pipe_details();
}

void CPipeSettingsDlg::On4()
{
    if (RowCount() == 0) {
        DisplayErrorMessage(E_NO_SEGMENTS, MSG_STYLE_WARNING);
        return;
    }
    m_Pipe.fill(PipeSegment{});
    m_nSelected = -1;
    load_pipe_details();
}

void CPipeSettingsDlg::On9()
{
    // The list is not reloaded afterwards: the segments keep their materials.
    m_Screens.OpenMaterialsEditor();
}

void CPipeSettingsDlg::OnUpArr()
{
    if (m_nSelected > 0) {
        --m_nSelected;
        load_pipe_details();
    }
}

void CPipeSettingsDlg::OnDnArr()
{
    if (m_nSelected + 1 < RowCount()) {
        ++m_nSelected;
        load_pipe_details();
    }
}

// Swaps the selected segment with its neighbour and lets the selection follow it, so repeated
// presses carry the same segment along. Nothing happens at either end or without a selection.
void CPipeSettingsDlg::MoveSelected(int step)
{
    const int other = m_nSelected + step;
    if (m_nSelected < 0 || other < 0 || other >= RowCount())
        return;
    std::swap(m_Pipe[m_nSelected], m_Pipe[other]);
    m_nSelected = other;
    load_pipe_details();
}

bool RunPipeSettings(UiContext& ui, CPipeMaterialsDB* db, IInstrumentScreens& screens, DocumentRecord& document, bool imperial,
                     bool milliseconds, std::int32_t sensorCombination, QWidget* parent)
{
    platform::Trace("CVEX2App::OnPipeSettings - Start");
    // The screen is handed the units and the sensor combination.
    platform::Trace("CVEX2App::OnPipeSettings - GetTimeSetting");
    platform::Trace("SetCorrelationSensorCombination");
    // Tested before the dialog is built, because the dialog keeps a reference to the database for
    // its whole life.
    if (!db) {
        DisplayErrorMessage(ui, E_NO_MATERIALS, MSG_STYLE_STOP);
        platform::Trace("CVEX2App::OnPipeSettings - End");
        return false;
    }
    CPipeSettingsDlg dialog(ui, *db, screens, imperial, milliseconds, sensorCombination, parent);
    // The dialog works on this copy, so cancelling leaves the document as it was. The copy is not
    // bounds checked: document.Pipe must not have more entries than m_Pipe.
    std::copy(std::begin(document.Pipe), std::end(document.Pipe), dialog.m_Pipe.begin());
    const bool accepted = dialog.DoModal() == IDOK;
    if (accepted) {
        std::copy(dialog.m_Pipe.begin(), dialog.m_Pipe.end(), std::begin(document.Pipe));
        // This span looks into the document's own array, so the range and the filter below are
        // worked out from the segments just copied in.
        const std::span<const PipeSegment> pipe(document.Pipe);
        // An empty pipe has no delay to derive a range from, so the document keeps its present
        // detection range. The default filter is applied on every acceptance, even with no
        // segments or no changes.
        if (GetPipeSegmentCount(pipe) > 0)
            document.m_nDetectionRange = DetectionRangeForPipe(GetTotalPipeDelay(pipe), document.m_nDetectionRange);
        ApplyDefaultFilter(*db, FilterTarget{&document.Filters, pipe, document.m_nSensorType});
    }
    platform::Trace("CVEX2App::OnPipeSettings - End");
    return accepted;
}

}  // namespace vex2::ui
