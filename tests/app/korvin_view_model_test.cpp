/*
 * Tests the view model behind the correlation graph, and its key table, against a real correlation
 * engine fed with synthetic noise. EngineSource is the data source the model reads, and ModelRig
 * joins the two in the state a view has after a finished run. The source never notifies the model,
 * so a test that changes the pipe or the result must call OnNewPipeData or OnNewCorrelationData
 * itself. The tests then call the key handlers, check the update bits they return, and read the
 * cursor, bracket, zoom and option state left behind. The last tests check through ActionOfKey
 * when a key press acts.
 */
#include "app/korvin_view_model.h"
#include "app/korvin_view_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "correlation/correlation.h"
#include "correlation/noise_synth.h"
#include "files/document_record.h"

namespace vex2 {
namespace {

// A real engine over its own document, with a result of synthetic leak noise:
// sensor 2 hears the leak `delay` seconds after sensor 1.
class EngineSource final : public IKorvinViewSource {
public:
    EngineSource() : document(std::make_unique<DocumentRecord>())
    {
        // With the whole record zero, every pipe segment starts with bInUse 0 and no length, which
        // is what the cases without a pipe rely on until SetPipe fills the first segment.
        std::memset(document.get(), 0, sizeof(DocumentRecord));
        engine.SetDocument(document.get());
        engine.SetSensorCombination(6);
    }

    // Runs the engine through a complete run, so Result() is computed from data and not set by
    // hand. The model is not told: the caller follows up with OnNewCorrelationData.
    void MakeResult(double delay)
    {
        engine.StartRun();
        NoiseSynth synth(7);
        synth.AddSensor({0.0, 1.0, 0.3, 21});
        synth.AddSensor({delay, 1.0, 0.3, 22});
        // The blocks go in as pairs, the same n from both sensors, so the engine has matching
        // stretches of noise to correlate.
        for (int n = 0; n < 6; ++n) {
            engine.ProcessNewDataBlockRecord(synth.MakeBlock(0, n, 1, static_cast<std::uint16_t>(n)));
            engine.ProcessNewDataBlockRecord(synth.MakeBlock(1, n, 2, static_cast<std::uint16_t>(n)));
        }
        engine.StopRun();
        // The flag is the source's own and is not derived from the engine. Tests clear it again to
        // play a missing result while the engine still holds one.
        resultAvailable = true;
    }
    // A 100 m pipe at 1000 m/s: 0.1 s of travel between the sensors.
    void SetPipe(float length = 100)
    {
        PipeSegment& s = document->Pipe[0];
        s.nMaterialIndex = 1;
        s.flLength = length;
        s.flDiameter = 100;
        s.flVelocity = 1000;
        s.bInUse = 1;
    }

    CCorrelation& Engine() override { return engine; }
    // The span covers the whole array, so the model also receives the segments whose bInUse is 0.
    std::span<const PipeSegment> Pipe() override { return std::span<const PipeSegment>(document->Pipe); }
    bool ResultAvailable() override { return resultAvailable; }
    bool RunInProgress() override { return running; }
    void ReCorrelate() override
    {
        // Counted so that a test can tell how often the model asked for a new correlation; the
        // call still reaches the engine, so the peak really changes.
        ++recorrelations;
        engine.ReCorrelate();
    }
    std::uint32_t SNR() override { return static_cast<std::uint32_t>(engine.Result().SNR); }
    bool Imperial() override { return imperial; }
    bool Milliseconds() override { return milliseconds; }

    // Declared before the engine, which is given a raw pointer to it: members are destroyed in
    // reverse order, so the record outlives the engine.
    std::unique_ptr<DocumentRecord> document;
    CCorrelation engine;
    bool resultAvailable = false;
    bool running = false;
    bool imperial = false;
    bool milliseconds = false;
    int recorrelations = 0;
};

struct ModelRig {
    EngineSource source;
    // Must stay below `source`, which it is constructed from; members are initialised in the order
    // of their declaration.
    CKorvinViewModel model{source};

