/*
 * Runs the filter screen, where two spectra are drawn while cutoffs and notch bands are set by
 * keys, by a suggested coherence band or by ready-made filter choices. m_FilterInfo holds the
 * accepted filter, which greys the spectra, and m_EditFilterInfo the values being worked on;
 * store() hands both to StoreFilterInfo. A key opens an edit through begin_edit, OnTextInput
 * writes the typed number into the edit record, and OnEnter reads the edit and stores it or
 * reopens it. m_DlgMode says which edit is open and decides what Enter, Esc and many keys do.
 * RunFilterSettings copies the accepted filter back to the caller only when the dialog ends with
 * IDOK.
 */
#include "screens/pipes/filter_settings_dlg.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "device/multi_tap.h"
#include "pipes/filters.h"
#include "pipes/pipes_messages.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr std::uint32_t E_CHOOSE_NOTCH = 63273;
constexpr std::uint32_t IDS_CANCEL = 63209;
constexpr std::uint32_t IDS_BACK = 63210;
constexpr std::uint32_t IDS_AUTO = 62418;
constexpr std::uint32_t E_NO_SUGGESTED_BAND = 66402;
constexpr std::uint32_t IDS_SUGGESTED_BAND = 66403;

// Combinations of the units: each bit one unit (1 base, 2 Red, 4 Blue, 8 Yellow).
constexpr std::int32_t RED_INTERFACE = 3;
constexpr std::int32_t BLUE_INTERFACE = 5;
constexpr std::int32_t RED_BLUE = 6;
constexpr std::int32_t YELLOW_INTERFACE = 9;
constexpr std::int32_t RED_YELLOW = 10;
constexpr std::int32_t BLUE_YELLOW = 12;

// Layout (pixels on the 640 x 480 screen).
constexpr int AREA_X = 48;
constexpr int AREA_Y[2] = {6, 186};
constexpr int ROW_FILTER_Y = 348;
constexpr int ROW_NOTCH_Y = 380;
constexpr int ROW_H = 28;

// A label written in Chinese, in the chosen language.

const QColor GREY(128, 128, 128);
const QColor BLUE(0, 0, 255);
const QColor RED(255, 0, 0);
const QColor YELLOW(255, 204, 0);
const QColor BLACK(0, 0, 0);
// Coherence under the spectra: pale outside the suggested band, deeper inside.
const QColor COHERENCE(214, 238, 214);
const QColor COHERENCE_BAND(150, 214, 150);

// Unit shown in each area (0 base, 1 Red, 2 Blue, 3 Yellow; -1 unknown): the
// upper area is the unit filed as sensor 1.
std::array<int, 2> area_units(std::int32_t combination)
{
    // A pair is {upper, lower}. For example 6 (Red 2 + Blue 4) gives {2, 1}: Blue above, Red
    // below. Pairs with the base put it above. Any other value, such as a single unit's bit, gives
    // -1 twice: the constructor then adds no unit picture and unit_colour falls back to black.
    switch (combination) {
    case RED_BLUE: return {2, 1};
    case RED_YELLOW: return {3, 1};
    case BLUE_YELLOW: return {3, 2};
    case RED_INTERFACE: return {0, 1};
    case BLUE_INTERFACE: return {0, 2};
    case YELLOW_INTERFACE: return {0, 3};
    default: return {-1, -1};
    }
}

QColor unit_colour(int unit)
{
    return unit == 1 ? RED : unit == 2 ? BLUE : unit == 3 ? YELLOW : BLACK;
}

int unit_picture(int unit)
{
    return unit == 1 ? PIC_UNIT_RED : unit == 2 ? PIC_UNIT_BLUE : unit == 3 ? PIC_UNIT_YELLOW : PIC_UNIT_BASE;
}

// "%.0f", empty for 0.
QString shown_value(float v) { return v == 0.0f ? QString() : QString::asprintf("%.0f", v); }

// "%f" as the edits are read: what does not start with a number reads 0.
float scan_value(const QString& text)
{
    float v = 0.0f;
    // sscanf takes the leading number and ignores what follows, so "50 Hz" reads 50. An empty text
    // makes it return EOF rather than 0, which is why the test is for exactly 1.
    if (std::sscanf(text.toUtf8().constData(), "%f", &v) != 1)
        return 0.0f;
    return v;
}

const char* state_name(int state)
{
    using D = CFilterSettingsDlg;
    // Used for traces only. EDIT_SUGGESTED_BAND has no case of its own and also reads "NO_EDIT".
    switch (state) {
    case D::EDIT_FILTER_LCUTOFF: return "EDIT_FILTER_LCUTOFF";
    case D::EDIT_FILTER_HCUTOFF: return "EDIT_FILTER_HCUTOFF";
    case D::EDIT_FILTER_NOTCH_LCUTOFF: return "EDIT_FILTER_NOTCH_LCUTOFF";
    case D::EDIT_FILTER_NOTCH_HCUTOFF: return "EDIT_FILTER_NOTCH_HCUTOFF";
    default: return "NO_EDIT";
    }
}

// The message sink used when the caller passes none: messages appear on the screen of this
// dialog's UiContext, which must outlive the sink.
struct ScreenMessages final : IPipesMessageSink {
    explicit ScreenMessages(UiContext& ui) : m_Ui(ui) {}
    // The ui:: is needed: inside the class the plain name finds this member and hides the free
    // function.
    void DisplayErrorMessage(std::uint32_t id, int style) override { ui::DisplayErrorMessage(m_Ui, id, style); }
    UiContext& m_Ui;
};

// One spectrum area: shows the dialog's drawn image; a tap moves the cursor.
class SpectrumArea final : public QWidget {
public:
    // The image is kept by reference, not copied. draw_area repaints the same QImage in place, so
    // an update() is enough to show the new picture; the image must stay at its address as long as
    // the widget can paint.
    SpectrumArea(const QImage& image, std::function<void(int)> tapped, QWidget* parent)
        : QWidget(parent), m_Image(image), m_Tapped(std::move(tapped))
    {
        // Without focus of its own, a tapped area does not draw key presses away from the dialog.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, m_Image);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        const int x = static_cast<int>(e->position().x());
        if (x >= 0 && x < SPECTRUM_AREA_WIDTH)
            m_Tapped(x);
    }

private:
    const QImage& m_Image;
    std::function<void(int)> m_Tapped;
};

