// CCorrelationSetupDlg: what a two-station correlation needs before it starts:
// the detection range (correlation depth) and the sensor type; the pipe and the
// pair of units through their own screens. Left with Enter only. Screens' thread.
#pragma once

#include <cstdint>

#include "ui/vex_dialog.h"

namespace vex2 {
struct DocumentRecord;
}

namespace vex2::ui {

inline constexpr int IDD_CORRELATION_SETUP = 295;
inline constexpr int IDC_SETUP_RANGE_STANDARD = 1029;
inline constexpr int IDC_SETUP_RANGE_MEDIUM = 1030;
inline constexpr int IDC_SETUP_RANGE_LONG = 1031;
inline constexpr int IDC_SETUP_ACCELEROMETER = 1033;
inline constexpr int IDC_SETUP_HYDROPHONE = 1034;
inline constexpr int IDC_SETUP_RANGE_GROUP = 1027;

// What keys 1 and 2 of the setup screen open, with the application's handling
// of what was chosen there. Each runs its screen modally over `parent`.
class ICorrelationSetupScreens {
public:
    virtual ~ICorrelationSetupScreens() = default;
    virtual void OpenPipeSettings(QWidget* parent) = 0;
    virtual void OpenSensorSelection(QWidget* parent) = 0;
};

class CCorrelationSetupDlg : public CVexDialog {
    Q_OBJECT
public:
    CCorrelationSetupDlg(UiContext& ui, DocumentRecord& document, ICorrelationSetupScreens& screens, QWidget* parent = nullptr);

    std::int32_t m_nDetectionRange = 0;
    bool m_bNoPipe = true;
    std::int32_t m_nSensorType = 0;
    int m_nSensorTypeChoice = 0;

    void On1() override;
    void On2() override;
    void On4() override { set_range(0); }
    void On5() override { set_range(1); }
    void On6() override { set_range(2); }
    void On7() override;
    void On8() override;
    void OnEnter() override;

    // The marked choice of the range and sensor type groups.
    bool IsMarked(int id) const;

protected:
    void OnInitDialog() override;

private:
    void set_range(int range);
    void show_choices();
    DocumentRecord& m_Document;
    ICorrelationSetupScreens& m_Screens;
};

}  // namespace vex2::ui
