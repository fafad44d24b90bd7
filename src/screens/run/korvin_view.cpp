/*
 * Puts the two-station correlation on the screen and turns keys into actions on it. A key goes
 * through on_key to an action, the action calls the view model or opens another screen, and the
 * model answers with a set of update bits that show_update draws. Run notices arrive as messages
 * and pass to the supervisor, which calls back the Show methods here, while changes to the
 * document arrive as hints in OnUpdateAllViews. The document and the correlation results belong to
 * the session, and the enabled state of the options belongs to the model, so sync_options has to
 * follow a change to it. The controls are built in the constructor but filled by initialise_once.
 */
#include "screens/run/korvin_view.h"

#include <QGroupBox>
#include <QProgressBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "app/run_control.h"
#include "app/vex2_app.h"
#include "comms/comms_thread.h"
#include "screens/comms/listening_mode_dlg.h"
#include "comms/firmware_check.h"
#include "comms/thread_message.h"
#include "screens/files/file_management_dlg.h"
#include "screens/pipes/filter_settings_dlg.h"
#include "screens/pipes/pipe_settings_dlg.h"
#include "screens/pipes/velocity_calc_page.h"
#include "pipes/pipe_materials_db.h"
#include "platform/trace.h"
#include "screens/run/confidence_label.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

constexpr std::uint32_t S_RESULTS = 62423;        // "相关结果"
constexpr std::uint32_t S_METRES = 62393;
constexpr std::uint32_t S_FEET = 62394;
constexpr std::uint32_t S_AUTO = 62418;
constexpr std::uint32_t S_OPEN = 62300;
constexpr std::uint32_t S_MIXED = 62332;
constexpr std::uint32_t S_PRESET = 63180;         // "预设"
constexpr std::uint32_t S_READY = 63249;
constexpr std::uint32_t S_WEIGHTING_PHAT = 66400;
constexpr std::uint32_t S_WEIGHTING_SCOT = 66401;

constexpr int E_GRAPH_BITMAP = 62194;
constexpr int E_PIPE_BITMAP = 62193;
constexpr int E_NO_MATERIALS = 62144;
constexpr int E_NO_PIPE_RECORD = 62145;
constexpr int E_LEAK_OUT_OF_BRACKET = 63276;
constexpr int E_CORRELATION_FAILURE = 63277;
// "... has no sensor" of the base unit, Red, Blue and Yellow.
constexpr int E_NO_SENSOR[4] = {62160, 62157, 62158, 62159};

// Run status codes 0..10 of the status caption.
constexpr std::uint32_t RUN_STATUS_TEXT[] = {63249, 63250, 63251, 63254, 63255, 63256,
                                             63257, 63252, 63253, 63258, 63259};

// Looks the id up in the current language and falls back to the built-in UTF-8 text when the table
// gives an empty string, so a caption with a fallback does not go blank.
QString text_or(const StringTable& strings, std::uint32_t id, const char* fallback)
{
    const QString s = Str(strings, id);
    return s.isEmpty() ? QString::fromUtf8(fallback) : s;
}


// Dialog units to pixels on this screen: two pixels across, 1.87 down (the
// 251 units of the layout fill the 480-pixel screen).
QRect ViewRect(int x, int y, int w, int h)
{
    // Adding 0.5 before the cast rounds to the nearest pixel: 138 units give 258.06 and so 258,
    // 113 units give 211.31 and so 211. Position and height are rounded separately.
    auto down = [](int v) { return static_cast<int>(v * 1.87 + 0.5); };
    return QRect(x * DU, down(y), w * DU, down(h));
}

QGroupBox* make_group(QWidget* parent, const QString& title, QRect r)
{
    auto* g = new QGroupBox(title, parent);
    g->setGeometry(r);
    g->setFont(ScreenFont(15, true));
    g->setStyleSheet("QGroupBox { border: 1px solid #7a8aa0; border-radius: 3px; margin-top: 9px; }"
                     "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }");
    return g;
}

// Gives 0 for an entry without a legend. The callers skip those entries beforehand, so the 0 does
// not reach a key legend from build_controls.
int legend_picture(const KorvinKey& k)
{
    switch (k.picture) {
    case KeyPicture::DIGIT: return DigitKeyPicture(k.key);
    case KeyPicture::ENTER: return PIC_KEY_ENTER;
    case KeyPicture::CANCEL: return PIC_KEY_CANCEL;
    case KeyPicture::UP: return PIC_KEY_UP;
    case KeyPicture::DOWN: return PIC_KEY_DOWN;
    case KeyPicture::MOVE_UP: return PIC_MOVE_UP;
    case KeyPicture::DONE: return PIC_KEY_DONE;
    case KeyPicture::NO_LEGEND: break;
    }
    return 0;
}

QString legend_label(const StringTable& strings, const KorvinKey& k)
{
    // An entry with a label id is looked up by that id, with its own label as the fallback; an
    // entry whose id is 0 is translated from the label text itself.
    return k.labelId ? text_or(strings, k.labelId, k.label) : Tr(strings, k.label);
}

}  // namespace

// ---------------------------------------------------------------- CKorvinView

CKorvinView::CKorvinView(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, CPipeMaterialsDB* materials, QWidget* parent)
    : CVexDialog(ui, parent), m_App(app), m_Screens(screens), m_pMaterials(materials), m_Source(app), m_Model(m_Source)
{
    // Only the controls are made here. Whatever reads the document or reports an error waits for
    // initialise_once, and the view stays hidden until ShowView.
    build_controls();
    hide();
}

CKorvinView::~CKorvinView()
{
    // The view must leave the list of active dialogs before it is gone, or keys could still be
    // sent to it. The notice window is cleared only if it is still this view's, since another
    // screen may have taken it over meanwhile.
    Ui().RemoveActive(this);
    if (m_App.Exchange().GetNotifyWnd() == Handle())
        m_App.Exchange().SetNotifyWnd(0);
}

// Session, document and pipe are looked up anew on each call instead of being kept in members, so
// a helper sees their current state.
CCorrelationSession& CKorvinView::session() const { return *m_App.Session(); }
DocumentRecord& CKorvinView::document() const { return session().Document(); }
std::span<const PipeSegment> CKorvinView::pipe() const { return std::span<const PipeSegment>(document().Pipe); }
bool CKorvinView::pipe_defined() const { return GetPipeSegmentCount(pipe()) > 0; }
bool CKorvinView::run_in_progress() const { return session().RunControl().m_bCorrelationInProgress; }
bool CKorvinView::imperial() const { return m_App.Settings().units != METRIC; }
bool CKorvinView::milliseconds() const { return m_App.Settings().time != SECONDS; }

