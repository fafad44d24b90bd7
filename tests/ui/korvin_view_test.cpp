#include "screens/run/korvin_view.h"

#include <QRegularExpression>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/run_control.h"
#include "comms/comms_thread.h"
#include "correlation/noise_synth.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "screens/run/korvin_app_screens.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

int ColumnPixels(const QImage& image, int x, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixelColor(x, y) == colour;
    return n;
}

TEST(KorvinDrawing, GraphColumnsStopAtTheTopEdge)
{
    struct Case {
        std::uint32_t height;
        int green;
        const char* why;
    };
    const Case cases[] = {
        {0, 0, "an empty column is all white"},
        {57, 57, "a column is drawn from the bottom up"},
        {GRAPH_PIXEL_HEIGHT, GRAPH_PIXEL_HEIGHT, "a full column reaches the top"},
        {5000, GRAPH_PIXEL_HEIGHT, "a column higher than the graph is cut at the top"},
    };
    QImage image(GRAPH_WIDTH, GRAPH_PIXEL_HEIGHT, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (const Case& c : cases) {
        DrawGraphColumn(image, 10, c.height);
        EXPECT_EQ(ColumnPixels(image, 10, GraphColumnColour()), c.green) << c.why;
        EXPECT_EQ(ColumnPixels(image, 10, Qt::white), GRAPH_PIXEL_HEIGHT - c.green) << c.why;
        if (c.green > 0) {
            EXPECT_EQ(image.pixelColor(10, GRAPH_PIXEL_HEIGHT - 1), GraphColumnColour()) << c.why;
        }
    }
    // Outside the graph nothing is drawn (and nothing crashes).
    DrawGraphColumn(image, -1, 10);
    DrawGraphColumn(image, GRAPH_WIDTH, 10);
    EXPECT_EQ(ColumnPixels(image, 0, Qt::black), GRAPH_PIXEL_HEIGHT);
}

PipeSegment Segment(int material, float length)
{
    PipeSegment s{};
    s.nMaterialIndex = static_cast<std::int16_t>(material);
    s.flLength = length;
    s.flDiameter = 100;
    s.flVelocity = 1000;
    s.bInUse = 1;
    return s;
}

TEST(KorvinDrawing, PipeBarInMaterialColours)
{
    struct Case {
        std::vector<PipeSegment> pipe;
        std::vector<std::pair<int, int>> columnMaterial;
        const char* why;
    };
    const Case cases[] = {
        {{Segment(3, 100)}, {{0, 3}, {225, 3}, {449, 3}}, "one segment fills the bar"},
        {{Segment(1, 50), Segment(2, 50)}, {{224, 1}, {225, 2}, {449, 2}}, "two halves split at column 225"},
        // Below 0.01 m the scale is taken for 0.01 m: the first 0.002 m cover 90
        // columns, not the 180 its share of 0.005 m would give.
        {{Segment(1, 0.002f), Segment(2, 0.003f)}, {{89, 1}, {90, 2}, {150, 2}, {449, 2}},
         "a pipe shorter than 0.01 m is drawn as 0.01 m, the rest in the last colour"},
    };
    for (const Case& c : cases) {
        QImage image(PIPE_WIDTH, PIPE_HEIGHT, QImage::Format_RGB32);
        image.fill(Qt::black);
        DrawPipeBar(image, c.pipe);
        for (auto [x, material] : c.columnMaterial) {
            EXPECT_EQ(image.pixelColor(x, 0), MaterialColour(material)) << c.why << " column " << x;
            EXPECT_EQ(image.pixelColor(x, PIPE_HEIGHT - 1), MaterialColour(material)) << c.why << " column " << x;
        }
    }
}

TEST(KorvinDrawing, GaugeLevelBands)
{
    const std::pair<int, int> cases[] = {{0, 6}, {1, 0}, {13, 0}, {14, 1}, {39, 1}, {40, 2}, {64, 2},
                                         {65, 3}, {127, 3}, {128, 4}, {191, 4}, {192, 5}, {255, 5},
                                         {256, 6}, {-3, 6}};
    for (auto [battery, level] : cases)
        EXPECT_EQ(GaugeLevel(battery), level) << "battery " << battery;
}

// A view on a fresh application whose engine holds a real result of synthetic
// leak noise: sensor 2 hears the leak `delay` seconds after sensor 1.
struct ViewRig : ViewFixture {
    ViewRig() : ViewFixture("korvin") { OpenView(); }
    CCorrelationSession& Session() { return *rig.app->Session(); }

    void SetPipe(std::vector<PipeSegment> segments)
    {
        DocumentRecord& d = Session().Document();
        for (int i = 0; i < MAX_PIPE_SEGMENTS; ++i)
            d.Pipe[i] = i < static_cast<int>(segments.size()) ? segments[i] : PipeSegment{};
    }

    void MakeResult(double delay)
    {
        CCorrelation& engine = Session().Engine();
        engine.StartRun();
        NoiseSynth synth(7);
        synth.AddSensor({0.0, 1.0, 0.3, 21});
        synth.AddSensor({delay, 1.0, 0.3, 22});
        for (int n = 0; n < 6; ++n) {
            engine.ProcessNewDataBlockRecord(synth.MakeBlock(0, n, 1, static_cast<std::uint16_t>(n)));
            engine.ProcessNewDataBlockRecord(synth.MakeBlock(1, n, 2, static_cast<std::uint16_t>(n)));
        }
        engine.StopRun();
        Session().RunControl().m_bResultAvailable = true;
        screens->UpdateView(NEW_CORRELATION_DATA);
    }

    // Feeds the keys and steps queued so far, processing events until the last
    // has run (bounded, so a stuck screen fails instead of hanging).
};

// A 100 m pipe at 1000 m/s (0.1 s of travel); Blue hears the leak 0.05 s after
// Red, so the leak lies 25 m from Red: the delay is negative (nearer sensor 1)
// and the distances are not swapped.
TEST(KorvinView, NewResultPutsTheCursorOnThePeakWithItsFields)
{
    ViewRig v;
    v.SetPipe({Segment(1, 100)});
    v.screens->UpdateView(NEW_PIPE_DATA);
    v.MakeResult(0.05);
    const CorrelationResult& r = v.Session().Engine().Result();
    EXPECT_EQ(v.view->Model().m_nCurrentCursorPosition, static_cast<int>(r.PeakColumn));
    EXPECT_NEAR(r.TimeDelay, -0.05, 0.001);
    EXPECT_TRUE(v.view->GetDlgItemText(IDC_TIME_DELAY).contains(QRegularExpression("^-0\\.0(49|50|51)\\d 秒$")))
        << v.view->GetDlgItemText(IDC_TIME_DELAY).toStdString();
    EXPECT_TRUE(v.view->GetDlgItemText(IDC_RATIO).contains(QRegularExpression("^\\d+:1$")));
    const auto d = v.view->CursorDistances();
    ASSERT_TRUE(d.has_value());
    EXPECT_NEAR(d->flDistanceFromSensor1, 25.0f, 0.5f);
    EXPECT_NEAR(d->flDistanceFromSensor2, 75.0f, 0.5f);
    EXPECT_TRUE(v.view->GetDlgItemText(IDC_DISTANCE_1).endsWith(QString::fromUtf8(" 米")));
    // The cursor on the peak is inside the sensors: black, full height.
    EXPECT_EQ(ColumnPixels(v.view->GraphImage(), v.view->Model().m_nCurrentCursorPosition, CursorInBracketColour()),
              GRAPH_PIXEL_HEIGHT);
    // The pipe bar is drawn in the material's colour.
    EXPECT_EQ(v.view->PipeImage().pixelColor(200, 5), MaterialColour(1));
}

TEST(KorvinView, ImperialDistancesAndMillisecondDelays)
{
    ViewRig v;
    v.rig.app->SetUnits(IMPERIAL);
    v.rig.app->SetTimeUnits(MILLISECONDS);
    v.SetPipe({Segment(1, 100)});
    v.screens->UpdateView(NEW_PIPE_DATA);
    v.MakeResult(0.0);
    const auto d = v.view->CursorDistances();
    ASSERT_TRUE(d.has_value());
    // A leak in the middle of 100 m: 50 m is 164.0 ft on either side.
    EXPECT_NEAR(d->flDistanceFromSensor1, 50.0f, 0.5f);
    EXPECT_TRUE(v.view->GetDlgItemText(IDC_DISTANCE_1).contains(QRegularExpression("^16[34]\\.\\d 英尺$")))
        << v.view->GetDlgItemText(IDC_DISTANCE_1).toStdString();
    EXPECT_TRUE(v.view->GetDlgItemText(IDC_TIME_DELAY).contains(QRegularExpression("^-?[0-9]\\.\\d 毫秒$")))
        << v.view->GetDlgItemText(IDC_TIME_DELAY).toStdString();
}

TEST(KorvinView, CursorKeysMoveAndColourTheCursor)
{
    ViewRig v;
    v.SetPipe({Segment(1, 100)});
    v.screens->UpdateView(NEW_PIPE_DATA);
    v.MakeResult(0.05);
    const int peak = v.view->Model().m_nCurrentCursorPosition;
    int afterUp = -1, afterDown = -1, left = -1, right = -1;
    QColor leftColour, peakColumnAfterMove;
    v.feeder.Keys({WM_KEY_8, WM_KEY_UP});
    v.feeder.Do([&] { afterUp = v.view->Model().m_nCurrentCursorPosition; });
    v.feeder.Keys({WM_KEY_DOWN, WM_KEY_DOWN});
    v.feeder.Do([&] {
        afterDown = v.view->Model().m_nCurrentCursorPosition;
        // The column left behind is a graph column again, not a cursor line.
        peakColumnAfterMove = v.view->GraphImage().pixelColor(peak + 1, 0);
    });
    v.feeder.Key(WM_KEY_1);
    v.feeder.Do([&] { left = v.view->Model().m_nCurrentCursorPosition; });
    v.feeder.Key(WM_KEY_2);
    v.feeder.Do([&] { right = v.view->Model().m_nCurrentCursorPosition; });
    v.feeder.Keys({WM_KEY_DOWN});
    v.feeder.Key(WM_KEY_3);  // back to the peak
    v.feeder.Key(WM_KEY_ENTER);
    v.Run();
    EXPECT_EQ(afterUp, peak + 1);
    EXPECT_EQ(afterDown, peak - 1);
    EXPECT_NE(peakColumnAfterMove, CursorInBracketColour());
    EXPECT_EQ(left, v.view->Model().m_Bracket.nLeft);
    EXPECT_EQ(right, v.view->Model().m_Bracket.nRight);
    EXPECT_GT(left, 0) << "a 0.1 s pipe leaves columns outside the sensors";
    EXPECT_EQ(v.view->Model().m_nCurrentCursorPosition, peak);
    EXPECT_EQ(v.view->Model().m_nDlgMode, VIEW_MODE_MAIN);

    // Column 0 lies outside the sensors: the cursor there is drawn in red.
    v.feeder.Key(WM_KEY_8);
    for (int i = 0; i < peak; ++i)
        v.feeder.Key(WM_KEY_DOWN);
    v.feeder.Key(WM_KEY_ENTER);
    v.Run();
    EXPECT_EQ(v.view->Model().m_nCurrentCursorPosition, 0);
    EXPECT_EQ(ColumnPixels(v.view->GraphImage(), 0, CursorOutOfBracketColour()), GRAPH_PIXEL_HEIGHT);
    EXPECT_EQ(v.view->GetDlgItemText(IDC_DISTANCE_1).isEmpty(), false);
}

TEST(KorvinView, ZoomAndPeakSuppressionModes)
{
    ViewRig v;
    v.MakeResult(0.02);
    bool peakWhileZoomed = true;
    std::uint32_t zoomAfterEnter = 0;
    v.feeder.Keys({WM_KEY_5, WM_KEY_UP, WM_KEY_ENTER});
    v.feeder.Do([&] { zoomAfterEnter = v.view->Model().m_nCurrentZoom; });
    v.feeder.Key(WM_KEY_6);  // greyed while zoomed
    v.feeder.Do([&] { peakWhileZoomed = v.view->Model().m_nDlgMode == VIEW_MODE_PEAK_SUPPRESSION; });
    v.feeder.Keys({WM_KEY_5, WM_KEY_ESC});
    v.Run();
    EXPECT_EQ(zoomAfterEnter, 2u) << "Enter keeps the zoom";
    EXPECT_FALSE(peakWhileZoomed);
    EXPECT_EQ(v.view->Model().m_nCurrentZoom, 1u) << "Esc in zoom mode returns to the whole correlation";
    EXPECT_EQ(v.view->Model().m_nDlgMode, VIEW_MODE_MAIN);

    // A range marked from right to left is stored start before end; a second
    // range cannot be started until the first is removed.
    v.feeder.Keys({WM_KEY_8, WM_KEY_3, WM_KEY_ENTER});  // the cursor back on the peak
    v.Run();
    const int start = v.view->Model().m_nCurrentCursorPosition;
    const auto peak = v.Session().Engine().Result().PeakColumn;
    ASSERT_EQ(static_cast<int>(peak), start) << "the cursor starts on the peak";
    bool removeEnabledBefore = true, startEnabledAfterRange = true;
    v.feeder.Key(WM_KEY_6);
    v.feeder.Do([&] { removeEnabledBefore = v.view->IsOptionEnabled(2, 2); });
    v.feeder.Keys({WM_KEY_UP, WM_KEY_UP, WM_KEY_1});
    v.feeder.Keys({WM_KEY_DOWN, WM_KEY_DOWN, WM_KEY_DOWN, WM_KEY_DOWN});
    v.feeder.Key(WM_KEY_1);
    v.feeder.Do([&] { startEnabledAfterRange = v.view->IsOptionEnabled(2, 1); });
    v.feeder.Key(WM_KEY_1);
    v.Run();
    EXPECT_FALSE(removeEnabledBefore);
    EXPECT_TRUE(v.view->Model().m_bPeakRangeSet);
    EXPECT_EQ(v.view->Model().m_nPeakStart, start - 2);
    EXPECT_EQ(v.view->Model().m_nPeakEnd, start + 2);
    EXPECT_FALSE(startEnabledAfterRange);
    EXPECT_FALSE(v.view->Model().m_bPeakStartSet) << "key 1 after a complete range does nothing";
    const int suppressedPeak = static_cast<int>(v.Session().Engine().Result().PeakColumn);
    EXPECT_TRUE(suppressedPeak < start - 2 || suppressedPeak > start + 1) << "the peak is found outside the range";

    v.feeder.Keys({WM_KEY_2, WM_KEY_ENTER});
    v.Run();
    EXPECT_FALSE(v.view->Model().m_bPeakRangeSet);
    EXPECT_EQ(v.view->Model().m_nPeakStart, 0);
    EXPECT_TRUE(v.view->IsOptionEnabled(2, 1));
    EXPECT_EQ(v.Session().Engine().Result().PeakSuppressionEnd, 0.0);
    EXPECT_EQ(v.Session().Engine().Result().PeakColumn, peak) << "removing the range brings the peak back";
}

TEST(KorvinView, PresetsCycleAndTheFilterFieldsFollow)
{
    ViewRig v;
    const auto items = v.view->PresetItems();
    ASSERT_EQ(items.size(), 4u) << "without a pipe: none, user, metal, non-metal";
    EXPECT_EQ(v.view->GetDlgItemText(IDC_LOW_CUTOFF), QString::fromUtf8("打开"));
    EXPECT_EQ(v.view->GetDlgItemText(IDC_HIGH_CUTOFF), QString::fromUtf8("打开"));
    std::vector<QString> lows;
    for (std::size_t i = 0; i < items.size(); ++i) {
        v.feeder.Key(WM_KEY_9);
        v.feeder.Do([&] { lows.push_back(v.view->GetDlgItemText(IDC_LOW_CUTOFF)); });
    }
    v.Run();
    // From "无" the list goes on to user settings, metal (350 Hz), non-metal
    // (20 Hz) and wraps back to "无".
    ASSERT_EQ(lows.size(), 4u);
    EXPECT_EQ(lows[1], "350");
    EXPECT_EQ(lows[2], "20");
    EXPECT_EQ(lows[3], QString::fromUtf8("打开"));
    EXPECT_EQ(v.view->GetDlgItemText(OptionId(0, 9)), QString::fromUtf8("预设 - 无"));
}

TEST(KorvinView, RunStatusMessagesAndUnitIcons)
{
    ViewRig v;
    v.view->PostMessage(WM_SAMPLING_PROGRESS, 4, 17);
    v.Run();
    EXPECT_EQ(v.view->StatusCaption(), QString::fromUtf8("系统状态 - 从红发射机获取数据块 17"));

    // Red and Blue answer, only Red has its sensor; the base unit is on charge.
    CThreadMessageExchange& x = v.rig.app->Exchange();
    x.SetUnitResponded(1, true);
    x.SetSensorConnected(1, true);
    x.SetUnitResponded(2, true);
    x.SetUnitResponded(0, true);
    x.Store<cmd::FetchChargeStatus>({200, 20, 100, 0, 0, 1, 1});
    v.rig.app->Supervisor().OnStatusPeriod();
    auto picture = [&](int id) { return v.view->Item<CPictureCtrl>(id)->Picture(); };
    EXPECT_EQ(picture(IDC_LEFT_SENSOR), PIC_SENSOR_RED);
    EXPECT_EQ(picture(IDC_RIGHT_SENSOR), PIC_SENSOR_NONE);
    EXPECT_EQ(picture(IDC_LEFT_GAUGE), BatteryGaugePicture(1, 1));
    EXPECT_EQ(picture(IDC_RIGHT_RADIO), PIC_RADIO_HIGH);
    EXPECT_EQ(picture(IDC_BASE_GAUGE), PIC_CHARGER);

    // With the base unit in the pair the left group is hidden and Red moves right.
    v.rig.app->KeepSensorCombination(3);
    v.screens->UpdateView(NEW_SENSOR_SELECTION);
    EXPECT_FALSE(v.view->GetDlgItem(IDC_LEFT_GAUGE)->isVisible());
    EXPECT_EQ(picture(IDC_RIGHT_SENSOR), PIC_SENSOR_RED);
    EXPECT_EQ(picture(IDC_RIGHT_UNIT), PIC_UNIT_BASE);
}

// Esc keeps the view's result for the next visit; put away for three-station
// mode, the view comes back on a new document: no old result, pipe or file
// name, and nothing of them to save.
TEST(KorvinView, AfterThreeStationModeTheViewStartsOnANewDocument)
{
    ViewRig v;
    v.SetPipe({Segment(1, 100)});
    v.screens->UpdateView(NEW_PIPE_DATA);
    v.MakeResult(0.05);
    CCorrelationSession& ses = v.Session();
    ses.m_strDocumentPath = "\\NOR Flash\\OLD.kcd";
    ses.m_bDocumentNamed = true;
    const QString delay = v.view->GetDlgItemText(IDC_TIME_DELAY);
    ASSERT_FALSE(delay.isEmpty());

    v.feeder.Key(WM_KEY_ESC);  // back to the main menu
    v.feeder.Do([&] { v.view->ShowView(); });
    v.Run();
    EXPECT_EQ(v.view->GetDlgItemText(IDC_TIME_DELAY), delay) << "Esc keeps everything";
    EXPECT_TRUE(ses.RunControl().m_bResultAvailable);

    v.view->HideView();  // the three-station form opens
    v.view->ShowView();  // two-station mode again
    const DocumentRecord& d = ses.Document();
    EXPECT_EQ(d.Pipe[0].bInUse, 0) << "no old pipe";
    EXPECT_EQ(d.SyncPairBlockCount, 0u) << "no old sums to save";
    EXPECT_FALSE(ses.RunControl().m_bResultAvailable);
    EXPECT_TRUE(ses.m_strDocumentPath.empty()) << "a save asks for a new name";
    EXPECT_FALSE(ses.m_bDocumentNamed);
    for (int id : {IDC_TIME_DELAY, IDC_RATIO, IDC_DISTANCE_1, IDC_DISTANCE_2, IDC_MATERIAL})
        EXPECT_EQ(v.view->GetDlgItemText(id), "") << id;
    const QImage shown = v.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(shown.pixelColor(92 + 200, 224 + 5), MaterialColour(1)) << "the pipe bar shows no pipe";
    EXPECT_TRUE(v.view->IsShownInFront());
    // Keys that need a result do nothing.
    v.feeder.Keys({WM_KEY_8, WM_KEY_UP, WM_KEY_ENTER});
    v.Run();
    EXPECT_EQ(v.view->GetDlgItemText(IDC_TIME_DELAY), "");
}

// The base unit stops answering between runs: the start legend greys at the
// next status tick and Enter starts nothing; it answers again and Enter is back.
TEST(KorvinView, EnterIsGreyedAndIgnoredWhileTheBaseUnitDoesNotAnswer)
{
    ViewRig v;
    CThreadMessageExchange& x = v.rig.app->Exchange();
    auto enterShown = [&] { return v.view->IsOptionEnabled(VIEW_MODE_MAIN, OPTION_KEY_ENTER); };
    x.SetSensorStatus(1, 0, 1);  // the base unit answers
    v.rig.app->Supervisor().OnStatusPeriod();
    EXPECT_TRUE(enterShown());

    x.SetSensorStatus(0, 0, 1);  // and stops answering
    v.rig.app->Supervisor().OnStatusPeriod();
    EXPECT_FALSE(enterShown()) << "greyed while the base unit does not answer";
    x.DestroyQueue();
    v.feeder.Key(WM_KEY_ENTER);
    v.Run();
    EXPECT_TRUE(v.view->IsShownInFront()) << "no setup screen or progress was opened";
    EXPECT_FALSE(v.view->Model().m_bRunning);
    bool asked = false;
    for (CThreadMessage m{}; x.TakeMessage(m);)
        asked = asked || m.MessageType == TM_SELECT_SENSORS || m.MessageType == TM_START_SAMPLING;
    EXPECT_FALSE(asked) << "nothing was asked of the base unit";

    x.SetSensorStatus(1, 0, 1);
    v.rig.app->Supervisor().OnStatusPeriod();
    EXPECT_TRUE(enterShown()) << "back once it answers";
}

// A unit number the status does not know shows no sensor and leaves the line
// field fault reports look for.
TEST(KorvinView, ASensorIconOfAnUnknownUnitIsTracedAndShowsNoSensor)
{
    ViewRig v;
    CThreadMessageExchange& x = v.rig.app->Exchange();
    x.SetUnitResponded(1, true);
    x.SetSensorConnected(1, true);
    v.rig.app->Supervisor().OnStatusPeriod();
    auto sensor = [&] { return v.view->Item<CPictureCtrl>(IDC_RIGHT_SENSOR)->Picture(); };
    struct Case {
        int unit;
        int picture;
        bool traced;
    };
    for (const Case c : {Case{1, PIC_SENSOR_RED, false}, Case{4, PIC_SENSOR_NONE, true}, Case{1, PIC_SENSOR_RED, false},
                         Case{-1, PIC_SENSOR_NONE, true}}) {
        SCOPED_TRACE(c.unit);
        platform::SetTraceCapture(100);
        v.view->StatusPanel().DisplaySensorStatus(1, c.unit);
        const std::vector<std::string> lines = platform::CapturedTraceLines();
        platform::SetTraceCapture(0);
        EXPECT_EQ(sensor(), c.picture);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "DisplaySensorStatus - FAILED"), c.traced ? 1 : 0);
    }
}