// The enabled look marks the edit being worked on: update_controls enables that one and disables
// the others, which then get the grey background and thin border.
const char* const EDIT_STYLE =
    "QLabel { background: white; color: #101828; border: 2px solid #1f5fbf; padding-right: 4px; }"
    "QLabel:disabled { background: #eef0f4; color: #101828; border: 1px solid #8890a0; }";
}  // namespace

CFilterSettingsDlg::CFilterSettingsDlg(UiContext& ui, const FilterInfo& filters, std::int32_t sensorCombination,
                                       std::span<const std::uint32_t> heights1,
                                       std::span<const std::uint32_t> heights2, QWidget* parent,
                                       IPipesMessageSink* messages, const CoherenceOffer* coherence,
                                       const FilterChoiceOffer* choices)
    : CVexDialog(ui, parent), m_FilterInfo(filters), m_nSensorCombination(sensorCombination), m_pMessages(messages)
{
    // The offers are copied, so the dialog's own changes to them, such as stepping the filter
    // choice, don't reach the caller's objects.
    if (coherence)
        m_Coherence = *coherence;
    // A choice offer without a callback or without entries counts as none. NextFilterChoice relies
    // on it: it calls Apply unchecked and takes a remainder by the number of entries.
    if (choices && choices->Apply && !choices->Entries.empty())
        m_Choices = *choices;
    // m_pOwnSink owns the default sink, m_pMessages only points to the one in use. A sink passed
    // by the caller is not owned and must outlive the dialog.
    if (!m_pMessages) {
        m_pOwnSink = std::make_unique<ScreenMessages>(Ui());
        m_pMessages = m_pOwnSink.get();
    }
    // Heights beyond SPECTRUM_COLUMNS are dropped; a shorter span fills only the first columns and
    // leaves the others at their initial value.
    std::copy_n(heights1.begin(), std::min<std::size_t>(heights1.size(), SPECTRUM_COLUMNS), m_Heights[0].begin());
    std::copy_n(heights2.begin(), std::min<std::size_t>(heights2.size(), SPECTRUM_COLUMNS), m_Heights[1].begin());

    // Spectrum areas, their scales and the unit each belongs to.
    const auto units = area_units(sensorCombination);
    const int areaIds[2] = {IDC_SPECTRUM_UPPER, IDC_SPECTRUM_LOWER};
    for (int a = 0; a < 2; ++a) {
        // The image must have its size before the area widget is made, as the widget paints it at
        // 1:1 from the top left corner.
        m_Area[a] = QImage(SPECTRUM_AREA_WIDTH, SPECTRUM_AREA_HEIGHT, QImage::Format_RGB32);
        m_Area[a].fill(Qt::white);
        auto* area = AddControl(areaIds[a], new SpectrumArea(m_Area[a], [this](int x) { TapSpectrum(x); }, this));
        area->setGeometry(AREA_X, AREA_Y[a], SPECTRUM_AREA_WIDTH, SPECTRUM_AREA_HEIGHT);
        const int y = AREA_Y[a];
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        AddLabel(0, "100%", QRect(0, y - 2, AREA_X - 4, 16), 14, right);
        AddLabel(0, "50%", QRect(0, y + SPECTRUM_AREA_HEIGHT / 2 - 8, AREA_X - 4, 16), 14, right);
        AddLabel(0, "0%", QRect(0, y + SPECTRUM_AREA_HEIGHT - 14, AREA_X - 4, 16), 14, right);
        // An unknown sensor combination gives -1 here. Without this test unit_picture would show
        // it as the base unit.
        if (units[a] >= 0)
            AddPicture(0, unit_picture(units[a]), QRect(576, y + 50, 40, 56));
    }
    const char* const hz[] = {"| 0Hz", "| 200Hz", "| 400Hz", "| 600Hz", "| 800Hz", "| 1000Hz", "|1200Hz"};
    for (int i = 0; i < 7; ++i) {
        // The bar that begins each label serves as the scale's tick, so the label is placed by the
        // column of its frequency, from 0 to 1200 Hz in steps of 200.
        const int x = AREA_X + FilterFrequencyColumn(200.0f * i) - 2;
        AddLabel(0, hz[i], QRect(x, AREA_Y[0] + SPECTRUM_AREA_HEIGHT + 2, 72, 20), 15, Qt::AlignLeft | Qt::AlignVCenter);
    }

    // The filter and notch rows.
    auto edit = [this](int id, int x, int y) {
        // These edits are labels: their text comes from SetDlgItemText, fed by the keypad text,
        // and being enabled only changes how they look.
        QLabel* e = AddLabel(id, "", QRect(x, y, 60, ROW_H), 18, Qt::AlignRight | Qt::AlignVCenter, true);
        e->setStyleSheet(EDIT_STYLE);
        e->setEnabled(false);
    };
    const int rows[2] = {ROW_FILTER_Y, ROW_NOTCH_Y};
    const int edits[2][2] = {{IDC_FILTER_LOW, IDC_FILTER_HIGH}, {IDC_NOTCH_LOW, IDC_NOTCH_HIGH}};
    AddLabel(0, Tr("滤波设置"), QRect(4, ROW_FILTER_Y, 76, ROW_H), 17, Qt::AlignLeft | Qt::AlignVCenter, true);
    AddLabel(0, Tr("陷波"), QRect(4, ROW_NOTCH_Y, 76, ROW_H), 17, Qt::AlignLeft | Qt::AlignVCenter, true);
    for (int r = 0; r < 2; ++r) {
        AddLabel(0, Tr("低频截止"), QRect(82, rows[r], 68, ROW_H), 16);
        edit(edits[r][0], 150, rows[r]);
        AddLabel(0, "Hz", QRect(213, rows[r], 24, ROW_H), 16);
        AddLabel(0, Tr("高频截止"), QRect(240, rows[r], 68, ROW_H), 16);
        edit(edits[r][1], 308, rows[r]);
        AddLabel(0, "Hz", QRect(371, rows[r], 24, ROW_H), 16);
    }
    auto* check = AddControl(IDC_FILTER_AUTO, new QCheckBox(Tr("自动滤波"), this));
    check->setGeometry(402, ROW_FILTER_Y, 100, ROW_H);
    check->setFont(ScreenFont(16));
    check->setFocusPolicy(Qt::NoFocus);
    check->setAttribute(Qt::WA_TransparentForMouseEvents);  // key 2 sets it
    AddLabel(IDC_CURSOR_CAPTION, Tr("光标位置"), QRect(506, ROW_FILTER_Y, 66, ROW_H), 16);
    AddLabel(IDC_CURSOR_FREQUENCY, "0", QRect(572, ROW_FILTER_Y, 42, ROW_H), 18, Qt::AlignRight | Qt::AlignVCenter, true);
    AddLabel(0, "Hz", QRect(616, ROW_FILTER_Y, 24, ROW_H), 16);
    for (int b = 0; b < MAX_NOTCH_FILTERS; ++b) {
        auto* button = AddControl(IDC_NOTCH_1 + b, new QPushButton(QString::number(b + 1), this));
        button->setGeometry(402 + b * 38, ROW_NOTCH_Y, 32, ROW_H);
        button->setFont(ScreenFont(17, true));
        button->setFocusPolicy(Qt::NoFocus);
        button->setCheckable(true);
        // update_controls enables as many buttons as there are bands and checks the selected one.
        // They only display: the mouse passes through them and key 0 changes the selection.
        button->setEnabled(false);
        button->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setStyleSheet("QPushButton { background: white; color: #101828; border: 1px solid #556; }"
                              "QPushButton:checked { background: #1f5fbf; color: white; border: 2px solid #0d2f66; }"
                              "QPushButton:disabled { background: #d0d4dc; color: #9098a4; border: 1px solid #b0b4bc; }");
    }
    // Created hidden; NextFilterChoice writes the text of the chosen entry into it.
    AddLabel(IDC_FILTER_PRESET_LABEL, Tr("预设滤波"), QRect(0, 0, 1, 1))->hide();

    // Key legends, four to a row.
    const int legendY[3] = {412, 436, 460};
    auto legend = [&](int id, int picture, const char* text, int row, int col) {
        AddKeyLegend(id, picture, Tr(text), QRect(4 + col * 159, legendY[row] - 1, 155, 22));
    };
    // Legends with id 0 stay as they are. Those with an id are greyed by update_controls, or given
    // another text in the case of Esc.
    legend(0, DigitKeyPicture(1), "清除", 0, 0);
    legend(0, DigitKeyPicture(2), "自动滤波", 0, 1);
    legend(IDC_FILTER_KEY_LOW, DigitKeyPicture(4), "低频截止", 0, 2);
    legend(IDC_FILTER_KEY_HIGH, DigitKeyPicture(5), "高频截止", 0, 3);
    legend(IDC_FILTER_KEY_NOTCH_LOW, DigitKeyPicture(6), "陷波低频截止", 1, 0);
    legend(IDC_FILTER_KEY_NOTCH_HIGH, DigitKeyPicture(7), "陷波高频截止", 1, 1);
    legend(IDC_FILTER_ADD_NOTCH, DigitKeyPicture(8), "添加陷波", 1, 2);
    legend(IDC_FILTER_DELETE_NOTCH, DigitKeyPicture(9), "删除陷波", 1, 3);
    legend(IDC_FILTER_CHOOSE_NOTCH, DigitKeyPicture(0), "选择陷波", 2, 0);
    AddPicture(0, PIC_KEY_DOWN, QRect(4 + 159, legendY[2] - 1, 22, 22));
    AddKeyLegend(0, PIC_KEY_UP, Tr("移动光标"), QRect(4 + 159 + 24, legendY[2] - 1, 131, 22));
    legend(0, PIC_KEY_ENTER, "完成", 2, 2);
    legend(IDC_FILTER_ESC, PIC_KEY_CANCEL, "返回", 2, 3);
    // The legend rows are full: key 3 sits beside the upper spectrum, under its unit.
    if (m_Coherence) {
        // When the string table yields no text for the id, the built-in label is translated
        // instead.
        const QString label = Str(IDS_SUGGESTED_BAND);
        AddKeyLegend(IDC_FILTER_KEY_SUGGEST, DigitKeyPicture(3), label.isEmpty() ? Tr("建议频带") : label,
                     QRect(554, AREA_Y[0] + 120, 86, 22));
    }
}

