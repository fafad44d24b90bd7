/*
 * Leads the operator through working out the sound velocity from a leak at a known place.
 * m_nEditState decides what Enter does: it accepts the pipe length, the answer whether the leak
 * lies between the sensors and the distance to it, revealing a panel as each stage is reached,
 * then computes the velocity. The page holds its values in display units and converts them to
 * metres for checks and calculation. RunVelocityCalculation fills the page from the first pipe
 * segment, runs it, and on acceptance applies the result to the pipe and chooses the default
 * filter again.
 */
#include "screens/pipes/velocity_calc_page.h"

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "app/app_screens.h"
#include "device/multi_tap.h"
#include "files/document_record.h"
#include "pipes/factory_text.h"
#include "pipes/filters.h"
#include "pipes/pipe_materials_db.h"
#include "pipes/pipe_model.h"
#include "pipes/velocity_calc.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr int E_NO_MATERIALS = 62144;
constexpr int MAX_FIELD_CHARS = 12;  // more than any length, distance or diameter needs

// Sensor combinations whose sensor A is not the Red unit.
constexpr std::int32_t BLUE_INTERFACE = 5;
constexpr std::int32_t YELLOW_INTERFACE = 9;
constexpr std::int32_t BLUE_YELLOW = 12;

const char* const EDIT_STYLE = "QLineEdit { background: white; color: #101828; border: 2px solid #556;"
                               " padding-right: 4px; }"
                               "QLineEdit:disabled { background: #e4e7ec; color: #101828; border: 1px solid #8a90a0; }";

const char* const GREYED_LABEL_STYLE = "QLabel:disabled { color: #989ca4; }";

// A label written in Chinese, in the chosen language.


void end_text_entry(KeypadText& k)
{
    // Clears the buffer so that its text cannot turn up in the next field, and leaves numeric
    // mode, which would go on swallowing keys such as Up and Down.
    k.m_strKeypadText.clear();
    k.m_nKeypadMode = KEYPAD_MODE_ASSERT;
    k.m_nMultiTapMode = 0;
}

// "%f" as the instrument reads it; empty, unreadable or infinite text gives `fallback`.
float parse_number(const QString& text, float fallback)
{
    factory_text::ScanValue v;
    const std::string s = text.toStdString();
    // The value is looked at only after Scan reports one number read, so v.f is not used unset.
    if (factory_text::Scan(s, "%f", &v, 1) != 1 || !std::isfinite(v.f))
        return fallback;
    return v.f;
}

// Picks the picture of the unit the leak distance is measured from. Combinations 5 and 12 give
// Blue and 9 gives Yellow; any other value gives Red.
int sensor_a_picture(std::int32_t combination)
{
    if (combination == BLUE_INTERFACE || combination == BLUE_YELLOW)
        return PIC_UNIT_BLUE;
    if (combination == YELLOW_INTERFACE)
        return PIC_UNIT_YELLOW;
    return PIC_UNIT_RED;
}

// show_panel shows and hides exactly these ids, so a control added to the panel needs an entry
// here or it stays visible when the panel is hidden.
const int PANEL2_CONTROLS[] = {IDC_VC_PANEL2,          IDC_VC_BETWEEN_PROMPT, IDC_VC_YES,
                               IDC_VC_NO,              IDC_VC_SENSOR_A,       IDC_VC_DISTANCE_PROMPT,
                               IDC_VC_DISTANCE,        IDC_VC_DISTANCE_UNIT,  IDC_VC_KEY_YES_NO,
                               IDC_VC_KEY_DISTANCE};
// The key 6 legend stays hidden: the material is chosen with Up and Down.
const int PANEL3_CONTROLS[] = {IDC_VC_PANEL3,   IDC_VC_VELOCITY_PROMPT, IDC_VC_VELOCITY,     IDC_VC_VELOCITY_UNIT,
                               IDC_VC_MATERIAL_PROMPT, IDC_VC_MATERIALS, IDC_VC_STORE,       IDC_VC_DIAMETER_PROMPT,
                               IDC_VC_DIAMETER, IDC_VC_DIAMETER_UNIT,   IDC_VC_KEY_STORE,    IDC_VC_KEY_DIAMETER};

// Lets the pipe checks report through this screen's message box without knowing about screens. It
// keeps a reference, so it must not outlive the context.
struct PipesSink : IPipesMessageSink {
    explicit PipesSink(UiContext& ui) : m_Ui(ui) {}
    // The ui:: prefix is needed because this member hides the free function of the same name.
    void DisplayErrorMessage(std::uint32_t id, int style) override { ui::DisplayErrorMessage(m_Ui, id, style); }
    UiContext& m_Ui;
};
}  // namespace