// Creates the widgets with fixed positions for this screen and fills in no measured values.
// Entries with an id of their own are found again later through that id; labels with id 0 are
// captions that the code here does not address again.
void CKorvinView::build_controls()
{
    m_pResultGroup = make_group(this, text_or(Strings(), S_RESULTS, "相关结果"), ViewRect(6, 4, 305, 130));
    AddControl(IDC_RESULT_GROUP, m_pResultGroup);
    m_pGraph = AddControl(IDC_GRAPH, new CCorrelationGraph(this));
    m_pGraph->setGeometry(QRect(92, 28, GRAPH_WIDTH, GRAPH_PIXEL_HEIGHT));
    // The graph reports each paint, which is how trace_pair_drawn learns when a new pair is really
    // on the screen and not just drawn into the image.
    connect(m_pGraph, &CBitmapCtrl::Painted, this, [this] { trace_pair_drawn(); });
    AddPicture(IDC_LEFT_UNIT, PIC_UNIT_RED, ViewRect(15, 79, 20, 30));
    AddPicture(IDC_RIGHT_UNIT, PIC_UNIT_BLUE, ViewRect(280, 79, 20, 30));
    m_pPipe = AddControl(IDC_PIPE, new CPipeBar(this));
    m_pPipe->setGeometry(QRect(92, 224, PIPE_WIDTH, PIPE_HEIGHT));
    AddLabel(IDC_DISTANCE_1, "", QRect(2, 214, 88, 30), 15, Qt::AlignCenter, true);
    AddLabel(IDC_DISTANCE_2, "", QRect(548, 214, 88, 30), 15, Qt::AlignCenter, true);
    // Drawn over the frame's top edge as its title is; nothing shows while plain.
    QLabel* weighting = AddLabel(IDC_WEIGHTING, "", QRect(452, 6, 170, 22), 15, Qt::AlignCenter, true);
    // The filled background hides the frame line behind the text. An empty label would still blank
    // out a piece of that line, hence the hide that follows.
    weighting->setAutoFillBackground(true);
    weighting->hide();
    QLabel* confidence = AddLabel(IDC_CONFIDENCE, "", QRect(100, 6, 350, 22), 15, Qt::AlignCenter, true);
    confidence->setAutoFillBackground(true);
    confidence->hide();

    AddControl(IDC_FILTER_GROUP, make_group(this, Tr("滤波设置"), ViewRect(136, 138, 81, 69)));
    AddLabel(0, Tr("低"), QRect(282, 280, 30, 24), 16);
    AddLabel(IDC_LOW_CUTOFF, "", QRect(312, 280, 70, 24), 16, Qt::AlignRight | Qt::AlignVCenter, true);
    AddLabel(IDC_LOW_CUTOFF_UNIT, Tr("Hz"), QRect(388, 280, 40, 24), 16);
    AddLabel(0, Tr("高"), QRect(282, 306, 30, 24), 16);
    AddLabel(IDC_HIGH_CUTOFF, "", QRect(312, 306, 70, 24), 16, Qt::AlignRight | Qt::AlignVCenter, true);
    AddLabel(IDC_HIGH_CUTOFF_UNIT, Tr("Hz"), QRect(388, 306, 40, 24), 16);
    AddLabel(0, Tr("管道材质"), QRect(282, 332, 140, 22), 15);
    AddLabel(IDC_MATERIAL, "", QRect(282, 354, 146, 28), 16, Qt::AlignLeft | Qt::AlignVCenter, true);

    AddControl(IDC_CORRELATION_GROUP, make_group(this, Tr("相关信息"), ViewRect(223, 138, 88, 69)));
    AddLabel(0, Tr("延时"), QRect(454, 276, 64, 22), 15);
    AddLabel(IDC_TIME_DELAY, "", QRect(500, 276, 120, 22), 16, Qt::AlignRight | Qt::AlignVCenter, true);
    AddLabel(0, Tr("信噪比"), QRect(454, 300, 64, 22), 15);
    AddLabel(IDC_RATIO, "", QRect(520, 300, 100, 22), 16, Qt::AlignRight | Qt::AlignVCenter, true);
    AddLabel(0, Tr("经过时间"), QRect(454, 324, 80, 22), 15);
    AddLabel(IDC_ELAPSED, "", QRect(530, 324, 90, 22), 16, Qt::AlignRight | Qt::AlignVCenter, true);
    AddLabel(0, Tr("处理中"), QRect(454, 350, 60, 22), 15);
    m_pProgress = AddControl(IDC_PROGRESS, new QProgressBar(this));
    m_pProgress->setGeometry(QRect(516, 354, 100, 16));
    // Five steps match the counting in ShowBlockArrived, which stops at 5, and in
    // on_new_correlation_data, which starts again from 0 once 5 is reached.
    m_pProgress->setRange(0, 5);
    m_pProgress->setValue(0);
    m_pProgress->setTextVisible(false);

    AddControl(IDC_OPTIONS_GROUP, make_group(this, Tr("选项"), ViewRect(6, 138, 124, 113)));

    m_pStatus = std::make_unique<CUnitStatusPanel>(*this, m_App, make_group(this, Tr("系统状态"), ViewRect(136, 207, 175, 44)));

    // The option panel of every mode, from the key table; two columns of short
    // labels, and the preset entry, whose label grows with the preset's name,
    // on a row of its own across the panel.
    const QRect panel = ViewRect(6, 138, 124, 113);
    // One counter per mode, indexed by the entry's mode, so the modes in the key table have to
    // stay within 0 to 3. Each mode fills the same panel from the top, because the legends of just
    // one mode are visible at a time.
    std::array<int, 4> slot{};
    for (const KorvinKey& e : KORVIN_KEYS) {
        if (e.picture == KeyPicture::NO_LEGEND)
            continue;
        QRect r;
        // Row 6 lies under the six rows of the two columns: the panel starts at 258, so this entry
        // starts at 258 + 20 + 162 = 440 and ends at 466, inside the panel's 211 pixels.
        if (e.mode == 0 && e.key == 9) {
            r = QRect(panel.left() + 6, panel.top() + 20 + 6 * 27, panel.width() - 12, 26);
        } else if (!e.legendShown) {
            // An entry that is not shown gets an empty rectangle and takes no slot, so the entries
            // after it close up without a gap.
            r = QRect();
        } else {
            // The first six entries fill the left column, the next six the right one. Slot 7, for
            // example, becomes column 1, row 1: 120 pixels to the right and 27 below the first
            // row. A thirteenth entry would run on below the sixth row.
            const int i = slot[e.mode]++;
            const int column = i < 6 ? 0 : 1;
            const int row = i < 6 ? i : i - 6;
            r = QRect(panel.left() + 6 + column * 120, panel.top() + 20 + row * 27, 116, 26);
        }
        CKeyLegend* legend = AddKeyLegend(OptionId(e.mode, e.key), legend_picture(e), legend_label(Strings(), e), r);
        legend->setVisible(e.mode == 0);
    }
    // The "缩小" entry exists but is never shown.
    AddLabel(IDC_PRESET_LABEL, "", QRect(0, 0, 0, 0), 1)->hide();
}

