/*
 * Runs the correlator's main screen: it turns keys, timers and posted messages into actions, and
 * paints the graph, pipe bar, unit status and readings. Decisions on mode, zoom, cursor and
 * options sit in m_Model, whose calls return update flags; show_update turns these into redraws
 * and then brings the option legends in line. Starting, stopping and resuming go to the session's
 * run control, and news comes back through OnUserMessage or as hints to OnUpdateAllViews.
 * Document, filters and graph heights are read from the session at the time of use.
 * initialise_once has to run before the graph can be drawn, since it creates the image.
 */
#include "ui/korvin_view.h"

#include <QGroupBox>
#include <QPainter>
#include <QProgressBar>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/run_control.h"
#include "app/vex2_app.h"
#include "comms/comms_thread.h"
#include "comms/screens/listening_mode_dlg.h"
#include "comms/firmware_check.h"
#include "comms/thread_message.h"
#include "files/screens/file_management_dlg.h"
#include "pipes/screens/filter_settings_dlg.h"
#include "pipes/screens/pipe_settings_dlg.h"
#include "pipes/screens/velocity_calc_page.h"
#include "pipes/pipe_materials_db.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

// Text ids for Str. Where they go through text_or, a built-in caption stands in if the lookup
// comes back empty.
constexpr std::uint32_t S_RESULTS = 62423;        // "相关结果"
constexpr std::uint32_t S_METRES = 62393;
constexpr std::uint32_t S_FEET = 62394;
constexpr std::uint32_t S_AUTO = 62418;
constexpr std::uint32_t S_OPEN = 62300;
constexpr std::uint32_t S_MIXED = 62332;
constexpr std::uint32_t S_PRESET = 63180;         // "预设"
constexpr std::uint32_t S_READY = 63249;

constexpr int E_GRAPH_BITMAP = 62194;
constexpr int E_PIPE_BITMAP = 62193;
constexpr int E_NO_MATERIALS = 62144;
constexpr int E_NO_PIPE_RECORD = 62145;
constexpr int E_SENSOR_TIMER = 62169;
constexpr int E_BATTERY_TIMER = 62170;
constexpr int E_ELAPSED_TIMER = 62171;
constexpr int E_LEAK_OUT_OF_BRACKET = 63276;
constexpr int E_CORRELATION_FAILURE = 63277;
// "... has no sensor" of the base unit, Red, Blue and Yellow.
constexpr int E_NO_SENSOR[4] = {62160, 62157, 62158, 62159};

// Run status codes 0..10 of the status caption.
constexpr std::uint32_t RUN_STATUS_TEXT[] = {63249, 63250, 63251, 63254, 63255, 63256,
                                             63257, 63252, 63253, 63258, 63259};

// The fallback must be UTF-8, as it is decoded with fromUtf8. An empty lookup result counts as
// missing, so a label keeps a readable caption.
QString text_or(std::uint32_t id, const char* fallback)
{
    const QString s = Str(id);
    return s.isEmpty() ? QString::fromUtf8(fallback) : s;
}

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Unit 0 has no case of its own: it shares the default with unknown numbers, which are therefore
// drawn as the base unit.
int unit_picture(int unit)
{
    switch (unit) {
    case 1: return PIC_UNIT_RED;
    case 2: return PIC_UNIT_BLUE;
    case 3: return PIC_UNIT_YELLOW;
    default: return PIC_UNIT_BASE;
    }
}

// Here the base unit is an explicit case, unlike in unit_picture, because the default has to mean
// that no sensor is shown.
int sensor_picture(int unit)
{
    switch (unit) {
    case 0: return PIC_SENSOR_BASE;
    case 1: return PIC_SENSOR_RED;
    case 2: return PIC_SENSOR_BLUE;
    case 3: return PIC_SENSOR_YELLOW;
    default: return PIC_SENSOR_NONE;
    }
}

// The units (1 Red, 2 Blue, 3 Yellow, 0 base unit) drawn left and right.
bool units_of(std::int32_t combination, int& left, int& right)
{
    // The combination is a bit mask in which bit n stands for unit n: 6 = 2 + 4 is units 1 and 2,
    // and 9 = 1 + 8 is units 3 and 0. A base unit in the pair is put on the right, and
    // display_correlation_sensors depends on that when it tests right == 0. For other values left
    // and right stay untouched and the result is false.
    switch (combination) {
    case 6: left = 1; right = 2; return true;
    case 10: left = 1; right = 3; return true;
    case 12: left = 2; right = 3; return true;
    case 3: left = 1; right = 0; return true;
    case 5: left = 2; right = 0; return true;
    case 9: left = 3; right = 0; return true;
    default: return false;
    }
}

// Dialog units to pixels on this screen: two pixels across, 1.87 down (the
// 251 units of the layout fill the 480-pixel screen).
QRect ViewRect(int x, int y, int w, int h)
{
    // Adding 0.5 before the cast rounds a non-negative value to the nearest pixel: 79 units give
    // 147.73, which becomes 148. Position and height are rounded separately.
    auto down = [](int v) { return static_cast<int>(v * 1.87 + 0.5); };
    return QRect(x * DU, down(y), w * DU, down(h));
}

QGroupBox* make_group(QWidget* parent, const QString& title, QRect r)
{
    // The parent owns the group through Qt's object tree, so nobody deletes it by hand. The top
    // margin in the style sheet leaves room for the title on the border line.
    auto* g = new QGroupBox(title, parent);
    g->setGeometry(r);
    g->setFont(ScreenFont(15, true));
    g->setStyleSheet("QGroupBox { border: 1px solid #7a8aa0; border-radius: 3px; margin-top: 9px; }"
                     "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }");
    return g;
}

}  // namespace

QColor GraphColumnColour() { return QColor(0, 125, 0); }
QColor CursorInBracketColour() { return QColor(0, 0, 0); }
QColor CursorOutOfBracketColour() { return QColor(200, 0, 0); }
QColor PeakSuppressionMarkerColour() { return QColor(255, 102, 0); }

QColor MaterialColour(int index)
{
    static const QColor colours[20] = {
        {187, 0, 0},     {0, 136, 0},     {0, 0, 153},     {255, 0, 0},     {204, 102, 0},
        {204, 255, 255}, {51, 51, 51},    {255, 153, 0},   {255, 255, 51},  {0, 102, 255},
        {255, 255, 255}, {153, 102, 0},   {51, 102, 0},    {0, 102, 153},   {204, 204, 0},
        {102, 255, 255}, {102, 51, 153},  {255, 102, 255}, {0, 200, 0},     {255, 51, 153}};
    // Indices 0 to 19 have a colour in the table; an index outside it gives mid grey instead of a
    // read past the array.
    return index >= 0 && index < 20 ? colours[index] : QColor(128, 128, 128);
}

// Sorts a battery reading into gauge steps 0 (lowest) to 5; 40, for example, gives 2. Zero,
// negative numbers and numbers above 255 match no range and give 6, the same step draw_unit_place
// uses for a unit that does not respond. CheckBatteries reports steps 0 and 1, so a reading of 0
// raises no message.
int GaugeLevel(int b)
{
    if (b >= 1 && b <= 13) return 0;
    if (b >= 14 && b <= 39) return 1;
    if (b >= 40 && b <= 64) return 2;
    if (b >= 65 && b <= 127) return 3;
    if (b >= 128 && b <= 191) return 4;
    if (b >= 192 && b <= 255) return 5;
    return 6;
}

// Writes the full column, white above the bar and green in it, so a cursor or marker line drawn
// there before is wiped. redraw_cursor relies on this to restore the column the cursor has left.
void DrawGraphColumn(QImage& image, int x, std::uint32_t height)
{
    if (x < 0 || x >= image.width())
        return;
    const int H = image.height();
    // The height is limited while it is still unsigned; if it were cast first, a very large value
    // could turn negative and lose its bar.
    const int h = static_cast<int>(std::min<std::uint32_t>(height, static_cast<std::uint32_t>(H)));
    const QRgb green = GraphColumnColour().rgb();
    const QRgb white = qRgb(255, 255, 255);
    // Row 0 is the top of the image, so the bar takes the last h rows: with H = 100 and h = 30,
    // rows 70 to 99 are green.
    for (int row = 0; row < H; ++row)
        image.setPixel(x, row, row >= H - h ? green : white);
}

