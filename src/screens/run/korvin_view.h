// CKorvinView: the two-station correlation view. It lays out and shows the
// graph canvas and pipe bar (correlation_graph.h), the status panel
// (unit_status_panel.h) and the result fields, dispatches its keys through the
// key table (app/korvin_view_keys.h) and drives a run through the application's
// run control; what it shows is decided by its view model. Created once at
// start-up and afterwards only hidden and shown again, so its result and timers
// survive. Screens' thread only.
#pragma once

#include <QImage>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/korvin_view_keys.h"
#include "app/korvin_view_model.h"
#include "app/run_supervisor.h"
#include "pipes/filters.h"
#include "pipes/pipe_model.h"
#include "screens/run/correlation_graph.h"
#include "screens/run/unit_status_panel.h"
#include "screens/instrument_screens.h"
#include "ui/vex_dialog.h"

class QGroupBox;
class QProgressBar;

namespace vex2 {
class CVEX2App;
class CCorrelationSession;
class CPipeMaterialsDB;
struct DocumentRecord;
}  // namespace vex2

namespace vex2::ui {

inline constexpr int IDD_KORVIN_VIEW = 130;
inline constexpr int IDC_RESULT_GROUP = 1041;
inline constexpr int IDC_GRAPH = 1006;
inline constexpr int IDC_PIPE = 1034;
inline constexpr int IDC_DISTANCE_1 = 1009;
inline constexpr int IDC_DISTANCE_2 = 1010;
inline constexpr int IDC_FILTER_GROUP = 1043;
inline constexpr int IDC_LOW_CUTOFF = 1011;
inline constexpr int IDC_HIGH_CUTOFF = 1012;
inline constexpr int IDC_MATERIAL = 1013;
inline constexpr int IDC_CORRELATION_GROUP = 1044;
inline constexpr int IDC_TIME_DELAY = 1015;
inline constexpr int IDC_RATIO = 1016;
inline constexpr int IDC_PROGRESS = 1032;
inline constexpr int IDC_OPTIONS_GROUP = 1042;
inline constexpr int IDC_PRESET_LABEL = 1081;
// The weighting in use, on the result frame's top edge; hidden while plain.
inline constexpr int IDC_WEIGHTING = 1190;
// The cut-offs' "Hz", hidden while a field reads open or automatic.
inline constexpr int IDC_LOW_CUTOFF_UNIT = 1191;
inline constexpr int IDC_HIGH_CUTOFF_UNIT = 1192;
// How far the shown peak can be believed, on the same edge; hidden without a result.
inline constexpr int IDC_CONFIDENCE = 1197;
// The status group, the unit pictures and the elapsed time are the status panel's.

// The view's modes and option keys are the model's.
using vex2::CURSOR_OFF_GRAPH;
using vex2::GRAPH_WIDTH;
using vex2::OPTION_KEY_DOWN;
using vex2::OPTION_KEY_ENTER;
using vex2::OPTION_KEY_ESC;
using vex2::OPTION_KEY_UP;
using vex2::VIEW_MODE_CURSOR;
using vex2::VIEW_MODE_MAIN;
using vex2::VIEW_MODE_PEAK_SUPPRESSION;
using vex2::VIEW_MODE_ZOOM;

// The option panel's key legends: 3000 + 100 x mode + key, where the key is 1..9
// for the digits, 10 Enter, 11 Esc, 12 Up, 13 Down.
inline constexpr int OptionId(int mode, int key) { return 3000 + 100 * mode + key; }

// Timers of the view's own display (the run's status period is the supervisor's).

class CKorvinView : public CVexDialog, public IRunDisplay {
    Q_OBJECT
public:
    // `materials` may be null (pipe settings then refuse with 62144). The
    // window is made hidden; Create() initialises it.
    CKorvinView(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, CPipeMaterialsDB* materials, QWidget* parent = nullptr);
    ~CKorvinView() override;

    // The start-up step that creates the view's window: timers, status, presets
    // and the exchange's notify window; the view stays hidden. Once only.
    void Create();
    // Main-menu option 1: shows the view in front and posts run status 0 to it.
    void ShowView();
    // The view put away for three-station mode (and at the end): the next
    // ShowView starts on a new document, so a result and pipe of before that
    // can be neither shown nor saved as the present one. Esc in mode 0 only
    // hides it, everything kept.
    void HideView();
    bool IsShownInFront() const;

    // The application's update hints 100..108.
    void OnUpdateAllViews(int hint);
    void SetStatusText(const QString& text);

