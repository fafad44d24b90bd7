/*
 * Runs two modal dialogs that take typed text through the keypad state in Ui().Keypad(). In the
 * distance wizard each keystroke is copied from there into the string of the current step, Enter
 * parses that string to metres and moves m_DlgMode on, and show_step redraws the screen from
 * m_DlgMode. Enter on the confirmation opens the material dialog, which recomputes its cut-offs
 * after a change of material, sensor or diameter and fills m_Setup once its own checks pass. The
 * wizard copies that result before closing with IDOK. An entry that was begun has to be ended, or
 * the keypad stays in numeric mode.
 */
#include "screens/run/three_station_setup.h"

#include <QListWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "device/multi_tap.h"
#include "pipes/pipe_materials_db.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

// A label written in Chinese, in the chosen language.

constexpr float FEET_TO_METRES = 0.3048f;
// For display only; distances are stored in metres whichever unit was typed.
constexpr float METRES_TO_FEET = 3.28084f;
constexpr float MAX_DIAMETER_MM = 9999.0f;

void end_text_entry(KeypadText& k)
{
    k.m_strKeypadText.clear();
    k.m_nKeypadMode = KEYPAD_MODE_ASSERT;
    k.m_nMultiTapMode = 0;
}

// The text given becomes the start of the entry, so an earlier value can be continued instead of
// retyped.
void begin_numeric_entry(KeypadText& k, const std::string& text)
{
    k.m_nKeypadMode = KEYPAD_MODE_NUMERIC;
    k.m_strKeypadText = text;
}

// 62389 has two numbers: the catalogue's text with both filled in.
void show_range_message(UiContext& ui, float low, float high)
{
    QString text = Str(ui.Strings(), E_3ST_DISTANCE_INVALID);
    // Each call replaces the first placeholder still present, so low has to go in before high. The
    // catalogue text must contain the five characters %0.0f twice.
    text.replace(text.indexOf("%0.0f"), 5, QString::asprintf("%0.0f", static_cast<double>(low)));
    text.replace(text.indexOf("%0.0f"), 5, QString::asprintf("%0.0f", static_cast<double>(high)));
    CErrorDialog dialog(ui);
    dialog.SetErrorMessage(text, false);
    dialog.SetStringId(E_3ST_DISTANCE_INVALID);
    dialog.DoModal();
}

}  // namespace

// Characters are checked before strtof sees them, which keeps out what strtof would accept by
// itself: signs, exponents, hex, leading spaces, "inf" and "nan". For example "10" in feet gives
// 3.048, while "1e3" gives nullopt.
std::optional<float> ParseThreeStationDistance(const std::string& text, bool imperial)
{
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    int points = 0;
    int digits = 0;
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return std::nullopt;
    }
    // A lone "." has no digit and is refused here; "5." and ".5" pass this test and are left to
    // the range check.
    if (points > 1 || digits == 0)
        return std::nullopt;
    float value = std::strtof(text.c_str(), nullptr);
    if (imperial)
        value *= FEET_TO_METRES;
    // Compared after the conversion, so the limits are the same metres for both units. Written as
    // a negated range so that a NaN would be refused too.
    if (!(value >= THREE_STATION_MIN_SPACING_M && value <= THREE_STATION_MAX_SPACING_M))
        return std::nullopt;
    return value;
}

// ---------------------------------------------------------------- CThreeStationSetupDialog