namespace {
// Overwrites the bar in this column. The bar is not remembered in the image, so removing the line
// again takes a DrawGraphColumn with the height from the session.
void draw_full_column(QImage& image, int x, const QColor& colour)
{
    if (x < 0 || x >= image.width())
        return;
    for (int row = 0; row < image.height(); ++row)
        image.setPixel(x, row, colour.rgb());
}
}  // namespace

// Lays the segments in use from left to right, each as wide as its share of the total length.
// Widths are cut to whole pixels, so the bar can end short of the edge, and the rest is filled in
// the last segment's colour. Three equal segments on 100 pixels get 33 each, and the one column
// left over takes the third colour.
void DrawPipeBar(QImage& image, std::span<const PipeSegment> pipe)
{
    const int W = image.width();
    float L = GetTotalPipeLength(pipe);
    // Keeps the division below finite when the pipe has no length.
    if (L < 0.01f)
        L = 0.01f;
    const float scale = static_cast<float>(W) / L;
    QPainter p(&image);
    int end = 0;
    // This colour fills the whole bar if no segment is in use, because end is then still 0 after
    // the loop.
    QColor last = MaterialColour(0);
    for (const PipeSegment& s : pipe) {
        if (!s.bInUse)
            continue;
        const int width = static_cast<int>(s.flLength * scale);
        last = MaterialColour(s.nMaterialIndex);
        // The width is limited to the pixels left, and max keeps it from going negative once end
        // has passed the right edge.
        p.fillRect(QRect(end, 0, std::max(0, std::min(width, W - end)), image.height()), last);
        end += width;
    }
    if (end < W)
        p.fillRect(QRect(end, 0, W - end, image.height()), last);
}

// ---------------------------------------------------------------- CBitmapCtrl

CBitmapCtrl::CBitmapCtrl(int placeholderPicture, QWidget* parent) : QWidget(parent), m_nPlaceholder(placeholderPicture) {}

void CBitmapCtrl::ShowImage(const QImage& image)
{
    // QImage shares its pixels until one side writes, so later drawing on the caller's image does
    // not alter what is shown here. New drawing becomes visible when ShowImage is called again.
    m_Image = image;
    m_bImage = true;
    update();
}

void CBitmapCtrl::ShowPlaceholder()
{
    // The last image is kept but not drawn; the flag alone decides what paintEvent shows.
    m_bImage = false;
    update();
}

void CBitmapCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_bImage)
        p.drawImage(rect(), m_Image);
    else
        DrawPicture(p, m_nPlaceholder, rect());
    // Called after every paint, including those Qt asks for on its own, such as when the widget is
    // uncovered. The callback has to decide for itself whether this paint matters to it.
    if (onPainted)
        onPainted();
}

// ---------------------------------------------------------------- CKorvinView

CKorvinView::CKorvinView(CVEX2App& app, IInstrumentScreens& screens, CPipeMaterialsDB* materials, QWidget* parent)
    : CVexDialog(parent), m_App(app), m_Screens(screens), m_pMaterials(materials), m_Source(app), m_Model(m_Source)
{
    // Just the widgets are made here. Images, timers and everything that reads the document wait
    // for initialise_once, so the session is not touched during construction.
    build_controls();
    hide();
}

CKorvinView::~CKorvinView()
{
    UiContext::Instance().RemoveActive(this);
    // The registration is withdrawn only while it still names this view, so that a window
    // registered later keeps its messages. Without this step the exchange would keep the handle of
    // a destroyed view.
    if (m_App.Exchange().GetNotifyWnd() == Handle())
        m_App.Exchange().SetNotifyWnd(0);
}

// The app must have a session whenever this is called: the pointer is dereferenced without a test,
// and document, pipe and run_in_progress all pass through here.
CCorrelationSession& CKorvinView::session() const { return *m_App.Session(); }
DocumentRecord& CKorvinView::document() const { return session().Document(); }
std::span<const PipeSegment> CKorvinView::pipe() const { return std::span<const PipeSegment>(document().Pipe); }
bool CKorvinView::pipe_defined() const { return GetPipeSegmentCount(pipe()) > 0; }
// This is the run control's own flag. The model holds a separate m_bRunning, and that one decides
// whether Enter starts or stops a run.
bool CKorvinView::run_in_progress() const { return session().RunControl().m_bCorrelationInProgress; }
// Any setting other than METRIC counts as imperial, and in the same way any time setting other
// than SECONDS counts as milliseconds.
bool CKorvinView::imperial() const { return m_App.m_UnitsSetting != METRIC; }
bool CKorvinView::milliseconds() const { return m_App.m_TimeSetting != SECONDS; }

