// The hand-held's display and power as the screens switch them. Each request
// goes to the base unit through the message exchange (the base unit drives the
// hand-held's display and power supply), and the display panel stand-in shows
// its effect at once. The power-saving flags live here, shared by the keypad's
// power saving, the power-key dialog and the charging screen.
//
// Built where the instrument is assembled; screens' thread only (the exchange
// guards itself).
#pragma once

#include <cstdint>

#include "comms/comms_thread.h"
#include "comms/thread_message_exchange.h"
#include "device/power_saving.h"
#include "platform/display_panel.h"

namespace vex2 {

class CDevicePower final : public IDeviceRequests {
public:
    // `lcd` gives the display bytes TM_DSP_SET_LCD carries (the application).
    CDevicePower(CThreadMessageExchange& exchange, const ICommsThreadHost& lcd, platform::IDisplayPanel& panel);

    // Queue `messageType` at the back / to be served next.
    void AddMessage(std::int32_t messageType) override;
    void AddPriorityMessage(std::int32_t messageType) override;
    // Under the exchange's lock.
    void SetPollingEnabled(bool enabled) override;
    // Drops every queued request (standby and power off).
    void DestroyQueue();

    PowerSavingState& State() { return m_State; }
    const PowerSavingState& State() const { return m_State; }
    CThreadMessageExchange& Exchange() { return m_Exchange; }

private:
    void show(std::int32_t messageType);

    CThreadMessageExchange& m_Exchange;
    const ICommsThreadHost& m_Lcd;
    platform::IDisplayPanel& m_Panel;
    PowerSavingState m_State;
};

}  // namespace vex2