CThreeStationSetupDialog::CThreeStationSetupDialog(UiContext& ui, const CPipeMaterialsDB* materials, float redBlue,
                                                   float blueYellow, bool imperial, QWidget* parent)
    : CVexDialog(ui, parent), m_pMaterials(materials), m_flRedBlue(redBlue), m_flBlueYellow(blueYellow),
      m_bImperial(imperial)
{
    AddTitle(Tr("为管材选滤波器"));
    AddLabel(0, Tr("材质名称"), QRect(20, 58, 280, 24), 18, Qt::AlignLeft | Qt::AlignVCenter, true);
    auto* list = AddControl(IDC_3SD_MATERIALS, new QListWidget(this));
    list->setGeometry(QRect(20, 84, 280, 300));
    list->setFont(ScreenFont(18));
    // Without focus the list takes no keys itself; the arrows reach it through OnUpArr and
    // OnDnArr, which also refresh the cut-offs.
    list->setFocusPolicy(Qt::NoFocus);

    AddLabel(0, Tr("低通 (Hz)"), QRect(320, 84, 150, 28));
    AddLabel(IDC_3SD_LOW, "", QRect(470, 84, 150, 28));
    AddLabel(0, Tr("高通 (Hz)"), QRect(320, 116, 150, 28));
    AddLabel(IDC_3SD_HIGH, "", QRect(470, 116, 150, 28));
    AddLabel(0, Tr("传感器"), QRect(320, 160, 150, 28));
    AddLabel(IDC_3SD_SENSOR, "", QRect(470, 160, 150, 28));
    AddLabel(0, Tr("管径 (毫米)"), QRect(320, 192, 150, 28));
    AddLabel(IDC_3SD_DIAMETER, "", QRect(470, 192, 150, 28));

    AddKeyLegend(IDC_3SD_KEY_ACCEL, DigitKeyPicture(1), Tr("加速计"), QRect(320, 236, 300, 30));
    AddKeyLegend(IDC_3SD_KEY_HYDRO, DigitKeyPicture(2), Tr("水听器"), QRect(320, 270, 300, 30));
    AddKeyLegend(IDC_3SD_KEY_DIAMETER, DigitKeyPicture(3), Tr("管径"), QRect(320, 304, 300, 30));
    AddKeyLegend(0, PIC_KEY_UP, Tr("上一个"), QRect(20, 396, 140, 30));
    AddKeyLegend(0, PIC_KEY_DOWN, Tr("下一个"), QRect(160, 396, 140, 30));
    AddKeyLegend(0, PIC_KEY_ENTER, Tr("确定"), QRect(320, 396, 140, 30));
    AddKeyLegend(0, PIC_KEY_CANCEL, Tr("返回"), QRect(470, 396, 140, 30));
}

void CThreeStationSetupDialog::OnInitDialog()
{
    auto* list = Item<QListWidget>(IDC_3SD_MATERIALS);
    if (m_pMaterials) {
        const int defined = m_pMaterials->GetNumberOfDefinedMaterials();
        // Materials with an empty name get no row, so a row number is not a material index. With
        // names at 0 and 2 only, rows 0 and 1 map to materials 0 and 2. The push_back and the
        // addItem must stay paired or the mapping shifts.
        for (int i = 0; i < defined && i < MAX_MATERIALS; ++i) {
            const std::string name = m_pMaterials->GetMaterialName(i);
            if (name.empty())
                continue;
            m_MaterialOfRow.push_back(i);
            list->addItem(MaterialShownName(name));
        }
    }
    // With no rows nothing is selected, SelectedMaterial() gives -1 and the cut-offs shown are
    // those of a default CutoffPair.
    if (!m_MaterialOfRow.empty())
        list->setCurrentRow(0);
    show_sensor();
    show_default_cutoffs();
}

// Translates the list row to the index in the materials database; -1 when no row is current.
int CThreeStationSetupDialog::SelectedMaterial() const
{
    const int row = Item<QListWidget>(IDC_3SD_MATERIALS)->currentRow();
    return row >= 0 && row < static_cast<int>(m_MaterialOfRow.size()) ? m_MaterialOfRow[row] : -1;
}

// Stops at both ends instead of wrapping. The arrows do nothing while a diameter is being typed.
void CThreeStationSetupDialog::move_selection(int step)
{
    if (m_bEditing)
        return;
    auto* list = Item<QListWidget>(IDC_3SD_MATERIALS);
    const int row = list->currentRow() + step;
    if (row < 0 || row >= static_cast<int>(m_MaterialOfRow.size()))
        return;
    list->setCurrentRow(row);
    show_default_cutoffs();
}