// Group frames are placed in dialog units through ViewRect, while the fields within them have
// fixed pixel positions. Moving a frame therefore does not move its contents; both have to be
// changed together. Captions that are not addressed again get the id 0.
void CKorvinView::build_controls()
{
    m_pResultGroup = make_group(this, text_or(S_RESULTS, "相关结果"), ViewRect(6, 4, 305, 130));
    AddControl(IDC_RESULT_GROUP, m_pResultGroup);
    m_pGraph = AddControl(IDC_GRAPH, new CBitmapCtrl(PIC_GRAPH_EMPTY, this));
    m_pGraph->setGeometry(QRect(92, 28, GRAPH_WIDTH, GRAPH_PIXEL_HEIGHT));
    // ShowImage merely schedules a repaint, so the time a pair reaches the screen can be taken
    // only from the paint itself.
    m_pGraph->onPainted = [this] { trace_pair_drawn(); };
    AddPicture(IDC_LEFT_UNIT, PIC_UNIT_RED, ViewRect(15, 79, 20, 30));
    AddPicture(IDC_RIGHT_UNIT, PIC_UNIT_BLUE, ViewRect(280, 79, 20, 30));
    m_pPipe = AddControl(IDC_PIPE, new CBitmapCtrl(PIC_PIPE_GREY, this));
    m_pPipe->setGeometry(QRect(92, 224, PIPE_WIDTH, PIPE_HEIGHT));
    AddLabel(IDC_DISTANCE_1, "", QRect(2, 214, 88, 30), 15, Qt::AlignCenter, true);
    AddLabel(IDC_DISTANCE_2, "", QRect(548, 214, 88, 30), 15, Qt::AlignCenter, true);

    AddControl(IDC_FILTER_GROUP, make_group(this, U("滤波设置"), ViewRect(136, 138, 81, 69)));
    AddLabel(0, U("低"), QRect(282, 280, 30, 24), 16);
    AddLabel(IDC_LOW_CUTOFF, "", QRect(312, 280, 70, 24), 16, Qt::AlignRight | Qt::AlignVCenter, true);
    AddLabel(0, U("Hz"), QRect(388, 280, 40, 24), 16);
    AddLabel(0, U("高"), QRect(282, 306, 30, 24), 16);
    AddLabel(IDC_HIGH_CUTOFF, "", QRect(312, 306, 70, 24), 16, Qt::AlignRight | Qt::AlignVCenter, true);
    AddLabel(0, U("Hz"), QRect(388, 306, 40, 24), 16);
    AddLabel(0, U("管道材质"), QRect(282, 332, 140, 22), 15);
    AddLabel(IDC_MATERIAL, "", QRect(282, 354, 146, 28), 16, Qt::AlignLeft | Qt::AlignVCenter, true);

    AddControl(IDC_CORRELATION_GROUP, make_group(this, U("相关信息"), ViewRect(223, 138, 88, 69)));
    AddLabel(0, U("延时"), QRect(454, 276, 64, 22), 15);
    AddLabel(IDC_TIME_DELAY, "", QRect(500, 276, 120, 22), 16, Qt::AlignRight | Qt::AlignVCenter, true);
    AddLabel(0, U("信噪比"), QRect(454, 300, 64, 22), 15);
    AddLabel(IDC_RATIO, "", QRect(520, 300, 100, 22), 16, Qt::AlignRight | Qt::AlignVCenter, true);
    AddLabel(0, U("经过时间"), QRect(454, 324, 80, 22), 15);
    AddLabel(IDC_ELAPSED, "", QRect(530, 324, 90, 22), 16, Qt::AlignRight | Qt::AlignVCenter, true);
    AddLabel(0, U("处理中"), QRect(454, 350, 60, 22), 15);
    m_pProgress = AddControl(IDC_PROGRESS, new QProgressBar(this));
    m_pProgress->setGeometry(QRect(516, 354, 100, 16));
    // The bar counts data blocks: each WM_NEW_DATA_BLOCK adds one up to 5, and
    // on_new_correlation_data empties a full bar.
    m_pProgress->setRange(0, 5);
    m_pProgress->setValue(0);
    m_pProgress->setTextVisible(false);

    AddControl(IDC_OPTIONS_GROUP, make_group(this, U("选项"), ViewRect(6, 138, 124, 113)));

    m_pStatusGroup = make_group(this, U("系统状态"), ViewRect(136, 207, 175, 44));
    AddControl(IDC_STATUS_GROUP, m_pStatusGroup);
    // Three places of 116 pixels: left unit, right unit, base unit.
    const int top = 414;
    // Puts four pictures side by side at offsets 0, 28, 60 and 86 from x. The last is 26 wide and
    // ends at 112, four pixels before the next place begins.
    auto place = [this, top](int x, int pic, int gauge, int radio, int sensor, int unitPicture) {
        AddPicture(pic, unitPicture, QRect(x, top, 26, 40));
        AddPicture(gauge, PIC_GAUGE_GREY, QRect(x + 28, top + 4, 30, 32));
        AddPicture(radio, PIC_RADIO_GREY, QRect(x + 60, top + 4, 24, 32));
        AddPicture(sensor, PIC_SENSOR_NONE, QRect(x + 86, top + 4, 26, 32));
    };
    place(278, IDC_LEFT_PICTURE, IDC_LEFT_GAUGE, IDC_LEFT_RADIO, IDC_LEFT_SENSOR, PIC_UNIT_RED);
    place(394, IDC_RIGHT_PICTURE, IDC_RIGHT_GAUGE, IDC_RIGHT_RADIO, IDC_RIGHT_SENSOR, PIC_UNIT_BLUE);
    place(510, IDC_BASE_PICTURE, IDC_BASE_GAUGE, IDC_BASE_RADIO, IDC_BASE_SENSOR, PIC_UNIT_BASE);

    // Option panel entries of every mode, laid out in two columns.
    m_Options = {
        {0, OPTION_KEY_ENTER, PIC_KEY_ENTER, text_or(S_START, "开始")},
        {0, 1, DigitKeyPicture(1), U("监听")},
        {0, 2, DigitKeyPicture(2), U("管道数据")},
        {0, 3, DigitKeyPicture(3), U("改变滤波")},
        {0, 4, DigitKeyPicture(4), U("文件")},
        {0, 5, DigitKeyPicture(5), U("缩放")},
        {0, 6, DigitKeyPicture(6), U("峰值抑止")},
        {0, 7, DigitKeyPicture(7), U("计算声速")},
        {0, 8, DigitKeyPicture(8), U("移动光标")},
        {0, 9, DigitKeyPicture(9), text_or(S_PRESET, "预设")},
        {0, OPTION_KEY_ESC, PIC_KEY_CANCEL, U("取消")},
        {1, OPTION_KEY_UP, PIC_KEY_UP, U("放大")},
        {1, OPTION_KEY_DOWN, PIC_KEY_DOWN, U("缩小")},
        {1, 1, DigitKeyPicture(1), U("放至最大")},
        {1, 5, DigitKeyPicture(5), U("缩至最小")},
        {1, OPTION_KEY_ENTER, PIC_KEY_ENTER, U("接受")},
        {1, OPTION_KEY_ESC, PIC_KEY_CANCEL, U("取消")},
        {2, OPTION_KEY_UP, PIC_MOVE_UP, U("移动光标")},
        {2, 1, DigitKeyPicture(1), text_or(S_SET_START, "设置起始点")},
        {2, 2, DigitKeyPicture(2), U("删除")},
        {2, OPTION_KEY_ENTER, PIC_KEY_DONE, U("完成")},
        {3, OPTION_KEY_UP, PIC_KEY_UP, U("右移")},
        {3, OPTION_KEY_DOWN, PIC_KEY_DOWN, U("左移")},
        {3, 1, DigitKeyPicture(1), U("移至最左")},
        {3, 2, DigitKeyPicture(2), U("移至最右")},
        {3, 3, DigitKeyPicture(3), U("中心相关")},
        {3, OPTION_KEY_ENTER, PIC_KEY_DONE, U("完成")},
    };
    const QRect panel = ViewRect(6, 138, 124, 113);
    // Two columns of short labels; the preset entry, whose label grows with the
    // preset's name, gets a row of its own across the panel.
    std::array<int, 4> slot{};
    // slot counts the entries placed so far in each mode, so every mode starts again at the top of
    // the panel. The places overlap between modes, which works because SetDlgMode shows the
    // legends of one mode at a time.
    for (const OptionEntry& e : m_Options) {
        QRect r;
        // Row 6 lies just under the six rows used by the columns. This entry takes no slot, so the
        // entries after it close up.
        if (e.mode == 0 && e.key == 9) {
            r = QRect(panel.left() + 6, panel.top() + 20 + 6 * 27, panel.width() - 12, 26);
        } else if (e.mode == 1 && e.key == OPTION_KEY_DOWN) {
            r = QRect();  // never shown
        } else {
            // The first six entries of a mode go down the left column and the rest down the right.
            // In mode 0 the entry for key 6 has i = 6 and lands in column 1, row 0; Esc, with the
            // preset entry skipped, has i = 9 and lands in row 3.
            const int i = slot[e.mode]++;
            const int column = i < 6 ? 0 : 1;
            const int row = i < 6 ? i : i - 6;
            r = QRect(panel.left() + 6 + column * 120, panel.top() + 20 + row * 27, 116, 26);
        }
        // The id combines mode and key, so one key can have a separate legend with its own text
        // and state in several modes.
        CKeyLegend* legend = AddKeyLegend(OptionId(e.mode, e.key), e.picture, e.label, r);
        legend->setVisible(e.mode == 0);
    }
    // The "缩小" entry exists but is never shown.
    AddLabel(IDC_PRESET_LABEL, "", QRect(0, 0, 0, 0), 1)->hide();
}

