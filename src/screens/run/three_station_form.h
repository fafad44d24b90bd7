// CThreeStationForm: the three-station screen. Red, Blue and Yellow stand in a
// line; the form shows the graph of one pair (Red-Blue, Blue-Yellow, Red-Yellow)
// or the diagram of the three-station result (the velocity of sound measured in
// place and the leak's position), starts and stops the run through the
// application's run control, and saves and opens ".kc3" files. Opened modally
// from the main menu in three-station mode; the application's update hints
// reach it through the application's screens while it is open.
// Screens' thread only.
#pragma once

#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/run_supervisor.h"
#include "correlation/three_station.h"
#include "files/three_station_file.h"
#include "screens/instrument_screens.h"
#include "screens/run/three_station_setup.h"
#include "ui/vex_dialog.h"

class QGroupBox;
class QProgressBar;
class QPushButton;

namespace vex2 {
class CVEX2App;
class CCorrelationSession;
class CPipeMaterialsDB;
}  // namespace vex2

namespace vex2::ui {

inline constexpr int IDD_THREE_STATION_FORM = 288;
inline constexpr int IDC_3ST_PROGRESS = 1014;
inline constexpr int IDC_3ST_LEFT_UNIT = 1105;
inline constexpr int IDC_3ST_RIGHT_UNIT = 1106;
inline constexpr int IDC_3ST_GRAPH = 1107;
inline constexpr int IDC_3ST_SELECT_RED_BLUE = 1108;
inline constexpr int IDC_3ST_SELECT_BLUE_YELLOW = 1109;
inline constexpr int IDC_3ST_SELECT_RED_YELLOW = 1110;
inline constexpr int IDC_3ST_SELECT_RESULT = 1111;
inline constexpr int IDC_3ST_LOW_CUTOFF = 1143;
inline constexpr int IDC_3ST_HIGH_CUTOFF = 1146;
inline constexpr int IDC_3ST_VELOCITY = 1148;
inline constexpr int IDC_3ST_VELOCITY_UNIT = 1149;
inline constexpr int IDC_3ST_TIME_DELAY = 1151;
inline constexpr int IDC_3ST_RATIO = 1153;
inline constexpr int IDC_3ST_ELAPSED = 1155;
inline constexpr int IDC_3ST_STATUS_GROUP = 1160;
// The shown pair's confidence (the weakest pair's on the result page), on the graph frame's edge.
inline constexpr int IDC_3ST_CONFIDENCE = 1199;
// Status icons: 1170 + 4 x unit + (0 picture, 1 gauge, 2 radio, 3 sensor).
inline constexpr int IdcThreeStationStatus(int unit, int part) { return 1170 + 4 * unit + part; }
// Key legends: 1180 + key (1..9), Enter 1190, Esc 1191.
inline constexpr int IDC_3ST_KEY_ENTER = 1180 + 10;
inline constexpr int IDC_3ST_KEY_FILTER = 1180 + 6;
inline constexpr int IDC_3ST_KEY_NEW = 1180 + 7;
inline constexpr int IDC_3ST_KEY_OPEN = 1180 + 8;
inline constexpr int IDC_3ST_KEY_SAVE = 1180 + 9;
inline constexpr int IDC_3ST_KEY_ESC = 1180 + 11;

// The elapsed time's timer (the run's status period is the supervisor's).

// The views of the form (the application's selected pair).
inline constexpr int THREE_STATION_VIEW_RED_BLUE = 6;
inline constexpr int THREE_STATION_VIEW_BLUE_YELLOW = 12;
inline constexpr int THREE_STATION_VIEW_RED_YELLOW = 10;
inline constexpr int THREE_STATION_VIEW_RESULT = 14;

// The graph bitmap of control 1107.
inline constexpr int THREE_STATION_GRAPH_WIDTH = 450;
inline constexpr int THREE_STATION_GRAPH_HEIGHT = 200;

// "漏点在传感器范围外", "警告! 怀疑为未在传感器外的计算"
inline constexpr int IDS_3ST_LEAK_OUTSIDE = 62388;
inline constexpr int IDS_3ST_SUSPECT = 62426;

// The result diagram: the pipe, the units, and for a valid result the leak
// with its distances (feet when `imperial`); otherwise the pipe's span and the
// "outside the sensors" text, with the warning when `suspect`.
void DrawThreeStationResult(const StringTable& strings, QImage& image, const ThreeStationResult& result, bool imperial,
                            bool suspect);
// The leak mark's x in the diagram of `width` pixels, when it lies strictly
// inside the pipe (no mark otherwise).
std::optional<int> ThreeStationLeakMarkX(const ThreeStationResult& result, int width);

// The velocity as the "计算声速" field shows it ("" without a usable one).
QString ThreeStationVelocityText(float velocity, bool imperial, bool milliseconds);

class CThreeStationForm : public CVexDialog, public IRunDisplay {
    Q_OBJECT
public:
    CThreeStationForm(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, CPipeMaterialsDB* materials,
                      QWidget* parent = nullptr);
    ~CThreeStationForm() override;