CFilterSettingsDlg::~CFilterSettingsDlg() = default;

void CFilterSettingsDlg::OnInitDialog()
{
    // A keypad mode left by another screen must not apply here.
    end_numeric_entry();
    // The mode and both records must be set before show_mode, which fills the edits from the edit
    // record and enables controls by m_DlgMode.
    m_DlgMode = NO_EDIT;
    m_EditFilterInfo = m_FilterInfo;
    m_nNotchFilterCount = CountNotchBands(m_EditFilterInfo);
    // No band is selected yet; show_mode selects the first one if the filter is manual and has
    // bands.
    m_nSelectedNotch = -1;
    m_bAddingNotch = false;
    m_bAutoMode = m_EditFilterInfo.bAutoFilter == 1;
    show_mode();
    // Besides placing the cursor this draws both spectra for the first time, the constructor
    // having left them white.
    set_cursor(0);
    enter_no_edit();
}

// ---------------------------------------------------------------- modes and controls

void CFilterSettingsDlg::show_mode()
{
    // Puts the mode and the edit record on the controls. Switching to automatic replaces only the
    // texts: cutoffs and bands stay in m_EditFilterInfo and are shown again when the operator
    // switches back.
    Item<QCheckBox>(IDC_FILTER_AUTO)->setChecked(m_bAutoMode);
    if (m_bAutoMode) {
        platform::Trace("IDC_NOTCH_LOW setting to false");
        // Having no selected band is what blocks the notch keys in automatic mode: can_edit and
        // On0 test the selection, not the mode.
        m_nSelectedNotch = -1;
        for (int id : {IDC_FILTER_LOW, IDC_FILTER_HIGH, IDC_NOTCH_LOW, IDC_NOTCH_HIGH})
            SetDlgItemText(id, Str(IDS_AUTO));
    } else {
        // The edit record came from an automatic one when the operator switched
        // to manual; stored as it was, it would switch the automatic filter on again.
        m_EditFilterInfo.bAutoFilter = 0;
        SetDlgItemText(IDC_FILTER_LOW, shown_value(m_EditFilterInfo.flLowCutoff));
        SetDlgItemText(IDC_FILTER_HIGH, shown_value(m_EditFilterInfo.flHighCutoff));
        if (m_nNotchFilterCount > 0) {
            m_nSelectedNotch = 0;
            platform::Trace("IDC_NOTCH_LOW setting to true");
        }
        // Called without bands too, as it then empties the two notch edits, which may still show
        // the automatic text.
        show_selected_band();
    }
    update_controls();
}