void CThreeStationSetupDialog::OnUpArr() { move_selection(-1); }
void CThreeStationSetupDialog::OnDnArr() { move_selection(1); }

namespace {

// Lowest and highest velocity above 0 of one material's table (or of all).
void velocity_range(const CPipeMaterialsDB* db, int material, float& vmin, float& vmax, float& mean)
{
    // A negative material scans the tables of all materials. Outputs stay 0 when there is no
    // database or no usable velocity, so callers must treat 0 as unknown.
    vmin = 0;
    vmax = 0;
    mean = 0;
    if (!db)
        return;
    double sum = 0;
    int count = 0;
    for (int m = 0; m < MAX_MATERIALS; ++m) {
        if (material >= 0 && m != material)
            continue;
        for (float v : db->Materials()[m].flVelocity) {
            // Zero, negative, NaN and infinite entries are left out, so they neither pull vmin
            // down nor distort the mean.
            if (!(v > 0) || !std::isfinite(v))
                continue;
            // vmin of 0 means nothing found yet, which works because the velocities accepted are
            // above 0. Entries 1200, 0 and 1400 give vmin 1200, vmax 1400 and, for a single
            // material, mean 1300.
            vmin = vmin == 0 || v < vmin ? v : vmin;
            vmax = v > vmax ? v : vmax;
            // The mean is formed for a single material only; a scan over all of them leaves it 0.
            if (material >= 0) {
                sum += v;
                ++count;
            }
        }
    }
    mean = count ? static_cast<float>(sum / count) : 0.0f;
}

}  // namespace

// The material's default band for the Red-Yellow travel time at its mean
// velocity; hydrophones from the hydrophone table for each pair's length.
CutoffPair CThreeStationSetupDialog::default_cutoffs(int material) const
{
    CutoffPair cutoffs;
    if (!m_pMaterials || material < 0)
        return cutoffs;
    float vmin = 0, vmax = 0, mean = 0;
    velocity_range(m_pMaterials, material, vmin, vmax, mean);
    const float redYellow = m_flRedBlue + m_flBlueYellow;
    // 100 m and 200 m at a mean of 1200 give 300 / 1200 = 0.25. Without a mean velocity the delay
    // is 0 rather than a division by zero.
    const float delay = mean > 0 ? redYellow / mean : 0.0f;
    const float lengths[3] = {m_flRedBlue, redYellow, m_flBlueYellow};  // Red-Blue, Red-Yellow, Blue-Yellow
    // The context keeps pointers into this array, so it has to stay alive and in place until
    // GetDefaultFilter returns.
    std::array<PipeSegment, 3> segments{};
    DefaultFilterContext context;
    context.nSensorType = m_nSensorType;
    context.bThreeStation = true;
    for (int k = 0; k < 3; ++k) {
        segments[k].nMaterialIndex = static_cast<std::int16_t>(material);
        segments[k].flLength = lengths[k];
        // Still 0 until a diameter has been entered, also when hydrophones are already chosen.
        segments[k].flDiameter = m_flDiameter;
        segments[k].flVelocity = mean;
        segments[k].bInUse = 1;
        context.pairFirstSegment[k] = &segments[k];
    }
    // The pipe itself is described by the first segment alone, the Red-Blue one; the other two are
    // reached through pairFirstSegment.
    context.pipe = std::span<const PipeSegment>(segments.data(), 1);
    // On failure the pair is reset, so nothing half filled gets out and the result is the same as
    // with no material.
    if (!m_pMaterials->GetDefaultFilter(material, delay, context, cutoffs))
        cutoffs = CutoffPair{};
    return cutoffs;
}