CVelocityCalcPage::CVelocityCalcPage(UiContext& ui, QWidget* parent) : CVexDialog(ui, parent)
{
    const auto edit = [this](int id, QRect r, bool readOnly) {
        auto* e = AddControl(id, new QLineEdit(this));
        e->setGeometry(r);
        e->setFont(ScreenFont(20, true));
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setReadOnly(true);  // typed through the keypad text, never directly
        // The readOnly argument decides only whether the field may take focus; the calculated
        // velocity may not.
        e->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::ClickFocus);
        e->setStyleSheet(EDIT_STYLE);
        e->setMaxLength(MAX_FIELD_CHARS);
        return e;
    };
    const auto frame = [this](int id, QRect r) {
        auto* f = AddControl(id, new QFrame(this));
        f->setGeometry(r);
        f->setFrameShape(QFrame::StyledPanel);
        f->setStyleSheet("QFrame { border: 1px solid #8a90a0; border-radius: 4px; }");
        // Lowered so that the border lies behind the controls of its panel.
        f->lower();
        return f;
    };
    // The columns share one grid: legends 12 to 182, prompts 188 to 410, edits 414 to 544, units
    // 550 to 636, which is the right edge of the frames. Widening one column means moving those
    // after it.
    constexpr int LEGEND_X = 12, LEGEND_W = 170, PROMPT_X = 188, PROMPT_W = 222;
    constexpr int EDIT_X = 414, EDIT_W = 130, UNIT_X = 550, UNIT_W = 86, ROW_H = 34;

    // Panel 1
    frame(0, QRect(4, 4, 632, 46));
    AddKeyLegend(IDC_VC_KEY_LENGTH, DigitKeyPicture(1), Tr("输入管长"), QRect(LEGEND_X, 10, LEGEND_W, ROW_H));
    AddLabel(IDC_VC_LENGTH_PROMPT, Tr("输入管道全长"), QRect(PROMPT_X, 10, PROMPT_W, ROW_H));
    edit(IDC_VC_LENGTH, QRect(EDIT_X, 10, EDIT_W, ROW_H), false);
    AddLabel(IDC_VC_LENGTH_UNIT, "", QRect(UNIT_X, 10, UNIT_W, ROW_H));

    // Panel 2
    frame(IDC_VC_PANEL2, QRect(4, 56, 632, 92));
    AddKeyLegend(IDC_VC_KEY_YES_NO, DigitKeyPicture(2), Tr("是 / 否"), QRect(LEGEND_X, 62, LEGEND_W, ROW_H));
    AddLabel(IDC_VC_BETWEEN_PROMPT, Tr("漏点是否在传感器之间?"), QRect(PROMPT_X, 62, PROMPT_W, ROW_H));
    // The two buttons take x 414 to 476 and 480 to 542, inside the edit column. They start
    // unchecked, and as siblings they exclude each other, so checking one clears the other.
    for (const auto& [id, text, x] : {std::tuple{IDC_VC_YES, "是", EDIT_X}, std::tuple{IDC_VC_NO, "否", EDIT_X + 66}}) {
        auto* b = AddControl(id, new QRadioButton(Tr(text), this));
        b->setGeometry(QRect(x, 62, 62, ROW_H));
        b->setFont(ScreenFont(18, true));
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet("QRadioButton::indicator { width: 20px; height: 20px; }");
    }
    AddKeyLegend(IDC_VC_KEY_DISTANCE, DigitKeyPicture(3), Tr("输入泄漏距离"), QRect(LEGEND_X, 106, LEGEND_W, ROW_H));
    AddLabel(IDC_VC_DISTANCE_PROMPT, Tr("输入距泄漏点距离"), QRect(PROMPT_X, 106, PROMPT_W, ROW_H))
        ->setStyleSheet(GREYED_LABEL_STYLE);
    edit(IDC_VC_DISTANCE, QRect(EDIT_X, 106, EDIT_W, ROW_H), false);
    // Only 44 wide instead of the full unit column, to leave room for the sensor picture that
    // begins at x = 598.
    AddLabel(IDC_VC_DISTANCE_UNIT, "", QRect(UNIT_X, 106, 44, ROW_H))->setStyleSheet(GREYED_LABEL_STYLE);
    // The distance is measured from this sensor.
    AddPicture(IDC_VC_SENSOR_A, PIC_UNIT_RED, QRect(UNIT_X + 48, 100, 32, 46));

    // Panel 3
    frame(IDC_VC_PANEL3, QRect(4, 154, 632, 276));
    AddLabel(IDC_VC_VELOCITY_PROMPT, Tr("计算声速为："), QRect(PROMPT_X, 160, PROMPT_W, ROW_H), 18,
             Qt::AlignLeft | Qt::AlignVCenter, true);
    edit(IDC_VC_VELOCITY, QRect(EDIT_X, 160, EDIT_W, ROW_H), true);
    AddLabel(IDC_VC_VELOCITY_UNIT, "", QRect(UNIT_X, 160, UNIT_W, ROW_H));
    AddKeyLegend(IDC_VC_KEY_STORE, DigitKeyPicture(4), Tr("检查保存声速"), QRect(LEGEND_X, 202, LEGEND_W, ROW_H));
    auto* store = AddControl(IDC_VC_STORE, new QCheckBox(Tr("检查保存声速"), this));
    store->setGeometry(QRect(PROMPT_X, 202, PROMPT_W, ROW_H));
    store->setFont(ScreenFont(18));
    store->setFocusPolicy(Qt::NoFocus);
    store->setStyleSheet("QCheckBox::indicator { width: 20px; height: 20px; }");
    AddKeyLegend(IDC_VC_KEY_DIAMETER, DigitKeyPicture(5), Tr("输入管径"), QRect(LEGEND_X, 244, LEGEND_W, ROW_H));
    AddLabel(IDC_VC_DIAMETER_PROMPT, Tr("输入管径"), QRect(PROMPT_X, 244, PROMPT_W, ROW_H));
    edit(IDC_VC_DIAMETER, QRect(EDIT_X, 244, EDIT_W, ROW_H), false);
    AddLabel(IDC_VC_DIAMETER_UNIT, "", QRect(UNIT_X, 244, UNIT_W, ROW_H));
    AddKeyLegend(IDC_VC_KEY_MATERIAL, DigitKeyPicture(6), Tr("选择管道材质"), QRect(LEGEND_X, 286, LEGEND_W, ROW_H));
    AddLabel(IDC_VC_MATERIAL_PROMPT, Tr("选择管道材质"), QRect(PROMPT_X, 286, PROMPT_W, ROW_H));
    AddPicture(0, PIC_KEY_UP, QRect(PROMPT_X, 326, 30, 30));
    AddPicture(0, PIC_KEY_DOWN, QRect(PROMPT_X + 36, 326, 30, 30));
    auto* list = AddControl(IDC_VC_MATERIALS, new QListWidget(this));
    list->setGeometry(QRect(EDIT_X, 286, 216, 138));
    list->setFont(ScreenFont(18));
    // Without focus the list does not handle arrow keys by itself, so the selection and
    // m_nMaterialIndex change together in move_material.
    list->setFocusPolicy(Qt::NoFocus);
    list->setStyleSheet("QListWidget { background: white; color: #101828; }"
                        "QListWidget:disabled { background: #e4e7ec; color: #5a606c; }"
                        "QListWidget::item:selected { background: #2e4a78; color: white; }");

    AddKeyLegend(IDC_VC_KEY_ACCEPT, PIC_KEY_ENTER, Tr("接受"), QRect(300, 438, 150, ROW_H));
    AddKeyLegend(IDC_VC_KEY_CANCEL, PIC_KEY_CANCEL, Tr("取消"), QRect(470, 438, 150, ROW_H));
}

