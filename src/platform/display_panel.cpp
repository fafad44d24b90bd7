/*
 * Turns the panel's state into a brightness for the screen window and a name for each power state.
 */
#include "platform/display_panel.h"

#include <algorithm>

namespace vex2::platform {

double PanelBrightness(int contrastLevel, bool backlightOn, PanelPower power)
{
    if (power == PanelPower::Standby || power == PanelPower::Off)
        return 0.0;
    const int level = std::clamp(contrastLevel, 1, 255);
    // Level 127 gives 129 / 129, full brightness; level 255 gives 1 / 129, so lit ends near 0.355.
    // Lower levels are capped at 1.
    const double share = std::min(1.0, double(256 - level) / 129.0);
    const double lit = 0.35 + 0.65 * share;
    // Without its backlight an LCD is still faintly readable in daylight.
    return backlightOn ? lit : lit * 0.25;
}

const char* PanelPowerName(PanelPower power)
{
    switch (power) {
    case PanelPower::On: return "on";
    case PanelPower::Standby: return "standby";
    case PanelPower::Off: return "off";
    case PanelPower::OffBacklightOn: return "off with the backlight on";
    }
    return "?";
}

}  // namespace vex2::platform