    void On0() override;
    void On1() override;
    void On2() override;
    void On3() override;
    void On4() override;
    void On5() override;
    void On6() override;
    void On7() override;
    void On8() override;
    void On9() override;
    void OnUpArr() override;
    void OnDnArr() override;
    void OnEnter() override;
    void OnEsc() override;

    void SetDlgMode(int mode);
    void UpdateButtonStatus(bool running);
    void OnStartStopCorrelation();
    void OnZoomIn();
    void OnNextWeighting();
    void OnZoomToMaximum();
    void OnZoomOut();
    void MoveCursor(int step);
    void OnLeftTimeDelayCursor();
    void OnRightTimeDelayCursor();
    void OnLeakTimeDelayCursor();
    void OnPeakSuppression();
    void OnRemovePeakSuppression();
    void NextPreset();

    // What the run's supervision reports (IRunDisplay).
    void ShowUnitsStatus(const UnitsStatus& status) override;
    void ShowSamplingProgress(int code, long number) override;
    void ShowBlockArrived() override;
    void ShowLinkLost() override;
    void ShowMissingSensor(int unit) override;
    void ShowResumed(bool running) override;
    void ShowElapsed(const std::string& text) override;

    // The distances shown for the cursor, in metres (nothing without a pipe).
    std::optional<LeakPosition> CursorDistances() { return m_Model.CursorDistances(); }
    CKorvinViewModel& Model() { return m_Model; }
    const QImage& GraphImage() const { return m_pGraph->Image(); }
    const QImage& PipeImage() const { return m_pPipe->Image(); }
    bool IsOptionEnabled(int mode, int key) const;
    CPipeMaterialsDB* Materials() const { return m_pMaterials; }
    QString StatusCaption() const;
    QString ResultCaption() const;
    std::vector<QString> PresetItems() const;

    CUnitStatusPanel& StatusPanel() { return *m_pStatus; }
    QString m_szPipeMaterialName;
    int m_nPresetSelection = -1;

protected:
    void OnInitDialog() override;
    bool OnUserMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    CCorrelationSession& session() const;
    DocumentRecord& document() const;
    std::span<const PipeSegment> pipe() const;
    bool pipe_defined() const;
    bool run_in_progress() const;
    bool imperial() const;
    bool milliseconds() const;

    void build_controls();
    void hide_keeping_all();
    void start_afresh();
    void load_presets();
    void initialise_once();

    // Drawing
    void show_update(unsigned update);
    void sync_options();
    void show_time_delay();
    void show_confidence();
    void show_distances();
    void redraw_graph();
    void redraw_cursor();
    void show_graph();
    void display_pipe();
    void erase_pipe();
    void display_correlation_sensors();
    void display_filter_settings();
    void display_material();
    void display_file_details();
    // The view's texts in the language chosen while it was hidden.
    void apply_language();

    // Behaviour
    void start_correlation();
    void stop_correlation();
    void show_stopped();
    void clear_correlation_info();
    void on_new_correlation_data();
    void on_correlation_failure();
    void on_new_pipe_data();
    void on_document_opened();
    void on_new_file();
    void on_new_filter_data();
    void rebuild_presets();
    void apply_preset();
    void apply_choice(int position, FilterInfo& filters);
    void open_pipe_settings();
    void open_file_management();
    void open_filter_settings();
    void open_velocity_calculation();
    void run_status(int code, long number);
    void enable_option(int mode, int key, bool enable);
    void set_option_label(int mode, int key, const QString& label);
    void on_key(int key);
    void run_action(KorvinAction action);

    CVEX2App& m_App;
    IInstrumentScreens& m_Screens;
    CPipeMaterialsDB* m_pMaterials;
    CAppKorvinViewSource m_Source;
    CKorvinViewModel m_Model;
    bool m_bInitialised = false;
    bool m_bStartAfresh = false;  // put away by HideView: a new document when shown
    CCorrelationGraph* m_pGraph = nullptr;
    // Timing of the latest pair, from its data-block message to the graph painted.
    std::chrono::steady_clock::time_point m_tBlockMessage{};
    std::chrono::steady_clock::time_point m_tPairAnalysed{};
    bool m_bPairDrawPending = false;
    void trace_pair_drawn();
    CPipeBar* m_pPipe = nullptr;
    QGroupBox* m_pResultGroup = nullptr;
    QProgressBar* m_pProgress = nullptr;
    std::unique_ptr<CUnitStatusPanel> m_pStatus;
    PresetFilterTable m_PresetTable{};
    std::vector<std::uint32_t> m_PresetChoices;
};

}  // namespace vex2::ui