void CVelocityCalcPage::SetPipeDiameter(float diameter)
{
    platform::Trace("CVelocityCalcPage::SetPipeDiameter start");
    // Typing changes m_flPipeDiameter at once, while the second copy keeps the value to go back
    // to. Starting with 150, typing 20 and pressing Esc gives 150 again.
    m_flPipeDiameter = diameter;
    m_flAcceptedDiameter = diameter;
}

void CVelocityCalcPage::SetMaterialNames(const std::vector<std::string>& names)
{
    // The position in this list is the material index, so the names must come in database order
    // and without gaps. Names beyond MAX_MATERIALS are dropped.
    m_MaterialNames.assign(names.begin(), names.begin() + std::min<std::size_t>(names.size(), MAX_MATERIALS));
}

// Call it before the page opens, because OnInitDialog takes the unit texts and the sensor picture
// from these members. It converts nothing: length and diameter must already be in the chosen
// units.
void CVelocityCalcPage::SetUnits(bool imperial, bool milliseconds, std::int32_t sensorCombination)
{
    m_bImperial = imperial;
    m_bMilliseconds = milliseconds;
    m_nSensorCombination = sensorCombination;
}

void CVelocityCalcPage::OnInitDialog()
{
    end_text_entry(Ui().Keypad());  // a mode left by another screen must not apply here
    auto* list = Item<QListWidget>(IDC_VC_MATERIALS);
    list->clear();
    for (const std::string& name : m_MaterialNames)
        list->addItem(MaterialShownName(name));
    // An index that has no name selects no row.
    if (m_nMaterialIndex >= 0 && m_nMaterialIndex < static_cast<int>(m_MaterialNames.size()))
        list->setCurrentRow(m_nMaterialIndex);

    Item<CPictureCtrl>(IDC_VC_SENSOR_A)->SetPicture(sensor_a_picture(m_nSensorCombination));
    const QString length = Str(m_bImperial ? unit_text::FEET : unit_text::METRES);
    SetDlgItemText(IDC_VC_LENGTH_UNIT, length);
    SetDlgItemText(IDC_VC_DISTANCE_UNIT, length);
    SetDlgItemText(IDC_VC_DIAMETER_UNIT, Str(m_bImperial ? unit_text::INCHES : unit_text::MILLIMETRES));
    // Zero is formatted only to learn which unit text belongs to the two settings.
    SetDlgItemText(IDC_VC_VELOCITY_UNIT, Str(FormatVelocity(0, m_bImperial, m_bMilliseconds).unitId));

    show_values();
    SetDlgItemText(IDC_VC_DISTANCE, QString::asprintf("%0.2f", m_flTempDistance));
    // The page opens at the length step although the field is closed, so Enter alone accepts the
    // length shown; key 1 is needed only to change it.
    m_nEditState = EDIT_VEL_CALC_PIPE;
    show_panel(2, false);
    show_panel(3, false);
    // Each of these is enabled again by the step that needs it: begin_entry opens the fields,
    // set_choice the distance prompt and legend, calculate_velocity the store box, and On4 the
    // diameter and material controls.
    for (int id : {IDC_VC_LENGTH, IDC_VC_DISTANCE_PROMPT, IDC_VC_DISTANCE, IDC_VC_DISTANCE_UNIT, IDC_VC_DIAMETER,
                   IDC_VC_MATERIALS, IDC_VC_KEY_DISTANCE, IDC_VC_KEY_DIAMETER, IDC_VC_KEY_MATERIAL, IDC_VC_STORE})
        EnableDlgItem(id, false);
    ShowDlgItem(IDC_VC_KEY_MATERIAL, false);
}