// Reads the selection, sensor type and diameter afresh, so it has to be called after any of them
// changes.
void CThreeStationSetupDialog::show_default_cutoffs()
{
    const CutoffPair c = default_cutoffs(SelectedMaterial());
    SetDlgItemText(IDC_3SD_LOW, QString::asprintf("%0.2f", static_cast<double>(c.flLowCutoff)));
    SetDlgItemText(IDC_3SD_HIGH, QString::asprintf("%0.2f", static_cast<double>(c.flHighCutoff)));
}

// Rewrites the diameter field from m_flDiameter, which also discards text typed but not accepted.
// For accelerometers the field is blanked but the value kept, so it reappears when hydrophones are
// chosen again.
void CThreeStationSetupDialog::show_sensor()
{
    const bool hydrophone = m_nSensorType == 2;
    SetDlgItemText(IDC_3SD_SENSOR, hydrophone ? Tr("水听器") : Tr("加速计"));
    EnableDlgItem(IDC_3SD_DIAMETER, hydrophone);
    EnableDlgItem(IDC_3SD_KEY_DIAMETER, hydrophone);
    SetDlgItemText(IDC_3SD_DIAMETER,
                   hydrophone && m_flDiameter > 0 ? QString::asprintf("%g", static_cast<double>(m_flDiameter)) : "");
}

void CThreeStationSetupDialog::On1()
{
    // During a diameter entry the key is a digit, not a choice of sensor.
    if (m_bEditing)
        return;
    m_nSensorType = 1;
    show_sensor();
    show_default_cutoffs();
}

void CThreeStationSetupDialog::On2()
{
    if (m_bEditing)
        return;
    m_nSensorType = 2;
    show_sensor();
    show_default_cutoffs();
}

// Opens the diameter entry, for hydrophones only. A stored diameter is offered as the starting
// text; 0 means none yet and starts empty.
void CThreeStationSetupDialog::On3()
{
    if (m_bEditing || m_nSensorType != 2)
        return;
    m_bEditing = true;
    begin_numeric_entry(Ui().Keypad(), m_flDiameter > 0 ? QString::asprintf("%g", static_cast<double>(m_flDiameter)).toStdString()
                                         : std::string());
}

// Only echoes the keypad; m_flDiameter does not change until Enter accepts the text.
void CThreeStationSetupDialog::OnTextInput()
{
    if (m_bEditing)
        SetDlgItemText(IDC_3SD_DIAMETER, QString::fromStdString(Ui().Keypad().m_strKeypadText));
}

// Accelerometers need no diameter, so they pass with any value, including the initial 0.
bool CThreeStationSetupDialog::diameter_ok() const
{
    return m_nSensorType != 2 || (m_flDiameter > 0 && m_flDiameter <= MAX_DIAMETER_MM);
}

// Works for accepting and for abandoning an entry: show_sensor prints whatever m_flDiameter holds,
// so a new value must be stored before this call.
void CThreeStationSetupDialog::end_editing()
{
    m_bEditing = false;
    end_text_entry(Ui().Keypad());
    show_sensor();
}