// Reached from OnInitDialog, Create and ShowView, whichever comes first; later calls return at
// once. Filling the controls is put off until then so that construction needs no finished
// document.
void CKorvinView::initialise_once()
{
    if (m_bInitialised)
        return;
    // Set before the work and not after it, so a call that arrives while the steps below are
    // running, for instance while an error message is up, does not begin them again.
    m_bInitialised = true;
    SetDlgMode(VIEW_MODE_MAIN);
    if (!m_pGraph->CreateImage())
        DisplayErrorMessage(E_GRAPH_BITMAP, MSG_STYLE_STOP);
    display_correlation_sensors();
    m_pProgress->setValue(0);
    m_pStatus->ShowBaseUnit(m_App.Supervisor().CurrentUnits());
    // Start is offered only when the base unit, number 0, responds. The panel is asked after
    // ShowBaseUnit has handed it the current units, and sync_options then carries the answer to
    // the legend.
    enable_option(0, OPTION_KEY_ENTER, m_pStatus->Responding(0));
    sync_options();
    // The order matters from here: the choice list is built from the preset table, apply_preset
    // needs the list and its selection, and the filter display reads the cut-offs that
    // apply_preset has just written.
    load_presets();
    display_material();
    rebuild_presets();
    apply_preset();
    display_filter_settings();
    display_file_details();
    if (pipe_defined())
        display_pipe();
    // Comes last, so that the supervisor gets this view and its window when the controls are
    // already filled and can be updated.
    m_App.Supervisor().ShowTwoStationOn(*this, Handle());
}

void CKorvinView::OnInitDialog() { initialise_once(); }

void CKorvinView::Create() { initialise_once(); }

void CKorvinView::load_presets() { m_PresetTable = m_App.PresetFilters(); }

