// The hand-held's display panel and power supply. On the instrument the base
// unit drives them when it serves the display and power requests; on this
// machine a stand-in shows their effect on the screen window and says in the
// trace what the device would do.
//
// Screens' thread only: the panel changes when a request is queued, since the
// instrument does not wait for (or check) the base unit's answer either.
#pragma once

#include <cstdint>

namespace vex2::platform {

enum class PanelPower {
    On,              // TM_DSP_POWER_TURNON
    Standby,         // TM_DSP_POWER_LOW
    Off,             // TM_DSP_POWER_TURNOFF
    OffBacklightOn,  // TM_DSP_POWER_OFF_BACKLIGHT_ON: the charging screen stays lit
};

class IDisplayPanel {
public:
    virtual ~IDisplayPanel() = default;
    // TM_DSP_SET_LCD: level 1..255 (lower is brighter) and the backlight's duty
    // cycle in tenths; it also switches the backlight on again.
    virtual void SetLcd(int contrastLevel, int backlightOn, int backlightOff) = 0;
    // TM_DSP_BACKLIGHT_OFF.
    virtual void BacklightOff() = 0;
    virtual void SetPower(PanelPower power) = 0;
};

// How bright the screen window shows for a state of the panel, 0 (black) .. 1.
// Levels up to the default 127 are full brightness; above it the window dims
// towards a third, so the dimmest level stays readable.
double PanelBrightness(int contrastLevel, bool backlightOn, PanelPower power);

const char* PanelPowerName(PanelPower power);

}  // namespace vex2::platform
