// The charging screen: what the hand-held shows while it is switched off but
// powered (on its charger at start, or switched off with the power key). Black,
// with the base unit's battery in the top right corner, animated while it
// charges. Polling and ordinary requests are off while it is shown; the screen
// asks for the charge state itself once a second (again after 5 s without an
// answer). Esc or the power key closes it.
//
// Both timers are steps on the application's clock (OnTimer is public so that
// a test can drive them on a virtual clock). Screens' thread only.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

#include "ui/vex_dialog.h"

namespace vex2 {
class CDevicePower;
class CVEX2App;
}

namespace vex2::ui {

// One battery picture: empty (0) to full (4), drawn for the black screen.
class CChargingBatteryPicture : public QWidget {
    Q_OBJECT
public:
    CChargingBatteryPicture(int fill, QWidget* parent);
    int Fill() const { return m_nFill; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_nFill;
};

class CChargingScreenDlg : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 101;
    static constexpr int ANIMATION_TIMER = 1;
    static constexpr int STATUS_TIMER = 2;
    static constexpr int STATUS_MS = 1000;
    static constexpr int CHARGING_STEP_MS = 250;
    static constexpr int TOPPING_UP_STEP_MS = 416;  // five twelfths of a second
    static constexpr std::uint32_t REPEAT_MS = 5000;
    // Within this time of the system's start every charge state shows full.
    static constexpr std::uint32_t START_GRACE_MS = 10000;
    // The picture controls in animation order (empty .. full).
    static constexpr std::array<int, 5> PICTURES = {2127, 2128, 2130, 2129, 2126};

    // `systemStartTick`: the application clock's tick when the system started.
    CChargingScreenDlg(UiContext& ui, CVEX2App& app, CDevicePower& power, std::uint32_t systemStartTick, QWidget* parent = nullptr);
    ~CChargingScreenDlg() override;

    // 0..4 as the display types: 1 charging, 2 topping up, 3 full, 4 empty.
    int ShownType() const { return m_nShownType; }
    int WantedType() const { return m_nWantedType; }
    // The picture shown (0 empty .. 4 full), -1 when none is.
    int ShownPicture() const;
    // Whether the animation timer runs, and at which step.
    int AnimationStepMs() const { return m_nAnimationMs; }

    void OnEsc() override;
    void OnPowerKey() override;
    void OnTimer(int id) override;

protected:
    void OnInitDialog() override;
    void paintEvent(QPaintEvent*) override;

private:
    void ask_charge_status();
    void status_tick();
    void apply_type(int type);
    void animation_tick();
    void show_only(int index);
    void close_screen();

    CVEX2App& m_App;
    CDevicePower& m_Power;
    std::uint32_t m_nSystemStartTick;
    int m_nWantedType = 3;
    int m_nShownType = 3;
    int m_nAnimationIndex = 0;
    int m_nAnimationMs = 0;
    // None until the first repetition: the first silent tick repeats at once.
    std::optional<std::uint32_t> m_nLastRepeatTick;
    bool m_bOpen = false;
};

}  // namespace vex2::ui
