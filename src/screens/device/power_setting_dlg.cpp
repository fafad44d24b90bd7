/*
 * Edits two minute counts held in the dialog and hands them to the application only on Enter.
 * OnInitDialog copies the current periods in, select() decides which of the two the arrow keys
 * change, and an arrow key passes that value through StepUp or StepDown and redraws both. Since
 * nothing is stored outside the dialog before Enter, Esc has nothing to undo.
 */
#include "screens/device/power_setting_dlg.h"

#include "app/vex2_app.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr std::uint32_t IDS_MINUTES = 63231;  // "%d 分钟"
constexpr std::uint32_t IDS_AUTO_POWER_OFF = 63232;
constexpr std::uint32_t IDS_BACKLIGHT_SAVING = 63233;
constexpr std::uint32_t IDS_POWER_SETTINGS = 64204;
constexpr std::uint32_t IDS_ACCEPT = 64203;
constexpr std::uint32_t IDS_BACK = 63210;
constexpr std::uint32_t IDS_INCREASE = 64201;
constexpr std::uint32_t IDS_DECREASE = 64202;
}  // namespace

// From 1 the values run 1, 2, 3, 4, 5, 10, 15 and so on to 60. The last step is taken from 55, so
// 56 and above, 60 included, come back unchanged; 0 becomes 1.
std::uint32_t CPowerSettingDialog::StepUp(std::uint32_t minutes)
{
    if (minutes < 5)
        return minutes + 1;
    if (minutes <= 55)
        return minutes + 5;
    return minutes;
}

// Retraces StepUp on the regular values: 60 gives 55, 10 gives 5, 5 gives 4. A value between them
// still loses five, so 7 gives 2. 1 and 0 come back unchanged, so the unsigned subtraction cannot
// wrap.
std::uint32_t CPowerSettingDialog::StepDown(std::uint32_t minutes)
{
    if (minutes > 5)
        return minutes - 5;
    if (minutes >= 2)
        return minutes - 1;
    return minutes;
}

CPowerSettingDialog::CPowerSettingDialog(UiContext& ui, CVEX2App& app, QWidget* parent) : CVexDialog(ui, parent), m_App(app)
{
    AddControl(IDC_GROUP, AddTitle(Str(IDS_POWER_SETTINGS)));
    AddKeyLegend(1001, DigitKeyPicture(1), QString(), QRect(90, 120, 50, 44));
    AddLabel(IDC_POWER_OFF_LABEL, Str(IDS_AUTO_POWER_OFF), QRect(150, 120, 220, 44), 22);
    AddLabel(IDC_POWER_OFF_VALUE, QString(), QRect(380, 120, 170, 44), 22, Qt::AlignRight | Qt::AlignVCenter, true);
    AddKeyLegend(1002, DigitKeyPicture(2), QString(), QRect(90, 200, 50, 44));
    AddLabel(IDC_BACKLIGHT_LABEL, Str(IDS_BACKLIGHT_SAVING), QRect(150, 200, 220, 44), 22);
    AddLabel(IDC_BACKLIGHT_VALUE, QString(), QRect(380, 200, 170, 44), 22, Qt::AlignRight | Qt::AlignVCenter, true);
    AddKeyLegend(1100, PIC_KEY_UP, Str(IDS_INCREASE), QRect(150, 300, 160, 40));
    AddKeyLegend(1101, PIC_KEY_DOWN, Str(IDS_DECREASE), QRect(340, 300, 160, 40));
    AddKeyLegend(1102, PIC_KEY_ENTER, Str(IDS_ACCEPT), QRect(40, 424, 260, 40));
    AddKeyLegend(1103, PIC_KEY_CANCEL, Str(IDS_BACK), QRect(380, 424, 240, 40));
}

void CPowerSettingDialog::OnInitDialog()
{
    m_ulPowerOff = m_App.Settings().devicePwrTurnOffPeriod;
    m_ulBacklight = m_App.Settings().backLightTurnOffPeriod;
    show_values();
    // select() enables the power-off value, so the disabling below has to follow it. m_nRow stays
    // 1, and the arrow keys change that row even before key 1 is pressed.
    select(1);
    // Both fields start disabled; the power-off row is marked.
    EnableDlgItem(IDC_POWER_OFF_VALUE, false);
}

void CPowerSettingDialog::show_values()
{
    SetDlgItemText(IDC_POWER_OFF_VALUE, MessageText(IDS_MINUTES, std::int64_t{m_ulPowerOff}));
    SetDlgItemText(IDC_BACKLIGHT_VALUE, MessageText(IDS_MINUTES, std::int64_t{m_ulBacklight}));
}

void CPowerSettingDialog::select(int row)
{
    m_nRow = row;
    const QString arrow = QStringLiteral(" ->");
    SetDlgItemText(IDC_POWER_OFF_LABEL, Str(IDS_AUTO_POWER_OFF) + (row == 1 ? arrow : QString()));
    SetDlgItemText(IDC_BACKLIGHT_LABEL, Str(IDS_BACKLIGHT_SAVING) + (row == 2 ? arrow : QString()));
    EnableDlgItem(IDC_POWER_OFF_VALUE, row == 1);
    EnableDlgItem(IDC_BACKLIGHT_VALUE, row == 2);
}

void CPowerSettingDialog::On1()
{
    platform::Trace("CPowerSettingDialog::On1");
    select(1);
}

void CPowerSettingDialog::On2()
{
    platform::Trace("CPowerSettingDialog::On2");
    select(2);
}

void CPowerSettingDialog::OnUpArr()
{
    // A reference, so that the step is written back to the member the row stands for.
    std::uint32_t& value = m_nRow == 1 ? m_ulPowerOff : m_ulBacklight;
    value = StepUp(value);
    show_values();
}

void CPowerSettingDialog::OnDnArr()
{
    std::uint32_t& value = m_nRow == 1 ? m_ulPowerOff : m_ulBacklight;
    value = StepDown(value);
    show_values();
}

void CPowerSettingDialog::OnEnter()
{
    // The backlight period goes first; both members have the same type, so the compiler would not
    // notice a swap.
    m_App.SetPowerSavingPeriods(m_ulBacklight, m_ulPowerOff);
    // The periods apply at once; that they will not survive a restart is said.
    if (!m_App.SaveSettingsToRegistry())
        DisplayErrorMessage(E_SETTINGS_SAVE_FAILED, MSG_STYLE_STOP);
    EndDialog(IDOK);
}

void CPowerSettingDialog::OnEsc() { EndDialog(IDCANCEL); }

}  // namespace vex2::ui