void CKorvinView::initialise_once()
{
    // OnInitDialog, Create and ShowView all lead here. The flag is set before any work, so a call
    // that arrives while the set-up is still running returns at once.
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    SetDlgMode(VIEW_MODE_MAIN);
    m_GraphImage = QImage(GRAPH_WIDTH, GRAPH_PIXEL_HEIGHT, QImage::Format_RGB32);
    // If the image cannot be made, the set-up still goes on: redraw_graph, redraw_cursor and
    // show_graph test this flag and do nothing, while the other readings keep working.
    m_bGraphBitmap = !m_GraphImage.isNull();
    if (!m_bGraphBitmap)
        DisplayErrorMessage(E_GRAPH_BITMAP, MSG_STYLE_STOP);
    else
        m_GraphImage.fill(Qt::white);
    // Intervals are in milliseconds: the batteries are checked every ten minutes, the link and the
    // sensors every two seconds. A timer that fails is reported and the set-up continues.
    if (!SetTimer(BATTERY_TIMER, 600000))
        DisplayErrorMessage(E_BATTERY_TIMER, MSG_STYLE_WARNING);
    if (!SetTimer(SENSOR_STATUS_TIMER, 2000))
        DisplayErrorMessage(E_SENSOR_TIMER, MSG_STYLE_WARNING);
    display_correlation_sensors();
    m_pProgress->setValue(0);
    CThreadMessageExchange& exchange = m_App.Exchange();
    m_bResponding[0] = exchange.GetUnitResponded(0);
    m_bSensorConnected[0] = exchange.GetSensorConnected(0);
    // Start stays disabled until the base unit has answered. If it has not done so yet,
    // UpdateSensorStatus enables the option when the link comes up.
    enable_option(0, OPTION_KEY_ENTER, m_bResponding[0]);
    sync_options();
    // The order counts from here on: the table must be loaded before rebuild_presets can list the
    // choices, and apply_preset writes the selected choice into the document's filters before
    // display_filter_settings shows them.
    load_presets();
    display_material();
    rebuild_presets();
    apply_preset();
    display_filter_settings();
    display_file_details();
    if (pipe_defined())
        display_pipe();
    // Registered last, so that the first notification meets a view whose image, timers and presets
    // are in place.
    exchange.SetNotifyWnd(Handle());
}

void CKorvinView::OnInitDialog() { initialise_once(); }

void CKorvinView::Create() { initialise_once(); }

void CKorvinView::load_presets() { m_PresetTable = m_App.PresetFilters(); }

void CKorvinView::ShowView()
{
    // Lets the view be shown without a prior Create; on later calls this does nothing.
    initialise_once();
    if (QWidget* p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
    show();
    raise();
    // Taking the view out before it is pushed keeps a second ShowView, without a HideView in
    // between, from entering it twice.
    UiContext::Instance().RemoveActive(this);
    UiContext::Instance().PushActive(this);
    // Posted and not called, so run_status(0, 0) sets the status caption when the message loop
    // next runs.
    PostMessage(WM_SAMPLING_PROGRESS, 0, 0);
}

void CKorvinView::HideView()
{
    // The view is hidden, not destroyed: its timers are not stopped and its state is kept for the
    // next ShowView.
    UiContext::Instance().RemoveActive(this);
    hide();
}

bool CKorvinView::IsShownInFront() const { return isVisible() && UiContext::Instance().ActiveDialog() == this; }

// ---------------------------------------------------------------- option panel

void CKorvinView::SetDlgMode(int mode)
{
    // The model takes the new mode first, because sync_options at the end shows the option states
    // the model then holds.
    m_Model.SetDlgMode(mode);
    for (const OptionEntry& e : m_Options) {
        const bool show = e.mode == mode && !(e.mode == 1 && e.key == OPTION_KEY_DOWN);
        ShowDlgItem(OptionId(e.mode, e.key), show);
    }
    sync_options();
}

// Changes the model alone. The legend on the screen follows at the next sync_options, which the
// caller has to run.
void CKorvinView::enable_option(int mode, int key, bool enable) { m_Model.EnableOption(mode, key, enable); }

void CKorvinView::set_option_label(int mode, int key, const QString& label) { SetDlgItemText(OptionId(mode, key), label); }

// The legends show what the model has decided.
void CKorvinView::sync_options()
{
    for (const OptionEntry& e : m_Options)
        EnableDlgItem(OptionId(e.mode, e.key), m_Model.OptionEnabled(e.mode, e.key));
    // The model answers with a text id, not a text. Comparing it here lets each of the two
    // captions have its own built-in fallback.
    set_option_label(0, OPTION_KEY_ENTER, m_Model.StartLabel() == S_STOP ? text_or(S_STOP, "停止") : text_or(S_START, "开始"));
    set_option_label(2, 1, m_Model.PeakStartLabel() == S_SET_END ? text_or(S_SET_END, "设置终点")
                                                                 : text_or(S_SET_START, "设置起始点"));
}

bool CKorvinView::IsOptionEnabled(int mode, int key) const
{
    // Reads the widget and not the model, so the answer is what the last sync_options put on the
    // screen; without a legend for this mode and key it is false.
    QWidget* w = GetDlgItem(OptionId(mode, key));
    return w && w->isEnabled();
}

void CKorvinView::UpdateButtonStatus(bool running)
{
    m_Model.UpdateButtonStatus(running);
    sync_options();
}

// ---------------------------------------------------------------- keys

void CKorvinView::On1()
{
    // The digit keys take their meaning from the model's mode. A key press arrives whether or not
    // its legend is greyed, so conditions are tested again here: listening needs the run to be
    // over, and peak suppression needs its option enabled.
    switch (m_Model.m_nDlgMode) {
    case VIEW_MODE_MAIN:
        if (!run_in_progress())
            RunListeningMode(m_App, this);
        break;
    case VIEW_MODE_ZOOM: OnZoomToMaximum(); break;
    case VIEW_MODE_PEAK_SUPPRESSION:
        if (m_Model.OptionEnabled(2, 1))
            OnPeakSuppression();
        break;
    case VIEW_MODE_CURSOR: OnLeftTimeDelayCursor(); break;
    }
}

void CKorvinView::On2()
{
    // When MainModeIdle is false the key falls through to the mode tests, so in the main mode it
    // then has no effect.
    if (m_Model.MainModeIdle())
        open_pipe_settings();
    else if (m_Model.m_nDlgMode == VIEW_MODE_PEAK_SUPPRESSION)
        OnRemovePeakSuppression();
    else if (m_Model.m_nDlgMode == VIEW_MODE_CURSOR)
        OnRightTimeDelayCursor();
}

void CKorvinView::On3()
{
    if (m_Model.MainModeIdle())
        open_filter_settings();
    else if (m_Model.m_nDlgMode == VIEW_MODE_CURSOR)
        OnLeakTimeDelayCursor();
}

void CKorvinView::On4()
{
    if (m_Model.MainModeIdle())
        open_file_management();
}

void CKorvinView::On5()
{
    // Entering zoom mode changes no zoom by itself. A further press, now in zoom mode, reaches
    // OnZoomOut.
    if (m_Model.MainModeIdle())
        SetDlgMode(VIEW_MODE_ZOOM);
    else if (m_Model.m_nDlgMode == VIEW_MODE_ZOOM)
        OnZoomOut();
}

void CKorvinView::On6()
{
    if (m_Model.MainModeIdle() && m_Model.OptionEnabled(0, 6))
        SetDlgMode(VIEW_MODE_PEAK_SUPPRESSION);
}

void CKorvinView::On7()
{
    if (m_Model.MainModeIdle())
        open_velocity_calculation();
}

void CKorvinView::On8()
{
    if (m_Model.MainModeIdle())
        SetDlgMode(VIEW_MODE_CURSOR);
}

void CKorvinView::On9()
{
    // The mode is the sole condition, without MainModeIdle, so a run in progress does not block
    // stepping through the presets.
    if (m_Model.m_nDlgMode == VIEW_MODE_MAIN)
        NextPreset();
}

void CKorvinView::OnUpArr()
{
    if (m_Model.m_nDlgMode == VIEW_MODE_ZOOM)
        OnZoomIn();
    else if (m_Model.m_nDlgMode == VIEW_MODE_PEAK_SUPPRESSION || m_Model.m_nDlgMode == VIEW_MODE_CURSOR)
        MoveCursor(+1);
}

void CKorvinView::OnDnArr()
{
    // There is no branch for zoom mode: the key's legend stays hidden there, and zooming out is
    // done with key 5.
    if (m_Model.m_nDlgMode == VIEW_MODE_PEAK_SUPPRESSION || m_Model.m_nDlgMode == VIEW_MODE_CURSOR)
        MoveCursor(-1);
}

void CKorvinView::OnEnter()
{
    if (m_Model.m_nDlgMode == VIEW_MODE_MAIN) {
        if (m_Model.OptionEnabled(0, OPTION_KEY_ENTER))
            OnStartStopCorrelation();
    } else {
        // Enter leaves a side mode and keeps what was set in it, whereas Esc in zoom mode calls
        // OnZoomOut before it returns to the main mode.
        SetDlgMode(VIEW_MODE_MAIN);
    }
}

void CKorvinView::OnEsc()
{
    // In the main mode Esc hides the view unless a run is in progress. Peak suppression and cursor
    // modes have no branch here, so Esc does nothing in them and Enter is the way back.
    if (m_Model.m_nDlgMode == VIEW_MODE_MAIN) {
        if (!run_in_progress())
            HideView();
    } else if (m_Model.m_nDlgMode == VIEW_MODE_ZOOM) {
        OnZoomOut();
        SetDlgMode(VIEW_MODE_MAIN);
    }
}

// ---------------------------------------------------------------- start and stop

void CKorvinView::OnStartStopCorrelation()
{
    // Start and stop share one key, and the model's flag tells which is meant.
    if (m_Model.m_bRunning) {
        stop_correlation();
        return;
    }
    start_correlation();
    // Pairs with the BeginStart in start_correlation and is reached whether the start succeeded or
    // failed.
    m_Model.EndStart();
}

void CKorvinView::start_correlation()
{
    // The old results are cleared before the run control is asked to start, so a start that fails
    // also leaves an empty display. sync_options runs twice: once to show the options while the
    // start is under way, and once for its outcome.
    m_Model.BeginStart();
    clear_correlation_info();
    PostMessage(WM_SAMPLING_PROGRESS, 1, 0);
    sync_options();
    if (session().RunControl().StartCorrelation(m_App.m_SensorCombination)) {
        m_Model.StartSucceeded();
        // A missing timer costs just the ticking display; show_stopped still works out the final
        // time from the start tick.
        if (!SetTimer(ELAPSED_TIMER, 1000))
            DisplayErrorMessage(E_ELAPSED_TIMER, MSG_STYLE_WARNING);
        // Taken after StartCorrelation has returned, so the time spent in that call is not part of
        // the elapsed time.
        m_nStartTick = m_App.Clock().GetTickCount();
        m_bStartTimeSet = true;
    } else {
        m_Model.StartFailed();
    }
    sync_options();
}

void CKorvinView::stop_correlation()
{
    // The run control goes first, because show_stopped reads the number of processed blocks from
    // it.
    session().RunControl().StopCorrelation();
    show_stopped();
}

// What the view shows once the run has stopped, whoever stopped it.
// What the view shows once the run has stopped, whoever stopped it.
void CKorvinView::show_stopped()
{
    KillTimer(ELAPSED_TIMER);
    // One last update makes the stored text the time of the stop, not that of the last tick, which
    // may be up to a second old.
    update_elapsed();
    m_pProgress->setValue(0);
    session().SetElapsedTimeText(m_strElapsed.toStdString(), false);
    // The block count goes to the model, whose flags then decide what is redrawn.
    show_update(m_Model.Stopped(session().RunControl().m_nBlocksProcessed));
    run_status(0, 0);
}

// The result display emptied; the model's part is cleared by the caller.
void CKorvinView::clear_correlation_info()
{
    m_pGraph->ShowPlaceholder();
    for (int id : {IDC_DISTANCE_1, IDC_DISTANCE_2, IDC_TIME_DELAY, IDC_RATIO, IDC_ELAPSED})
        SetDlgItemText(id, "");
    m_strElapsed.clear();
    m_nStartTick = 0;
    // With this flag down update_elapsed returns at once, so a timer tick that comes after the
    // clearing cannot write a time counted from tick zero.
    m_bStartTimeSet = false;
    m_pProgress->setValue(0);
}

void CKorvinView::update_elapsed()
{
    if (!m_bStartTimeSet)
        return;
    const std::uint32_t seconds = (m_App.Clock().GetTickCount() - m_nStartTick) / 1000;
    // Hours wrap at 24: 90061 seconds, which is 25 h 1 min 1 s, reads 01:01:01.
    m_strElapsed = QString::asprintf("%02u:%02u:%02u", (seconds / 3600) % 24, (seconds / 60) % 60, seconds % 60);
    SetDlgItemText(IDC_ELAPSED, m_strElapsed);
}

// ---------------------------------------------------------------- messages

bool CKorvinView::OnUserMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    switch (message) {
    case WM_SAMPLING_PROGRESS:
        run_status(static_cast<int>(wParam), static_cast<long>(lParam));
        return true;
    case WM_NEW_DATA_BLOCK:
        // Stamped before the block is fetched, since trace_pair_drawn measures both of its times
        // from this point.
        m_tBlockMessage = std::chrono::steady_clock::now();
        // The bar moves before the block is retrieved. If the retrieval leads on to
        // on_new_correlation_data, the fifth block has already filled the bar and it can be
        // emptied there.
        if (m_pProgress->value() < 5)
            m_pProgress->setValue(m_pProgress->value() + 1);
        session().RunControl().OnRetrieveNewDataBlock();
        return true;
    case WM_COMMS_FAILURE:
        // The comms thread gave up on a data block; the firmware check and the
        // resume belong to this thread. Three-station failures are not ours.
        if (wParam == 0)
            OnCommsFailure();
        return true;
    case WM_DATA_BLOCK_FAILED:
        // A failure that arrives after the run has ended counts as handled but neither warns nor
        // resumes anything.
        if (!run_in_progress())
            return true;
        // The unit whose sensor is missing is named before the run is resumed:
        // the resume cannot succeed until the sensor is plugged in again. The
        // elapsed time goes on: it is the run's, resumes included.
        if (wParam >= 0 && wParam <= 3)
            DisplayErrorMessage(E_NO_SENSOR[wParam], MSG_STYLE_WARNING);
        session().RunControl().ResumeCorrelation(false);
        return true;
    default:
        return CVexDialog::OnUserMessage(message, wParam, lParam);
    }
}

