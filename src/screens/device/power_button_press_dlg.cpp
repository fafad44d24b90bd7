/*
 * Turns a digit key into a power change: polling is disabled and the queue destroyed, then a state
 * flag is set and one priority message is added for the chosen mode. Standby closes straight after
 * that, while power off stays in its handler until the charging screen has been closed.
 */
#include "screens/device/power_button_press_dlg.h"

#include "comms/thread_message.h"
#include "device/device_power.h"
#include "platform/trace.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {
constexpr std::uint32_t IDS_STANDBY_OR_OFF = 64205;
constexpr std::uint32_t IDS_STANDBY = 64206;
constexpr std::uint32_t IDS_POWER_OFF = 64207;
constexpr std::uint32_t IDS_CANCEL = 63209;
}  // namespace

CPowerButtonPressDlg::CPowerButtonPressDlg(UiContext& ui, CDevicePower& power, IInstrumentScreens& screens, QWidget* parent)
    : CVexDialog(ui, parent, QSize(500, 300)), m_Power(power), m_Screens(screens)
{
    QLabel* question = AddLabel(IDC_QUESTION, Str(IDS_STANDBY_OR_OFF), QRect(24, 24, 452, 90), 22,
                                Qt::AlignCenter, true);
    question->setWordWrap(true);
    AddKeyLegend(1001, DigitKeyPicture(1), Str(IDS_STANDBY), QRect(60, 140, 180, 44));
    AddKeyLegend(1002, DigitKeyPicture(2), Str(IDS_POWER_OFF), QRect(280, 140, 180, 44));
    AddKeyLegend(1101, PIC_KEY_CANCEL, Str(IDS_CANCEL), QRect(170, 230, 180, 44));
}

void CPowerButtonPressDlg::On1()
{
    platform::Trace("CPowerButtonPressDlg::On1 - standby");
    m_Power.SetPollingEnabled(false);
    // The order matters: a message added before DestroyQueue() would go with the queue.
    m_Power.DestroyQueue();
    m_Power.State().GLOBAL_IS_DEVICE_POWERSAVING = true;
    m_Power.AddPriorityMessage(TM_DSP_POWER_LOW);
    EndDialog(IDOK);
}

void CPowerButtonPressDlg::On2()
{
    platform::Trace("CPowerButtonPressDlg::On2 - power off");
    m_Power.SetPollingEnabled(false);
    m_Power.DestroyQueue();
    m_Power.State().GLOBAL_IS_DEVICE_OFF = true;
    m_Power.AddPriorityMessage(TM_DSP_POWER_OFF_BACKLIGHT_ON);
    hide();  // the charging screen alone, black, until it is closed
    m_Screens.OpenChargingScreen();
    // Added only after OpenChargingScreen() returns, so the hand-held is asked to come back on
    // once that screen is closed.
    m_Power.AddMessage(TM_DSP_POWER_TURNON);
    EndDialog(IDOK);
}

void CPowerButtonPressDlg::OnEsc()
{
    m_Power.State().GLOBAL_IS_DEVICE_OFF = false;
    EndDialog(IDCANCEL);
}

}  // namespace vex2::ui