// Rewrites both fields from the members, so any typed text that was not accepted disappears.
void CVelocityCalcPage::show_values()
{
    SetDlgItemText(IDC_VC_LENGTH, QString::asprintf("%0.2f", m_flPipeLength));
    SetDlgItemText(IDC_VC_DIAMETER, QString::asprintf("%1.2f", m_flPipeDiameter));
}

// Any number other than 2 means panel 3. The flag is kept because Enter and several keys behave
// differently once a panel can be seen.
void CVelocityCalcPage::show_panel(int panel, bool show)
{
    if (panel == 2) {
        for (int id : PANEL2_CONTROLS)
            ShowDlgItem(id, show);
        m_bPanel2Shown = show;
    } else {
        for (int id : PANEL3_CONTROLS)
            ShowDlgItem(id, show);
        m_bPanel3Shown = show;
    }
    // Showing or hiding a panel also ends typing, so OnEnter need not do so separately when it
    // reveals the next one.
    end_text_entry(Ui().Keypad());
}

float CVelocityCalcPage::length_metres() const
{
    // m_flPipeLength is in display units: 328.08 ft gives about 100 m.
    return m_bImperial ? FeetToMetres(m_flPipeLength) : m_flPipeLength;
}

// Returns 0 for states without a field, and callers use that as the test for whether there is
// anything to close or write to.
int CVelocityCalcPage::edit_of(int state) const
{
    return state == EDIT_VEL_CALC_PIPE       ? IDC_VC_LENGTH
           : state == EDIT_VEL_CALC_LEAK     ? IDC_VC_DISTANCE
           : state == EDIT_VEL_CALC_DIAMETER ? IDC_VC_DIAMETER
                                             : 0;
}

// Opens a field for typing. It is meant for the three states that edit_of maps to a field, since
// the id is used without a test.
void CVelocityCalcPage::begin_entry(int state)
{
    m_nEditState = state;
    const int id = edit_of(state);
    EnableDlgItem(id, true);
    auto* e = Item<QLineEdit>(id);
    e->setFocus();
    e->selectAll();
    KeypadText& k = Ui().Keypad();
    k.m_nKeypadMode = KEYPAD_MODE_NUMERIC;
    k.m_nMultiTapMode = 0;
    // OnTextInput writes the whole buffer back into the field, so the buffer has to start as a
    // copy of what the field shows.
    k.m_strKeypadText = e->text().toStdString();
}

// Leaving a field without Enter: it shows (and the screen keeps) its last
// accepted value, so a half-typed or emptied field never reaches the pipe.
void CVelocityCalcPage::leave_entry(int state)
{
    if (state == EDIT_VEL_CALC_PIPE) {
        show_values();
    } else if (state == EDIT_VEL_CALC_LEAK) {
        SetDlgItemText(IDC_VC_DISTANCE, QString::asprintf("%0.2f", m_flTempDistance));
    } else if (state == EDIT_VEL_CALC_DIAMETER) {
        // OnTextInput has already put the unfinished number into m_flPipeDiameter, so the member
        // itself must be restored. Length and distance change only when Enter accepts them.
        m_flPipeDiameter = m_flAcceptedDiameter;
        show_values();
    }
    if (const int id = edit_of(state))
        EnableDlgItem(id, false);
}