// Brings the view back to the front. The fresh start and the language change are caught up before
// show(), so the old contents do not appear first.
void CKorvinView::ShowView()
{
    initialise_once();
    // The exchange reads and clears the flag in one step, so the fresh start happens once per
    // HideView. A view left through hide_keeping_all comes back with everything it had.
    if (std::exchange(m_bStartAfresh, false))
        start_afresh();
    if (TextLanguage() != Strings().CurrentLanguage())
        apply_language();
    // Centres the view in its parent; without a parent the position stays as it is.
    if (QWidget* p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
    show();
    raise();
    // Removing first keeps the view from being listed twice and puts it on top even if it was
    // already listed further down.
    Ui().RemoveActive(this);
    Ui().PushActive(this);
    // Posted, not called, so it is handled after this method has returned and takes the way of the
    // run's own notices through OnUserMessage.
    PostMessage(WM_SAMPLING_PROGRESS, 0, 0);
}

// ApplyLanguage handles the controls' stored texts; the captions joined from a number and a unit,
// or from a label and a name, have to be put together again here from the current values.
void CKorvinView::apply_language()
{
    ApplyLanguage();
    // The texts put together from numbers and units.
    sync_options();
    display_filter_settings();
    display_material();
    display_file_details();
    // An empty field means that no delay is on show. Without this test show_time_delay would write
    // into it and a unit would appear where nothing was measured.
    if (!GetDlgItemText(IDC_TIME_DELAY).isEmpty())
        show_time_delay();
    show_distances();
    show_confidence();
    if (m_nPresetSelection >= 0 && m_nPresetSelection < static_cast<int>(m_PresetChoices.size()))
        set_option_label(0, 9, text_or(Strings(), S_PRESET, "预设") + " - " + Str(m_PresetChoices[m_nPresetSelection]));
}

// Unlike hide_keeping_all, this marks the contents as finished with: the next ShowView clears the
// document and begins a new file. Nothing is cleared yet, so the data stays available while the
// view is hidden.
void CKorvinView::HideView()
{
    hide_keeping_all();
    m_bStartAfresh = true;
}

void CKorvinView::hide_keeping_all()
{
    Ui().RemoveActive(this);
    hide();
}

// As a new file from the file screen: document, path and name, result display,
// pipe and filters all begin again.
void CKorvinView::start_afresh()
{
    platform::Trace("CKorvinView - two-station mode on a new document");
    // Path and named flag are cleared before on_new_file, which resets the document's variables
    // and the display but does not touch these two itself.
    CCorrelationSession& ses = session();
    ses.m_strDocumentPath.clear();
    ses.m_bDocumentNamed = false;
    SetDlgMode(VIEW_MODE_MAIN);
    on_new_file();
}

bool CKorvinView::IsShownInFront() const { return isVisible() && Ui().ActiveDialog() == this; }

// ---------------------------------------------------------------- option panel

void CKorvinView::SetDlgMode(int mode)
{
    // The model changes mode first, since sync_options at the end asks it for the enabled state.
    // Entries without a legend are skipped because build_controls made no control for them.
    m_Model.SetDlgMode(mode);
    for (const KorvinKey& e : KORVIN_KEYS)
        if (e.picture != KeyPicture::NO_LEGEND)
            ShowDlgItem(OptionId(e.mode, e.key), e.mode == mode && e.legendShown);
    sync_options();
}

// Changes the model alone. The legend keeps its old look until sync_options runs, so callers
// follow up with that call.
void CKorvinView::enable_option(int mode, int key, bool enable) { m_Model.EnableOption(mode, key, enable); }

void CKorvinView::set_option_label(int mode, int key, const QString& label) { SetDlgItemText(OptionId(mode, key), label); }

// The legends show what the model has decided.
void CKorvinView::sync_options()
{
    // Enables or greys the legends of every mode, the hidden ones too, so a later mode change
    // finds them right. Start/Stop and the peak suppression start/end entry also take their
    // wording from the model.
    for (const KorvinKey& e : KORVIN_KEYS)
        if (e.picture != KeyPicture::NO_LEGEND)
            EnableDlgItem(OptionId(e.mode, e.key), m_Model.OptionEnabled(e.mode, e.key));
    set_option_label(0, OPTION_KEY_ENTER, m_Model.StartLabel() == S_STOP ? text_or(Strings(), S_STOP, "停止") : text_or(Strings(), S_START, "开始"));
    set_option_label(2, 1, m_Model.PeakStartLabel() == S_SET_END ? text_or(Strings(), S_SET_END, "设置终点")
                                                                 : text_or(Strings(), S_SET_START, "设置起始点"));
}

// Reads the legend's state and not the model's, so it answers false for an entry that has no
// control.
bool CKorvinView::IsOptionEnabled(int mode, int key) const
{
    QWidget* w = GetDlgItem(OptionId(mode, key));
    return w && w->isEnabled();
}

void CKorvinView::UpdateButtonStatus(bool running)
{
    m_Model.UpdateButtonStatus(running);
    sync_options();
}

// ---------------------------------------------------------------- keys

void CKorvinView::On0() { on_key(0); }
void CKorvinView::On1() { on_key(1); }
void CKorvinView::On2() { on_key(2); }
void CKorvinView::On3() { on_key(3); }
void CKorvinView::On4() { on_key(4); }
void CKorvinView::On5() { on_key(5); }
void CKorvinView::On6() { on_key(6); }
void CKorvinView::On7() { on_key(7); }
void CKorvinView::On8() { on_key(8); }
void CKorvinView::On9() { on_key(9); }
void CKorvinView::OnUpArr() { on_key(OPTION_KEY_UP); }
void CKorvinView::OnDnArr() { on_key(OPTION_KEY_DOWN); }
void CKorvinView::OnEnter() { on_key(OPTION_KEY_ENTER); }
void CKorvinView::OnEsc() { on_key(OPTION_KEY_ESC); }

// The model is passed along with the key because the key table is per mode: the same number can
// stand for different actions in the main, zoom, cursor and peak suppression panels.
void CKorvinView::on_key(int key) { run_action(ActionOfKey(m_Model, key)); }

void CKorvinView::run_action(KorvinAction action)
{
    switch (action) {
    case KorvinAction::None: break;
    case KorvinAction::StartStop: OnStartStopCorrelation(); break;
    case KorvinAction::Listen: RunListeningMode(Ui(), m_App, this); break;
    case KorvinAction::PipeSettings: open_pipe_settings(); break;
    case KorvinAction::FilterSettings: open_filter_settings(); break;
    case KorvinAction::Files: open_file_management(); break;
    case KorvinAction::ZoomMode: SetDlgMode(VIEW_MODE_ZOOM); break;
    case KorvinAction::PeakSuppressionMode: SetDlgMode(VIEW_MODE_PEAK_SUPPRESSION); break;
    case KorvinAction::VelocityCalculation: open_velocity_calculation(); break;
    case KorvinAction::CursorMode: SetDlgMode(VIEW_MODE_CURSOR); break;
    case KorvinAction::NextPreset: NextPreset(); break;
    // Hides the view without stopping a run or clearing anything; the document and the result are
    // there when it is shown again.
    case KorvinAction::Leave: hide_keeping_all(); break;
    case KorvinAction::ZoomIn: OnZoomIn(); break;
    case KorvinAction::ZoomToMaximum: OnZoomToMaximum(); break;
    case KorvinAction::ZoomOut: OnZoomOut(); break;
    case KorvinAction::ZoomOutAndBack:
        // The zoom is undone while the zoom panel is still current, and the main panel comes back
        // afterwards.
        OnZoomOut();
        SetDlgMode(VIEW_MODE_MAIN);
        break;
    case KorvinAction::Back: SetDlgMode(VIEW_MODE_MAIN); break;
    case KorvinAction::CursorRight: MoveCursor(+1); break;
    case KorvinAction::CursorLeft: MoveCursor(-1); break;
    case KorvinAction::PeakSuppressionPoint: OnPeakSuppression(); break;
    case KorvinAction::RemovePeakSuppression: OnRemovePeakSuppression(); break;
    case KorvinAction::LeftBracketCursor: OnLeftTimeDelayCursor(); break;
    case KorvinAction::RightBracketCursor: OnRightTimeDelayCursor(); break;
    case KorvinAction::LeakCursor: OnLeakTimeDelayCursor(); break;
    case KorvinAction::NextWeighting: OnNextWeighting(); break;
    }
}

// ---------------------------------------------------------------- start and stop

void CKorvinView::OnStartStopCorrelation()
{
    // One key serves both ways, decided by the model's running flag and not by the legend's
    // wording.
    if (m_Model.m_bRunning) {
        stop_correlation();
        return;
    }
    start_correlation();
    // Ends the attempt whether it succeeded or failed. Until then show_graph holds the graph back,
    // so leaving this out would keep results off the screen.
    m_Model.EndStart();
}

void CKorvinView::start_correlation()
{
    // BeginStart comes first, so that clear_correlation_info and sync_options already see the
    // model in its starting state while StartCorrelation has control. Status code 1 is posted and
    // so appears when messages are next handled.
    m_Model.BeginStart();
    clear_correlation_info();
    PostMessage(WM_SAMPLING_PROGRESS, 1, 0);
    sync_options();
    if (session().RunControl().StartCorrelation(m_App.SensorCombination())) {
        m_Model.StartSucceeded();
        // The clock is started only after a successful start; a failed one leaves the elapsed
        // field as clear_correlation_info emptied it.
        m_pStatus->StartElapsed();
    } else {
        m_Model.StartFailed();
    }
    sync_options();
}

void CKorvinView::stop_correlation()
{
    // The run is stopped before anything is shown, because show_stopped reads the final elapsed
    // time and block count.
    session().RunControl().StopCorrelation();
    show_stopped();
}

// What the view shows once the run has stopped, whoever stopped it.
// What the view shows once the run has stopped, whoever stopped it.
void CKorvinView::show_stopped()
{
    // The panel gets the supervisor's last elapsed text first, and the session then receives its
    // copy from the panel, so the document holds what the user sees.
    m_pStatus->ShowRunElapsed(QString::fromStdString(m_App.Supervisor().RunElapsedText()));
    m_pProgress->setValue(0);
    session().SetElapsedTimeText(m_pStatus->ElapsedText().toStdString(), false);
    // The number of processed blocks goes to the model, which decides from it what has to be
    // redrawn after the stop.
    show_update(m_Model.Stopped(session().RunControl().m_nBlocksProcessed));
    run_status(0, 0);
}

// The result display emptied; the model's part is cleared by the caller.
void CKorvinView::clear_correlation_info()
{
    // Swaps the picture on show but leaves the graph's own image alone; the next ShowGraph brings
    // the image back.
    m_pGraph->ShowPlaceholder();
    for (int id : {IDC_DISTANCE_1, IDC_DISTANCE_2, IDC_TIME_DELAY, IDC_RATIO})
        SetDlgItemText(id, "");
    // Takes the level from the model instead of simply blanking the label, so it shows whatever
    // the model holds at this moment.
    show_confidence();
    m_pStatus->ClearElapsed();
    m_pProgress->setValue(0);
}

// ---------------------------------------------------------------- messages

bool CKorvinView::OnUserMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    // The run's notices are the supervisor's to act on; it says what to show.
    if (m_App.Supervisor().OnNotice(*this, message, wParam, lParam))
        return true;
    // What the supervisor does not claim goes on to the ordinary dialog handling.
    return CVexDialog::OnUserMessage(message, wParam, lParam);
}

