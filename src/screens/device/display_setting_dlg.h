// The display settings screen: the level the base unit applies to the
// hand-held's display, changed in steps of 16 with Up (brighter) and Down.
// Each change is sent at once (TM_DSP_SET_LCD) so the operator sees it; Enter
// keeps it, Esc puts back the level the screen opened with. Screens' thread only.
#pragma once

#include <QSlider>
#include <cstdint>

#include "device/power_saving.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CVEX2App;
}

namespace vex2::ui {

class CDisplaySettingDialog : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 313;
    static constexpr int IDC_SLIDER = 1071;
    static constexpr int IDC_GROUP = 1077;
    static constexpr int IDC_LEVEL = 1072;
    static constexpr int LEVEL_STEP = 16;

    // `requests` sends TM_DSP_SET_LCD (through the device power, which also
    // shows the level on this machine's window).
    CDisplaySettingDialog(UiContext& ui, CVEX2App& app, IDeviceRequests& requests, QWidget* parent = nullptr);

    int Level() const;
    int SliderPosition() const { return m_pSlider->value(); }

    void OnUpArr() override;
    void OnDnArr() override;
    void OnEnter() override;
    void OnEsc() override;

protected:
    void OnInitDialog() override;

private:
    void show_level();

    CVEX2App& m_App;
    IDeviceRequests& m_Requests;
    QSlider* m_pSlider;
    std::int32_t m_nLevelAtOpening = 127;
};

}  // namespace vex2::ui