    // The application's hints 1000..1005 (and RUN_GIVEN_UP); `fromApp` false
    // when the form calls it itself on a change of view.
    void OnUpdateAllViews(int hint, bool fromApp = true);
    void SetStatusText(const QString& text);

    void On1() override;
    void On2() override;
    void On3() override;
    void On4() override;
    void On6() override;
    void On7() override;
    void On8() override;
    void On9() override;
    void OnEnter() override;
    void OnEsc() override;

    void SelectView(int view);
    void On3stStartButton();
    void OnNew();
    void On3stFileOpen();
    void On3stFileSave();

    // What the run's supervision reports (IRunDisplay).
    void ShowUnitsStatus(const UnitsStatus& status) override;
    void ShowSamplingProgress(int code, long number) override;
    void ShowBlockArrived() override {}
    void ShowLinkLost() override {}
    void ShowMissingSensor(int unit) override;
    void ShowResumed(bool running) override;
    void ShowElapsed(const std::string& text) override;

    int View() const { return m_nView; }
    bool Running() const { return m_nRunning == 1; }
    bool SetupEntered() const { return m_SetupInformationEntered; }
    bool ResultAvailable() const { return m_ResultAvailable; }
    bool FromFile() const { return m_bFromFile; }
    const std::string& FileName() const { return m_3ModeFileName; }
    const ThreeStationResult& Result() const { return m_Result; }
    const ThreeStationSetupVelocities& SetupVelocities() const { return m_SetupVelocities; }
    const QImage& GraphImage() const { return m_GraphImage; }
    bool IsKeyEnabled(int legendId) const;
    QString StatusCaption() const;
    int ProgressValue() const;
    // True when the velocity lies outside the setup material's range.
    bool CalculationSuspect() const;

protected:
    void OnInitDialog() override;
    bool OnUserMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    CCorrelationSession& session() const;
    bool imperial() const;
    bool milliseconds() const;
    bool do_setup();
    void set_idle();
    void stop_run();
    void show_stopped();
    void clear_all();
    void clear_texts();
    void draw_pair_graph();
    void show_graph();
    void update_time_delay_and_snr();
    void update_confidence();
    void update_filter_fields();
    void do_calculation();
    void update_result();
    void update_status_icons();
    void update_elapsed();
    void update_key_states();
    void open_filter_settings();
    void run_status(int code, long number);
    void enable_key(int id, bool enable);

    CVEX2App& m_App;
    IInstrumentScreens& m_Screens;
    CPipeMaterialsDB* m_pMaterials;

    int m_nView = THREE_STATION_VIEW_RED_BLUE;
    int m_nRunning = 0;
    bool m_bSupervised = false;  // its run is the supervisor's from OnInitDialog on
    bool m_SetupInformationEntered = false;
    bool m_bSetupJustEntered = false;
    bool m_ResultAvailable = false;
    bool m_bFromFile = false;
    std::string m_3ModeFileName;
    ThreeStationResult m_Result{};
    ThreeStationSetupVelocities m_SetupVelocities;
    ThreeStationSetup m_Setup;
    QString m_strElapsed;
    std::array<bool, 4> m_bResponding{};
    std::array<bool, 4> m_bSensorConnected{};
    std::array<int, 4> m_nBatteryLevel{};

    QImage m_GraphImage;
    QWidget* m_pGraph = nullptr;
    QGroupBox* m_pStatusGroup = nullptr;
    QProgressBar* m_pProgress = nullptr;
    std::array<QPushButton*, 4> m_pSelectors{};
};

}  // namespace vex2::ui
