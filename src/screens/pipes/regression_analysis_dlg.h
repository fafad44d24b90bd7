// Regression analysis of velocity: CRegressionAnalysisDlg loads up to ten saved
// two-station results of one noise source (one sensor fixed, the other moved),
// correlates each again, plots the points (time delay, pipe length) and the
// line fitted through them, and shows the velocity (the slope) and the distance
// from the fixed sensor to the source (half the value at t = 0); the point set
// is saved to and opened from ".krf" files. CStaticSensorSelectionDialog asks
// which sensor stayed in place. Screens' thread only.
#pragma once

#include <memory>
#include <optional>

#include "pipes/regression.h"
#include "screens/instrument_screens.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CCorrelation;
class CVEX2App;
struct DocumentRecord;
}  // namespace vex2

namespace vex2::ui {

inline constexpr int IDD_STATIC_SENSOR_SELECTION = 327;
inline constexpr int IDC_STATIC_SENSOR_BASE = 1070;
inline constexpr int IDC_STATIC_SENSOR_RED = 1074;
inline constexpr int IDC_STATIC_SENSOR_BLUE = 1075;
inline constexpr int IDC_STATIC_SENSOR_YELLOW = 1076;

inline constexpr int IDD_REGRESSION_ANALYSIS = 297;
inline constexpr int IDC_REG_PLOT = 1226;
inline constexpr int IDC_REG_FILE_NAME = 1229;
inline constexpr int IDC_REG_DELAY_LABEL = 1230;
inline constexpr int IDC_REG_DELAY = 1231;
inline constexpr int IDC_REG_LENGTH = 1232;
inline constexpr int IDC_REG_LENGTH_LABEL = 1233;
inline constexpr int IDC_REG_DISTANCE_LABEL = 1235;
inline constexpr int IDC_REG_DISTANCE = 1045;
inline constexpr int IDC_REG_VELOCITY_LABEL = 1236;
inline constexpr int IDC_REG_VELOCITY = 1041;
inline constexpr int IDC_REG_FIXED_SENSOR = 1046;
inline constexpr int IDC_REG_ADD = 1239;
inline constexpr int IDC_REG_DELETE = 1240;
inline constexpr int IDC_REG_FILE_INFO = 1242;
inline constexpr int IDC_REG_SAVE = 2143;

// Key 1 moves the choice base unit, Red, Blue, Yellow and round again; Enter
// accepts; Esc does nothing (a fixed sensor must be chosen).
class CStaticSensorSelectionDialog : public CVexDialog {
    Q_OBJECT
public:
    explicit CStaticSensorSelectionDialog(UiContext& ui, QWidget* parent = nullptr);

    // 0 base unit, 1 Red, 2 Blue, 3 Yellow.
    int m_nFixedSensor = 0;

    void On1() override;
    void OnEnter() override { EndDialog(IDOK); }

protected:
    void OnInitDialog() override { show_choice(); }

private:
    void show_choice();
};

// The plot: white area, delay axis along the bottom (t = 0 in the middle), length
// axis up the left, a cross per point (green included, red excluded), the
// current point circled, the fitted line in blue.
class CRegressionPlot : public QWidget {
    Q_OBJECT
public:
    static constexpr int MARGIN_X = 20;
    static constexpr int MARGIN_Y = 30;

    // Its captions are read from `strings`.
    CRegressionPlot(const StringTable& strings, const RegressionDataSet& data, QWidget* parent = nullptr);
    void SetView(int currentEntry, bool imperial, bool milliseconds);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const StringTable& m_Strings;
    const RegressionDataSet& m_Data;
    int m_nCurrentEntry = -1;
    bool m_bImperial = false;
    bool m_bMilliseconds = false;
};

class CRegressionAnalysisDlg : public CVexDialog {
    Q_OBJECT
public:
    // `screens` opens the system file list when the results storage is nearly full.
    CRegressionAnalysisDlg(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, QWidget* parent = nullptr);
    ~CRegressionAnalysisDlg() override;

    const RegressionDataSet& Data() const { return m_Data; }
    int CurrentEntry() const { return m_nCurrentEntry; }
    bool SaveEnabled() const { return m_bSaveEnabled; }

    void On1() override;
    void On2() override;
    void On3() override;
    void On4() override;
    void On5() override;
    void On6() override;
    void On7() override { next_entry(); }
    void On8() override { previous_entry(); }
    void OnUpArr() override { next_entry(); }
    void OnDnArr() override { previous_entry(); }
    void OnEnter() override;
    void OnEsc() override;

protected:
    void OnInitDialog() override;
    void OnTimer(int id) override;

private:
    // Reads, checks and correlates one results file; the time delay, or nothing
    // after the message that says why not.
    std::optional<float> correlate_file(const std::filesystem::path& path);
    void next_entry();
    void previous_entry();
    void update_screen();
    void schedule_redraw();

    CVEX2App& m_App;
    IInstrumentScreens& m_Screens;
    bool m_bImperial;
    bool m_bMilliseconds;
    RegressionDataSet m_Data;
    int m_nCurrentEntry = -1;
    bool m_bSaveEnabled = false;
    std::unique_ptr<DocumentRecord> m_pDocument;
    std::unique_ptr<CCorrelation> m_pEngine;
    CRegressionPlot* m_pPlot = nullptr;
};

// Main menu key 4.
void RunRegressionAnalysis(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens);

}  // namespace vex2::ui
