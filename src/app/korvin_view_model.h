// CKorvinViewModel: what the two-station correlation view decides, without a
// widget: its mode, the zoom, the cursor and the column it left, the in-bracket
// range, the peak suppression being marked, which option panel entries are
// enabled and what their changing labels say, and the numbers it shows. The view
// calls it on the screens' thread from its keys, update hints and messages; each
// call changes the engine and this state at once and answers what the view must
// draw again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "correlation/correlation_confidence.h"
#include "correlation/correlation_result.h"
#include "correlation/spectral_weighting.h"
#include "pipes/pipe_model.h"

namespace vex2 {

class CCorrelation;
class CVEX2App;

// View modes.
inline constexpr int VIEW_MODE_MAIN = 0;
inline constexpr int VIEW_MODE_ZOOM = 1;
inline constexpr int VIEW_MODE_PEAK_SUPPRESSION = 2;
inline constexpr int VIEW_MODE_CURSOR = 3;
inline constexpr int VIEW_MODES = 4;

// The option panel's keys: 1..9 the digits, then Enter, Esc, Up and Down.
inline constexpr int OPTION_KEY_ENTER = 10;
inline constexpr int OPTION_KEY_ESC = 11;
inline constexpr int OPTION_KEY_UP = 12;
inline constexpr int OPTION_KEY_DOWN = 13;
inline constexpr int OPTION_KEYS = 14;

inline constexpr int GRAPH_WIDTH = GRAPH_COLUMNS;
// A previous cursor column that erases nothing.
inline constexpr int CURSOR_OFF_GRAPH = 650;

// String ids of the labels the view changes.
inline constexpr std::uint32_t S_START = 62072;      // "开始"
inline constexpr std::uint32_t S_STOP = 62073;       // "停止"
inline constexpr std::uint32_t S_SET_START = 62304;  // "设置起始点"
inline constexpr std::uint32_t S_SET_END = 62305;    // "设置终点"
inline constexpr std::uint32_t S_SECONDS = 62391;
inline constexpr std::uint32_t S_MILLISECONDS = 62392;

// What a call asks the view to show again. The view draws in this order: the
// graph's columns, the cursor, the graph put on screen, then the fields.
enum ViewUpdate : unsigned {
    UPDATE_NONE = 0,
    UPDATE_GRAPH = 1u << 0,
    UPDATE_CURSOR = 1u << 1,
    UPDATE_SHOW_GRAPH = 1u << 2,
    UPDATE_TIME_DELAY = 1u << 3,
    UPDATE_DISTANCES = 1u << 4,
    UPDATE_RATIO = 1u << 5,
    // Not drawing: the leak lies beyond the sensors, the cursor stays (63276).
    WARN_LEAK_OUT_OF_BRACKET = 1u << 6,
};

// What the model reads of the application. The session exists only once the
// screens are attached, after the view is made, so it is asked for each time.
class IKorvinViewSource {
public:
    virtual ~IKorvinViewSource() = default;
    virtual CCorrelation& Engine() = 0;
    virtual std::span<const PipeSegment> Pipe() = 0;
    virtual bool ResultAvailable() = 0;
    virtual bool RunInProgress() = 0;
    // The application's recorrelation of the two-station result (SNR kept).
    virtual void ReCorrelate() = 0;
    virtual std::uint32_t SNR() = 0;
    virtual bool Imperial() = 0;
    virtual bool Milliseconds() = 0;
};

// The source of the running instrument: the application's session and settings.
class CAppKorvinViewSource final : public IKorvinViewSource {
public:
    explicit CAppKorvinViewSource(CVEX2App& app) : m_App(app) {}
    CCorrelation& Engine() override;
    std::span<const PipeSegment> Pipe() override;
    bool ResultAvailable() override;
    bool RunInProgress() override;
    void ReCorrelate() override;
    std::uint32_t SNR() override;
    bool Imperial() override;
    bool Milliseconds() override;

private:
    CVEX2App& m_App;
};

// The texts of the numbers shown: value and the string id of its unit.
struct ShownNumbers {
    ShownQuantity timeDelay;
    std::optional<ShownQuantity> distance1;  // none without a pipe
    std::optional<ShownQuantity> distance2;
    std::string ratio;
    // Shown beside the ratio; none while there is no result.
    ConfidenceLevel confidence = ConfidenceLevel::None;
};

class CKorvinViewModel {
public:
    explicit CKorvinViewModel(IKorvinViewSource& source) : m_Source(source) {}

    bool PipeDefined();
    bool RunInProgress() { return m_Source.RunInProgress(); }
    // The main option panel with no run: where the keys open the other screens.
    bool MainModeIdle();