// Closes the open field and puts the page where Enter tries to accept everything and Esc closes
// it. It does not restore a value; for that, leave_entry must run first.
void CVelocityCalcPage::go_no_edit()
{
    if (const int id = edit_of(m_nEditState))
        EnableDlgItem(id, false);
    m_nEditState = NO_EDIT;
    end_text_entry(Ui().Keypad());
}

void CVelocityCalcPage::On1() { begin_entry(EDIT_VEL_CALC_PIPE); }

// Records the answer in both m_nRadioSelection and m_bInBracket, which must agree because the
// checks use the one and the velocity calculation the other.
void CVelocityCalcPage::set_choice(int selection)
{
    m_nRadioSelection = selection;
    const bool in = selection == LEAK_IN_BRACKET;
    Item<QRadioButton>(in ? IDC_VC_YES : IDC_VC_NO)->setChecked(true);
    m_bInBracket = in ? 1 : 0;
    // Only the prompt, unit and legend follow the answer. The field itself stays closed until key
    // 3.
    for (int id : {IDC_VC_DISTANCE_PROMPT, IDC_VC_DISTANCE_UNIT, IDC_VC_KEY_DISTANCE})
        EnableDlgItem(id, in);
    if (!in) {
        // With the leak outside the sensors no distance applies, so the old one is dropped and
        // does not return if the answer changes back.
        m_flTempDistance = 0;
        SetDlgItemText(IDC_VC_DISTANCE, QString::asprintf("%0.2f", m_flTempDistance));
    }
}

void CVelocityCalcPage::On2()
{
    // Stands for the answer no, where the next Enter goes on to the velocity. The answer yes
    // replaces it below, so that the next Enter checks the distance.
    m_nEditState = VEL_CALC_YES_NO;
    if (m_bPanel2Shown) {
        // No answer yet and the answer no both lead to yes, so the first press selects yes and the
        // second no.
        if (m_nRadioSelection != LEAK_IN_BRACKET) {
            set_choice(LEAK_IN_BRACKET);
            m_nEditState = EDIT_VEL_CALC_LEAK;
        } else {
            set_choice(LEAK_OUT_OF_BRACKET);
        }
        // A shown velocity must follow the choice it was computed from.
        if (m_bPanel3Shown && !calculate_velocity())
            return;
    }
    EnableDlgItem(IDC_VC_DISTANCE, false);
}

void CVelocityCalcPage::On3()
{
    // A distance can be typed only when the leak is between the sensors. Otherwise the key leaves
    // numeric mode and closes a field that is still open.
    if (m_nRadioSelection == LEAK_IN_BRACKET) {
        begin_entry(EDIT_VEL_CALC_LEAK);
        return;
    }
    Ui().Keypad().m_nKeypadMode = KEYPAD_MODE_ASSERT;
    if (const int id = edit_of(m_nEditState))
        EnableDlgItem(id, false);
}

void CVelocityCalcPage::On4()
{
    // There is nothing to store before panel 3 shows a velocity.
    if (!m_bPanel3Shown)
        return;
    auto* box = Item<QCheckBox>(IDC_VC_STORE);
    box->setChecked(!box->isChecked());
    const bool on = box->isChecked();
    // Diameter and material are needed only to store the velocity, so their controls follow the
    // box.
    for (int id : {IDC_VC_KEY_DIAMETER, IDC_VC_KEY_MATERIAL, IDC_VC_MATERIALS})
        EnableDlgItem(id, on);
    m_bStoreVelocity = on ? 1 : 0;
}

void CVelocityCalcPage::On5()
{
    // Without storing, the diameter is not used by the checks at the end, so it cannot be opened.
    if (m_bStoreVelocity)
        begin_entry(EDIT_VEL_CALC_DIAMETER);
    else
        EnableDlgItem(IDC_VC_DIAMETER, false);
}

// Only while the list can be seen: the chosen material becomes the pipe's, so an
// unseen change would alter the pipe behind the operator's back.
void CVelocityCalcPage::move_material(int step)
{
    if (!m_bPanel3Shown)
        return;
    auto* list = Item<QListWidget>(IDC_VC_MATERIALS);
    // With no row selected the current row is -1, so Down selects row 0, while Up gives -2 and is
    // refused. At either end the selection stays where it is and does not go round.
    const int row = list->currentRow() + step;
    if (row < 0 || row >= list->count())
        return;
    list->setCurrentRow(row);
    if (row < static_cast<int>(m_MaterialNames.size()))
        m_nMaterialIndex = row;
}

