/*
 * Counts idle ticks and turns them into switch-off requests, then undoes the switched-off state on
 * a key press. OnTwoSecondTick raises both counters and sets the flags that WakeUpOnKey later
 * reads and clears. ResetCounters has to be called on key use, since waking alone leaves the
 * counters as they are and the next tick would find the period still over.
 */
#include "device/power_saving.h"

#include "comms/thread_message.h"
#include "platform/trace.h"

namespace vex2 {

void PowerSavingWatch::ResetCounters()
{
    m_State.GLOBAL_DVC_TURN_OFF_COUNTER = 0;
    m_State.GLOBAL_BK_LT_TURN_OFF_COUNTER = 0;
}

void PowerSavingWatch::OnTwoSecondTick(std::uint32_t backLightMinutes, std::uint32_t devicePowerMinutes,
                                       bool correlationInProgress)
{
    // The counters also run during a correlation, which only holds the requests back: if the
    // period passed meanwhile, the first tick after the run switches off.
    auto& s = m_State;
    ++s.GLOBAL_DVC_TURN_OFF_COUNTER;
    ++s.GLOBAL_BK_LT_TURN_OFF_COUNTER;
    platform::TraceF("OnTimer - KB_TMR_ID2 GLOBAL_DVC_TURN_OFF_COUNTER - %d", s.GLOBAL_DVC_TURN_OFF_COUNTER);

    // One tick is 2 seconds, so a period of 5 minutes (300 s) is reached at the 150th tick.
    const auto seconds = [](std::int32_t ticks) { return 2u * static_cast<std::uint32_t>(ticks); };
    if (seconds(s.GLOBAL_DVC_TURN_OFF_COUNTER) >= devicePowerMinutes * 60u && !correlationInProgress) {
        m_Requests.AddMessage(TM_DSP_POWER_TURNOFF);
        s.GLOBAL_IS_DEVICE_OFF = true;
        platform::Trace("DEVICE TURN OFF");
    }
    // The flag keeps the backlight request from being queued again at each later tick, until
    // WakeUpOnKey clears it.
    if (seconds(s.GLOBAL_BK_LT_TURN_OFF_COUNTER) >= backLightMinutes * 60u && !s.GLOBAL_IS_BLACKLIGHT_OFF &&
        !correlationInProgress) {
        platform::TraceF("GLOBAL_BK_LT_TURN_OFF_PERIOD - %u", backLightMinutes);
        platform::TraceF("GLOBAL_BK_LT_TURN_OFF_COUNTER - %d", s.GLOBAL_BK_LT_TURN_OFF_COUNTER);
        m_Requests.AddMessage(TM_DSP_BACKLIGHT_OFF);
        s.GLOBAL_IS_BLACKLIGHT_OFF = true;
    }
}

// Handles one state per call, device off first, and returns true when it sent a wake-up request.
// False means that nothing had to be woken.
bool PowerSavingWatch::WakeUpOnKey()
{
    auto& s = m_State;
    if (s.GLOBAL_IS_DEVICE_OFF && !s.m_bChargingScreenShown) {
        m_Requests.SetPollingEnabled(true);
        m_Requests.AddPriorityMessage(TM_DSP_POWER_TURNON);
        platform::Trace("DEVICE TURN ON");
        s.GLOBAL_IS_DEVICE_OFF = false;
        return true;
    }
    if (s.GLOBAL_IS_BLACKLIGHT_OFF) {
        m_Requests.AddPriorityMessage(TM_DSP_SET_LCD);
        s.GLOBAL_IS_BLACKLIGHT_OFF = false;
        return true;
    }
    if (s.GLOBAL_IS_DEVICE_POWERSAVING) {
        m_Requests.SetPollingEnabled(true);
        m_Requests.AddPriorityMessage(TM_DSP_POWER_TURNON);
        s.GLOBAL_IS_DEVICE_POWERSAVING = false;
        return true;
    }
    return false;
}

}  // namespace vex2