void CKorvinView::ShowSamplingProgress(int code, long number) { run_status(code, number); }

// Each block overwrites the time noted before, so for a pair the measurement runs from the latest
// block message. The bar stops at 5 even if more blocks arrive before a result does.
void CKorvinView::ShowBlockArrived()
{
    m_tBlockMessage = std::chrono::steady_clock::now();
    if (m_pProgress->value() < 5)
        m_pProgress->setValue(m_pProgress->value() + 1);
}

// Named before the run is resumed. The elapsed time goes on: it is the run's,
// resumes included.
void CKorvinView::ShowMissingSensor(int unit) { DisplayErrorMessage(E_NO_SENSOR[unit], MSG_STYLE_WARNING); }

// A two-station run that is given up is shown stopped by the run control's hint.
void CKorvinView::ShowResumed(bool) {}

void CKorvinView::run_status(int code, long number)
{
    // Codes beyond the table are dropped and the old status stays; 0 to 10 are the indexes of its
    // eleven entries.
    if (code < 0 || code > 10)
        return;
    QString text = Str(RUN_STATUS_TEXT[code]);
    // Only a text containing the placeholder changes: with number 3, "%ld" becomes "3", and the
    // other texts ignore the number.
    text.replace("%ld", QString::number(number));
    SetStatusText(text);
}

void CKorvinView::SetStatusText(const QString& text) { m_pStatus->SetStatusText(text); }

QString CKorvinView::StatusCaption() const { return m_pStatus->StatusCaption(); }
QString CKorvinView::ResultCaption() const { return m_pResultGroup->title(); }

void CKorvinView::OnUpdateAllViews(int hint)
{
    // Translates the application's hints into the handlers below; an unknown hint does nothing.
    // Other methods here call it directly too, after a screen has changed the pipe, the filters or
    // the file.
    switch (hint) {
    case NEW_CORRELATION_DATA: on_new_correlation_data(); break;
    case CORRELATION_FAILURE: on_correlation_failure(); break;
    case NEW_PIPE_DATA:
        on_new_pipe_data();
        display_correlation_sensors();
        break;
    case DOCUMENT_OPENED: on_document_opened(); break;
    case NEW_SENSOR_SELECTION: display_correlation_sensors(); break;
    case NEW_FILE: on_new_file(); break;
    case NEW_PEAK_SUPPRESSION_DATA: show_update(m_Model.RecomputeAndRedraw()); break;
    case NEW_FILTER_DATA: on_new_filter_data(); break;
    case FILE_DETAILS: display_file_details(); break;
    case RUN_GIVEN_UP:
        // The run control has already ended the run, so the view just shows it stopped and does
        // not call StopCorrelation. A view that is not running has nothing to change.
        if (m_Model.m_bRunning)
            show_stopped();
        break;
    default: break;
    }
}

// One line per pair for the measurements of bench/soak: the time from the
// pair's data-block message to its graph painted, and the part of it spent
// decoding, correlating, analysing and preparing the picture.
void CKorvinView::trace_pair_drawn()
{
    // Painting also happens for cursor moves and uncovered windows. Only the first paint after new
    // correlation data is logged; the flag is dropped at once so the later ones are not.
    if (!m_bPairDrawPending)
        return;
    m_bPairDrawPending = false;
    using ms = std::chrono::duration<double, std::milli>;
    const auto now = std::chrono::steady_clock::now();
    // Two blocks make a pair, so 6 processed blocks are reported as pair 3.
    platform::TraceF("CKorvinView pair %u drawn in %.3f ms (decode, correlate and analyse %.3f ms)",
                     session().RunControl().m_nBlocksProcessed / 2, ms(now - m_tBlockMessage).count(),
                     ms(m_tPairAnalysed - m_tBlockMessage).count());
}

void CKorvinView::on_new_correlation_data()
{
    // Noted before show_update, so the second figure of the trace leaves out the drawing done
    // here.
    m_tPairAnalysed = std::chrono::steady_clock::now();
    // A time of zero means that no block message has been noted yet, as with data that did not
    // come through ShowBlockArrived; the trace would then measure from the clock's own zero.
    m_bPairDrawPending = m_tBlockMessage.time_since_epoch().count() != 0;
    show_update(m_Model.OnNewCorrelationData());
    if (m_pProgress->value() >= 5)
        m_pProgress->setValue(0);
}

void CKorvinView::on_correlation_failure()
{
    // The run is stopped and the Start entry is brought up to date before the message appears, so
    // the screen behind the open dialog already shows the stopped state.
    if (m_Model.m_bRunning)
        stop_correlation();
    enable_option(0, OPTION_KEY_ENTER, m_App.Supervisor().CurrentUnits().responding[0]);
    sync_options();
    DisplayErrorMessage(E_CORRELATION_FAILURE, MSG_STYLE_WARNING);
}

void CKorvinView::on_new_pipe_data()
{
    if (pipe_defined())
        display_pipe();
    else
        erase_pipe();
    show_update(m_Model.OnNewPipeData());
    display_material();
    rebuild_presets();
    if (pipe_defined()) {
        // rebuild_presets has chosen an entry from the present filters; with a pipe defined the
        // default entry is preferred when the list has one. Just the selection moves here: neither
        // the filters nor the legend is changed, but NextPreset will step on from it.
        const auto it = std::find(m_PresetChoices.begin(), m_PresetChoices.end(), filter_choice::DEFAULT);
        if (it != m_PresetChoices.end())
            m_nPresetSelection = static_cast<int>(it - m_PresetChoices.begin());
    }
    display_filter_settings();
}