void CFilterSettingsDlg::show_selected_band()
{
    // In automatic mode the notch edits carry the automatic text, which must not be overwritten.
    if (m_bAutoMode)
        return;
    QString low, high;
    if (m_nSelectedNotch >= 0) {
        const NotchBand& band = m_EditFilterInfo.Notch[m_nSelectedNotch];
        // An upper edge of 0 marks a band as not set, and both edits stay empty whatever the lower
        // edge holds. column_colour uses the same test.
        if (band.flNotchHigh != 0.0f) {
            low = shown_value(band.flNotchLow);
            high = shown_value(band.flNotchHigh);
        }
    }
    SetDlgItemText(IDC_NOTCH_LOW, low);
    SetDlgItemText(IDC_NOTCH_HIGH, high);
}

// Legends, band buttons and edits follow the mode, the bands in use and the
// edit state.
void CFilterSettingsDlg::update_controls()
{
    const bool manual = !m_bAutoMode;
    const bool bands = manual && m_nNotchFilterCount > 0;
    EnableDlgItem(IDC_FILTER_KEY_LOW, manual);
    EnableDlgItem(IDC_FILTER_KEY_HIGH, manual);
    // Key 8 does nothing in automatic mode, so its legend is greyed there too.
    EnableDlgItem(IDC_FILTER_ADD_NOTCH, manual && m_nNotchFilterCount < MAX_NOTCH_FILTERS);
    EnableDlgItem(IDC_FILTER_DELETE_NOTCH, bands);
    EnableDlgItem(IDC_FILTER_KEY_NOTCH_LOW, bands);
    EnableDlgItem(IDC_FILTER_KEY_NOTCH_HIGH, bands);
    // Key 0 steps from band to band, so a single band leaves it nothing to choose.
    EnableDlgItem(IDC_FILTER_CHOOSE_NOTCH, manual && m_nNotchFilterCount > 1);
    for (int b = 0; b < MAX_NOTCH_FILTERS; ++b) {
        auto* button = Item<QPushButton>(IDC_NOTCH_1 + b);
        button->setEnabled(manual && b < m_nNotchFilterCount);
        button->setChecked(b == m_nSelectedNotch);
    }
    // edit_of gives 0 for NO_EDIT and for EDIT_SUGGESTED_BAND, which matches none of the four ids,
    // so all edits are disabled. On3 therefore has to enable its two edits after this call.
    const int active = edit_of(m_DlgMode);
    for (int id : {IDC_FILTER_LOW, IDC_FILTER_HIGH, IDC_NOTCH_LOW, IDC_NOTCH_HIGH})
        EnableDlgItem(id, id == active);
    SetDlgItemText(IDC_FILTER_ESC, Str(m_DlgMode == NO_EDIT ? IDS_BACK : IDS_CANCEL));
}

int CFilterSettingsDlg::edit_of(int state) const
{
    switch (state) {
    case EDIT_FILTER_LCUTOFF: return IDC_FILTER_LOW;
    case EDIT_FILTER_HCUTOFF: return IDC_FILTER_HIGH;
    case EDIT_FILTER_NOTCH_LCUTOFF: return IDC_NOTCH_LOW;
    case EDIT_FILTER_NOTCH_HCUTOFF: return IDC_NOTCH_HIGH;
    default: return 0;
    }
}

float* CFilterSettingsDlg::field_of(int state)
{
    // The pointer leads into m_EditFilterInfo, never into the accepted record. For a notch edge it
    // belongs to the band selected at the time of the call, so fetch it again after the selection
    // or the order of the bands changes. Null means there is nothing to write to, and callers must
    // test for it.
    switch (state) {
    case EDIT_FILTER_LCUTOFF: return &m_EditFilterInfo.flLowCutoff;
    case EDIT_FILTER_HCUTOFF: return &m_EditFilterInfo.flHighCutoff;
    case EDIT_FILTER_NOTCH_LCUTOFF:
        return m_nSelectedNotch >= 0 ? &m_EditFilterInfo.Notch[m_nSelectedNotch].flNotchLow : nullptr;
    case EDIT_FILTER_NOTCH_HCUTOFF:
        return m_nSelectedNotch >= 0 ? &m_EditFilterInfo.Notch[m_nSelectedNotch].flNotchHigh : nullptr;
    default: return nullptr;
    }
}

// Reads what the edit shows, not the record. An empty edit gives 0, which for a cutoff means not
// set.
float CFilterSettingsDlg::parse_edit(int state) const { return scan_value(GetDlgItemText(edit_of(state))); }

// ---------------------------------------------------------------- edit states

void CFilterSettingsDlg::end_numeric_entry()
{
    // The keypad state belongs to the UiContext and outlives this dialog, so text and mode must be
    // reset when an entry ends. m_DlgMode is not touched: callers leave the edit state with
    // enter_no_edit.
    KeypadText& k = Ui().Keypad();
    k.m_strKeypadText.clear();
    k.m_nKeypadMode = KEYPAD_MODE_ASSERT;
    k.m_nMultiTapMode = 0;
}

bool CFilterSettingsDlg::can_edit(int state) const
{
    if (m_DlgMode == EDIT_SUGGESTED_BAND)
        return false;
    // The cutoffs need only manual mode; the notch edges need a selected band, which automatic
    // mode takes away. An edit that is already open does not prevent another from starting, but an
    // undecided suggestion does.
    const bool cutoff = state == EDIT_FILTER_LCUTOFF || state == EDIT_FILTER_HCUTOFF;
    return cutoff ? !m_bAutoMode : m_nSelectedNotch >= 0;
}

