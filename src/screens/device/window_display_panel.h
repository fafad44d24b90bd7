// The display panel stand-in on this machine: the 640 x 480 screen window dims
// with the display level, darkens when the backlight goes off and goes black in
// standby and when the device is off; each change is traced with what the
// hand-held would do. Screens' thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/display_panel.h"

class QGraphicsOpacityEffect;

namespace vex2::ui {

class CWindowDisplayPanel final : public platform::IDisplayPanel {
public:
    // `surface`: the widget that holds every screen (null: trace only).
    explicit CWindowDisplayPanel(QWidget* surface);

    void SetLcd(int contrastLevel, int backlightOn, int backlightOff) override;
    void BacklightOff() override;
    void SetPower(platform::PanelPower power) override;

    // What the window shows now, 0 (black) .. 1.
    double Brightness() const;
    platform::PanelPower Power() const { return m_Power; }
    bool BacklightOn() const { return m_bBacklightOn; }
    int ContrastLevel() const { return m_nContrastLevel; }

private:
    void apply();

    QPointer<QWidget> m_pSurface;
    int m_nContrastLevel = 127;
    bool m_bBacklightOn = true;
    platform::PanelPower m_Power = platform::PanelPower::On;
};

}  // namespace vex2::ui