void CKorvinView::on_document_opened()
{
    // Emptied first, so values of the previous document cannot stay beside the new one; the
    // model's update then fills in what the opened document provides.
    clear_correlation_info();
    display_file_details();
    if (pipe_defined())
        display_pipe();
    else
        erase_pipe();
    show_update(m_Model.OnDocumentOpened());
    const DocumentRecord& d = document();
    // The stored text is a fixed-size array that may be full and without a closing zero, so the
    // length is limited to the array's size.
    m_pStatus->ShowElapsed(
        QString::fromUtf8(d.ElapsedTimeText, static_cast<int>(strnlen(d.ElapsedTimeText, sizeof d.ElapsedTimeText))));
    display_filter_settings();
    display_material();
    rebuild_presets();
    display_correlation_sensors();
}

void CKorvinView::on_new_file()
{
    // The document is reset before the displays are refreshed, because the caption, filter,
    // material and preset steps below all read it.
    session().InitialiseDocumentVariables(m_App.SensorCombination());
    display_file_details();
    clear_correlation_info();
    m_Model.OnNewFile();
    sync_options();
    // Also refreshes the sensors shown in the status panel, so no separate call is needed here.
    erase_pipe();
    display_filter_settings();
    display_material();
    rebuild_presets();
}

void CKorvinView::on_new_filter_data()
{
    // The model reacts to the filters first; the cut-off fields are then read straight from the
    // document.
    show_update(m_Model.OnNewFilterData());
    display_filter_settings();
}

// ---------------------------------------------------------------- zoom

void CKorvinView::OnZoomIn() { show_update(m_Model.OnZoomIn()); }

void CKorvinView::OnNextWeighting()
{
    // The weighting is read back after the model has stepped on, so the label names the new one.
    // Drawing waits until the label is right, and plain correlation shows no label at all.
    const unsigned update = m_Model.OnNextWeighting();
    const SpectralWeighting w = m_Model.Weighting();
    platform::TraceF("CKorvinView::OnNextWeighting - %s", SpectralWeightingName(w));
    QWidget* label = GetDlgItem(IDC_WEIGHTING);
    if (w == SpectralWeighting::Plain) {
        label->hide();
    } else {
        SetDlgItemText(IDC_WEIGHTING, w == SpectralWeighting::Phat ? text_or(Strings(), S_WEIGHTING_PHAT, "PHAT 加权")
                                                                   : text_or(Strings(), S_WEIGHTING_SCOT, "SCOT 加权"));
        label->show();
    }
    show_update(update);
}

void CKorvinView::OnZoomToMaximum() { show_update(m_Model.OnZoomToMaximum()); }

void CKorvinView::OnZoomOut() { show_update(m_Model.OnZoomOut()); }

// ---------------------------------------------------------------- cursor

void CKorvinView::MoveCursor(int step) { show_update(m_Model.MoveCursor(step)); }

void CKorvinView::OnLeftTimeDelayCursor() { show_update(m_Model.OnLeftTimeDelayCursor()); }
void CKorvinView::OnRightTimeDelayCursor() { show_update(m_Model.OnRightTimeDelayCursor()); }

void CKorvinView::OnLeakTimeDelayCursor() { show_update(m_Model.OnLeakTimeDelayCursor()); }

// ---------------------------------------------------------------- peak suppression

void CKorvinView::OnPeakSuppression() { show_update(m_Model.OnPeakSuppression()); }

void CKorvinView::OnRemovePeakSuppression() { show_update(m_Model.OnRemovePeakSuppression()); }

// ---------------------------------------------------------------- presets

void CKorvinView::rebuild_presets()
{
    // The list depends on the pipe as well as on the table, so it is built again whenever the pipe
    // or the document changes. An initial position past the end becomes -1, meaning no selection:
    // with 4 choices, position 4 is turned into -1.
    m_PresetChoices = BuildFilterChoiceList(m_PresetTable, pipe());
    m_nPresetSelection = InitialFilterChoice(pipe(), document().Filters);
    if (m_nPresetSelection >= static_cast<int>(m_PresetChoices.size()))
        m_nPresetSelection = -1;
}

std::vector<QString> CKorvinView::PresetItems() const
{
    std::vector<QString> out;
    for (std::uint32_t id : m_PresetChoices)
        out.push_back(Str(id));
    return out;
}

void CKorvinView::NextPreset()
{
    if (m_PresetChoices.empty())
        return;
    // From no selection (-1) the first press picks entry 0; after the last entry it wraps round,
    // so with 5 choices 4 is followed by 0.
    m_nPresetSelection = m_nPresetSelection < 0 ? 0 : (m_nPresetSelection + 1) % static_cast<int>(m_PresetChoices.size());
    // Writes the preset into the document's filters first; OnNewFilterData and the filter display
    // both work from those.
    apply_preset();
    show_update(m_Model.OnNewFilterData());
    display_filter_settings();
}

void CKorvinView::apply_preset()
{
    // No selection, or one outside the list, leaves filters and legend untouched.
    if (m_nPresetSelection < 0 || m_nPresetSelection >= static_cast<int>(m_PresetChoices.size()))
        return;
    set_option_label(0, 9, text_or(Strings(), S_PRESET, "预设") + " - " + Str(m_PresetChoices[m_nPresetSelection]));
    apply_choice(m_nPresetSelection, document().Filters);
}

void CKorvinView::apply_choice(int position, FilterInfo& filters)
{
    // at() throws on a position outside the list, so callers check it first or take it from this
    // same list.
    const std::uint32_t choice = m_PresetChoices.at(position);
    DocumentRecord& d = document();
    // The target points at the record passed in, which can be the filter screen's and not the
    // document's, while pipe and sensor type still come from the document.
    const FilterTarget target{&filters, std::span<const PipeSegment>(d.Pipe), d.m_nSensorType};
    // With a material database ApplyFilterChoice settles every choice, including those handled one
    // by one below.
    if (m_pMaterials) {
        ApplyFilterChoice(position, *m_pMaterials, m_PresetTable, target, session().m_UserFilterInfo);
        return;
    }
    // Without a database only the choices that need none can be applied.
    if (choice == filter_choice::NONE)
        ClearFilter(filters, 0, 0);
    else if (choice == filter_choice::USER)
        filters = session().m_UserFilterInfo;
    else if (choice == filter_choice::METAL)
        ClearFilter(filters, 350, 0);
    else if (choice == filter_choice::NON_METAL)
        ClearFilter(filters, 20, 0);
}

// ---------------------------------------------------------------- other screens

void CKorvinView::open_pipe_settings()
{
    // The screen edits the document's record directly, and a true return sends the same hint as a
    // pipe change from elsewhere, so pipe bar, distances, material and presets follow.
    if (RunPipeSettings(Ui(), m_pMaterials, m_Screens, document(), imperial(), milliseconds(), m_App.SensorCombination(),
                        this))
        OnUpdateAllViews(NEW_PIPE_DATA);
}