// Enter has two meanings: during a diameter entry it accepts the number and the dialog stays open,
// otherwise it builds the result and closes.
void CThreeStationSetupDialog::OnEnter()
{
    if (m_bEditing) {
        const std::string text = Ui().Keypad().m_strKeypadText;
        char* end = nullptr;
        const float value = std::strtof(text.c_str(), &end);
        // The whole text has to be a number. For "12.5.1" strtof stops at the second point, end is
        // not at the terminator and the text is refused.
        const bool number = !text.empty() && end && *end == '\0' && std::isfinite(value);
        if (!number || value <= 0 || value > MAX_DIAMETER_MM) {
            DisplayErrorMessage(E_3ST_DIAMETER_INVALID, MSG_STYLE_WARNING);
            // The entry remains open with an empty field, and the earlier m_flDiameter is
            // untouched, so Esc can still return to it.
            begin_numeric_entry(Ui().Keypad(), "");
            SetDlgItemText(IDC_3SD_DIAMETER, "");
            return;
        }
        m_flDiameter = value;
        end_editing();
        // The diameter is one of the inputs of the default filter, so the cut-offs on screen would
        // otherwise be out of date.
        show_default_cutoffs();
        return;
    }

    // OnOK
    const int material = SelectedMaterial();
    float vmin = 0, vmax = 0, mean = 0;
    // First the range over all materials, then overwritten by that of the chosen one. With no
    // material chosen the wide range stays and mean is 0.
    velocity_range(m_pMaterials, -1, vmin, vmax, mean);
    if (material >= 0) {
        float all = 0;
        velocity_range(m_pMaterials, material, vmin, vmax, mean);
        (void)all;
    }
    // Reached when hydrophones were chosen and no diameter was entered. The dialog stays open so
    // that key 3 can supply it.
    if (!diameter_ok()) {
        DisplayErrorMessage(E_3ST_DIAMETER_INVALID, MSG_STYLE_WARNING);
        return;
    }
    const float redYellow = m_flRedBlue + m_flBlueYellow;
    // The order here is Red-Blue, Blue-Yellow, Red-Yellow, unlike the lengths in default_cutoffs;
    // depths uses the same indexes.
    const float distances[3] = {m_flRedBlue, m_flBlueYellow, redYellow};
    std::int32_t depths[3] = {0, 0, 0};
    // Sorts each distance into 0, 1 or 2 by its ratio to the lowest velocity. With vmin 1000 the
    // limits are 754.975 and about 2264.92, so 500 gives 0, 1000 gives 1 and 3000 gives 2. A
    // distance equal to a limit takes the higher value, and with vmin 0 the result is 2.
    for (int k = 0; k < 3; ++k)
        depths[k] = distances[k] < 0.754975f * vmin ? 0 : distances[k] < 2.2649245f * vmin ? 1 : 2;
    const CutoffPair cutoffs = default_cutoffs(material);

    // m_Setup is written only from here on, after the checks, so a cancelled dialog leaves
    // Result() at its defaults.
    m_Setup.flRedBlue = m_flRedBlue;
    m_Setup.flBlueYellow = m_flBlueYellow;
    m_Setup.record.nDepthRedBlue = depths[0];
    m_Setup.record.nDepthBlueYellow = depths[1];
    m_Setup.record.nDepthRedYellow = depths[2];
    m_Setup.record.flLowCutoff = cutoffs.flLowCutoff;
    m_Setup.record.flHighCutoff = cutoffs.flHighCutoff;
    m_Setup.record.nSensorType = m_nSensorType;
    m_Setup.velocities = {vmin, vmax, mean};
    m_Setup.nMaterial = material;
    // A diameter typed before switching back to accelerometers is not passed on.
    m_Setup.flDiameterMm = m_nSensorType == 2 ? m_flDiameter : 0.0f;
    EndDialog(IDOK);
}

// Backs out one level: first out of the diameter entry, and only then out of the dialog.
void CThreeStationSetupDialog::OnEsc()
{
    if (m_bEditing) {
        end_editing();  // the previous diameter stays
        return;
    }
    EndDialog(IDCANCEL);
}

// ---------------------------------------------------------------- CThreeStationSetup4

