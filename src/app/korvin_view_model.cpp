/*
 * Turns keys, update hints and run events of the two-station correlation view into engine calls
 * and state changes, and answers with a bit mask of what to draw again. The small source class at
 * the top fetches the engine, pipe and settings from the application's session at each call. Most
 * handlers first test for a result and for a run, then change zoom, cursor or suppression. The
 * mask is built by helpers that also refresh the shown texts, so calling one is more than asking
 * for a flag. Bracket and cursor must be settled before the distances are formatted, because those
 * are worked out from both.
 */
#include "app/korvin_view_model.h"

#include <cstdio>
#include <utility>

#include "app/run_control.h"
#include "app/vex2_app.h"
#include "correlation/correlation.h"
#include "platform/trace.h"

namespace vex2 {

// ---------------------------------------------------------------- the application's source

CCorrelation& CAppKorvinViewSource::Engine() { return m_App.Session()->Engine(); }
std::span<const PipeSegment> CAppKorvinViewSource::Pipe()
{
    return std::span<const PipeSegment>(m_App.Session()->Document().Pipe);
}
bool CAppKorvinViewSource::ResultAvailable() { return m_App.Session()->RunControl().m_bResultAvailable; }
bool CAppKorvinViewSource::RunInProgress() { return m_App.Session()->RunControl().m_bCorrelationInProgress; }
// The session's two-station recorrelation also stores the new SNR in the run control, which is
// where SNR() below reads it. A caller that shows the ratio must therefore recorrelate first.
void CAppKorvinViewSource::ReCorrelate() { m_App.Session()->ReCorrelate(false); }
std::uint32_t CAppKorvinViewSource::SNR() { return m_App.Session()->GetSNR(false); }
// Any unit setting other than METRIC counts as imperial; the time setting below works the same way
// around SECONDS.
bool CAppKorvinViewSource::Imperial() { return m_App.Settings().units != METRIC; }
bool CAppKorvinViewSource::Milliseconds() { return m_App.Settings().time != SECONDS; }

// ---------------------------------------------------------------- the model

bool CKorvinViewModel::PipeDefined() { return GetPipeSegmentCount(m_Source.Pipe()) > 0; }

// Asks the source about the run rather than m_bRunning, which follows the calls to StartSucceeded,
// StartFailed and Stopped.
bool CKorvinViewModel::MainModeIdle() { return m_nDlgMode == VIEW_MODE_MAIN && !run_in_progress(); }

void CKorvinViewModel::UpdateButtonStatus(bool running)
{
    // Enter is left out because it is the stop key of a run, and key 0 because the weighting may
    // be changed while one is going.
    for (int key : {1, 2, 3, 4, 5, 6, 7, 8, 9, OPTION_KEY_ESC})
        EnableOption(VIEW_MODE_MAIN, key, !running);
}

void CKorvinViewModel::OnBaseUnitStatus(bool responding)
{
    // m_bStarting covers the time from BeginStart to EndStart and m_bRunning that from
    // StartSucceeded to Stopped. A silent unit during either leaves the Enter entry as it was.
    if (!m_bRunning && !m_bStarting)
        EnableOption(VIEW_MODE_MAIN, OPTION_KEY_ENTER, responding);
}

void CKorvinViewModel::SetDlgMode(int mode)
{
    m_nDlgMode = mode;
    // The two entries are worked out afresh on entering the mode: key 2 removes, so it needs a
    // pending start or a finished range, and key 1 marks, so it is off once a range exists and
    // stays so until that range is cleared.
    if (mode == VIEW_MODE_PEAK_SUPPRESSION) {
        EnableOption(VIEW_MODE_PEAK_SUPPRESSION, 2, m_bPeakStartSet || m_bPeakRangeSet);
        EnableOption(VIEW_MODE_PEAK_SUPPRESSION, 1, !m_bPeakRangeSet);
    }
}

// ---------------------------------------------------------------- start and stop

void CKorvinViewModel::BeginStart()
{
    // Neither StartSucceeded nor StartFailed clears this flag. The caller has to finish with
    // EndStart, or OnBaseUnitStatus goes on ignoring the unit's answers.
    m_bStarting = true;
    ClearCorrelationInfo();
    UpdateButtonStatus(true);
}

void CKorvinViewModel::StartSucceeded()
{
    m_bRunning = true;
    EnableOption(VIEW_MODE_MAIN, 6, false);
    m_nStartLabel = S_STOP;
}

// The start label needs no reset here, since StartSucceeded is the one place that changes it to
// the stop text.
void CKorvinViewModel::StartFailed()
{
    m_bRunning = false;
    UpdateButtonStatus(false);
}

unsigned CKorvinViewModel::Stopped(std::uint32_t blocksProcessed)
{
    m_bRunning = false;
    UpdateButtonStatus(false);
    unsigned update = UPDATE_NONE;
    // The run control adds 2 for each correlated pair, so a count above 1 means at least one pair
    // gave a result. The cursor stays where it is and its own delay is shown, not the peak's.
    if (blocksProcessed > 1 && PipeDefined())
        update = UPDATE_GRAPH | cursor_time_delay() | UPDATE_CURSOR | UPDATE_SHOW_GRAPH | distances();
    EnableOption(VIEW_MODE_MAIN, 6, true);
    m_nStartLabel = S_START;
    return update;
}

void CKorvinViewModel::ClearCorrelationInfo()
{
    m_Bracket = InitialBracketBoundaries(0, GRAPH_WIDTH);
    // The off-graph column tells the view that there is no old cursor line to erase.
    m_nPreviousCursorPosition = CURSOR_OFF_GRAPH;
    m_nCurrentZoom = 1;
    // SetZoom answers the column that belongs to the cursor at the new zoom, so its return value
    // has to be stored and not the column passed in.
    m_nCurrentCursorPosition = static_cast<int>(m_Source.Engine().SetZoom(GRAPH_WIDTH / 2, 1));
    m_Shown.confidence = ConfidenceLevel::None;
}

void CKorvinViewModel::ClearPeakSuppression()
{
    m_nPeakStart = 0;
    m_nPeakEnd = 0;
    // The engine's range is cleared together with the model's fields; otherwise the next
    // recorrelation would still suppress a range that the panel shows as removed.
    m_Source.Engine().SetPeakSuppression(0, 0);
    m_nPeakStartLabel = S_SET_START;
    m_bPeakStartSet = false;
    m_bPeakRangeSet = false;
    EnableOption(VIEW_MODE_PEAK_SUPPRESSION, 2, false);
    EnableOption(VIEW_MODE_PEAK_SUPPRESSION, 1, true);
    EnableOption(VIEW_MODE_MAIN, 6, true);
}

// ---------------------------------------------------------------- update hints

unsigned CKorvinViewModel::OnNewCorrelationData()
{
    // Comes before show_peak, whose distances are worked out with the bracket.
    update_bracket();
    // Keeps the column being left, so that the view can erase the old cursor line before the
    // cursor jumps to the new peak.
    m_nPreviousCursorPosition = m_nCurrentCursorPosition;
    return show_peak(UPDATE_GRAPH) | ratio();
}

unsigned CKorvinViewModel::RecomputeAndRedraw()
{
    if (!result_available())
        return UPDATE_NONE;
    // Has to run before ratio(), which reads the SNR that this call stores, and before show_peak,
    // which reads the new peak column.
    m_Source.ReCorrelate();
    update_bracket();
    m_nPreviousCursorPosition = CURSOR_OFF_GRAPH;
    return show_peak(UPDATE_GRAPH) | ratio();
}

unsigned CKorvinViewModel::OnNewPipeData()
{
    // Zooms out first because update_bracket works out the pipe's limits at zoom 1 and takes the
    // whole width at any other zoom.
    ZoomBackToWhole();
    // Without a result RecomputeAndRedraw returns before it reaches the bracket, so the limits of
    // a pipe that has been removed are dropped here.
    if (!PipeDefined())
        m_Bracket = InitialBracketBoundaries(0, GRAPH_WIDTH);
    return RecomputeAndRedraw();
}

unsigned CKorvinViewModel::OnDocumentOpened()
{
    ClearCorrelationInfo();
    ClearPeakSuppression();
    m_nCurrentZoom = 1;
    if (!result_available())
        return UPDATE_NONE;
    // The opened record's cross-spectra give the graph, delay and SNR.
    m_Source.ReCorrelate();
    update_bracket();
    return show_peak(UPDATE_GRAPH) | ratio();
}

void CKorvinViewModel::OnNewFile()
{
    ClearCorrelationInfo();
    ClearPeakSuppression();
    // Must follow ClearPeakSuppression, which ends by enabling this same key.
    EnableOption(VIEW_MODE_MAIN, 6, false);
}

unsigned CKorvinViewModel::OnNewFilterData()
{
    // Tested before the zoom is touched, so with no result the call changes nothing.
    if (!result_available())
        return UPDATE_NONE;
    ZoomBackToWhole();
    return RecomputeAndRedraw();
}

SpectralWeighting CKorvinViewModel::Weighting() { return m_Source.Engine().GetSpectralWeighting(); }

unsigned CKorvinViewModel::OnNextWeighting()
{
    CCorrelation& engine = m_Source.Engine();
    // The remainder brings the last weighting back to the first: with three of them, 2 + 1 = 3 and
    // 3 % 3 = 0.
    const int next = (static_cast<int>(engine.GetSpectralWeighting()) + 1) % SPECTRAL_WEIGHTINGS;
    engine.SetSpectralWeighting(static_cast<SpectralWeighting>(next));
    if (run_in_progress())
        return UPDATE_NONE;
    return OnNewFilterData();
}

// ---------------------------------------------------------------- zoom

bool CKorvinViewModel::ZoomBackToWhole()
{
    if (m_nCurrentZoom <= 1)
        return false;
    // Moves the engine's window and the cursor but analyses nothing. Callers follow it with a
    // recorrelation or with AnalyseCorrelation before they read the peak.
    m_nCurrentCursorPosition = static_cast<int>(m_Source.Engine().SetZoom(m_nCurrentCursorPosition, 1));
    m_nCurrentZoom = 1;
    EnableOption(VIEW_MODE_MAIN, 6, true);
    return true;
}

unsigned CKorvinViewModel::apply_zoom(std::uint32_t zoom)
{
    CCorrelation& engine = m_Source.Engine();
    m_nPreviousCursorPosition = m_nCurrentCursorPosition;
    m_nCurrentCursorPosition = static_cast<int>(engine.SetZoom(m_nCurrentCursorPosition, zoom));
    // Read back from the engine's result instead of copying the argument, so the model holds the
    // zoom the engine reports.
    m_nCurrentZoom = engine.Result().Zoom;
    m_Bracket = InitialBracketBoundaries(0, GRAPH_WIDTH);
    EnableOption(VIEW_MODE_MAIN, 6, m_nCurrentZoom <= 1);
    engine.AnalyseCorrelation();
    // May move the cursor once more, so it has to come before the delay and distances of the
    // cursor's column are formatted.
    relocate_cursor_after_zoom();
    m_nPreviousCursorPosition = CURSOR_OFF_GRAPH;
    return UPDATE_GRAPH | cursor_time_delay() | UPDATE_CURSOR | UPDATE_SHOW_GRAPH | distances();
}

// The engine rewrites the window position code at every SetZoom, so it is only
// read here, right after the zoom.
void CKorvinViewModel::relocate_cursor_after_zoom()
{
    const CorrelationResult& r = m_Source.Engine().Result();
    const int code = r.WindowPosition;
    if (code == ZOOM_WINDOW_CENTRED || code == ZOOM_WINDOW_START) {
        // Several neighbouring columns can show the same sample when zoomed. This scan runs from
        // the right and takes the last of them: if columns 10 to 12 all hold the cursor's sample,
        // it gives 12. The scan for a window at the end runs from the left and gives 10. With no
        // match, the column from SetZoom stays.
        for (int x = GRAPH_WIDTH - 1; x >= 0; --x)
            if (r.GraphPoints[x].SampleIndex == r.CursorSample) {
                m_nCurrentCursorPosition = x;
                break;
            }
    } else if (code == ZOOM_WINDOW_END) {
        for (int x = 0; x < GRAPH_WIDTH; ++x)
            if (r.GraphPoints[x].SampleIndex == r.CursorSample) {
                m_nCurrentCursorPosition = x;
                break;
            }
    }
}

unsigned CKorvinViewModel::OnZoomIn()
{
    // A pending suppression start is kept as a column of the present zoom, so zooming in waits
    // until the range is finished or removed.
    if (!result_available() || run_in_progress() || m_bPeakStartSet)
        return UPDATE_NONE;
    if (!m_Source.Engine().CanZoom(m_nCurrentZoom + 1))
        return UPDATE_NONE;
    return apply_zoom(m_nCurrentZoom + 1);
}

unsigned CKorvinViewModel::OnZoomToMaximum()
{
    if (!result_available() || run_in_progress() || m_bPeakStartSet)
        return UPDATE_NONE;
    std::uint32_t zoom = m_nCurrentZoom;
    // Climbs one level at a time and stops at the first one refused: from 1, with 2 and 3 allowed
    // and 4 refused, it ends at 3.
    while (m_Source.Engine().CanZoom(zoom + 1))
        ++zoom;
    if (zoom <= m_nCurrentZoom)
        return UPDATE_NONE;
    platform::TraceF("On1 - m_nCurrentZoom %d", static_cast<int>(zoom));
    return apply_zoom(zoom);
}

unsigned CKorvinViewModel::OnZoomOut()
{
    if (!result_available() || run_in_progress() || m_nCurrentZoom <= 1)
        return UPDATE_NONE;
    CCorrelation& engine = m_Source.Engine();
    m_nCurrentCursorPosition = static_cast<int>(engine.SetZoom(m_nCurrentCursorPosition, 1));
    m_nCurrentZoom = 1;
    engine.AnalyseCorrelation();
    relocate_cursor_after_zoom();
    m_nPreviousCursorPosition = CURSOR_OFF_GRAPH;
    // Unlike apply_zoom, which sets the whole width, this brings back the pipe's limits, since
    // they hold again at zoom 1. It needs m_nCurrentZoom to be 1 already.
    update_bracket();
    const unsigned update = UPDATE_GRAPH | cursor_time_delay() | UPDATE_CURSOR | UPDATE_SHOW_GRAPH | distances();
    EnableOption(VIEW_MODE_MAIN, 6, true);
    return update;
}

// ---------------------------------------------------------------- cursor

unsigned CKorvinViewModel::MoveCursor(int step) { return cursor_to(m_nCurrentCursorPosition + step); }

// A column off the graph (an unset bracket edge) leaves the cursor where it is.
unsigned CKorvinViewModel::cursor_to(int column)
{
    // A step past the edge is refused, not clamped: from column 3 a step of -10 gives -7 and the
    // cursor stays at 3.
    if (!result_available() || run_in_progress() || column < 0 || column > GRAPH_WIDTH - 1)
        return UPDATE_NONE;
    m_nPreviousCursorPosition = m_nCurrentCursorPosition;
    m_nCurrentCursorPosition = column;
    return UPDATE_CURSOR | cursor_time_delay() | distances();
}

unsigned CKorvinViewModel::OnLeakTimeDelayCursor()
{
    if (!result_available() || run_in_progress())
        return UPDATE_NONE;
    const CorrelationResult& r = m_Source.Engine().Result();
    // Checked before the zoom or cursor is changed, so a warning leaves the view as it was.
    // Without a pipe there are no limits to be outside of.
    if (PipeDefined() && IsLeakOutOfBracket(GetTotalPipeDelay(m_Source.Pipe()), r.TimeDelay))
        return WARN_LEAK_OUT_OF_BRACKET;
    unsigned update = UPDATE_NONE;
    if (ZoomBackToWhole()) {
        // The peak column must belong to the whole graph before show_peak puts the cursor on it.
        // The graph is redrawn here just when the zoom really changed.
        m_Source.Engine().AnalyseCorrelation();
        update_bracket();
        update = UPDATE_GRAPH;
    }
    m_nPreviousCursorPosition = m_nCurrentCursorPosition;
    return show_peak(update);
}

// ---------------------------------------------------------------- peak suppression

unsigned CKorvinViewModel::OnPeakSuppression()
{
    // The first press marks the start and the second one sets the range, both at the cursor's
    // present column.
    if (!m_bPeakStartSet) {
        m_nPeakStart = m_nCurrentCursorPosition;
        platform::TraceF("OnPeakSuppression - PeakSuppression.StartPoint = %d", m_nPeakStart);
        m_nPeakStartLabel = S_SET_END;
        m_bPeakStartSet = true;
        EnableOption(VIEW_MODE_PEAK_SUPPRESSION, 2, true);
        EnableOption(VIEW_MODE_MAIN, 6, true);
        return UPDATE_CURSOR;
    }
    m_nPeakEnd = m_nCurrentCursorPosition;
    platform::TraceF("OnPeakSuppression - PeakSuppression.EndPoint = %d", m_nPeakEnd);
    // The end may be marked to the left of the start: 300 followed by 200 becomes the range 200 to
    // 300.
    if (m_nPeakEnd < m_nPeakStart)
        std::swap(m_nPeakStart, m_nPeakEnd);
    m_Source.Engine().SetPeakSuppression(static_cast<std::uint32_t>(m_nPeakStart),
                                         static_cast<std::uint32_t>(m_nPeakEnd));
    m_nPeakStartLabel = S_SET_START;
    m_bPeakStartSet = false;
    m_bPeakRangeSet = true;
    EnableOption(VIEW_MODE_PEAK_SUPPRESSION, 2, true);
    EnableOption(VIEW_MODE_PEAK_SUPPRESSION, 1, false);
    EnableOption(VIEW_MODE_MAIN, 6, true);
    return RecomputeAndRedraw();
}

unsigned CKorvinViewModel::OnRemovePeakSuppression()
{
    // Column 0 is a valid mark, so two zeros alone do not show that nothing is set; the flags
    // settle it.
    if (m_nPeakStart == 0 && m_nPeakEnd == 0 && !m_bPeakStartSet && !m_bPeakRangeSet)
        return UPDATE_NONE;
    ClearPeakSuppression();
    // The cursor flag is added because RecomputeAndRedraw answers nothing without a result, while
    // a pending start marker still has to disappear.
    return RecomputeAndRedraw() | UPDATE_CURSOR;
}

// ---------------------------------------------------------------- what is drawn and shown

void CKorvinViewModel::update_bracket()
{
    if (m_nCurrentZoom == 1 && PipeDefined())
        m_Bracket = CalculateOutOfBracketBoundaries(GetTotalPipeDelay(m_Source.Pipe()), m_Source.Engine().Depth(), 0,
                                                    GRAPH_WIDTH);
    else
        m_Bracket = InitialBracketBoundaries(0, GRAPH_WIDTH);
}

// The cursor on the result's peak with the peak's time delay.
unsigned CKorvinViewModel::show_peak(unsigned drawn)
{
    // The delay shown with the peak is the result's own TimeDelay, while cursor_time_delay takes
    // the Time of the cursor's column.
    m_nCurrentCursorPosition = static_cast<int>(m_Source.Engine().Result().PeakColumn);
    return drawn | peak_time_delay() | UPDATE_CURSOR | UPDATE_SHOW_GRAPH | distances();
}

namespace {
// A delay of exactly -0 reads "0.0000", not "-0.0000" (adding +0 drops the sign).
ShownQuantity time_delay_text(float seconds, bool milliseconds)
{
    char text[64];
    if (milliseconds) {
        // For example 0.0123 s reads "12.3" in milliseconds and "0.0123" in seconds.
        std::snprintf(text, sizeof text, "%0.1f", static_cast<double>(seconds) * 1000.0 + 0.0);
        return {text, S_MILLISECONDS};
    }
    std::snprintf(text, sizeof text, "%0.4f", static_cast<double>(seconds) + 0.0);
    return {text, S_SECONDS};
}
}  // namespace

unsigned CKorvinViewModel::peak_time_delay()
{
    m_Shown.timeDelay = time_delay_text(m_Source.Engine().Result().TimeDelay, m_Source.Milliseconds());
    return UPDATE_TIME_DELAY;
}

unsigned CKorvinViewModel::cursor_time_delay()
{
    // Keeps the index inside GraphPoints; off the graph the text shown before is left alone.
    if (m_nCurrentCursorPosition < 0 || m_nCurrentCursorPosition >= GRAPH_WIDTH)
        return UPDATE_NONE;
    m_Shown.timeDelay = time_delay_text(m_Source.Engine().Result().GraphPoints[m_nCurrentCursorPosition].Time,
                                        m_Source.Milliseconds());
    return UPDATE_TIME_DELAY;
}

unsigned CKorvinViewModel::distances()
{
    const auto d = CursorDistances();
    // Both are emptied first, so distances of an earlier pipe do not stay on the screen. The flag
    // is returned even when there is nothing to show, which makes the view clear the fields.
    m_Shown.distance1.reset();
    m_Shown.distance2.reset();
    if (d) {
        m_Shown.distance1 = FormatLeakDistance(d->flDistanceFromSensor1, m_Source.Imperial());
        m_Shown.distance2 = FormatLeakDistance(d->flDistanceFromSensor2, m_Source.Imperial());
    }
    return UPDATE_DISTANCES;
}

unsigned CKorvinViewModel::ratio()
{
    char text[32];
    std::snprintf(text, sizeof text, "%d:1", static_cast<int>(m_Source.SNR()));
    m_Shown.ratio = text;
    m_Shown.confidence = m_Source.Engine().Confidence().level;
    return UPDATE_RATIO;
}

std::optional<LeakPosition> CKorvinViewModel::CursorDistances()
{
    if (m_nCurrentCursorPosition < 0 || m_nCurrentCursorPosition >= GRAPH_WIDTH)
        return std::nullopt;
    const float t = m_Source.Engine().Result().GraphPoints[m_nCurrentCursorPosition].Time;
    return DistancesAtCursor(m_Source.Pipe(), m_Bracket, m_nCurrentCursorPosition, t);
}

bool CKorvinViewModel::CursorInBracket() const
{
    // Both edges belong to the bracket.
    return m_nCurrentCursorPosition >= m_Bracket.nLeft && m_nCurrentCursorPosition <= m_Bracket.nRight;
}

std::optional<int> CKorvinViewModel::PeakMarkerColumn() const
{
    // Finishing a range clears m_bPeakStartSet, so the marker exists between the two presses and
    // not after them.
    if (m_bPeakStartSet && !m_bPeakRangeSet)
        return m_nPeakStart;
    return std::nullopt;
}

}  // namespace vex2