void CKorvinView::run_status(int code, long number)
{
    // The code is an index into the eleven entries of RUN_STATUS_TEXT; other codes leave the
    // caption as it was.
    if (code < 0 || code > 10)
        return;
    QString text = Str(RUN_STATUS_TEXT[code]);
    // The placeholder is replaced as plain text and the string is not used as a printf format, so
    // a status text without %ld passes through unchanged.
    text.replace("%ld", QString::number(number));
    SetStatusText(text);
}

void CKorvinView::SetStatusText(const QString& text)
{
    QString caption = m_pStatusGroup->title();
    // The caption holds a fixed title and the status, joined by " - ". Cutting at the first
    // separator removes the old status, so the text does not grow with each change. The fixed
    // title must therefore not contain " - " itself.
    const int cut = caption.indexOf(" - ");
    if (cut >= 0)
        caption.truncate(cut);
    m_pStatusGroup->setTitle(caption + " - " + text);
}

QString CKorvinView::StatusCaption() const { return m_pStatusGroup->title(); }
QString CKorvinView::ResultCaption() const { return m_pResultGroup->title(); }

void CKorvinView::OnUpdateAllViews(int hint)
{
    switch (hint) {
    case NEW_CORRELATION_DATA: on_new_correlation_data(); break;
    case CORRELATION_FAILURE: on_correlation_failure(); break;
    // The sensors are redrawn here as well, because on_new_pipe_data reaches them through
    // erase_pipe but not when a pipe is defined.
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
    // Does the display half of a stop without calling StopCorrelation. If the model shows no run,
    // there is nothing to take down.
    case RUN_GIVEN_UP:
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
    // The graph is painted far more often than pairs arrive. The flag, set in
    // on_new_correlation_data and dropped here, lets one trace line through per pair.
    if (!m_bPairDrawPending)
        return;
    m_bPairDrawPending = false;
    using ms = std::chrono::duration<double, std::milli>;
    const auto now = std::chrono::steady_clock::now();
    // Two blocks make a pair, so six processed blocks are reported as pair 3.
    platform::TraceF("CKorvinView pair %u drawn in %.3f ms (decode, correlate and analyse %.3f ms)",
                     session().RunControl().m_nBlocksProcessed / 2, ms(now - m_tBlockMessage).count(),
                     ms(m_tPairAnalysed - m_tBlockMessage).count());
}

void CKorvinView::on_new_correlation_data()
{
    m_tPairAnalysed = std::chrono::steady_clock::now();
    // A zero time point means that no data-block message has come yet. There is then no start to
    // measure from, and no trace is asked for.
    m_bPairDrawPending = m_tBlockMessage.time_since_epoch().count() != 0;
    show_update(m_Model.OnNewCorrelationData());
    // Only a full bar is emptied; a bar still below 5 keeps its count when a result arrives.
    if (m_pProgress->value() >= 5)
        m_pProgress->setValue(0);
}

void CKorvinView::on_correlation_failure()
{
    // The run is stopped and the options are refreshed before the warning opens, so the screen
    // behind the message already shows the stopped state.
    if (m_Model.m_bRunning)
        stop_correlation();
    // Start is offered again only if the base unit still answers, whatever state the stop has left
    // the option in.
    enable_option(0, OPTION_KEY_ENTER, m_App.Exchange().GetUnitResponded(0));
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
    // rebuild_presets has just made its own choice; with a pipe defined, the default entry takes
    // its place if the list holds one. This moves the selection alone: apply_preset is not called,
    // so the document's filters stay as they are.
    if (pipe_defined()) {
        const auto it = std::find(m_PresetChoices.begin(), m_PresetChoices.end(), filter_choice::DEFAULT);
        if (it != m_PresetChoices.end())
            m_nPresetSelection = static_cast<int>(it - m_PresetChoices.begin());
    }
    display_filter_settings();
}

void CKorvinView::on_document_opened()
{
    // Cleared first, because the steps below fill the same fields again from the opened document,
    // among them the elapsed time, which is taken from the record as text.
    clear_correlation_info();
    display_file_details();
    if (pipe_defined())
        display_pipe();
    else
        erase_pipe();
    show_update(m_Model.OnDocumentOpened());
    const DocumentRecord& d = document();
    // The length is limited to the size of the field, so a text that fills it without a
    // terminating zero does not read on into the next member.
    m_strElapsed = QString::fromUtf8(d.ElapsedTimeText, static_cast<int>(strnlen(d.ElapsedTimeText, sizeof d.ElapsedTimeText)));
    SetDlgItemText(IDC_ELAPSED, m_strElapsed);
    display_filter_settings();
    display_material();
    rebuild_presets();
    display_correlation_sensors();
}

void CKorvinView::on_new_file()
{
    // Comes first because the display calls below read the document and must find its new
    // contents.
    session().InitialiseDocumentVariables(m_App.m_SensorCombination);
    display_file_details();
    clear_correlation_info();
    m_Model.OnNewFile();
    sync_options();
    erase_pipe();
    display_filter_settings();
    display_material();
    rebuild_presets();
}

void CKorvinView::on_new_filter_data()
{
    // The model works through the new filters first; the cutoffs on the screen are then read from
    // the document.
    show_update(m_Model.OnNewFilterData());
    display_filter_settings();
}

// ---------------------------------------------------------------- zoom

void CKorvinView::OnZoomIn() { show_update(m_Model.OnZoomIn()); }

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
    // The list depends on the pipe, so this has to run after a change of pipe or document. An
    // index beyond the list becomes -1, which apply_preset and NextPreset take as no selection.
    m_PresetChoices = BuildFilterChoiceList(m_PresetTable, pipe());
    m_nPresetSelection = InitialFilterChoice(pipe(), document().Filters);
    if (m_nPresetSelection >= static_cast<int>(m_PresetChoices.size()))
        m_nPresetSelection = -1;
}