    // Option panel entries: enabled flags and the two labels that change.
    bool OptionEnabled(int mode, int key) const { return m_bOptionEnabled[mode][key]; }
    void EnableOption(int mode, int key, bool enable) { m_bOptionEnabled[mode][key] = enable; }
    // Greys the idle options while a run is in progress.
    void UpdateButtonStatus(bool running);
    // The base unit's answer, as the unit status has it: nothing can start
    // without it, so Enter is greyed (and ignored) until it answers again. A
    // run, or a start being tried, keeps its Enter: it is the stop key.
    void OnBaseUnitStatus(bool responding);
    std::uint32_t StartLabel() const { return m_nStartLabel; }
    std::uint32_t PeakStartLabel() const { return m_nPeakStartLabel; }

    void SetDlgMode(int mode);

    // Run start and stop. Begin: the result display cleared, the idle options
    // greyed, the graph kept off the screen until the start is decided.
    void BeginStart();
    void StartSucceeded();
    void StartFailed();
    void EndStart() { m_bStarting = false; }
    // The run has stopped, whoever stopped it: the final result is drawn when
    // the run made more than one block and a pipe is defined.
    unsigned Stopped(std::uint32_t blocksProcessed);

    void ClearCorrelationInfo();
    void ClearPeakSuppression();

    // Update hints.
    unsigned OnNewCorrelationData();
    unsigned OnNewPipeData();
    unsigned OnDocumentOpened();
    void OnNewFile();
    unsigned OnNewFilterData();
    unsigned RecomputeAndRedraw();

    // Zoom (a result, no run).
    unsigned OnZoomIn();
    unsigned OnZoomToMaximum();
    unsigned OnZoomOut();
    // Back to the whole correlation when zoomed; true when it was.
    bool ZoomBackToWhole();

    // Cursor (a result, no run).
    unsigned MoveCursor(int step);
    unsigned OnLeftTimeDelayCursor() { return cursor_to(m_Bracket.nLeft); }
    unsigned OnRightTimeDelayCursor() { return cursor_to(m_Bracket.nRight); }
    unsigned OnLeakTimeDelayCursor();

    // The correlation's weighting (key 0 of the main options, "加权"): plain,
    // PHAT, SCOT in turn. With a result and no run it is
    // recomputed at once from the sums; during a run the next pair uses it.
    unsigned OnNextWeighting();
    SpectralWeighting Weighting();

    // Peak suppression: a start, then an end that sets the range; removed with
    // its own key.
    unsigned OnPeakSuppression();
    unsigned OnRemovePeakSuppression();

    // The distances shown for the cursor, in metres (nothing without a pipe).
    std::optional<LeakPosition> CursorDistances();
    bool CursorInBracket() const;
    // The pending peak-suppression start, drawn as a marker.
    std::optional<int> PeakMarkerColumn() const;
    const ShownNumbers& Shown() const { return m_Shown; }

    int m_nDlgMode = VIEW_MODE_MAIN;
    bool m_bRunning = false;
    bool m_bStarting = false;
    std::uint32_t m_nCurrentZoom = 1;
    int m_nCurrentCursorPosition = GRAPH_WIDTH / 2;
    int m_nPreviousCursorPosition = CURSOR_OFF_GRAPH;
    BracketBoundaries m_Bracket{0, GRAPH_WIDTH - 1};
    int m_nPeakStart = 0;
    int m_nPeakEnd = 0;
    bool m_bPeakStartSet = false;
    bool m_bPeakRangeSet = false;

private:
    bool result_available() { return m_Source.ResultAvailable(); }
    bool run_in_progress() { return m_Source.RunInProgress(); }
    void update_bracket();
    unsigned apply_zoom(std::uint32_t zoom);
    void relocate_cursor_after_zoom();
    unsigned cursor_to(int column);
    unsigned show_peak(unsigned drawn);
    unsigned peak_time_delay();
    unsigned cursor_time_delay();
    unsigned distances();
    unsigned ratio();

    IKorvinViewSource& m_Source;
    std::array<std::array<bool, OPTION_KEYS>, VIEW_MODES> m_bOptionEnabled = [] {
        std::array<std::array<bool, OPTION_KEYS>, VIEW_MODES> all{};
        for (auto& mode : all)
            mode.fill(true);
        return all;
    }();
    std::uint32_t m_nStartLabel = S_START;
    std::uint32_t m_nPeakStartLabel = S_SET_START;
    ShownNumbers m_Shown;
};

}  // namespace vex2