void CFilterSettingsDlg::begin_key_edit(int state)
{
    if (!can_edit(state))
        return;
    // Must be read before begin_edit overwrites the edit: OnEsc puts this text back.
    m_strEditStart = GetDlgItemText(edit_of(state));
    platform::TraceF("m_DlgMode-%s", state_name(state));
    // The entry starts from the cursor's frequency, so moving the cursor, pressing the key and
    // then Enter takes that frequency without typing. The record gets it only in OnEnter or once
    // something is typed.
    begin_edit(state, GetDlgItemText(IDC_CURSOR_FREQUENCY));
}

// The PC keyboard's edit: the value stays as it is until typing replaces it
// (the typed text starts empty), as an edit whose text is selected behaves.
void CFilterSettingsDlg::begin_desktop_edit(int state)
{
    if (!can_edit(state))
        return;
    m_strEditStart = GetDlgItemText(edit_of(state));
    platform::TraceF("m_DlgMode-%s", state_name(state));
    begin_edit(state, m_strEditStart);
    // Must follow begin_edit, which fills the keypad text. The edit still shows the old value, and
    // since OnEnter reads the edit, Enter without typing keeps it.
    Ui().Keypad().m_strKeypadText.clear();
}

bool CFilterSettingsDlg::OnDesktopKey(int qtKey, bool numericPad)
{
    // While an edit or a suggestion is open, digits are no commands; false reports the key as not
    // handled here.
    if (m_DlgMode != NO_EDIT)
        return false;
    // The two digit blocks differ: 1 and 2 of the main row move the cursor like the arrow keys,
    // and its other keys are not handled, while the numeric pad stands for the keypad's commands.
    if (!numericPad) {
        if (qtKey == Qt::Key_1)
            OnUpArr();
        else if (qtKey == Qt::Key_2)
            OnDnArr();
        else
            return false;
        return true;
    }
    switch (qtKey) {
    case Qt::Key_0: On0(); break;
    case Qt::Key_1: On1(); break;
    case Qt::Key_2: On2(); break;
    // Key 3 of the numeric pad steps through the filter choices; it does not call On3.
    case Qt::Key_3: NextFilterChoice(); break;
    case Qt::Key_4: begin_desktop_edit(EDIT_FILTER_LCUTOFF); break;
    case Qt::Key_5: begin_desktop_edit(EDIT_FILTER_HCUTOFF); break;
    case Qt::Key_6: begin_desktop_edit(EDIT_FILTER_NOTCH_LCUTOFF); break;
    case Qt::Key_7: begin_desktop_edit(EDIT_FILTER_NOTCH_HCUTOFF); break;
    case Qt::Key_8: On8(); break;
    case Qt::Key_9: On9(); break;
    default: return false;
    }
    return true;
}

// The choice replaces the working record, as the view's key 9 replaces the
// document's; Enter keeps it, Esc leaves the filter as it was.
void CFilterSettingsDlg::NextFilterChoice()
{
    if (!m_Choices || m_DlgMode != NO_EDIT)
        return;
    const int n = static_cast<int>(m_Choices->Entries.size());
    // From no selection the first entry is taken, afterwards the next one, wrapping at the end:
    // with three entries -1, 0, 1, 2, 0.
    m_Choices->Selection = m_Choices->Selection < 0 ? 0 : (m_Choices->Selection + 1) % n;
    const std::uint32_t entry = m_Choices->Entries[m_Choices->Selection];
    platform::TraceF("CFilterSettingsDlg - filter choice %d (%u)", m_Choices->Selection, static_cast<unsigned>(entry));
    // Apply starts from the accepted record, not the edit record, so edits not yet stored are
    // dropped by a choice.
    FilterInfo chosen = m_FilterInfo;
    m_Choices->Apply(m_Choices->Selection, chosen);
    // Both records change: the accepted one so that redraw greys the spectra by the new filter,
    // the edit one so that the edits show it and the next store() starts from it.
    m_FilterInfo = chosen;
    m_EditFilterInfo = chosen;
    m_nNotchFilterCount = CountNotchBands(m_EditFilterInfo);
    m_nSelectedNotch = -1;
    m_bAddingNotch = false;
    m_bAutoMode = m_EditFilterInfo.bAutoFilter == 1;
    SetDlgItemText(IDC_FILTER_PRESET_LABEL, Str(entry));
    show_mode();
    // show_mode refreshes only the controls, not the spectra.
    redraw();
}

// The edit gets `text` and numeric entry continues it (Esc deletes from its end).
void CFilterSettingsDlg::begin_edit(int state, const QString& text)
{
    // Changes the display and the keypad but not the record, so an entry that is cancelled at once
    // has altered nothing there.
    SetDlgItemText(edit_of(state), text);
    KeypadText& k = Ui().Keypad();
    k.m_strKeypadText = text.toStdString();
    k.m_nKeypadMode = KEYPAD_MODE_NUMERIC;
    k.m_nMultiTapMode = 0;
    // Must be set before update_controls, which enables the edit that belongs to m_DlgMode.
    m_DlgMode = state;
    update_controls();
}

void CFilterSettingsDlg::enter_no_edit()
{
    // The keypad is left alone here: paths that leave a numeric entry call end_numeric_entry
    // themselves, before or after their own messages.
    m_DlgMode = NO_EDIT;
    update_controls();
    setFocus();
}

void CFilterSettingsDlg::On6() { begin_key_edit(EDIT_FILTER_NOTCH_LCUTOFF); }
void CFilterSettingsDlg::On7() { begin_key_edit(EDIT_FILTER_NOTCH_HCUTOFF); }

void CFilterSettingsDlg::OnTextInput()
{
    // With no numeric edit open, or no band selected for a notch edge, the typed text has no
    // target and is ignored.
    float* field = field_of(m_DlgMode);
    if (!field)
        return;
    KeypadText& k = Ui().Keypad();
    QString text = QString::fromStdString(k.m_strKeypadText);
    // Each change of the text goes into the edit record at once; the accepted record, and with it
    // the grey in the spectra, waits for Enter. A text deleted down to nothing counts as 0.
    float v = scan_value(text);
    if (v < 0.0f || v > static_cast<float>(FILTER_MAX_HZ)) {
        v = std::clamp(v, 0.0f, static_cast<float>(FILTER_MAX_HZ));
        text = QString::asprintf("%.0f", v);
        // The operator goes on from what the edit shows.
        k.m_strKeypadText = text.toStdString();
    }
    *field = v;
    SetDlgItemText(edit_of(m_DlgMode), text);
}

