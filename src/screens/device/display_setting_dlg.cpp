/*
 * Steps the display level with the arrow keys and shows each step at once. The level itself is
 * kept in the application: the key handlers write it there, add TM_DSP_SET_LCD, then redraw the
 * slider and the number from it. The setting read at opening is held apart from it, so Enter only
 * has to copy the current level into the setting, and Esc can go back to the old one.
 */
#include "screens/device/display_setting_dlg.h"

#include <algorithm>

#include "app/vex2_app.h"
#include "comms/thread_message.h"
#include "platform/trace.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr std::uint32_t IDS_BACKLIGHT_BRIGHTNESS = 64200;
constexpr std::uint32_t IDS_INCREASE = 64201;
constexpr std::uint32_t IDS_DECREASE = 64202;
constexpr std::uint32_t IDS_ACCEPT = 64203;
constexpr std::uint32_t IDS_BACK = 63210;
// CWindowDisplayPanel::SetLcd ignores a level of 0, so stepping stops at 1; 255 is the most the
// std::uint8_t casts below can hold.
constexpr int LEVEL_MIN = 1;
constexpr int LEVEL_MAX = 255;
}  // namespace

CDisplaySettingDialog::CDisplaySettingDialog(UiContext& ui, CVEX2App& app, IDeviceRequests& requests, QWidget* parent)
    : CVexDialog(ui, parent), m_App(app), m_Requests(requests)
{
    AddControl(IDC_GROUP, AddTitle(Str(IDS_BACKLIGHT_BRIGHTNESS)));
    m_pSlider = AddControl(IDC_SLIDER, new QSlider(Qt::Horizontal, this));
    m_pSlider->setRange(LEVEL_MIN, LEVEL_MAX);
    // Without focus the slider cannot take the arrow keys, which have to reach OnUpArr and
    // OnDnArr.
    m_pSlider->setFocusPolicy(Qt::NoFocus);
    m_pSlider->setGeometry(90, 170, 460, 48);
    m_pSlider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 18px; background: #FFFFFF; border: 1px solid #6A80A8; border-radius: 4px; }"
        "QSlider::sub-page:horizontal { background: #F0B030; border: 1px solid #6A80A8; border-radius: 4px; }"
        "QSlider::handle:horizontal { width: 22px; margin: -10px 0; background: #2E4A78; border-radius: 4px; }"));
    AddLabel(IDC_LEVEL, QString(), QRect(90, 226, 460, 36), 22, Qt::AlignCenter, true);
    AddKeyLegend(1100, PIC_KEY_UP, Str(IDS_INCREASE), QRect(150, 300, 160, 40));
    AddKeyLegend(1101, PIC_KEY_DOWN, Str(IDS_DECREASE), QRect(340, 300, 160, 40));
    AddKeyLegend(1102, PIC_KEY_ENTER, Str(IDS_ACCEPT), QRect(40, 424, 260, 40));
    AddKeyLegend(1103, PIC_KEY_CANCEL, Str(IDS_BACK), QRect(380, 424, 240, 40));
}

int CDisplaySettingDialog::Level() const { return m_App.DisplayContrast(); }

void CDisplaySettingDialog::OnInitDialog()
{
    m_nLevelAtOpening = m_App.Settings().contrastLevel;
    // The level byte is 0 until a settings file has set it: the screen starts
    // from the persisted level then, so that the first step is not from 0.
    if (m_App.DisplayContrast() < LEVEL_MIN)
        m_App.SetDisplayContrast(static_cast<std::uint8_t>(std::clamp(m_nLevelAtOpening, LEVEL_MIN, LEVEL_MAX)));
    platform::TraceF("Contrast level - %d", m_App.Settings().contrastLevel);
    platform::TraceF("Brightness level - %d", m_App.BrightnessLevel());
    show_level();
}

// The position mirrors the level within the slider's range: level 1 gives 255, level 255 gives 1.
void CDisplaySettingDialog::show_level()
{
    const int level = Level();
    // A lower level is a brighter display: the slider fills as it goes down.
    m_pSlider->setValue(256 - level);
    SetDlgItemText(IDC_LEVEL, QString::number(level));
}

// Level() is an int, so 15 - 16 gives -1 and is raised to 1 instead of wrapping in the cast. The
// way back does not retrace the steps: 127 goes down by 16 to 15, then to 1, and the Down key from
// 1 gives 17.
void CDisplaySettingDialog::OnUpArr()
{
    platform::Trace("IncreaseConstrast module entered -");
    m_App.SetDisplayContrast(static_cast<std::uint8_t>(std::max(LEVEL_MIN, Level() - LEVEL_STEP)));
    m_Requests.AddMessage(TM_DSP_SET_LCD);
    show_level();
    platform::Trace("IncreaseConstrast module completed -");
}

void CDisplaySettingDialog::OnDnArr()
{
    platform::Trace("DecreaseConstrast module entered -");
    m_App.SetDisplayContrast(static_cast<std::uint8_t>(std::min(LEVEL_MAX, Level() + LEVEL_STEP)));
    m_Requests.AddMessage(TM_DSP_SET_LCD);
    show_level();
    platform::Trace("DecreaseConstrast module completed -");
}

void CDisplaySettingDialog::OnEnter()
{
    m_App.SetContrastSetting(Level());
    EndDialog(IDOK);
}

// The display gets the opening setting limited to 1..255, while the setting itself is put back
// exactly as it was read.
void CDisplaySettingDialog::OnEsc()
{
    m_App.SetDisplayContrast(static_cast<std::uint8_t>(std::clamp(m_nLevelAtOpening, LEVEL_MIN, LEVEL_MAX)));
    m_Requests.AddMessage(TM_DSP_SET_LCD);
    m_App.SetContrastSetting(m_nLevelAtOpening);
    EndDialog(IDCANCEL);
}

}  // namespace vex2::ui
