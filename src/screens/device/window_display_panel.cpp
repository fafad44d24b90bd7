#include "screens/device/window_display_panel.h"

#include <QGraphicsOpacityEffect>

#include "platform/trace.h"

namespace vex2::ui {

CWindowDisplayPanel::CWindowDisplayPanel(QWidget* surface) : m_pSurface(surface) {}

void CWindowDisplayPanel::SetLcd(int contrastLevel, int backlightOn, int backlightOff)
{
    // A level of 0 is what the display is sent before anything set it: the
    // panel keeps its own setting then.
    if (contrastLevel > 0)
        m_nContrastLevel = contrastLevel;
    m_bBacklightOn = true;
    platform::TraceF("Display panel: level %d, backlight on %d/10 off %d/10 (the hand-held's LCD controller would "
                     "take these; the window shows the level)",
                     contrastLevel, backlightOn, backlightOff);
    apply();
}

void CWindowDisplayPanel::BacklightOff()
{
    m_bBacklightOn = false;
    platform::Trace("Display panel: backlight off (the hand-held's backlight would go dark; the window darkens)");
    apply();
}

void CWindowDisplayPanel::SetPower(platform::PanelPower power)
{
    // Power saving asks for "off" at every tick until a key: said once.
    if (power == m_Power)
        return;
    m_Power = power;
    if (power == platform::PanelPower::On)
        m_bBacklightOn = true;
    platform::TraceF("Display panel: power %s (the hand-held would switch its supply; the window %s)",
                     platform::PanelPowerName(power),
                     power == platform::PanelPower::Standby || power == platform::PanelPower::Off ? "goes black"
                                                                                                  : "shows the screen");
    apply();
}

double CWindowDisplayPanel::Brightness() const
{
    return platform::PanelBrightness(m_nContrastLevel, m_bBacklightOn, m_Power);
}

void CWindowDisplayPanel::apply()
{
    if (!m_pSurface)
        return;
    const double brightness = Brightness();
    // Over the window's black background, opacity is brightness. At full
    // brightness no effect is left on the surface: drawing stays as fast as
    // before, and screenshots are the screens' own colours.
    if (brightness >= 0.999) {
        m_pSurface->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_pSurface->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_pSurface);
        m_pSurface->setGraphicsEffect(effect);
    }
    effect->setOpacity(brightness);
}

}  // namespace vex2::ui
