// The power settings screen: the minutes without a key press before the
// hand-held switches itself off and before its backlight goes off. Key 1 or 2
// picks the row, Up and Down step its value (1..5 by one, then by five up to
// 60); Enter stores both in the application and saves the settings file, Esc
// leaves them as they were. Screens' thread only.
#pragma once

#include <cstdint>

#include "ui/vex_dialog.h"

namespace vex2 {
class CVEX2App;
}

namespace vex2::ui {

class CPowerSettingDialog : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 325;
    static constexpr int IDC_GROUP = 1481;
    static constexpr int IDC_POWER_OFF_LABEL = 1472;
    static constexpr int IDC_POWER_OFF_VALUE = 1473;
    static constexpr int IDC_BACKLIGHT_LABEL = 1474;
    static constexpr int IDC_BACKLIGHT_VALUE = 1038;

    explicit CPowerSettingDialog(UiContext& ui, CVEX2App& app, QWidget* parent = nullptr);

    // The next value up and down from `minutes`.
    static std::uint32_t StepUp(std::uint32_t minutes);
    static std::uint32_t StepDown(std::uint32_t minutes);

    std::uint32_t PowerOffMinutes() const { return m_ulPowerOff; }
    std::uint32_t BacklightMinutes() const { return m_ulBacklight; }
    // 1: the power-off row, 2: the backlight row.
    int SelectedRow() const { return m_nRow; }

    void On1() override;
    void On2() override;
    void OnUpArr() override;
    void OnDnArr() override;
    void OnEnter() override;
    void OnEsc() override;

protected:
    void OnInitDialog() override;

private:
    void select(int row);
    void show_values();

    CVEX2App& m_App;
    std::uint32_t m_ulPowerOff = 30;
    std::uint32_t m_ulBacklight = 15;
    int m_nRow = 1;
};

}  // namespace vex2::ui
