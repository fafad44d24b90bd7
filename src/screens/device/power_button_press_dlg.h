// What the power key opens: standby (the base unit dims the hand-held and
// stops polling until a key wakes it) or power off (the hand-held shows the
// charging screen until Esc or the power key, then comes back on). Esc
// cancels. Opened by the keypad's scan, screens' thread only.
#pragma once

#include "screens/instrument_screens.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CDevicePower;
}

namespace vex2::ui {

class CPowerButtonPressDlg : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 456;
    static constexpr int IDC_QUESTION = 1400;

    // `screens` opens the charging screen on power off.
    CPowerButtonPressDlg(UiContext& ui, CDevicePower& power, IInstrumentScreens& screens, QWidget* parent = nullptr);

    void On1() override;
    void On2() override;
    void OnEsc() override;

private:
    CDevicePower& m_Power;
    IInstrumentScreens& m_Screens;
};

}  // namespace vex2::ui