bool CFilterSettingsDlg::store()
{
    // The checks and their messages are StoreFilterInfo's. When it refuses, numeric entry is ended
    // too, so a caller that wants the operator to correct the value has to open the edit again, as
    // OnEnter does.
    if (StoreFilterInfo(m_FilterInfo, m_EditFilterInfo, m_bAutoMode, m_nSelectedNotch, m_pMessages))
        return true;
    end_numeric_entry();
    return false;
}

void CFilterSettingsDlg::OnEnter()
{
    if (m_DlgMode == EDIT_SUGGESTED_BAND) {
        end_suggestion(true);
        return;
    }
    if (m_DlgMode == NO_EDIT) {
        // The dialog closes only if the whole edit record is accepted; otherwise it stays open
        // with its values.
        if (store()) {
            platform::Trace("CFilterSettingsDlg::OnEnter");
            EndDialog(IDOK);
        }
        return;
    }
    const int state = m_DlgMode;
    // Kept to reopen the edit with the refused text, since end_numeric_entry clears the keypad's
    // copy.
    const QString kept = GetDlgItemText(edit_of(state));
    end_numeric_entry();
    platform::TraceF("OnEnter-%s", state_name(state));
    const bool notch = state == EDIT_FILTER_NOTCH_LCUTOFF || state == EDIT_FILTER_NOTCH_HCUTOFF;
    if (notch)
        platform::TraceF("NotchFilterCount-%d", m_nNotchFilterCount);
    float* field = field_of(state);
    if (!field) {
        enter_no_edit();
        return;
    }
    // Taken from the edit because a value preset from the cursor has not passed through
    // OnTextInput and is not in the record yet.
    const float value = parse_edit(state);
    *field = value;
    if (state == EDIT_FILTER_NOTCH_LCUTOFF && m_bAddingNotch) {
        // A new band needs both edges before it is checked.
        m_strEditStart.clear();
        // The lower edge stays in the edit record unchecked, and the upper edge starts from the
        // cursor's frequency as well, so the cursor can mark it.
        begin_edit(EDIT_FILTER_NOTCH_HCUTOFF, GetDlgItemText(IDC_CURSOR_FREQUENCY));
        return;
    }
    if (!store()) {
        // m_strEditStart is left as it was, so Esc after a refusal still returns to the value from
        // before the edit.
        begin_edit(state, kept);
        return;
    }
    if (state == EDIT_FILTER_NOTCH_HCUTOFF)
        m_bAddingNotch = false;
    // Moving the cursor also redraws the spectra, which makes the newly stored range grey.
    cursor_to_value(value);
    enter_no_edit();
}

void CFilterSettingsDlg::OnEsc()
{
    if (m_DlgMode == EDIT_SUGGESTED_BAND) {
        end_suggestion(false);
        return;
    }
    // The state is taken once, at the start: delete_selected_band below sets m_DlgMode to NO_EDIT,
    // and a later test of the member would close the whole dialog instead of just leaving the
    // edit.
    const int state = m_DlgMode;
    const bool emptyNewEdge =
        (state == EDIT_FILTER_NOTCH_LCUTOFF && GetDlgItemText(IDC_NOTCH_LOW).isEmpty()) ||
        (state == EDIT_FILTER_NOTCH_HCUTOFF && GetDlgItemText(IDC_NOTCH_HIGH).isEmpty());
    const bool notch = state == EDIT_FILTER_NOTCH_LCUTOFF || state == EDIT_FILTER_NOTCH_HCUTOFF;
    // Esc on an empty edge gives up the band being added. The first band button is enabled only in
    // manual mode with at least one band, so there is a band to remove.
    if (m_bAddingNotch && emptyNewEdge && GetDlgItem(IDC_NOTCH_1)->isEnabled()) {
        platform::Trace("OnEsc-IDC_NOTCH_1 Enabled");
        delete_selected_band();
    } else if (state == EDIT_FILTER_LCUTOFF || state == EDIT_FILTER_HCUTOFF || (notch && !m_bAddingNotch)) {
        // Puts back the text from before the edit and reads it into the record again, because
        // OnTextInput had already written the typed value there. An edit that was empty gives 0.
        SetDlgItemText(edit_of(state), m_strEditStart);
        if (float* field = field_of(state))
            *field = parse_edit(state);
    }
    m_bAddingNotch = false;
    end_numeric_entry();
    if (state == NO_EDIT)
        EndDialog(IDCANCEL);
    else
        enter_no_edit();
}

// ---------------------------------------------------------------- keys

void CFilterSettingsDlg::On1()
{
    if (m_DlgMode == EDIT_SUGGESTED_BAND)
        return;
    // Both records are emptied without a check, so the spectra lose their grey at once. The
    // caller's filter is still untouched until the dialog is accepted.
    m_FilterInfo = FilterInfo{};
    m_EditFilterInfo = FilterInfo{};
    m_nSelectedNotch = -1;
    m_nNotchFilterCount = 0;
    m_bAutoMode = false;
    show_mode();
    // Comes after the records are cleared, as it redraws the spectra from m_FilterInfo.
    set_cursor(0);
}

void CFilterSettingsDlg::On2()
{
    if (m_DlgMode == EDIT_SUGGESTED_BAND)
        return;
    // Only the flag and the controls change; the accepted record follows at the next store(),
    // which passes the flag on. The spectra need no redraw, as they are coloured by the accepted
    // record.
    m_bAutoMode = !m_bAutoMode;
    show_mode();
}

void CFilterSettingsDlg::On8()
{
    if (m_DlgMode == EDIT_SUGGESTED_BAND)
        return;
    if (m_bAutoMode || m_nNotchFilterCount >= MAX_NOTCH_FILTERS)
        return;
    // The band selected now must pass its check before another is added, otherwise the new one
    // would take the selection away from a band that is still wrong.
    if (!CheckSelectedNotchFilter(m_EditFilterInfo, m_nSelectedNotch, m_pMessages)) {
        end_numeric_entry();
        return;
    }
    // Bands fill the array without gaps, so the old count is the index of the new one: with two
    // bands it becomes index 2 and the count 3.
    m_nSelectedNotch = m_nNotchFilterCount;
    ++m_nNotchFilterCount;
    m_EditFilterInfo.Notch[m_nSelectedNotch] = NotchBand{};
    m_bAddingNotch = true;
    SetDlgItemText(IDC_NOTCH_LOW, "");
    SetDlgItemText(IDC_NOTCH_HIGH, "");
    m_strEditStart.clear();
    // Starts with the lower edge; OnEnter goes on to the upper one while m_bAddingNotch is set.
    // begin_edit also updates the controls, so count and selection must be set by now.
    begin_edit(EDIT_FILTER_NOTCH_LCUTOFF, GetDlgItemText(IDC_CURSOR_FREQUENCY));
}