void CVelocityCalcPage::OnTextInput()
{
    const int id = edit_of(m_nEditState);
    if (!id)
        return;
    // A reference to the keypad's own buffer, so the cut below shortens that too. Were only the
    // field cut, surplus characters would pile up unseen and have to be erased first.
    std::string& text = Ui().Keypad().m_strKeypadText;
    if (text.size() > static_cast<std::size_t>(MAX_FIELD_CHARS))
        text.resize(MAX_FIELD_CHARS);
    auto* e = Item<QLineEdit>(id);
    e->setText(QString::fromStdString(text));
    e->setCursorPosition(static_cast<int>(e->text().size()));
    // Only the diameter is read while it is typed, and empty text counts as 0. Length and distance
    // are read from their fields on Enter.
    if (m_nEditState == EDIT_VEL_CALC_DIAMETER) {
        platform::TraceF("CVelocityCalcPage OnTI - m_flPipeDiameter %s", text.c_str());
        m_flPipeDiameter = parse_number(e->text(), 0.0f);
        platform::TraceF("CVelocityCalcPage OnTI - m_flPipeDiameter %1.2f", static_cast<double>(m_flPipeDiameter));
    }
}

void CVelocityCalcPage::OnEsc()
{
    end_text_entry(Ui().Keypad());
    // The first Esc gives up the current step and a second one closes the page, since go_no_edit
    // leaves the state that this test looks for.
    if (m_nEditState == NO_EDIT) {
        EndDialog(IDCANCEL);
        return;
    }
    // Must come before go_no_edit, which overwrites the state that tells which value to restore.
    leave_entry(m_nEditState);
    go_no_edit();
}

void CVelocityCalcPage::ShowPanel2()
{
    platform::Trace("CVelocityCalcPage - ShowPanel2");
    show_panel(2, true);
}

bool CVelocityCalcPage::ShowPanel3()
{
    // Shows the panel before calculating. When the result is false the dialog has already ended,
    // so the caller must go no further.
    show_panel(3, true);
    return calculate_velocity();
}

// False when the screen ended because the time delay cannot give a velocity.
bool CVelocityCalcPage::calculate_velocity()
{
    // The calculation takes metres and seconds, whatever units the page shows.
    const float d = m_bImperial ? FeetToMetres(m_flTempDistance) : m_flTempDistance;
    const vex2::CalculatedVelocity v = CalculateVelocityFromLeak(length_metres(), m_bInBracket == 1, d, m_flTimeDelay);
    if (!v.bValid) {
        // The time delay was given before the page opened and cannot be changed here, so the page
        // ends instead of asking again.
        DisplayErrorMessage(pipe_msg::E_INVALID_TIME_DELAY, MSG_STYLE_WARNING);
        EndDialog(IDCANCEL);
        return false;
    }
    // Kept in display units like the other values of the page: 1000 m/s becomes 1 in metres per
    // millisecond.
    float shown = m_bImperial ? MetresPerSecondToFeetPerSecond(v.flVelocity) : v.flVelocity;
    if (m_bMilliseconds)
        shown = PerSecondToPerMillisecond(shown);
    m_flCalculatedVelocity = shown;
    // Given the value in metres per second, not the converted one, because the formatter gets the
    // unit flags and would convert a second time.
    SetDlgItemText(IDC_VC_VELOCITY,
                   QString::fromStdString(FormatCalculatedVelocity(v.flVelocity, m_bImperial, m_bMilliseconds)));
    // Storing becomes possible only now that there is a valid velocity.
    EnableDlgItem(IDC_VC_STORE, true);
    return true;
}

// Checks the text in the field against the pipe length and the answer given. A refused distance
// leaves m_flTempDistance at its last accepted value.
bool CVelocityCalcPage::validate_distance()
{
    PipesSink sink(Ui());
    const LeakDistanceCheck check = ValidateDistanceFromLeakToA(
        m_nRadioSelection, length_metres(), GetDlgItemText(IDC_VC_DISTANCE).toStdString(), m_bImperial, &sink);
    if (!check.bPasses) {
        DisplayErrorMessage(check.messageId, MSG_STYLE_WARNING);
        return false;
    }
    // The check returns metres, so in imperial units the distance is turned back into feet: 10 m
    // is kept as about 32.81.
    if (m_nRadioSelection == LEAK_IN_BRACKET)
        m_flTempDistance = m_bImperial ? MetresToFeet(check.flDistance) : check.flDistance;
    return true;
}