std::vector<QString> CKorvinView::PresetItems() const
{
    // Same order as m_PresetChoices, so m_nPresetSelection is an index into this list too.
    std::vector<QString> out;
    for (std::uint32_t id : m_PresetChoices)
        out.push_back(Str(id));
    return out;
}

void CKorvinView::NextPreset()
{
    if (m_PresetChoices.empty())
        return;
    // Steps round the list: with four choices 3 is followed by 0, and no selection (-1) leads to
    // 0.
    m_nPresetSelection = m_nPresetSelection < 0 ? 0 : (m_nPresetSelection + 1) % static_cast<int>(m_PresetChoices.size());
    // Must precede OnNewFilterData, so that the model meets the document's new filters and not the
    // previous ones.
    apply_preset();
    show_update(m_Model.OnNewFilterData());
    display_filter_settings();
}

void CKorvinView::apply_preset()
{
    // Without a valid selection neither the legend nor the document's filters are touched.
    if (m_nPresetSelection < 0 || m_nPresetSelection >= static_cast<int>(m_PresetChoices.size()))
        return;
    const std::uint32_t choice = m_PresetChoices[m_nPresetSelection];
    set_option_label(0, 9, text_or(S_PRESET, "预设") + " - " + Str(choice));
    DocumentRecord& d = document();
    const FilterTarget target{&d.Filters, std::span<const PipeSegment>(d.Pipe), d.m_nSensorType};
    // ApplyFilterChoice is given the position in the list, while the branches below compare the
    // choice's id. A choice that matches none of those leaves the filters as they were.
    if (m_pMaterials) {
        ApplyFilterChoice(m_nPresetSelection, *m_pMaterials, m_PresetTable, target, session().m_UserFilterInfo);
        return;
    }
    // Without a database only the choices that need none can be applied.
    if (choice == filter_choice::NONE)
        ClearFilter(d.Filters, 0, 0);
    else if (choice == filter_choice::USER)
        d.Filters = session().m_UserFilterInfo;
    else if (choice == filter_choice::METAL)
        ClearFilter(d.Filters, 350, 0);
    else if (choice == filter_choice::NON_METAL)
        ClearFilter(d.Filters, 20, 0);
}

// ---------------------------------------------------------------- other screens

void CKorvinView::open_pipe_settings()
{
    if (RunPipeSettings(m_pMaterials, m_Screens, document(), imperial(), milliseconds(), m_App.m_SensorCombination,
                        this))
        OnUpdateAllViews(NEW_PIPE_DATA);
}

void CKorvinView::open_filter_settings()
{
    DocumentRecord& d = document();
    const CorrelationResult& r = session().Engine().Result();
    if (RunFilterSettings(d.Filters, d.SensorCombination, r.SpectrumHeights1, r.SpectrumHeights2, this)) {
        // Filters accepted in the dialog become the user's own set, which the user preset can
        // bring back after another preset has been applied.
        session().m_UserFilterInfo = d.Filters;
        platform::Trace("2 CVEX2App::OnFilterSettings() - Start");
        OnUpdateAllViews(NEW_FILTER_DATA);
        platform::Trace("2 CVEX2App::OnFilterSettings() - End");
    }
}

void CKorvinView::open_velocity_calculation()
{
    platform::Trace("CVEX2App OnVelocityCalculation - Start");
    const float t = session().Engine().Result().TimeDelay;
    if (RunVelocityCalculation(m_pMaterials, document(), t, imperial(), milliseconds(), document().SensorCombination,
                               this))
        OnUpdateAllViews(NEW_PIPE_DATA);
}