void CKorvinView::open_filter_settings()
{
    DocumentRecord& d = document();
    const CCorrelation& engine = session().Engine();
    const CorrelationResult& r = engine.Result();
    // Key 3 of the filter screen offers the coherence once the sums hold two
    // pairs (with one it is 1 everywhere).
    std::optional<CoherenceOffer> offer;
    // The offer stays empty with fewer than two pairs, and the filter screen is then given a null
    // pointer in its place. It is a local object, which is enough because the screen is finished
    // when RunFilterSettings returns.
    if (engine.CoherencePairs() >= 2) {
        const CoherenceValues coherence = engine.Coherence();
        offer = CoherenceOffer{CoherenceColumns(coherence), SuggestBand(coherence, engine.CoherencePairs())};
    }
    // The PC keyboard steps the view's filter choice list there.
    FilterChoiceOffer choices{m_PresetChoices, m_nPresetSelection,
                              [this](int position, FilterInfo& record) { apply_choice(position, record); }};
    if (RunFilterSettings(Ui(), d.Filters, d.SensorCombination, r.SpectrumHeights1, r.SpectrumHeights2, this, nullptr,
                          offer ? &*offer : nullptr, &choices)) {
        // A choice stepped to in the filter screen is taken over with its legend, but apply_choice
        // is not called again: the callback has already written that choice's filters. A negative
        // selection keeps the old one.
        if (choices.Selection != m_nPresetSelection && choices.Selection >= 0) {
            m_nPresetSelection = choices.Selection;
            set_option_label(0, 9, text_or(Strings(), S_PRESET, "预设") + " - " + Str(m_PresetChoices[m_nPresetSelection]));
        }
        // Keeps the accepted filters as the user's own, which is what the USER choice in
        // apply_choice copies back later.
        session().m_UserFilterInfo = d.Filters;
        platform::Trace("2 CVEX2App::OnFilterSettings() - Start");
        OnUpdateAllViews(NEW_FILTER_DATA);
        platform::Trace("2 CVEX2App::OnFilterSettings() - End");
    }
}

void CKorvinView::open_velocity_calculation()
{
    platform::Trace("CVEX2App OnVelocityCalculation - Start");
    // Copied before the screen opens, so the calculation keeps this delay even if the engine's
    // result changes meanwhile.
    const float t = session().Engine().Result().TimeDelay;
    if (RunVelocityCalculation(Ui(), m_pMaterials, document(), t, imperial(), milliseconds(), document().SensorCombination,
                               this))
        OnUpdateAllViews(NEW_PIPE_DATA);
}

// Lets the dialog pick an action and carries it out after it has closed. A cancelled dialog
// changes nothing here.
void CKorvinView::open_file_management()
{
    platform::Trace("On4 - Start");
    CCorrelationSession& ses = session();
    CFileManagementDlg dialog(Ui(), m_App.Flash().Folder(), ses.m_strDocumentPath, this);
    // Lets the dialog rewrite the properties of a stored file through the session. The lambda
    // holds a reference to the session, and the dialog holding the lambda ends with this method.
    dialog.SetPropertiesSaver([&ses](const std::string& path, const DocumentRecord& record) {
        return ses.RewriteDocumentFile(path, record);
    });
    if (dialog.DoModal() != IDOK) {
        platform::Trace("On4 - End");
        return;
    }
    switch (dialog.Action()) {
    case FILE_ACTION_NEW:
        // A new file starts from the database as stored on disk. The save flag is set only after a
        // successful load; without a database, or when loading fails, the new file is still begun.
        if (m_pMaterials && m_pMaterials->LoadDatabaseFromDBFile()) {
            platform::Trace("SetSaveDBFlag is set to true");
            m_pMaterials->SetSaveDBFlag(true);
        }
        // Cleared before the NEW_FILE hint, so a later save finds no path and asks for a name
        // instead of writing over the previous file.
        ses.m_strDocumentPath.clear();
        ses.m_bDocumentNamed = false;
        OnUpdateAllViews(NEW_FILE);
        break;
    case FILE_ACTION_OPEN:
        platform::Trace("case OPEN");
        // An empty path opens nothing, although the view is still repainted.
        if (!dialog.DocumentPath().empty())
            ses.OnDocOpen(dialog.DocumentPath());
        update();
        break;
    case FILE_ACTION_SAVE:
    case FILE_ACTION_SAVE_AS: {
        const bool saveAs = dialog.Action() == FILE_ACTION_SAVE_AS;
        platform::Trace(saveAs ? "case SAVE AS" : "case SAVE");
        // The storage check comes before any change to path or named flag, so a refused save
        // leaves the session as it was.
        if (!ses.CheckStorageBeforeSave())
            break;
        // Without a path there is nothing to save to: the name is asked.
        if (saveAs || dialog.DocumentPath().empty())
            ses.m_bDocumentNamed = false;
        // The dialog's path replaces the session's only when there is one; a plain save with a
        // path leaves the named flag as it stands, so a document already named is not asked about
        // again.
        if (!dialog.DocumentPath().empty())
            ses.m_strDocumentPath = dialog.DocumentPath();
        // The caption is refreshed only after a successful save, since the title may have been
        // given during it.
        if (ses.SaveDocument())
            display_file_details();
        platform::Trace(saveAs ? "case Save As Complete" : "case Save Complete");
        break;
    }
    default: break;
    }
    platform::Trace("On4 - End");
}

// ---------------------------------------------------------------- timers

void CKorvinView::ShowElapsed(const std::string& text) { m_pStatus->ShowRunElapsed(QString::fromStdString(text)); }

// The supervisor decides what a change of the link means; the view shows it.
void CKorvinView::ShowUnitsStatus(const UnitsStatus& status)
{
    // A link that has just come up enables Start at once. The panel then takes in the new status,
    // and the model is told whether the base unit responds, so the order must stay: Responding(0)
    // has to speak for this status and not the last one.
    if (status.linkCameUp) {
        enable_option(0, OPTION_KEY_ENTER, true);
        sync_options();
    }
    m_pStatus->ShowStatus(status);
    m_Model.OnBaseUnitStatus(m_pStatus->Responding(0));
    sync_options();
}

void CKorvinView::ShowLinkLost() { m_pStatus->ForgetCharger(); }


// ---------------------------------------------------------------- drawing

void CKorvinView::redraw_graph()
{
    // When the image could not be made, initialise_once has already reported it, so the graph is
    // quietly skipped.
    if (!m_pGraph->HasImage())
        return;
    // Null heights are allowed and give an empty graph. Redrawing the columns wipes the cursor
    // out, so it has to be drawn again afterwards.
    m_pGraph->RedrawColumns(session().GetCorrelationGraphData(false));
    show_graph();
}