void CFilterSettingsDlg::On9()
{
    if (m_DlgMode == EDIT_SUGGESTED_BAND)
        return;
    if (m_bAutoMode)
        return;
    delete_selected_band();
}

void CFilterSettingsDlg::delete_selected_band()
{
    if (m_nSelectedNotch < 0) {
        ShowPipesMessage(m_pMessages, E_CHOOSE_NOTCH, IPipesMessageSink::WARNING);
        return;
    }
    // The bands above move down one place and the last slot is emptied, which keeps the used ones
    // together from index 0. Deleting index 1 of three moves the third to index 1.
    for (int i = m_nSelectedNotch; i + 1 < MAX_NOTCH_FILTERS; ++i)
        m_EditFilterInfo.Notch[i] = m_EditFilterInfo.Notch[i + 1];
    m_EditFilterInfo.Notch[MAX_NOTCH_FILTERS - 1] = NotchBand{};
    --m_nNotchFilterCount;
    // Selects the band before the deleted one: deleting index 2 selects 1, deleting index 0
    // selects the band that moved into its place, and -1 is left when none remain.
    m_nSelectedNotch = m_nNotchFilterCount == 0 ? -1 : std::max(0, m_nSelectedNotch - 1);
    store();
    end_numeric_entry();
    show_selected_band();
    enter_no_edit();
    // The calls before refresh edits and buttons only; the spectra have to be drawn again for the
    // changed bands.
    redraw();
}

void CFilterSettingsDlg::On0()
{
    if (m_DlgMode == EDIT_SUGGESTED_BAND)
        return;
    if (m_nSelectedNotch < 0)
        return;
    // The selection may not leave a band that fails the check, so its values stay on the screen to
    // be corrected.
    if (!ValidateFilterInfo(m_EditFilterInfo, m_nSelectedNotch, m_pMessages)) {
        end_numeric_entry();
        return;
    }
    // Goes round through the bands in use: with three of them 0, 1, 2, 0.
    m_nSelectedNotch = m_nSelectedNotch + 1 < m_nNotchFilterCount ? m_nSelectedNotch + 1 : 0;
    show_selected_band();
    update_controls();
    // Moves the cursor to the band's lower edge, the factor turning Hz into columns: 50 Hz gives
    // 20.6, cut to column 20.
    set_cursor(static_cast<int>(m_EditFilterInfo.Notch[m_nSelectedNotch].flNotchLow * 0.412295073));
}

void CFilterSettingsDlg::On3()
{
    // Needs a coherence offer, manual mode and no open edit. end_suggestion relies on the first:
    // it reads m_Coherence unchecked.
    if (!m_Coherence || m_bAutoMode || m_DlgMode != NO_EDIT)
        return;
    platform::Trace("CFilterSettingsDlg::On3 - coherence");
    m_bShowCoherence = true;
    // Drawn before the result is looked at, so the coherence is in the picture even when there is
    // no band to suggest. The flag stays set, and later redraws include it.
    redraw();
    const SuggestedBand& band = m_Coherence->Band;
    if (!band.Found) {
        ShowPipesMessage(m_pMessages, E_NO_SUGGESTED_BAND, IPipesMessageSink::WARNING);
        return;
    }
    platform::TraceF("CFilterSettingsDlg::On3 - suggested %.0f - %.0f Hz", static_cast<double>(band.LowHz),
                     static_cast<double>(band.HighHz));
    // Two edits change at once, so the second starting text needs a member of its own; both are
    // put back if the suggestion is not taken.
    m_strEditStart = GetDlgItemText(IDC_FILTER_LOW);
    m_strSuggestHighStart = GetDlgItemText(IDC_FILTER_HIGH);
    // Only the edits show the suggestion; the record receives it in end_suggestion when Enter is
    // pressed.
    SetDlgItemText(IDC_FILTER_LOW, shown_value(band.LowHz));
    SetDlgItemText(IDC_FILTER_HIGH, shown_value(band.HighHz));
    m_DlgMode = EDIT_SUGGESTED_BAND;
    update_controls();
    // Must follow update_controls, which has just disabled all four edits because this state has
    // no single edit of its own.
    EnableDlgItem(IDC_FILTER_LOW, true);
    EnableDlgItem(IDC_FILTER_HIGH, true);
}

void CFilterSettingsDlg::end_suggestion(bool accept)
{
    platform::TraceF("CFilterSettingsDlg::end_suggestion - %s", accept ? "accepted" : "ignored");
    if (accept) {
        // Lets a refused suggestion be undone in the edit record, which has to hold the band
        // before store() can check it.
        const FilterInfo before = m_EditFilterInfo;
        m_EditFilterInfo.flLowCutoff = m_Coherence->Band.LowHz;
        m_EditFilterInfo.flHighCutoff = m_Coherence->Band.HighHz;
        if (store()) {
            cursor_to_value(m_EditFilterInfo.flLowCutoff);
            enter_no_edit();
            return;
        }
        m_EditFilterInfo = before;
    }
    // Reached both when the suggestion is ignored and when it is refused: the edits return to
    // their former texts.
    SetDlgItemText(IDC_FILTER_LOW, m_strEditStart);
    SetDlgItemText(IDC_FILTER_HIGH, m_strSuggestHighStart);
    enter_no_edit();
}

// ---------------------------------------------------------------- cursor and drawing

void CFilterSettingsDlg::set_cursor(int column)
{
    // Callers may pass a column outside the area; it stops at the first or last one, and the
    // frequency shown is that of the limited column.
    m_nCursorPos = std::clamp(column, 0, SPECTRUM_AREA_WIDTH - 1);
    SetDlgItemText(IDC_CURSOR_FREQUENCY, QString::asprintf("%d", FilterColumnFrequency(m_nCursorPos)));
    redraw();
}