    // A result on a 100 m pipe with the model told of both, as the view is.
    explicit ModelRig(double delay = 0.05, bool pipe = true)
    {
        if (pipe)
            source.SetPipe();
        // The pipe is announced before the result, and also when there is none, so that the model
        // already knows the sensors' range when the new peak arrives.
        model.OnNewPipeData();
        source.MakeResult(delay);
        model.OnNewCorrelationData();
    }
};

TEST(KorvinViewModel, ANewResultPutsTheCursorOnThePeakInsideTheSensors)
{
    ModelRig m;
    const CorrelationResult& r = m.source.engine.Result();
    EXPECT_EQ(m.model.m_nCurrentCursorPosition, static_cast<int>(r.PeakColumn));
    EXPECT_EQ(m.model.m_nPreviousCursorPosition, GRAPH_WIDTH / 2) << "the column the cursor left is erased";
    EXPECT_TRUE(m.model.CursorInBracket());
    EXPECT_GT(m.model.m_Bracket.nLeft, 0) << "a 0.1 s pipe leaves columns outside the sensors";
    EXPECT_LT(m.model.m_Bracket.nRight, GRAPH_WIDTH - 1);
    const auto d = m.model.CursorDistances();
    ASSERT_TRUE(d.has_value());
    // Sensor 2 hears the leak 0.05 s later, which at 1000 m/s is 50 m of extra path. The distances
    // add up to 100 m and differ by 50 m, so they are (100 - 50) / 2 = 25 m and 75 m.
    EXPECT_NEAR(d->flDistanceFromSensor1, 25.0f, 0.5f);
    EXPECT_NEAR(d->flDistanceFromSensor2, 75.0f, 0.5f);
}

// What the fields read, from the settings and the pipe.
TEST(KorvinViewModel, ShownNumbers)
{
    struct Case {
        const char* why;
        bool pipe, imperial, milliseconds;
        // The delay is shown negative when sensor 2 hears the leak last, as here. Only the leading
        // digits are compared, because the peak falls on a whole column and the last digits depend
        // on the column's width in time.
        const char* delayPrefix;
        std::uint32_t delayUnit;
        std::uint32_t distanceUnit;  // 0: no distances
    } cases[] = {
        {"seconds with four decimals, metres", true, false, false, "-0.05", S_SECONDS, unit_text::METRES},
        {"milliseconds with one decimal, feet", true, true, true, "-5", S_MILLISECONDS, unit_text::FEET},
        {"no pipe: no distances", false, false, false, "-0.05", S_SECONDS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EngineSource source;
        CKorvinViewModel model(source);
        // The units are set after the model was constructed, so the model has to read them from
        // the source when it builds the numbers, not once at the start.
        source.imperial = c.imperial;
        source.milliseconds = c.milliseconds;
        if (c.pipe)
            source.SetPipe();
        model.OnNewPipeData();
        source.MakeResult(0.05);
        const unsigned update = model.OnNewCorrelationData();
        // The mask lets the model return further bits. The distances bit is expected without a
        // pipe too, although both distances are then empty.
        EXPECT_EQ(update & (UPDATE_GRAPH | UPDATE_CURSOR | UPDATE_TIME_DELAY | UPDATE_DISTANCES | UPDATE_RATIO),
                  UPDATE_GRAPH | UPDATE_CURSOR | UPDATE_TIME_DELAY | UPDATE_DISTANCES | UPDATE_RATIO);
        const ShownNumbers& n = model.Shown();
        EXPECT_EQ(n.timeDelay.text.rfind(c.delayPrefix, 0), 0u) << n.timeDelay.text;
        // Counts the characters after the point: "-0.0500" has 7 characters with the point at
        // index 2, giving 7 - 2 - 1 = 4 decimals, and "-50.0" gives 5 - 3 - 1 = 1.
        EXPECT_EQ(n.timeDelay.text.size() - n.timeDelay.text.find('.') - 1, c.milliseconds ? 1u : 4u)
            << n.timeDelay.text;
        EXPECT_EQ(n.timeDelay.unitId, c.delayUnit);
        EXPECT_EQ(n.distance1.has_value(), c.distanceUnit != 0);
        EXPECT_EQ(n.distance2.has_value(), c.distanceUnit != 0);
        if (n.distance1) {
            EXPECT_EQ(n.distance1->unitId, c.distanceUnit);
        }
        // The ratio is cut to a whole number, not rounded: an SNR of 12.9 reads "12:1".
        EXPECT_EQ(n.ratio, std::to_string(static_cast<int>(source.engine.Result().SNR)) + ":1");
    }
}

// The cursor moves one column at a time inside the graph, jumps to the edges
// of the in-bracket range, and stays put without a result or during a run.
TEST(KorvinViewModel, CursorMoves)
{
    enum Move { RIGHT, LEFT, BRACKET_LEFT, BRACKET_RIGHT };
    struct Case {
        const char* why;
        int from;
        Move move;
        bool result, running;
        int to;  // -1: the bracket edge
    } cases[] = {
        {"one column right", 100, RIGHT, true, false, 101},
        {"one column left", 100, LEFT, true, false, 99},
        {"never left of column 0", 0, LEFT, true, false, 0},
        {"never right of the last column", GRAPH_WIDTH - 1, RIGHT, true, false, GRAPH_WIDTH - 1},
        {"not without a result", 100, RIGHT, false, false, 100},
        {"not during a run", 100, RIGHT, true, true, 100},
        {"to the left edge of the range", 100, BRACKET_LEFT, true, false, -1},
        {"to the right edge of the range", 100, BRACKET_RIGHT, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ModelRig m;
        // The rig has already made a result, so these flags withdraw it or start a run afterwards;
        // the model must ask the source at the time of the key press.
        m.source.resultAvailable = c.result;
        m.source.running = c.running;
        m.model.m_nCurrentCursorPosition = c.from;
        unsigned update = UPDATE_NONE;
        int expected = c.to;
        switch (c.move) {
        case RIGHT: update = m.model.MoveCursor(+1); break;
        case LEFT: update = m.model.MoveCursor(-1); break;
        case BRACKET_LEFT:
            update = m.model.OnLeftTimeDelayCursor();
            // Read after the call, since the bracket's columns depend on the pipe and the engine
            // and cannot be written into the table.
            expected = m.model.m_Bracket.nLeft;
            break;
        case BRACKET_RIGHT:
            update = m.model.OnRightTimeDelayCursor();
            expected = m.model.m_Bracket.nRight;
            break;
        }
        EXPECT_EQ(m.model.m_nCurrentCursorPosition, expected);
        // In the refused cases and at the graph's edges `to` equals `from`, so the cursor bit must
        // be absent: a key that moves nothing causes no redraw.
        const bool moved = expected != c.from;
        EXPECT_EQ((update & UPDATE_CURSOR) != 0, moved);
        EXPECT_EQ(update & UPDATE_GRAPH, 0u) << "a cursor move redraws two columns, not the graph";
        if (moved) {
            EXPECT_EQ(m.model.m_nPreviousCursorPosition, c.from);
        }
    }
}

TEST(KorvinViewModel, CursorOutsideTheSensorsIsOutOfBracket)
{
    ModelRig m;
    m.model.m_nCurrentCursorPosition = 0;
    EXPECT_FALSE(m.model.CursorInBracket());
    // Both edges belong to the bracket: nLeft is still inside, and nRight + 1 is the first column
    // outside on the right.
    m.model.m_nCurrentCursorPosition = m.model.m_Bracket.nLeft;
    EXPECT_TRUE(m.model.CursorInBracket());
    m.model.m_nCurrentCursorPosition = m.model.m_Bracket.nRight + 1;
    EXPECT_FALSE(m.model.CursorInBracket());
}

// Zoomed, the whole graph is in bracket, peak suppression is greyed, and a
// pending peak-suppression start forbids zooming in.
TEST(KorvinViewModel, ZoomInAndOut)
{
    ModelRig m(0.02);
    // Everything below needs a result that the engine allows to be zoomed, so the test stops here
    // if this delay does not give one.
    ASSERT_TRUE(m.source.engine.CanZoom(2));
    const unsigned in = m.model.OnZoomIn();
    EXPECT_EQ(m.model.m_nCurrentZoom, 2u);
    EXPECT_NE(in & UPDATE_GRAPH, 0u);
    EXPECT_EQ(m.model.m_Bracket.nLeft, 0);
    EXPECT_EQ(m.model.m_Bracket.nRight, GRAPH_WIDTH - 1);
    EXPECT_FALSE(m.model.OptionEnabled(VIEW_MODE_MAIN, 6));
    EXPECT_EQ(m.model.m_nPreviousCursorPosition, CURSOR_OFF_GRAPH) << "the graph is drawn anew: nothing to erase";

    m.model.OnZoomOut();
    EXPECT_EQ(m.model.m_nCurrentZoom, 1u);
    EXPECT_TRUE(m.model.OptionEnabled(VIEW_MODE_MAIN, 6));
    EXPECT_GT(m.model.m_Bracket.nLeft, 0) << "the sensors' range is back at zoom 1";
    EXPECT_EQ(m.model.OnZoomOut(), UPDATE_NONE) << "nothing to zoom out of";

    // Finds the expected maximum by asking the engine one step at a time from zoom 1, so the test
    // does not depend on a fixed highest zoom.
    std::uint32_t highest = 1;
    while (m.source.engine.CanZoom(highest + 1))
        ++highest;
    m.model.OnZoomToMaximum();
    EXPECT_EQ(m.model.m_nCurrentZoom, highest);
    EXPECT_EQ(m.model.OnZoomToMaximum(), UPDATE_NONE) << "already at the highest zoom";
    m.model.OnZoomOut();

    // One call marks only the start of a range. While its end is missing, both ways of zooming in
    // must return UPDATE_NONE and leave the zoom at 1.
    m.model.OnPeakSuppression();
    EXPECT_EQ(m.model.OnZoomIn(), UPDATE_NONE);
    EXPECT_EQ(m.model.OnZoomToMaximum(), UPDATE_NONE);
    EXPECT_EQ(m.model.m_nCurrentZoom, 1u);
}

TEST(KorvinViewModel, ZoomNeedsAResultAndNoRun)
{
    struct Case {
        const char* why;
        bool result, running;
    } cases[] = {{"no result", false, false}, {"a run in progress", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The same delay as in ZoomInAndOut, where the engine allows zoom 2, so a refusal here
        // comes from the flags and not from the engine.
        ModelRig m(0.02);
        m.source.resultAvailable = c.result;
        m.source.running = c.running;
        EXPECT_EQ(m.model.OnZoomIn(), UPDATE_NONE);
        EXPECT_EQ(m.model.OnZoomToMaximum(), UPDATE_NONE);
        EXPECT_EQ(m.model.m_nCurrentZoom, 1u);
    }
}

// A range marked right to left is stored start before end and given to the
// engine; while only the start is set it is drawn as a marker; removing it
// gives the engine nothing to suppress and brings the options back.
TEST(KorvinViewModel, PeakSuppressionRange)
{
    ModelRig m(0.02);
    const int peak = m.model.m_nCurrentCursorPosition;
    m.model.SetDlgMode(VIEW_MODE_PEAK_SUPPRESSION);
    EXPECT_FALSE(m.model.OptionEnabled(VIEW_MODE_PEAK_SUPPRESSION, 2)) << "nothing to remove yet";
    EXPECT_FALSE(m.model.PeakMarkerColumn().has_value());

    // The start is put to the right of the peak on purpose. With the peak at column P it is P + 2;
    // the four steps left below put the end at P - 2, so the model has to swap them to store P - 2
    // to P + 2, a range with the peak inside.
    m.model.MoveCursor(+2);
    EXPECT_EQ(m.model.OnPeakSuppression(), UPDATE_CURSOR);
    EXPECT_EQ(m.model.PeakMarkerColumn(), peak + 2);
    EXPECT_EQ(m.model.PeakStartLabel(), S_SET_END);
    EXPECT_TRUE(m.model.OptionEnabled(VIEW_MODE_PEAK_SUPPRESSION, 2));

    for (int i = 0; i < 4; ++i)
        m.model.MoveCursor(-1);
    // Compared as a difference, so that only the correlation caused by completing the range
    // counts; it must be exactly one.
    const int recorrelations = m.source.recorrelations;
    const unsigned update = m.model.OnPeakSuppression();
    EXPECT_EQ(m.model.m_nPeakStart, peak - 2);
    EXPECT_EQ(m.model.m_nPeakEnd, peak + 2);
    EXPECT_TRUE(m.model.m_bPeakRangeSet);
    EXPECT_FALSE(m.model.PeakMarkerColumn().has_value());
    EXPECT_EQ(m.model.PeakStartLabel(), S_SET_START);
    EXPECT_FALSE(m.model.OptionEnabled(VIEW_MODE_PEAK_SUPPRESSION, 1)) << "one range at a time";
    EXPECT_EQ(m.source.recorrelations, recorrelations + 1);
    EXPECT_NE(update & UPDATE_GRAPH, 0u);
    // With its peak suppressed the engine has to choose the highest column outside the range, and
    // the cursor must follow it there.
    const int suppressedPeak = static_cast<int>(m.source.engine.Result().PeakColumn);
    EXPECT_TRUE(suppressedPeak < peak - 2 || suppressedPeak > peak + 2) << suppressedPeak;
    EXPECT_EQ(m.model.m_nCurrentCursorPosition, suppressedPeak);

    m.model.OnRemovePeakSuppression();
    EXPECT_FALSE(m.model.m_bPeakRangeSet);
    EXPECT_EQ(m.model.m_nPeakStart, 0);
    EXPECT_EQ(m.model.m_nPeakEnd, 0);
    EXPECT_TRUE(m.model.OptionEnabled(VIEW_MODE_PEAK_SUPPRESSION, 1));
    EXPECT_FALSE(m.model.OptionEnabled(VIEW_MODE_PEAK_SUPPRESSION, 2));
    EXPECT_EQ(static_cast<int>(m.source.engine.Result().PeakColumn), peak) << "the peak is back";
    EXPECT_EQ(m.model.OnRemovePeakSuppression(), UPDATE_NONE) << "nothing left to remove";
}

// Key 3 of the cursor mode: back to the peak, unzoomed, unless the leak lies
// beyond the sensors.
TEST(KorvinViewModel, LeakCursor)
{
    {
        ModelRig m(0.02);
        m.model.OnZoomIn();
        m.model.MoveCursor(+5);
        const unsigned update = m.model.OnLeakTimeDelayCursor();
        EXPECT_EQ(m.model.m_nCurrentZoom, 1u);
        EXPECT_NE(update & UPDATE_GRAPH, 0u) << "the unzoomed graph is drawn";
        EXPECT_EQ(m.model.m_nCurrentCursorPosition, static_cast<int>(m.source.engine.Result().PeakColumn));
        EXPECT_TRUE(m.model.OptionEnabled(VIEW_MODE_MAIN, 6));
    }
    {
        // 0.15 s between the sensors' hearing on a pipe of 0.1 s travel.
        ModelRig m(0.15);
        m.model.m_nCurrentCursorPosition = 10;
        // A delay of 0.15 s is 150 m of path on a 100 m pipe, so the distance from sensor 1 would
        // be (100 - 150) / 2 = -25 m. The warning must come back alone, with no update bits, and
        // the cursor stays where it was.
        EXPECT_EQ(m.model.OnLeakTimeDelayCursor(), WARN_LEAK_OUT_OF_BRACKET);
        EXPECT_EQ(m.model.m_nCurrentCursorPosition, 10);
    }
}

// A run greys the idle options and turns Enter into stop; its end, or a start
// the application refused, gives them back.
TEST(KorvinViewModel, StartAndStopChangeTheOptions)
{
    const int idle[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, OPTION_KEY_ESC};
    ModelRig m;
    // The calls go in the order BeginStart, then StartSucceeded or StartFailed, then EndStart. The
    // source's `running` stays false throughout, so the greying checked here comes from the
    // model's own calls.
    m.model.BeginStart();
    EXPECT_TRUE(m.model.m_bStarting) << "the graph stays off the screen meanwhile";
    EXPECT_EQ(m.model.m_nPreviousCursorPosition, CURSOR_OFF_GRAPH);
    EXPECT_EQ(m.model.m_Bracket.nLeft, 0);
    for (int key : idle)
        EXPECT_FALSE(m.model.OptionEnabled(VIEW_MODE_MAIN, key)) << key;
    m.model.StartSucceeded();
    m.model.EndStart();
    EXPECT_TRUE(m.model.m_bRunning);
    EXPECT_EQ(m.model.StartLabel(), S_STOP);
    EXPECT_TRUE(m.model.OptionEnabled(VIEW_MODE_MAIN, OPTION_KEY_ENTER));

    // The argument is the number of blocks the run took: 24 leave a result to draw, while 1,
    // further down, does not.
    const unsigned update = m.model.Stopped(24);
    EXPECT_FALSE(m.model.m_bRunning);
    EXPECT_EQ(m.model.StartLabel(), S_START);
    EXPECT_NE(update & UPDATE_GRAPH, 0u) << "the final result is drawn";
    for (int key : idle)
        EXPECT_TRUE(m.model.OptionEnabled(VIEW_MODE_MAIN, key)) << key;
    EXPECT_EQ(m.model.Stopped(1), UPDATE_NONE) << "a run of one block has nothing to draw";

    m.model.BeginStart();
    m.model.StartFailed();
    m.model.EndStart();
    EXPECT_FALSE(m.model.m_bRunning);
    EXPECT_EQ(m.model.StartLabel(), S_START);
    for (int key : idle)
        EXPECT_TRUE(m.model.OptionEnabled(VIEW_MODE_MAIN, key)) << key;
}

// Enter starts a run only while the base unit answers: greyed and ignored
// while the unit status says it does not, back when it answers. A run keeps
// Enter, which stops it, whatever the status says.
TEST(KorvinViewModel, EnterFollowsTheBaseUnitsAnswerExceptDuringARun)
{
    struct Step {
        const char* what;
        bool running;
        bool starting;
        bool responding;
        bool enterActs;
    };
    const Step steps[] = {
        {"idle, the base unit answers", false, false, true, true},
        {"idle, it stops answering", false, false, false, false},
        {"idle, it answers again", false, false, true, true},
        {"a run, the base unit silent: Enter stops it", true, false, false, true},
        {"a start being tried", false, true, false, true},
        {"idle again, still silent", false, false, false, false},
    };
    // One rig serves all the steps, so each starts from the options the step before left, and
    // their order matters. The last step repeats the silent status of the one before it: the model
    // must grey Enter once the start is over even though the status itself has not changed.
    ModelRig m;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        m.model.m_bRunning = s.running;
        m.source.running = s.running;
        m.model.m_bStarting = s.starting;
        if (s.running || s.starting)
            m.model.EnableOption(VIEW_MODE_MAIN, OPTION_KEY_ENTER, true);  // as the start left it
        m.model.OnBaseUnitStatus(s.responding);
        EXPECT_EQ(m.model.OptionEnabled(VIEW_MODE_MAIN, OPTION_KEY_ENTER), s.enterActs);
        // The legend and the key are checked together, so that Enter cannot look greyed and still
        // act, or the reverse.
        EXPECT_EQ(ActionOfKey(m.model, OPTION_KEY_ENTER), s.enterActs ? KorvinAction::StartStop : KorvinAction::None);
    }
}

// A new file forgets the result display and the peak suppression.
TEST(KorvinViewModel, NewFileClearsTheDisplayState)
{
    ModelRig m;
    m.model.SetDlgMode(VIEW_MODE_PEAK_SUPPRESSION);
    m.model.OnPeakSuppression();
    // The source still reports a result here, so the greyed option 6 and the full-width bracket
    // below come from OnNewFile itself.
    m.model.OnNewFile();
    EXPECT_FALSE(m.model.m_bPeakStartSet);
    EXPECT_EQ(m.model.m_nPreviousCursorPosition, CURSOR_OFF_GRAPH);
    EXPECT_EQ(m.model.m_Bracket.nLeft, 0);
    EXPECT_EQ(m.model.m_Bracket.nRight, GRAPH_WIDTH - 1);
    EXPECT_FALSE(m.model.OptionEnabled(VIEW_MODE_MAIN, 6));
}

// A key does what the table gives it, except an idle option during a run or a
// key whose legend is greyed; a key the mode does not list does nothing.
TEST(KorvinViewKeys, WhenAKeyActs)
{
    for (const KorvinKey& k : KORVIN_KEYS) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(k.mode) + " key " + std::to_string(k.key));
        for (bool running : {false, true}) {
            for (bool enabled : {true, false}) {
                // A fresh source and model for each combination, so that an option greyed in one
                // cannot carry over into the next.
                EngineSource source;
                CKorvinViewModel model(source);
                model.SetDlgMode(k.mode);
                source.running = running;
                model.EnableOption(k.mode, k.key, enabled);
                // A key with neither flag acts in all four combinations; one with both acts only
                // when idle and enabled, which is one of the four.
                const bool ignored = (k.idleOnly && running) || (k.whileEnabled && !enabled);
                EXPECT_EQ(ActionOfKey(model, k.key), ignored ? KorvinAction::None : k.action)
                    << "running " << running << ", enabled " << enabled;
            }
        }
    }
    // Tries every key number of every mode that the table does not list, on an idle model, so None
    // can only come from the missing entry.
    for (int mode = VIEW_MODE_MAIN; mode < VIEW_MODES; ++mode) {
        EngineSource source;
        CKorvinViewModel model(source);
        model.SetDlgMode(mode);
        for (int key = 1; key < OPTION_KEYS; ++key)
            if (!FindKorvinKey(mode, key)) {
                EXPECT_EQ(ActionOfKey(model, key), KorvinAction::None) << "mode " << mode << " key " << key;
            }
    }
}


}  // namespace
}  // namespace vex2