// The last test before a velocity is stored. The material needs it because the page may open with
// no valid index and the operator may never have moved the selection.
bool CVelocityCalcPage::store_checks()
{
    const EnteredValueCheck diameter = ValidateDiameter(m_flPipeDiameter, m_bImperial);
    if (!diameter.bAccepted) {
        DisplayErrorMessage(diameter.messageId, MSG_STYLE_WARNING);
        return false;
    }
    if (m_nMaterialIndex < 0 || m_nMaterialIndex >= MAX_MATERIALS) {
        DisplayErrorMessage(pipe_msg::E_MATERIAL_NOT_CHOSEN, MSG_STYLE_WARNING);
        return false;
    }
    return true;
}

// One Enter performs one step. Length leads to the yes or no question; yes leads to the distance
// and then the velocity, no straight to the velocity. From there Enter passes the diameter step or
// goes directly to the state without editing, where the whole page is accepted.
void CVelocityCalcPage::OnEnter()
{
    platform::Trace("CVelocityCalcPage OnOK - Start");
    switch (m_nEditState) {
    case EDIT_VEL_CALC_PIPE: {
        // Unreadable or empty text becomes 0 and is then judged by ValidateLength like any other
        // number.
        const float entered = parse_number(GetDlgItemText(IDC_VC_LENGTH), 0.0f);
        const EnteredValueCheck check = ValidateLength(entered, m_bImperial);
        if (!check.bAccepted) {
            DisplayErrorMessage(check.messageId, MSG_STYLE_WARNING);
            // Opened again with the refused text, so the operator can correct it at once.
            begin_entry(EDIT_VEL_CALC_PIPE);
            return;
        }
        m_flPipeLength = entered;
        show_values();
        EnableDlgItem(IDC_VC_LENGTH, false);
        // The length may be changed after a velocity is shown, so the velocity is worked out again
        // from the new length before the page goes on.
        if (m_bPanel3Shown && !calculate_velocity())
            return;
        ShowPanel2();
        m_nEditState = VEL_CALC_YES_NO;
        return;
    }
    case EDIT_VEL_CALC_LEAK:
        if (m_nRadioSelection == LEAK_IN_BRACKET) {
            if (!validate_distance()) {
                begin_entry(EDIT_VEL_CALC_LEAK);
                return;
            }
            // Writes the accepted value back with two decimals in place of what was typed.
            SetDlgItemText(IDC_VC_DISTANCE, QString::asprintf("%0.2f", m_flTempDistance));
        } else if (m_nRadioSelection == LEAK_OUT_OF_BRACKET) {
            platform::Trace("CVelocityCalcPage OnOK - Leak not btw sensors");
        } else {
            DisplayErrorMessage(pipe_msg::E_LEAK_POSITION_NOT_CHOSEN, MSG_STYLE_WARNING);
            return;
        }
        EnableDlgItem(IDC_VC_DISTANCE, false);
        // Only a page that is still open moves on; after a failure it has already been ended.
        if (ShowPanel3())
            go_no_edit();
        return;
    case EDIT_VEL_CALC_DIAMETER:
        // The answer no leads to this state without opening the field. With storing off there is
        // nothing to check, and Enter just moves on.
        if (m_bStoreVelocity) {
            const EnteredValueCheck diameter = ValidateDiameter(m_flPipeDiameter, m_bImperial);
            if (!diameter.bAccepted) {
                DisplayErrorMessage(diameter.messageId, MSG_STYLE_WARNING);
                begin_entry(EDIT_VEL_CALC_DIAMETER);
                return;
            }
            // From here on Esc in the diameter field returns to this value.
            m_flAcceptedDiameter = m_flPipeDiameter;
            // The material is chosen with Up and Down, which numeric entry
            // swallows: so the entry ends here too, keeping the diameter.
            if (m_nMaterialIndex < 0 || m_nMaterialIndex >= MAX_MATERIALS)
                DisplayErrorMessage(pipe_msg::E_MATERIAL_NOT_CHOSEN, MSG_STYLE_WARNING);
        }
        go_no_edit();
        return;
    case VEL_CALC_YES_NO:
        // For yes the velocity still lacks a distance, so Enter moves to that step; for no it can
        // be calculated at once.
        if (m_bInBracket) {
            m_nEditState = EDIT_VEL_CALC_LEAK;
        } else {
            if (ShowPanel3())
                m_nEditState = EDIT_VEL_CALC_DIAMETER;
        }
        return;
    default:
        break;
    }

    platform::Trace("CVelocityCalcPage OnOK - NO_EDIT");
    // Without an answer there is no velocity to accept, so Enter does nothing.
    if (m_nRadioSelection != LEAK_IN_BRACKET && m_nRadioSelection != LEAK_OUT_OF_BRACKET)
        return;
    if (m_nRadioSelection == LEAK_IN_BRACKET && !m_bPanel3Shown) {
        if (!validate_distance())
            begin_entry(EDIT_VEL_CALC_LEAK);
        return;
    }
    if (m_bPanel2Shown && !m_bPanel3Shown && !ShowPanel3())
        return;
    if (!(m_bPanel2Shown && m_bPanel3Shown))
        return;
    // Diameter and material are checked only when the velocity is to be stored; otherwise they
    // cannot hold up acceptance.
    if (m_bStoreVelocity && !store_checks())
        return;
    // The keypad is shared through the context, so it is reset before the caller's screen takes
    // over.
    end_text_entry(Ui().Keypad());
    EndDialog(IDOK);
}

