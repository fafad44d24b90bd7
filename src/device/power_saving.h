// Power saving of the hand-held: counts 2-second ticks without a key press,
// switches the backlight and then the whole device off, and wakes it on the next
// key press. Run by the main menu's timers on the screens' thread; requests to
// the base unit go out through IDeviceRequests (the message exchange).
#pragma once

#include <cstdint>

#include "device/keypad_scanner.h"

namespace vex2 {

// The requests power saving sends; implemented over CThreadMessageExchange.
class IDeviceRequests {
public:
    virtual ~IDeviceRequests() = default;
    virtual void AddMessage(std::int32_t messageType) = 0;
    virtual void AddPriorityMessage(std::int32_t messageType) = 0;
    virtual void SetPollingEnabled(bool enabled) = 0;
};

struct PowerSavingState {
    std::int32_t GLOBAL_DVC_TURN_OFF_COUNTER = 0;    // 2-second ticks since the last key
    std::int32_t GLOBAL_BK_LT_TURN_OFF_COUNTER = 0;
    bool GLOBAL_IS_DEVICE_OFF = false;
    bool GLOBAL_IS_BLACKLIGHT_OFF = false;
    bool GLOBAL_IS_DEVICE_POWERSAVING = false;
    // The charging screen is open: the power key goes to it, and a key press
    // is a key, not a wake-up.
    bool m_bChargingScreenShown = false;
};

class PowerSavingWatch final : public IKeypadWakeUp {
public:
    explicit PowerSavingWatch(IDeviceRequests& requests) : m_Requests(requests), m_State(m_OwnState) {}
    // Shares `state` with the screens that switch the device (power key,
    // charging screen).
    PowerSavingWatch(IDeviceRequests& requests, PowerSavingState& state) : m_Requests(requests), m_State(state) {}

    // Timer KB_TMR_ID2, every 2000 ms. Periods in minutes.
    void OnTwoSecondTick(std::uint32_t backLightMinutes, std::uint32_t devicePowerMinutes,
                         bool correlationInProgress);
    void ResetCounters();

    bool WakeUpOnKey() override;
    bool IsChargingScreenShown() const override { return m_State.m_bChargingScreenShown; }
    void SetChargingScreenShown(bool shown) { m_State.m_bChargingScreenShown = shown; }

    PowerSavingState& State() { return m_State; }
    const PowerSavingState& State() const { return m_State; }

private:
    IDeviceRequests& m_Requests;
    PowerSavingState m_OwnState;
    PowerSavingState& m_State;
};

}  // namespace vex2