void CFilterSettingsDlg::cursor_to_value(float value)
{
    // One Hz is added before scaling and the result is cut, not rounded: 50 Hz gives 51 * 0.4123 =
    // 21.03, column 21, and 1000 Hz gives column 412.
    set_cursor(static_cast<int>((value + 1.0) * 0.412295073));
}

void CFilterSettingsDlg::TapSpectrum(int column)
{
    m_nCursorPos = std::clamp(column, 0, SPECTRUM_AREA_WIDTH - 1);
    // A tap uses a linear scale of its own instead of FilterColumnFrequency, so it does not go
    // through set_cursor: column 0 is 0 Hz, the last column FILTER_MAX_HZ, and 0.5 rounds to the
    // nearest Hz.
    const int hz = static_cast<int>(m_nCursorPos * static_cast<double>(FILTER_MAX_HZ) / (SPECTRUM_AREA_WIDTH - 1) + 0.5);
    SetDlgItemText(IDC_CURSOR_FREQUENCY, QString::asprintf("%d", hz));
    redraw();
}

QColor CFilterSettingsDlg::column_colour(int area, int x) const
{
    // Grey means removed by the accepted filter; values still being edited have no effect here.
    const FilterInfo& f = m_FilterInfo;
    // A cutoff of 0 is not set and greys nothing. The comparisons are strict, so the column of a
    // cutoff or of a band's edge keeps the unit's colour.
    if (f.flLowCutoff != 0.0f && x < FilterFrequencyColumn(f.flLowCutoff))
        return GREY;
    if (f.flHighCutoff != 0.0f && x > FilterFrequencyColumn(f.flHighCutoff))
        return GREY;
    for (const NotchBand& band : f.Notch)
        if (band.flNotchHigh != 0.0f && x > FilterFrequencyColumn(band.flNotchLow) &&
            x < FilterFrequencyColumn(band.flNotchHigh))
            return GREY;
    return unit_colour(area_units(m_nSensorCombination)[area]);
}

void CFilterSettingsDlg::draw_area(int area)
{
    QImage& image = m_Area[area];
    // Painted from back to front: white, coherence, spectrum, cursor. Another order would hide the
    // spectrum or the cursor line.
    image.fill(Qt::white);
    if (m_bShowCoherence)
        draw_coherence(image);
    QPainter p(&image);
    const int bottom = SPECTRUM_AREA_HEIGHT;
    auto y_of = [&](int k) {
        // Limited while still unsigned, so a very large height cannot turn negative in the cast.
        // Height 0 lies on the bottom row, and the highest allowed one on row 0.
        const int v = static_cast<int>(std::min<std::uint32_t>(m_Heights[area][k], SPECTRUM_AREA_HEIGHT - 1));
        return bottom - v - 1;
    };
    // Each height covers two columns: at i = 4 the line runs from height 2 at x = 4 to height 3 at
    // x = 6. The bound keeps the line's right end inside the area. A piece takes the colour of its
    // left column.
    for (int i = 0; i + 2 < SPECTRUM_AREA_WIDTH; i += 2) {
        p.setPen(column_colour(area, i));
        p.drawLine(i, y_of(i / 2), i + 2, y_of(i / 2 + 1));
    }
    p.setPen(BLACK);
    p.drawLine(m_nCursorPos, 0, m_nCursorPos, SPECTRUM_AREA_HEIGHT - 1);
}

// Under the spectrum: each column's coherence on the area's 0..100 % scale.
void CFilterSettingsDlg::draw_coherence(QImage& image) const
{
    QPainter p(&image);
    const SuggestedBand& band = m_Coherence->Band;
    // Without a band the limits are set so that no column lies between them, and all of the
    // coherence gets the pale colour.
    const int from = band.Found ? FilterFrequencyColumn(band.LowHz) : SPECTRUM_AREA_WIDTH;
    const int to = band.Found ? FilterFrequencyColumn(band.HighHz) : -1;
    for (int x = 0; x < SPECTRUM_AREA_WIDTH; ++x) {
        // One value serves two columns, as with the spectrum: columns 4 and 5 both read value 2.
        // Limiting it to 0..1 keeps the bar within the area.
        const float c = std::clamp(m_Coherence->Columns[x / 2], 0.0f, 1.0f);
        // The bar's height in pixels, rounded. The line below covers exactly h rows from the
        // bottom; for h = 0 it would start below the image, so such columns are skipped.
        const int h = static_cast<int>(c * (SPECTRUM_AREA_HEIGHT - 1) + 0.5f);
        if (h <= 0)
            continue;
        p.setPen(x >= from && x <= to ? COHERENCE_BAND : COHERENCE);
        p.drawLine(x, SPECTRUM_AREA_HEIGHT - 1, x, SPECTRUM_AREA_HEIGHT - h);
    }
}

void CFilterSettingsDlg::redraw()
{
    // The images must be finished first: update() only asks for a repaint, in which the area
    // widgets copy them to the screen.
    draw_area(0);
    draw_area(1);
    if (QWidget* w = GetDlgItem(IDC_SPECTRUM_UPPER))
        w->update();
    if (QWidget* w = GetDlgItem(IDC_SPECTRUM_LOWER))
        w->update();
}

// ---------------------------------------------------------------- entry

bool RunFilterSettings(UiContext& ui, FilterInfo& filters, std::int32_t sensorCombination, std::span<const std::uint32_t> heights1,
                       std::span<const std::uint32_t> heights2, QWidget* parent, IPipesMessageSink* messages,
                       const CoherenceOffer* coherence, FilterChoiceOffer* choices)
{
    CFilterSettingsDlg dialog(ui, filters, sensorCombination, heights1, heights2, parent, messages, coherence, choices);
    // On cancelling, neither the filter nor the caller's choice has changed, because the dialog
    // worked on copies.
    if (dialog.DoModal() != IDOK)
        return false;
    filters = dialog.m_FilterInfo;
    // A negative choice means the dialog has none to report, and the caller's earlier selection
    // stays.
    if (choices)
        choices->Selection = dialog.FilterChoice() >= 0 ? dialog.FilterChoice() : choices->Selection;
    return true;
}

}  // namespace vex2::ui
