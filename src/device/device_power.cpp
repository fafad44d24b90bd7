/*
 * Queues display and power requests on the message exchange and mirrors their effect on the panel.
 * Both ways of adding a message end in the same switch, so they differ only in where the request
 * lands in the queue. The panel changes as soon as the queue call returns, without waiting for the
 * request to be served.
 */
#include "device/device_power.h"

#include "comms/thread_message.h"

namespace vex2 {

CDevicePower::CDevicePower(CThreadMessageExchange& exchange, const ICommsThreadHost& lcd,
                           platform::IDisplayPanel& panel)
    : m_Exchange(exchange), m_Lcd(lcd), m_Panel(panel)
{
}

void CDevicePower::AddMessage(std::int32_t messageType)
{
    m_Exchange.AddMessage(MakeThreadMessage(messageType));
    show(messageType);
}

void CDevicePower::AddPriorityMessage(std::int32_t messageType)
{
    m_Exchange.AddPriorityMessage(MakeThreadMessage(messageType));
    show(messageType);
}

void CDevicePower::SetPollingEnabled(bool enabled) { m_Exchange.SetPollingEnabled(enabled); }

void CDevicePower::DestroyQueue() { m_Exchange.DestroyQueue(); }

void CDevicePower::show(std::int32_t messageType)
{
    switch (messageType) {
    case TM_DSP_SET_LCD: {
        // Settings are fetched anew for each request, so the panel gets the values current now.
        const LcdSettings lcd = m_Lcd.GetLcdSettings();
        m_Panel.SetLcd(lcd.contrastLevel, lcd.backlightOnTime, lcd.backlightOffTime);
        break;
    }
    case TM_DSP_BACKLIGHT_OFF: m_Panel.BacklightOff(); break;
    case TM_DSP_POWER_TURNON: m_Panel.SetPower(platform::PanelPower::On); break;
    case TM_DSP_POWER_LOW: m_Panel.SetPower(platform::PanelPower::Standby); break;
    case TM_DSP_POWER_TURNOFF: m_Panel.SetPower(platform::PanelPower::Off); break;
    case TM_DSP_POWER_OFF_BACKLIGHT_ON: m_Panel.SetPower(platform::PanelPower::OffBacklightOn); break;
    // Other message types are still queued by the callers; they only leave the panel as it is.
    default: break;
    }
}

}  // namespace vex2