// Returns true only when the result was applied to the pipe, which tells the caller that the
// document has changed. Cancelling or any refusal returns false.
bool RunVelocityCalculation(UiContext& ui, CPipeMaterialsDB* db, DocumentRecord& document, float timeDelay, bool imperial,
                            bool milliseconds, std::int32_t sensorCombination, QWidget* parent)
{
    if (!db) {
        DisplayErrorMessage(ui, E_NO_MATERIALS, MSG_STYLE_STOP);
        return false;
    }
    const std::span<PipeSegment> pipe(document.Pipe);
    const std::uint32_t refused = CheckVelocityCalculationStart(timeDelay, pipe);
    // A useless time delay is reported before the tables are copied; any other refusal is reported
    // after that, and the page opens only when there is none.
    if (refused == pipe_msg::E_INVALID_TIME_DELAY) {
        DisplayErrorMessage(ui, refused, MSG_STYLE_WARNING);
        return false;
    }
    platform::Trace("CVEX2App OnVelocityCalculation - Before creating TempDB");
    MaterialTable tempMaterials;
    HydrophoneFilterTable tempHydrophone;
    // The names offered come from this copy of the database's materials, not from the live table.
    std::copy_n(db->Materials(), MAX_MATERIALS, tempMaterials);
    std::copy_n(db->HydrophoneFilters(), MAX_HYDROPHONE_FILTERS, tempHydrophone);
    platform::Trace("CVEX2App OnVelocityCalculation - Populate TempDB");
    if (refused != 0) {
        DisplayErrorMessage(ui, refused, MSG_STYLE_WARNING);
        return false;
    }

    // Length, diameter and material shown at the start come from the first segment alone.
    const PipeSegment& segment = pipe[0];
    CVelocityCalcPage page(ui, parent);
    // The segment is in SI units and the page in display units: 100 m goes in as about 328.08 ft,
    // and a diameter of 150 mm as about 5.91 in.
    page.SetPipeLength(imperial ? MetresToFeet(segment.flLength) : segment.flLength);
    platform::Trace("Call: velocityCalcDlg.SetPipeDiameter");
    page.SetPipeDiameter(imperial ? MillimetresToInches(segment.flDiameter) : segment.flDiameter);
    page.SetMaterialIndex(segment.nMaterialIndex);
    std::vector<std::string> names;
    // Stops at the first undefined material, so that a row in the list and an index in the table
    // are the same number.
    for (int i = 0; i < MAX_MATERIALS && tempMaterials[i].bDefined == 1; ++i)
        names.push_back(MaterialNameText(tempMaterials[i]));
    page.SetMaterialNames(names);
    page.SetTimeDelay(timeDelay);
    page.SetUnits(imperial, milliseconds, sensorCombination);
    platform::Trace("CVEX2App OnVelocityCalculation - Set the time delay");
    platform::Trace("CVEX2App OnVelocityCalculation - Display the wizard");
    // Up to here the document and the database have only been read, so cancelling leaves both as
    // they were.
    if (page.DoModal() != IDOK)
        return false;

    // The values leave the page in display units, so the two unit flags must go with them.
    VelocityCalcAccepted accepted;
    accepted.flPipeLength = page.PipeLength();
    accepted.flPipeDiameter = page.m_flPipeDiameter;
    accepted.flVelocity = page.CalculatedVelocity();
    accepted.nMaterialIndex = page.MaterialIndex();
    accepted.bStoreVelocity = page.m_bStoreVelocity == 1;
    accepted.bImperial = imperial;
    accepted.bMilliseconds = milliseconds;
    PipesSink sink(ui);
    // When the result cannot be applied, the filter is not chosen again either.
    if (!ApplyVelocityCalculation(*db, accepted, pipe, document.Filters, document.m_nSensorType, &sink))
        return false;
    // The default filter was chosen for the pipe as it was; choose it again for
    // the new material, length and velocity, or the filter would not match the
    // pipe the view now shows.
    ApplyDefaultFilter(*db, FilterTarget{&document.Filters, pipe, document.m_nSensorType});
    return true;
}

}  // namespace vex2::ui