void CKorvinView::redraw_cursor()
{
    // Repairs the column the cursor left and draws the cursor at its new place, without touching
    // the rest. A cursor off the graph gives false, and nothing new is put on the screen.
    if (m_pGraph->RedrawCursor(session().GetCorrelationGraphData(false), m_Model.m_nPreviousCursorPosition,
                               m_Model.m_nCurrentCursorPosition, m_Model.CursorInBracket(), m_Model.PeakMarkerColumn()))
        show_graph();
}

// While a start is being tried the empty graph stays on the screen.
void CKorvinView::show_graph()
{
    if (!m_Model.m_bStarting)
        m_pGraph->ShowGraph();
}

void CKorvinView::display_pipe()
{
    // The pipe test comes first, so an undefined pipe neither draws nor counts as an error; the
    // message is for an image that cannot be made.
    if (pipe_defined() && !m_pPipe->Display(pipe()))
        DisplayErrorMessage(E_PIPE_BITMAP, MSG_STYLE_STOP);
}

void CKorvinView::erase_pipe()
{
    m_pPipe->Erase();
    display_correlation_sensors();
}

void CKorvinView::display_correlation_sensors() { m_pStatus->DisplayCorrelationSensors(); }

// What a call of the model changed, drawn in the order the graph needs: its
// columns, then the cursor over them.
void CKorvinView::show_update(unsigned update)
{
    // The bits are independent and may be combined: with UPDATE_GRAPH and UPDATE_CURSOR both set,
    // the columns are drawn before the cursor, which would otherwise be painted over.
    if (update & UPDATE_GRAPH)
        redraw_graph();
    if (update & UPDATE_CURSOR)
        redraw_cursor();
    if (update & UPDATE_SHOW_GRAPH)
        show_graph();
    if (update & UPDATE_TIME_DELAY)
        show_time_delay();
    if (update & UPDATE_DISTANCES)
        show_distances();
    // Ratio and confidence are renewed together under one bit, so the confidence label does not
    // lag behind its number.
    if (update & UPDATE_RATIO) {
        SetDlgItemText(IDC_RATIO, QString::fromStdString(m_Model.Shown().ratio));
        show_confidence();
    }
    // Comes after the drawing, so the graph and the numbers the warning refers to are already up
    // to date behind it.
    if (update & WARN_LEAK_OUT_OF_BRACKET)
        DisplayErrorMessage(E_LEAK_OUT_OF_BRACKET, MSG_STYLE_WARNING);
    // Runs even when no bit is set, because a model call can change which options are enabled
    // without anything to redraw.
    sync_options();
}

void CKorvinView::show_confidence()
{
    const ConfidenceLevel level = m_Model.Shown().confidence;
    ShowConfidence(Strings(), Item<QLabel>(IDC_CONFIDENCE), level);
    if (level != ConfidenceLevel::None)
        platform::TraceF("CKorvinView - confidence %s", ConfidenceLevelName(level));
}

void CKorvinView::show_time_delay()
{
    const ShownQuantity& t = m_Model.Shown().timeDelay;
    // Any unit other than milliseconds is shown as seconds, so a third time unit would need a case
    // of its own here.
    const QString unit = t.unitId == S_MILLISECONDS ? text_or(Strings(), S_MILLISECONDS, "毫秒") : text_or(Strings(), S_SECONDS, "秒");
    SetDlgItemText(IDC_TIME_DELAY, QString::fromStdString(t.text) + " " + unit);
}

void CKorvinView::show_distances()
{
    const ShownNumbers& n = m_Model.Shown();
    // A distance that is not known is written as an empty text, which also clears an older value
    // from the field.
    auto text = [this](const std::optional<ShownQuantity>& q) {
        return q ? QString::fromStdString(q->text) + Str(q->unitId) : QString();
    };
    SetDlgItemText(IDC_DISTANCE_1, text(n.distance1));
    SetDlgItemText(IDC_DISTANCE_2, text(n.distance2));
}

void CKorvinView::display_filter_settings()
{
    const DocumentRecord& d = document();
    const FilterDetails f = GetFilterDetails(d.Filters, d.SensorCombination);
    // "Hz" only beside a number: an open or automatic cut-off is a word.
    auto show = [this](int field, int unit, float hz, bool automatic) {
        // A cut-off of 0 counts as open. So 350 is shown as "350" with its unit, 0 as the word for
        // open without it, and an automatic filter as the word for automatic whatever its numbers
        // are.
        const bool number = !automatic && hz != 0.0f;
        SetDlgItemText(field, automatic ? text_or(Strings(), S_AUTO, "自动")
                              : number  ? QString::asprintf("%.0f", static_cast<double>(hz))
                                        : text_or(Strings(), S_OPEN, "打开"));
        ShowDlgItem(unit, number);
    };
    show(IDC_LOW_CUTOFF, IDC_LOW_CUTOFF_UNIT, f.flLowCutoff, f.bAutoFilter);
    show(IDC_HIGH_CUTOFF, IDC_HIGH_CUTOFF_UNIT, f.flHighCutoff, f.bAutoFilter);
}

void CKorvinView::display_material()
{
    // No pipe gives an empty name. With a database, an empty text that still carries an id stands
    // for mixed materials. Without one, a mixed pipe can still be recognised, but a single
    // material stays unnamed.
    if (!pipe_defined()) {
        m_szPipeMaterialName.clear();
    } else if (m_pMaterials) {
        const ShownQuantity q = PipeMaterialName(*m_pMaterials, pipe());
        m_szPipeMaterialName = q.text.empty() && q.unitId ? text_or(Strings(), S_MIXED, "混合") : MaterialShownName(q.text);
    } else {
        m_szPipeMaterialName = IsMixedMaterialPipe(pipe()) ? text_or(Strings(), S_MIXED, "混合") : QString();
    }
    SetDlgItemText(IDC_MATERIAL, m_szPipeMaterialName);
}

void CKorvinView::display_file_details()
{
    QString caption = text_or(Strings(), S_RESULTS, "相关结果");
    const DocumentRecord& d = document();
    // The title is a fixed-size array, so reading stops at its end even without a closing zero. An
    // empty title leaves the plain caption, with no dash after it.
    const QString title = QString::fromUtf8(d.Title, static_cast<int>(strnlen(d.Title, sizeof d.Title)));
    if (!title.isEmpty())
        caption += " - " + title;
    m_pResultGroup->setTitle(caption);
}

}  // namespace vex2::ui