CThreeStationSetup4::CThreeStationSetup4(UiContext& ui, const CPipeMaterialsDB* materials, bool imperial, QWidget* parent)
    : CVexDialog(ui, parent), m_pMaterials(materials), m_bImperial(imperial)
{
    AddTitle(Tr("三站设置"));
    AddPicture(IDC_3SU_RED, PIC_UNIT_RED, QRect(60, 80, 64, 64));
    AddPicture(IDC_3SU_BLUE, PIC_UNIT_BLUE, QRect(288, 80, 64, 64));
    AddPicture(IDC_3SU_YELLOW, PIC_UNIT_YELLOW, QRect(516, 80, 64, 64));
    AddLabel(IDC_3SU_RED_BLUE, "", QRect(110, 150, 200, 28), 18, Qt::AlignCenter);
    AddLabel(IDC_3SU_BLUE_YELLOW, "", QRect(338, 150, 200, 28), 18, Qt::AlignCenter);
    AddLabel(IDC_3SU_PROMPT, "", QRect(40, 220, 560, 36), 22, Qt::AlignCenter, true);
    QLabel* entry = AddLabel(IDC_3SU_ENTRY, "", QRect(200, 270, 240, 40), 24, Qt::AlignCenter);
    entry->setFrameShape(QFrame::Box);
    // A QLabel does not paint its Window colour unless this is set, so the white below depends on
    // it.
    entry->setAutoFillBackground(true);
    QPalette pal = entry->palette();
    pal.setColor(QPalette::Window, Qt::white);
    entry->setPalette(pal);
    AddKeyLegend(IDC_3SU_ENTER, PIC_KEY_ENTER, Str(63241), QRect(120, 410, 180, 34));
    AddKeyLegend(IDC_3SU_ESC, PIC_KEY_CANCEL, Tr("返回"), QRect(360, 410, 180, 34));
}

// The flag, not a value of 0, decides whether dashes are shown. In feet 3.048 m reads 10.00.
QString CThreeStationSetup4::distance_text(float metres, bool entered) const
{
    const QString unit = m_bImperial ? Tr("英尺") : Tr("米");
    if (!entered)
        return QString("--.-- ") + unit;
    const double shown = m_bImperial ? metres * METRES_TO_FEET : metres;
    return QString::asprintf("%0.2f ", shown) + unit;
}

void CThreeStationSetup4::OnInitDialog() { show_step(); }

// Sets keypad and entry box together, so the box shows the text that the next key will extend. It
// leaves the string of the step alone.
void CThreeStationSetup4::begin_entry(const std::string& text)
{
    begin_numeric_entry(Ui().Keypad(), text);
    SetDlgItemText(IDC_3SU_ENTRY, QString::fromStdString(text));
}

// Redraws the whole screen from m_DlgMode and the stored distances, so a step change is to set
// m_DlgMode and then call this. The unit not involved in the pair being asked for is hidden; the
// confirmation shows all three.
void CThreeStationSetup4::show_step()
{
    const int mode = m_DlgMode;
    ShowDlgItem(IDC_3SU_RED, mode != THREE_MODE_SETUP_BLUE_YELLOW);
    ShowDlgItem(IDC_3SU_BLUE, true);
    ShowDlgItem(IDC_3SU_YELLOW, mode != THREE_MODE_SETUP_RED_BLUE);
    SetDlgItemText(IDC_3SU_RED_BLUE, distance_text(m_flRedBlue, m_bRedBlueSet));
    SetDlgItemText(IDC_3SU_BLUE_YELLOW, distance_text(m_flBlueYellow, m_bBlueYellowSet));
    if (mode == THREE_MODE_SETUP_RED_BLUE) {
        SetDlgItemText(IDC_3SU_PROMPT, Str(63238));
        ShowDlgItem(IDC_3SU_ENTRY, true);
        // Starts from the text typed earlier, so coming back with Esc shows it again for editing.
        begin_entry(m_strRedBlue);
    } else if (mode == THREE_MODE_SETUP_BLUE_YELLOW) {
        SetDlgItemText(IDC_3SU_PROMPT, Str(63239));
        ShowDlgItem(IDC_3SU_ENTRY, true);
        begin_entry(m_strBlueYellow);
    } else {
        SetDlgItemText(IDC_3SU_PROMPT, Str(63240));
        ShowDlgItem(IDC_3SU_ENTRY, false);
        // The confirmation takes no text, so the keypad leaves numeric mode here.
        end_text_entry(Ui().Keypad());
    }
}