// The comms thread hands a failed data block to the view (33814); only a
// two-station run in progress is restarted, after the link is marked alive again.
// A failure of the comms thread during a two-station run, or its request to
// continue the run after the display went dark or came back, is handed to the
// run control, which checks the firmware first and then resumes the run (its
// steps are tested with the run control); without a run only the firmware is
// checked, and a three-station failure is not this view's.
TEST(KorvinView, CommsFailureOrContinueRequestGoesToTheRunControl)
{
    enum Trigger { FAILURE_MESSAGE, CONTINUE_FLAG, DEAD_LINK };
    struct Case {
        const char* why;
        Trigger trigger;
        bool running;
        platform::WPARAM threeStation;
        bool firmwareAsked;
        RunStep step;
    } cases[] = {
        {"a two-station run", FAILURE_MESSAGE, true, 0, true, RunStep::FirmwareCheck},
        {"no run", FAILURE_MESSAGE, false, 0, true, RunStep::None},
        {"a three-station failure", FAILURE_MESSAGE, true, 1, false, RunStep::None},
        {"the comms thread asks to continue a run", CONTINUE_FLAG, true, 0, true, RunStep::FirmwareCheck},
        {"asked to continue with no run", CONTINUE_FLAG, false, 0, true, RunStep::None},
        {"the link seen dead between runs", DEAD_LINK, false, 0, true, RunStep::None},
        {"the link seen dead during a run: the comms thread's message decides", DEAD_LINK, true, 0, false,
         RunStep::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ViewRig v;
        CThreadMessageExchange& x = v.rig.app->Exchange();
        CRunControl& run = v.Session().RunControl();
        x.DestroyQueue();
        bool alive = true;
        x.GetCommsStatus(alive);  // nothing changed yet
        run.m_bCorrelationInProgress = c.running;
        v.view->Model().m_bRunning = c.running;
        v.feeder.Do([&] {
            switch (c.trigger) {
            case FAILURE_MESSAGE: v.view->PostMessage(WM_COMMS_FAILURE, c.threeStation, 0); break;
            case CONTINUE_FLAG: v.rig.app->RequestContinueCorrelation(); break;  // as the comms thread does
            case DEAD_LINK: x.SetCommsStatus(false); break;
            }
            if (c.trigger != FAILURE_MESSAGE)
                v.rig.app->Supervisor().OnStatusPeriod();  // the status timer's tick
        });
        v.feeder.Do([] {});
        v.Run();
        EXPECT_FALSE(v.rig.app->TakeContinueCorrelation()) << "the request was taken";
        bool versionAsked = false;
        for (CThreadMessage m{}; x.TakeMessage(m);)
            versionAsked = versionAsked || m.MessageType == TM_GET_INTERFACE_VERSION;
        EXPECT_EQ(versionAsked, c.firmwareAsked);
        EXPECT_EQ(run.Step(), c.step);
        run.StopCorrelation();
        v.view->Model().m_bRunning = false;
    }
}

// The run control gave the run up (the operator cancelled its resume): the
// view shows it stopped.
TEST(KorvinView, ARunGivenUpIsShownStopped)
{
    ViewRig v;
    v.Session().RunControl().m_bCorrelationInProgress = true;
    v.view->Model().m_bRunning = true;
    v.Session().RunControl().StopCorrelation();
    v.screens->UpdateView(RUN_GIVEN_UP);
    EXPECT_FALSE(v.view->Model().m_bRunning);
    EXPECT_TRUE(v.view->IsOptionEnabled(VIEW_MODE_MAIN, 2)) << "the idle options are back";
    EXPECT_EQ(v.view->GetDlgItemText(OptionId(VIEW_MODE_MAIN, OPTION_KEY_ENTER)), Str(TestStrings(), 62072));
}

// The view as it reaches the screen, in the states a crew sees: the graph,
// cursor, marker and pipe bar land where the layout puts them. The pictures are
// kept for comparing the screen across changes.
TEST(KorvinView, StatesAsDrawnOnTheScreen)
{
    const QPoint graph(92, 28), pipe(92, 224);
    ViewRig v;
    std::filesystem::create_directories(ScreenshotPath(""));
    auto grab = [&](const char* name) {
        const QImage image = v.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.save(QString::fromStdString(ScreenshotPath(name)));
        return image;
    };
    grab("korvin_fresh.png");

    v.SetPipe({Segment(1, 100)});
    v.screens->UpdateView(NEW_PIPE_DATA);
    v.MakeResult(0.05);
    const int peak = v.view->Model().m_nCurrentCursorPosition;
    QImage shot = grab("korvin_result.png");
    EXPECT_EQ(shot.pixelColor(graph + QPoint(peak, 0)), CursorInBracketColour());
    EXPECT_EQ(shot.pixelColor(graph + QPoint(peak + 1, 0)), QColor(Qt::white)) << "a graph column below its top";
    EXPECT_EQ(shot.pixelColor(graph + QPoint(peak + 1, GRAPH_PIXEL_HEIGHT - 1)), GraphColumnColour());
    EXPECT_EQ(shot.pixelColor(pipe + QPoint(200, 5)), MaterialColour(1));

    v.feeder.Key(WM_KEY_8);
    for (int i = 0; i < peak; ++i)
        v.feeder.Key(WM_KEY_DOWN);
    v.feeder.Do([&] { shot = grab("korvin_cursor_outside.png"); });
    v.feeder.Keys({WM_KEY_3, WM_KEY_ENTER, WM_KEY_5, WM_KEY_UP});
    QImage zoomed;
    int zoomedCursor = -1;
    v.feeder.Do([&] {
        zoomed = grab("korvin_zoomed.png");
        zoomedCursor = v.view->Model().m_nCurrentCursorPosition;
    });
    v.feeder.Keys({WM_KEY_ESC, WM_KEY_6, WM_KEY_UP, WM_KEY_UP, WM_KEY_1, WM_KEY_DOWN});
    QImage marked;
    int start = -1;
    v.feeder.Do([&] { start = v.view->Model().m_nPeakStart; });
    v.feeder.Do([&] { marked = grab("korvin_peak_start.png"); });
    v.Run();
    EXPECT_EQ(shot.pixelColor(graph), CursorOutOfBracketColour());
    EXPECT_EQ(zoomed.pixelColor(graph + QPoint(zoomedCursor, 0)), CursorInBracketColour())
        << "zoomed, the cursor is never drawn outside the sensors";
    ASSERT_TRUE(v.view->Model().m_bPeakStartSet);
    EXPECT_EQ(marked.pixelColor(graph + QPoint(start, 0)), PeakSuppressionMarkerColour());
    EXPECT_EQ(marked.pixelColor(graph + QPoint(start - 1, 0)), CursorInBracketColour()) << "the cursor left of it";

    // Units answering, Red's sensor in, the base unit on charge, a run's status.
    CThreadMessageExchange& x = v.rig.app->Exchange();
    x.SetUnitResponded(1, true);
    x.SetSensorConnected(1, true);
    x.SetUnitResponded(2, true);
    x.SetUnitResponded(0, true);
    x.Store<cmd::FetchChargeStatus>({200, 20, 100, 0, 0, 1, 1});
    v.rig.app->Supervisor().OnStatusPeriod();
    v.view->PostMessage(WM_SAMPLING_PROGRESS, 4, 17);
    v.feeder.Key(WM_KEY_ENTER);
    v.Run();
    shot = grab("korvin_status.png");
    EXPECT_NE(shot.copy(v.view->GetDlgItem(IDC_LEFT_SENSOR)->geometry()),
              shot.copy(v.view->GetDlgItem(IDC_RIGHT_SENSOR)->geometry()))
        << "Red's sensor is drawn, Blue's is not";
}

// The option panel is the view's key help: in each mode exactly the legends the
// key table lists for it are shown, with the table's labels, and a key the
// table does not list for a mode changes nothing there.
TEST(KorvinView, TheOptionPanelAndTheKeysFollowTheKeyTable)
{
    ViewRig v;
    v.SetPipe({Segment(1, 100)});
    v.screens->UpdateView(NEW_PIPE_DATA);
    v.MakeResult(0.05);
    const std::uint32_t keyMessage[] = {0, WM_KEY_1, WM_KEY_2, WM_KEY_3, WM_KEY_4, WM_KEY_5, WM_KEY_6, WM_KEY_7,
                                        WM_KEY_8, WM_KEY_9, WM_KEY_ENTER, WM_KEY_ESC, WM_KEY_UP, WM_KEY_DOWN};
    const std::uint32_t enterMode[] = {0, WM_KEY_5, WM_KEY_6, WM_KEY_8};
    for (int mode = VIEW_MODE_MAIN; mode <= VIEW_MODE_CURSOR; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        if (mode != VIEW_MODE_MAIN)
            v.feeder.Key(enterMode[mode]);
        v.Run();
        ASSERT_EQ(v.view->Model().m_nDlgMode, mode);
        for (const KorvinKey& k : KORVIN_KEYS) {
            if (k.picture == KeyPicture::NO_LEGEND)
                continue;
            QWidget* legend = v.view->GetDlgItem(OptionId(k.mode, k.key));
            ASSERT_NE(legend, nullptr) << k.label;
            EXPECT_EQ(legend->isVisible(), k.mode == mode && k.legendShown) << k.label;
        }
        const int cursor = v.view->Model().m_nCurrentCursorPosition;
        const std::uint32_t zoom = v.view->Model().m_nCurrentZoom;
        for (int key = 1; key < OPTION_KEYS; ++key) {
            if (FindKorvinKey(mode, key))
                continue;
            v.feeder.Key(keyMessage[key]);
            v.Run();
            EXPECT_EQ(v.view->Model().m_nDlgMode, mode) << "key " << key;
            EXPECT_EQ(v.view->Model().m_nCurrentCursorPosition, cursor) << "key " << key;
            EXPECT_EQ(v.view->Model().m_nCurrentZoom, zoom) << "key " << key;
            EXPECT_TRUE(v.view->IsShownInFront()) << "key " << key;
        }
        v.feeder.Key(WM_KEY_ENTER);
        v.Run();
    }
    EXPECT_EQ(v.view->GetDlgItemText(OptionId(VIEW_MODE_ZOOM, OPTION_KEY_UP)), QString::fromUtf8("放大"));
    EXPECT_EQ(v.view->GetDlgItemText(OptionId(VIEW_MODE_CURSOR, 3)), QString::fromUtf8("中心相关"));
}

TEST(KorvinView, LowBatteryOfARespondingUnitIsWarned)
{
    ViewRig v;
    CThreadMessageExchange& x = v.rig.app->Exchange();
    x.SetUnitResponded(3, true);
    x.Store<cmd::FetchChargeStatus>({0, 0, 0, 20, 0, 0, 0});
    v.rig.app->Supervisor().OnStatusPeriod();
    QString shown;
    v.feeder.Do([&] { v.rig.app->Supervisor().CheckBatteries(); });
    v.feeder.Do([&] {
        auto* dialog = dynamic_cast<CErrorDialog*>(TestUi().ActiveDialog());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->Message();
    });
    v.feeder.Key(WM_KEY_ENTER);
    v.Run();
    EXPECT_EQ(shown, MessageText(TestStrings(), 62164));
}

}  // namespace
}  // namespace vex2::ui::test