void CKorvinView::open_file_management()
{
    platform::Trace("On4 - Start");
    CCorrelationSession& ses = session();
    CFileManagementDlg dialog(m_App.Flash().Folder(), ses.m_strDocumentPath, this);
    // The lambda holds a reference to the session, so it must not outlive it; the dialog that
    // keeps the lambda is local to this call.
    dialog.SetPropertiesSaver([&ses](const std::string& path, const DocumentRecord& record) {
        return ses.RewriteDocumentFile(path, record);
    });
    if (dialog.DoModal() != IDOK) {
        platform::Trace("On4 - End");
        return;
    }
    switch (dialog.Action()) {
    case FILE_ACTION_NEW:
        // The save flag is set only if the load succeeds. The new document is begun in either
        // case, with or without a database.
        if (m_pMaterials && m_pMaterials->LoadDatabaseFromDBFile()) {
            platform::Trace("SetSaveDBFlag is set to true");
            m_pMaterials->SetSaveDBFlag(true);
        }
        // Path and name are dropped before the NEW_FILE hint, so the new document does not carry
        // on under the old file.
        ses.m_strDocumentPath.clear();
        ses.m_bDocumentNamed = false;
        OnUpdateAllViews(NEW_FILE);
        break;
    case FILE_ACTION_OPEN:
        platform::Trace("case OPEN");
        if (!dialog.DocumentPath().empty())
            ses.OnDocOpen(dialog.DocumentPath());
        update();
        break;
    case FILE_ACTION_SAVE:
    case FILE_ACTION_SAVE_AS: {
        const bool saveAs = dialog.Action() == FILE_ACTION_SAVE_AS;
        platform::Trace(saveAs ? "case SAVE AS" : "case SAVE");
        // A failed check ends the save before the path or the named flag has been changed.
        if (!ses.CheckStorageBeforeSave())
            break;
        // Without a path there is nothing to save to: the name is asked.
        if (saveAs || dialog.DocumentPath().empty())
            ses.m_bDocumentNamed = false;
        // An empty path from the dialog leaves the session's present path in place.
        if (!dialog.DocumentPath().empty())
            ses.m_strDocumentPath = dialog.DocumentPath();
        // The caption is refreshed after a successful save only, since it shows the title held in
        // the document.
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

void CKorvinView::OnTimer(int id)
{
    switch (id) {
    case SENSOR_STATUS_TIMER: UpdateSensorStatus(); break;
    case ELAPSED_TIMER: update_elapsed(); break;
    case BATTERY_TIMER: CheckBatteries(); break;
    default: break;
    }
}

// The run control decides what a change of the link means; the view shows it.
void CKorvinView::UpdateSensorStatus()
{
    // One round of the two-second timer. A change of the link is dealt with first, then a pending
    // resume, a base unit reset and the progress of the run. The unit states are copied last, so
    // the drawing at the end shows them as they stand after those steps.
    CThreadMessageExchange& exchange = m_App.Exchange();
    CRunControl& run = session().RunControl();
    bool alive = false;
    // alive is used only when the call returns true; otherwise the link needs no action in this
    // round.
    if (exchange.GetCommsStatus(alive)) {
        if (alive) {
            enable_option(0, OPTION_KEY_ENTER, true);
            sync_options();
            platform::Trace("InterfaceCommsOK Called");
            run.CheckFirmware();
        } else if (!run_in_progress()) {
            OnCommsFailure();
        }
        // During a run the link is declared dead only by the comms thread's
        // failed block requests, which it follows with WM_COMMS_FAILURE: the run
        // is resumed from that message, once.
    }
    // A requested continuation takes the same path as a failed link, through the firmware check in
    // the run control.
    if (m_App.TakeContinueCorrelation())
        OnCommsFailure();
    if (exchange.TakeBaseUnitReset())
        run.OnBaseUnitReset(m_App.m_RadioPower, m_App.m_SensorCombination);
    run.CheckRunProgress(false);
    // Without a new charge report the levels and the charger flag of the last one stay in use.
    if (const auto charge = exchange.TakeChargeStatus()) {
        for (int unit = 0; unit < 4; ++unit)
            m_nBatteryLevel[unit] = (*charge)[unit];
        m_bOnCharge = (*charge)[CHARGE_STATE_CODE] != 0;
    }
    for (int unit = 0; unit < 4; ++unit) {
        // Copied at each round, so the drawing methods and CheckBatteries work from the same
        // states until the next one.
        m_bResponding[unit] = exchange.GetUnitResponded(unit);
        m_bSensorConnected[unit] = exchange.GetSensorConnected(unit);
    }
    display_correlation_sensors();
}

void CKorvinView::OnCommsFailure()
{
    // The firmware check, and during a run its resume, are steps of the run
    // control; the view only forgets the charger it can no longer see.
    session().RunControl().OnCommsFailure(false);
    m_bOnCharge = false;
}

void CKorvinView::CheckBatteries()
{
    // Both tables are indexed by unit number, with the base unit at 0.
    static constexpr int LOW[4] = {62161, 62162, 62163, 62164};
    static constexpr int EXHAUSTED[4] = {62165, 62166, 62167, 62168};
    // The base unit is reported after the three others.
    for (int unit : {1, 2, 3, 0}) {
        // The level of a silent unit would be an old reading, so it raises no message.
        if (!m_bResponding[unit])
            continue;
        // A reading from 14 to 39 is step 1 and warns of a low battery, and one from 1 to 13 is
        // step 0 and reports it exhausted. For the base unit the exhausted message has the stop
        // style.
        const int level = GaugeLevel(m_nBatteryLevel[unit]);
        if (level == 1)
            DisplayErrorMessage(LOW[unit], MSG_STYLE_WARNING);
        else if (level == 0)
            DisplayErrorMessage(EXHAUSTED[unit], unit == 0 ? MSG_STYLE_STOP : MSG_STYLE_WARNING);
    }
}

// ---------------------------------------------------------------- drawing

void CKorvinView::redraw_graph()
{
    if (!m_bGraphBitmap)
        return;
    // A null pointer means that there are no graph data; all columns are then drawn with height 0,
    // which leaves the image white.
    const auto* heights = session().GetCorrelationGraphData(false);
    // Every column is rewritten, so the cursor and the peak marker disappear too. They come back
    // when redraw_cursor runs after this, as show_update arranges.
    for (int x = 0; x < GRAPH_WIDTH; ++x)
        DrawGraphColumn(m_GraphImage, x, heights ? (*heights)[x] : 0);
    show_graph();
}

void CKorvinView::redraw_cursor()
{
    const int cursor = m_Model.m_nCurrentCursorPosition;
    // A cursor outside the image is not drawn, and the column it came from is not restored either.
    if (!m_bGraphBitmap || cursor < 0 || cursor >= GRAPH_WIDTH)
        return;
    const auto* heights = session().GetCorrelationGraphData(false);
    // The range test is needed because the previous position may lie outside the image.
    auto restore = [&](int x) {
        if (x >= 0 && x < GRAPH_WIDTH)
            DrawGraphColumn(m_GraphImage, x, heights ? (*heights)[x] : 0);
    };
    // The old column gets its bar back before the new line is drawn. If both positions are the
    // same, this order leaves the cursor visible.
    restore(m_Model.m_nPreviousCursorPosition);
    draw_full_column(m_GraphImage, cursor, m_Model.CursorInBracket() ? CursorInBracketColour() : CursorOutOfBracketColour());
    // Drawn last, so the marker covers the cursor where both fall on one column.
    if (const auto marker = m_Model.PeakMarkerColumn())
        draw_full_column(m_GraphImage, *marker, PeakSuppressionMarkerColour());
    show_graph();
}

void CKorvinView::show_graph()
{
    // While a start is under way the graph is held back, so the placeholder set by
    // clear_correlation_info is not replaced by the old picture.
    if (m_bGraphBitmap && !m_Model.m_bStarting)
        m_pGraph->ShowImage(m_GraphImage);
}

void CKorvinView::display_pipe()
{
    if (!pipe_defined())
        return;
    // The image is made at the first use and then kept. After a failure the flag stays false, so
    // the next call tries again.
    if (!m_bPipeBitmap) {
        m_PipeImage = QImage(PIPE_WIDTH, PIPE_HEIGHT, QImage::Format_RGB32);
        m_bPipeBitmap = !m_PipeImage.isNull();
        if (!m_bPipeBitmap) {
            DisplayErrorMessage(E_PIPE_BITMAP, MSG_STYLE_STOP);
            return;
        }
    }
    DrawPipeBar(m_PipeImage, pipe());
    m_pPipe->ShowImage(m_PipeImage);
}

void CKorvinView::erase_pipe()
{
    // The pipe image is kept; DrawPipeBar paints over its full width when a pipe is defined again.
    m_pPipe->ShowPlaceholder();
    display_correlation_sensors();
}

void CKorvinView::draw_unit_place(int place, int unit)
{
    // Rows are the places (0 left, 1 right, 2 base unit) and columns the picture, gauge, radio and
    // sensor controls. place must lie within 0 to 2, as it is used without a test.
    static constexpr int IDS[3][4] = {{IDC_LEFT_PICTURE, IDC_LEFT_GAUGE, IDC_LEFT_RADIO, IDC_LEFT_SENSOR},
                                      {IDC_RIGHT_PICTURE, IDC_RIGHT_GAUGE, IDC_RIGHT_RADIO, IDC_RIGHT_SENSOR},
                                      {IDC_BASE_PICTURE, IDC_BASE_GAUGE, IDC_BASE_RADIO, IDC_BASE_SENSOR}};
    const int* ids = IDS[place];
    auto set = [this](int id, int picture) {
        if (auto* pic = Item<CPictureCtrl>(id))
            pic->SetPicture(picture);
    };
    set(ids[0], unit_picture(unit));
    // Step 6 stands for no usable reading, so a silent unit does not go on showing its last level.
    int gauge = m_bResponding[unit] ? BatteryGaugePicture(unit, GaugeLevel(m_nBatteryLevel[unit])) : BatteryGaugePicture(unit, 6);
    // The charger replaces the base unit's gauge whatever its level, and even when the unit does
    // not respond.
    if (unit == 0 && m_bOnCharge)
        gauge = PIC_CHARGER;
    set(ids[1], gauge);
    set(ids[2], !m_bResponding[unit] ? PIC_RADIO_GREY : (m_App.m_RadioPower == RADIO_POWER_HIGH ? PIC_RADIO_HIGH : PIC_RADIO_LOW));
    set(ids[3], m_bResponding[unit] && m_bSensorConnected[unit] ? sensor_picture(unit) : PIC_SENSOR_NONE);
}

void CKorvinView::display_correlation_sensors()
{
    int left = 0, right = 0;
    // For a combination without a known pair the two units beside the graph are hidden. The left
    // and right places of the status group stay as last drawn, and the base unit's place is still
    // refreshed.
    if (!units_of(m_App.m_SensorCombination, left, right)) {
        for (int id : {IDC_LEFT_UNIT, IDC_RIGHT_UNIT})
            ShowDlgItem(id, false);
    } else {
        ShowDlgItem(IDC_LEFT_UNIT, true);
        ShowDlgItem(IDC_RIGHT_UNIT, true);
        Item<CPictureCtrl>(IDC_LEFT_UNIT)->SetPicture(unit_picture(left));
        Item<CPictureCtrl>(IDC_RIGHT_UNIT)->SetPicture(unit_picture(right));
        // The base unit has a place of its own at the far right, so a pair that includes it needs
        // just one more. Combination 3 gives left = 1 and right = 0: unit 1 is drawn in the right
        // place, next to the base unit, and the left place is hidden.
        const bool baseInPair = right == 0;
        for (int id : {IDC_LEFT_PICTURE, IDC_LEFT_GAUGE, IDC_LEFT_RADIO, IDC_LEFT_SENSOR})
            ShowDlgItem(id, !baseInPair);
        if (baseInPair) {
            draw_unit_place(1, left);
        } else {
            draw_unit_place(0, left);
            draw_unit_place(1, right);
        }
    }
    draw_unit_place(2, 0);
}

// What a call of the model changed, drawn in the order the graph needs: its
// columns, then the cursor over them.
void CKorvinView::show_update(unsigned update)
{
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
    if (update & UPDATE_RATIO)
        SetDlgItemText(IDC_RATIO, QString::fromStdString(m_Model.Shown().ratio));
    // Comes after the drawing, so the new values are already set when the message opens.
    if (update & WARN_LEAK_OUT_OF_BRACKET)
        DisplayErrorMessage(E_LEAK_OUT_OF_BRACKET, MSG_STYLE_WARNING);
    // Runs whatever flags are set, because a model call may change an option without changing the
    // picture.
    sync_options();
}

void CKorvinView::show_time_delay()
{
    const ShownQuantity& t = m_Model.Shown().timeDelay;
    // Anything other than the milliseconds id is labelled as seconds.
    const QString unit = t.unitId == S_MILLISECONDS ? text_or(S_MILLISECONDS, "毫秒") : text_or(S_SECONDS, "秒");
    SetDlgItemText(IDC_TIME_DELAY, QString::fromStdString(t.text) + " " + unit);
}

void CKorvinView::show_distances()
{
    const ShownNumbers& n = m_Model.Shown();
    // A distance that is not known gives an empty text, which also removes a value left from an
    // earlier result.
    auto text = [](const std::optional<ShownQuantity>& q) {
        return q ? QString::fromStdString(q->text) + Str(q->unitId) : QString();
    };
    SetDlgItemText(IDC_DISTANCE_1, text(n.distance1));
    SetDlgItemText(IDC_DISTANCE_2, text(n.distance2));
}

void CKorvinView::display_filter_settings()
{
    const FilterInfo& f = document().Filters;
    // The automatic filter takes precedence: both fields say so, and stored cutoffs are not shown.
    if (f.bAutoFilter) {
        SetDlgItemText(IDC_LOW_CUTOFF, text_or(S_AUTO, "自动"));
        SetDlgItemText(IDC_HIGH_CUTOFF, text_or(S_AUTO, "自动"));
        return;
    }
    auto text = [](float hz) {
        // A cutoff of exactly 0 is shown as open instead of as a number; 350 Hz is shown as 350,
        // without decimals.
        return hz != 0.0f ? QString::asprintf("%.0f", static_cast<double>(hz)) : text_or(S_OPEN, "打开");
    };
    SetDlgItemText(IDC_LOW_CUTOFF, text(f.flLowCutoff));
    SetDlgItemText(IDC_HIGH_CUTOFF, text(f.flHighCutoff));
}

void CKorvinView::display_material()
{
    if (!pipe_defined()) {
        m_szPipeMaterialName.clear();
    } else if (m_pMaterials) {
        const ShownQuantity q = PipeMaterialName(*m_pMaterials, pipe());
        // An empty name with a non-zero unitId marks a pipe of mixed materials. With both empty
        // the field stays blank.
        m_szPipeMaterialName = q.text.empty() && q.unitId ? text_or(S_MIXED, "混合") : QString::fromStdString(q.text);
    } else {
        // Without the database a single material cannot be named, so the field tells a mixed pipe
        // and is otherwise blank.
        m_szPipeMaterialName = IsMixedMaterialPipe(pipe()) ? text_or(S_MIXED, "混合") : QString();
    }
    SetDlgItemText(IDC_MATERIAL, m_szPipeMaterialName);
}

void CKorvinView::display_file_details()
{
    // The caption is rebuilt from the base text each time, so titles do not pile up, and a
    // document without a title gets no separator.
    QString caption = text_or(S_RESULTS, "相关结果");
    const DocumentRecord& d = document();
    // Limited to the size of the field, as the stored title need not end with a zero.
    const QString title = QString::fromUtf8(d.Title, static_cast<int>(strnlen(d.Title, sizeof d.Title)));
    if (!title.isEmpty())
        caption += " - " + title;
    m_pResultGroup->setTitle(caption);
}

}  // namespace vex2::ui