// Keeps the raw text of the current step; OnEnter parses these strings and not the keypad.
void CThreeStationSetup4::OnTextInput()
{
    const std::string& text = Ui().Keypad().m_strKeypadText;
    if (m_DlgMode == THREE_MODE_SETUP_RED_BLUE) {
        m_strRedBlue = text;
        platform::TraceF("OnTextInput - 1THREE_MODE_SETUP_RED_BLUE %s", text.c_str());
    } else if (m_DlgMode == THREE_MODE_SETUP_BLUE_YELLOW) {
        m_strBlueYellow = text;
        platform::TraceF("OnTextInput - 2THREE_MODE_SETUP_BLUE_YELLOW %s", text.c_str());
    } else {
        return;
    }
    SetDlgItemText(IDC_3SU_ENTRY, QString::fromStdString(text));
}

void CThreeStationSetup4::refuse()
{
    if (m_bImperial)
        show_range_message(Ui(), 3, 6562);
    else
        show_range_message(Ui(), THREE_STATION_MIN_SPACING_M, THREE_STATION_MAX_SPACING_M);
    // begin_entry empties only the keypad and the box. The string of the step is cleared below as
    // well, or a second Enter without typing would parse the refused text again.
    begin_entry("");
    if (m_DlgMode == THREE_MODE_SETUP_RED_BLUE)
        m_strRedBlue.clear();
    else
        m_strBlueYellow.clear();
}

void CThreeStationSetup4::OnEnter()
{
    if (m_DlgMode == THREE_MODE_SETUP_RED_BLUE) {
        const auto metres = ParseThreeStationDistance(m_strRedBlue, m_bImperial);
        if (!metres) {
            refuse();
            return;
        }
        m_flRedBlue = *metres;
        m_bRedBlueSet = true;
        // Accepting Red-Blue always drops Blue-Yellow, even if Red-Blue is unchanged, so the
        // second distance is typed anew and its label returns to dashes.
        m_strBlueYellow.clear();
        m_bBlueYellowSet = false;
        m_DlgMode = THREE_MODE_SETUP_BLUE_YELLOW;
        show_step();
        return;
    }
    if (m_DlgMode == THREE_MODE_SETUP_BLUE_YELLOW) {
        const auto metres = ParseThreeStationDistance(m_strBlueYellow, m_bImperial);
        if (!metres) {
            refuse();
            return;
        }
        m_flBlueYellow = *metres;
        m_bBlueYellowSet = true;
        m_DlgMode = THREE_MODE_SETUP_CONFIRM;
        show_step();
        return;
    }
    // Reached only on the confirmation step. Both distances were accepted by then and are passed
    // in metres, whatever the unit of entry.
    CThreeStationSetupDialog dialog(Ui(), m_pMaterials, m_flRedBlue, m_flBlueYellow, m_bImperial, this);
    if (dialog.DoModal() != IDOK)
        return;  // stays on the confirmation
    m_Setup = dialog.Result();
    // The cast drops the fraction in the trace only: 12.75 is logged as 12.
    platform::TraceF("App LowCutoff %d", static_cast<int>(m_Setup.record.flLowCutoff));
    platform::TraceF("App HighCutoff %d", static_cast<int>(m_Setup.record.flHighCutoff));
    end_text_entry(Ui().Keypad());
    EndDialog(IDOK);
}

// Goes back one step and closes only from the first. The typed strings are kept, so show_step can
// offer them again.
void CThreeStationSetup4::OnEsc()
{
    if (m_DlgMode == THREE_MODE_SETUP_RED_BLUE) {
        end_text_entry(Ui().Keypad());
        EndDialog(IDCANCEL);
    } else if (m_DlgMode == THREE_MODE_SETUP_BLUE_YELLOW) {
        m_DlgMode = THREE_MODE_SETUP_RED_BLUE;
        show_step();
    } else {
        m_DlgMode = THREE_MODE_SETUP_BLUE_YELLOW;
        show_step();
    }
}

}  // namespace vex2::ui
