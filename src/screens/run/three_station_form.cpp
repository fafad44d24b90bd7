/*
 * Runs the three-station correlation screen and draws its result diagram. The selected view in
 * m_nView decides what is shown: one pair's graph, delay, ratio and cut-offs, or the diagram and
 * velocity worked out from the three pairs together. Results stay in the session's engines and
 * documents; the form keeps m_Result, the setup and a graph image that is redrawn on update hints.
 * A run goes from the Enter key through setup and run control, while unit status, progress and
 * stops come back through the supervisor's Show calls. m_ResultAvailable gates nearly everything
 * drawn or calculated, and Running() locks the file, filter and exit keys.
 */
#include "screens/run/three_station_form.h"

#include <QGroupBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>

#include "app/run_control.h"
#include "app/settings.h"
#include "app/vex2_app.h"
#include "comms/command_set.h"
#include "comms/comms_thread.h"
#include "comms/thread_message.h"
#include "screens/files/file_chooser_dlg.h"
#include "screens/files/file_name_dlg.h"
#include "pipes/filters.h"
#include "screens/pipes/filter_settings_dlg.h"
#include "platform/trace.h"
#include "screens/run/confidence_label.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

constexpr int IDS_READY = 63249;
// Indexed by unit number, with the base unit at 0, so the order follows the units and not the
// message numbers: unit 1 gives 62157.
constexpr int E_NO_SENSOR[4] = {62160, 62157, 62158, 62159};
// Indexed by the run status code, 0 to 10. The numbers are not in sequence, for example code 3
// gives 63254 and code 7 gives 63252, so the text cannot be computed from the code. run_status
// checks the range and must be changed along with this table.
constexpr std::uint32_t RUN_STATUS_TEXT[] = {63249, 63250, 63251, 63254, 63255, 63256,
                                             63257, 63252, 63253, 63258, 63259};
constexpr float METRES_TO_FEET = 3.28084f;

QColor graph_colour() { return QColor(0, 125, 0); }

// Units are numbered 1 Red, 2 Blue, 3 Yellow; other values, 0 among them, give the base unit's
// picture.
int unit_picture(int unit)
{
    return unit == 1 ? PIC_UNIT_RED : unit == 2 ? PIC_UNIT_BLUE : unit == 3 ? PIC_UNIT_YELLOW : PIC_UNIT_BASE;
}

int sensor_picture(int unit)
{
    return unit == 1 ? PIC_SENSOR_RED : unit == 2 ? PIC_SENSOR_BLUE : unit == 3 ? PIC_SENSOR_YELLOW : PIC_SENSOR_BASE;
}

// The form's own battery bands.
int gauge_picture(int unit, bool responding, int level)
{
    // A unit that does not answer shows grey whatever its last level was, and so does a level of 0
    // or less.
    if (!responding || level <= 0)
        return PIC_GAUGE_GREY;
    if (level <= 13)
        return PIC_GAUGE_EMPTY;
    // Levels 14 to 63 give fill 2, 64 to 126 fill 3, 127 to 190 fill 4 and anything higher fill 5;
    // a level of 100, for instance, gives 3.
    const int fill = level <= 63 ? 2 : level <= 126 ? 3 : level <= 190 ? 4 : 5;
    return BatteryGaugePicture(unit, fill);
}

// An image shown as it is.
class CImageCtrl final : public QWidget {
public:
    CImageCtrl(const QImage& image, QWidget* parent) : QWidget(parent), m_Image(image) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Drawing into rect() scales the image to the control, so the image keeps its fixed pixel
        // size whatever size the control has on screen.
        p.drawImage(rect(), m_Image);
    }

private:
    // A reference, not a copy: whatever was last drawn into the caller's image appears at the next
    // update(). The image must therefore exist whenever this control paints.
    const QImage& m_Image;
};

// Draws a dimension line with a head and an end bar at both ends and the label above it. The ends
// may be given in either order.
void draw_arrow(QPainter& p, int xa, int xb, int y, const QString& label)
{
    // The heads are drawn inwards from xa and xb, so xa has to be the left end.
    if (xb < xa)
        std::swap(xa, xb);
    p.setPen(QPen(QColor(255, 128, 128), 1));
    p.drawLine(xa, y, xb, y);
    p.drawLine(xa, y, xa + 5, y - 4);
    p.drawLine(xa, y, xa + 5, y + 4);
    p.drawLine(xb, y, xb - 5, y - 4);
    p.drawLine(xb, y, xb - 5, y + 4);
    p.drawLine(xa, y - 6, xa, y + 6);
    p.drawLine(xb, y - 6, xb, y + 6);
    if (!label.isEmpty()) {
        QFont f = ScreenFont(14);
        f.setWeight(QFont::Normal);
        p.setFont(f);
        p.setPen(Qt::black);
        // The label's box is at least 40 pixels wide, so a very short span still has room for its
        // number; the text then runs past the right end instead of being cut to the span.
        p.drawText(QRect(xa, y - 18, std::max(xb - xa, 40), 16), Qt::AlignHCenter | Qt::AlignBottom, label);
    }
}

}  // namespace

// ---------------------------------------------------------------- the result diagram

namespace {

// The pixel layout of the pipe, shared by the drawing and the leak mark so that both place a
// distance at the same column. x0 is Red's end, x1 Yellow's, and scale is pixels per metre.
struct Diagram {
    int width, height, x0, x1, pipeTop, pipeBottom;
    float scale;
    // The fraction is cut off, not rounded. With a scale of 0 every finite distance lands on x0.
    int x(float d) const { return x0 + static_cast<int>(d * scale); }
};

// The pipe spans the image less 30 pixels on each side. For a width of 460 it runs from 30 to 430;
// a Red to Yellow length of 200 m then gives 2 pixels per metre, and a point 50 m from Red falls
// at column 130.
Diagram diagram_of(const ThreeStationResult& r, int width, int height)
{
    Diagram d{};
    d.width = width;
    d.height = height;
    d.x0 = 30;
    d.x1 = width - 30;
    const float span = r.Pair[2].Distance;
    // A zero, negative, infinite or NaN length gives scale 0, which avoids a division by zero and
    // the conversion of a meaningless float to a pixel column.
    d.scale = span > 0 && std::isfinite(span) ? static_cast<float>(d.x1 - d.x0) / span : 0.0f;
    d.pipeTop = height / 2;
    d.pipeBottom = height / 2 + 30;
    return d;
}

}  // namespace

// Gives the column of the leak mark above the pipe, or nothing when the result is not valid or the
// leak lies at an end of the pipe.
std::optional<int> ThreeStationLeakMarkX(const ThreeStationResult& r, int width)
{
    if (!r.Valid)
        return std::nullopt;
    const Diagram d = diagram_of(r, width, THREE_STATION_GRAPH_HEIGHT);
    int x = 0;
    // The first two cases put the leak on an end of the pipe, which the range check below then
    // turns into no mark. In the last case the distance counts from Blue, so Blue's own column is
    // added; each x() includes x0, so one is taken off again. With x0 30 and 2 pixels per metre,
    // 30 m beyond a Blue at 100 m gives 90 + 230 - 30 = 290, the same as 130 m from Red.
    if (r.Pair0FarDistance < THREE_STATION_MIN_DISTANCE)
        x = d.x0;
    else if (r.Pair1NearDistance < THREE_STATION_MIN_DISTANCE)
        x = d.x1;
    else if (r.LeakCase == 0)
        x = d.x(r.Pair0FarDistance);
    else
        x = d.x(r.Pair1FarDistance) + d.x(r.Pair[0].Distance) - d.x0;
    // The ends themselves are excluded, so a mark is drawn strictly between Red and Yellow.
    if (x <= d.x0 || x >= d.x1)
        return std::nullopt;
    return x;
}

// Repaints the whole image from the result. A valid result shows the leak with its distances to
// Red and Yellow; otherwise the total length and the outside message are shown, with the suspect
// warning if asked for. The caller has to update the control afterwards.
void DrawThreeStationResult(const StringTable& strings, QImage& image, const ThreeStationResult& r, bool imperial,
                            bool suspect)
{
    image.fill(Qt::white);
    const Diagram d = diagram_of(r, image.width(), image.height());
    QPainter p(&image);

    // The pipe, shaded like a cylinder.
    const int half = (d.pipeBottom - d.pipeTop) / 2;
    for (int y = d.pipeTop; y <= d.pipeBottom; ++y) {
        // Brightness grows from black at both edges to white in the middle. With the pipe 30
        // pixels high half is 15, so row 5 gets 85, and row 15 would get 256, which the clamp
        // brings down to 255.
        const int fromEdge = std::min(y - d.pipeTop, d.pipeBottom - y);
        const int level = std::clamp(fromEdge * 256 / std::max(half, 1), 0, 255);
        p.setPen(QColor(level, level, level));
        p.drawLine(d.x0, y, d.x1 + 1, y);
    }
    p.setPen(Qt::black);
    p.drawRect(d.x0, d.pipeTop, d.x1 + 1 - d.x0, d.pipeBottom - d.pipeTop);

    // The units above the pipe; Blue's box kept clear of the ends.
    auto unit = [&](int trueX, int boxX, QColor colour) {
        // The box, its feet and its aerial stand at boxX, while the last line leads down to trueX
        // on the pipe. This lets a box be moved aside without misplacing the unit.
        const int top = d.pipeTop - 44;
        p.fillRect(boxX - 5, top, 11, 22, colour);
        p.setPen(colour);
        for (int k = 0; k < 3; ++k)
            p.drawLine(boxX - 4 + 4 * k, top + 22, boxX - 4 + 4 * k, top + 25);
        p.drawLine(boxX, top, boxX, d.pipeTop - 59);
        p.drawLine(boxX, top + 25, trueX, d.pipeTop);
    };
    unit(d.x0, d.x0, QColor(220, 0, 0));
    unit(d.x1, d.x1, QColor(230, 200, 0));
    // Blue is left out when a valid result has leak case 2.
    if (!(r.Valid && r.LeakCase == 2)) {
        const int blue = d.x(r.Pair[0].Distance);
        // The box stays 100 pixels clear of both ends so that it does not cover Red's or Yellow's.
        // The inner max keeps the upper limit from dropping below the lower one on a narrow image,
        // which std::clamp does not allow: at width 240 the limits would be 130 and 110, and
        // become 130 and 130.
        unit(blue, std::clamp(blue, d.x0 + 100, std::max(d.x0 + 100, d.x1 - 100)), QColor(0, 0, 220));
    }

    const QString unitText = imperial ? Tr(strings, "英尺") : Tr(strings, "米");
    const float toShown = imperial ? METRES_TO_FEET : 1.0f;
    // Distances are held in metres and converted just for display: 100 m reads 328.1 in feet.
    auto length = [&](float metres) { return QString::asprintf("%0.1f", static_cast<double>(metres * toShown)); };
    QFont small = ScreenFont(14);
    small.setWeight(QFont::Normal);

    if (r.Valid) {
        // Under the pipe: Red to the leak and the leak to Yellow.
        const int leakBelow = d.x(r.Pair2FarDistance);
        p.setPen(Qt::black);
        p.setBrush(Qt::black);
        const QPoint up[3] = {{leakBelow, d.pipeBottom + 2}, {leakBelow - 6, d.pipeBottom + 12},
                              {leakBelow + 6, d.pipeBottom + 12}};
        p.drawPolygon(up, 3);
        // Both arrows and the black pointer use pair 2, the Red to Yellow pair, while the red mark
        // above the pipe is placed from the Red/Blue or Blue/Yellow distances. The two need not
        // fall on the same column.
        draw_arrow(p, d.x0, leakBelow, d.pipeBottom + 30, length(r.Pair2FarDistance));
        draw_arrow(p, leakBelow, d.x1, d.pipeBottom + 30, length(r.Pair2NearDistance));
        if (const auto mark = ThreeStationLeakMarkX(r, image.width())) {
            p.setPen(QColor(200, 0, 0));
            p.setBrush(QColor(200, 0, 0));
            const QPoint down[3] = {{*mark, d.pipeTop - 1}, {*mark - 6, d.pipeTop - 11}, {*mark + 6, d.pipeTop - 11}};
            p.drawPolygon(down, 3);
        }
        // The brush filled the triangles and is switched off again before the text is drawn.
        p.setBrush(Qt::NoBrush);
        p.setFont(small);
        p.setPen(Qt::black);
        p.drawText(QRect(0, d.pipeBottom + 37, image.width(), 18), Qt::AlignHCenter, unitText);
    } else {
        draw_arrow(p, d.x0, d.x1, d.pipeBottom + 24, length(r.Pair[2].Distance) + " " + unitText);
        p.setFont(small);
        p.setPen(Qt::black);
        p.drawText(QRect(0, d.pipeBottom + 33, image.width(), 20), Qt::AlignHCenter, Str(strings, IDS_3ST_LEAK_OUTSIDE));
        // The warning appears just in this branch; a valid result is drawn without it even if the
        // caller passes suspect.
        if (suspect) {
            QFont bold = ScreenFont(14);
            bold.setWeight(QFont::DemiBold);
            p.setFont(bold);
            p.setPen(Qt::red);
            p.drawText(QRect(0, 2, image.width(), 20), Qt::AlignHCenter, Str(strings, IDS_3ST_SUSPECT));
        }
    }
}

// Formats a velocity given in metres per second; one that is not a positive finite number gives an
// empty text. 1200 reads "1200" in metres and seconds, "1.200" per millisecond, "3937" in feet per
// second and "3.937" in feet per millisecond.
QString ThreeStationVelocityText(float velocity, bool imperial, bool milliseconds)
{
    if (!std::isfinite(velocity) || velocity <= 0)
        return {};
    double v = velocity;
    if (imperial)
        v *= METRES_TO_FEET;
    if (milliseconds)
        return QString::asprintf("%0.3f", v * 0.001);
    return QString::asprintf("%0.0f", v);
}

// ---------------------------------------------------------------- the form

CThreeStationForm::CThreeStationForm(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, CPipeMaterialsDB* materials,
                                     QWidget* parent)
    : CVexDialog(ui, parent), m_App(app), m_Screens(screens), m_pMaterials(materials)
{
    m_Result = NewThreeStationResult();
    // Allocated once at a fixed size and afterwards repainted in place. The graph control below
    // refers to this member, so it has to be set up before the control can paint.
    m_GraphImage = QImage(THREE_STATION_GRAPH_WIDTH, THREE_STATION_GRAPH_HEIGHT, QImage::Format_RGB32);
    m_GraphImage.fill(Qt::white);

    auto* graphGroup = AddControl(1100, new QGroupBox(Tr("相关图表"), this));
    graphGroup->setGeometry(DuRect(6, 5, 306, 124));
    graphGroup->setFont(ScreenFont(16, true));
    QLabel* confidence = AddLabel(IDC_3ST_CONFIDENCE, "", QRect(280, 4, 340, 22), 15, Qt::AlignCenter, true);
    confidence->setAutoFillBackground(true);
    confidence->hide();
    m_pGraph = AddControl(IDC_3ST_GRAPH, new CImageCtrl(m_GraphImage, this));
    m_pGraph->setGeometry(DuRect(46, 17, 225, 100));
    AddPicture(IDC_3ST_LEFT_UNIT, PIC_UNIT_RED, QRect(28, 110, 48, 48));
    AddPicture(IDC_3ST_RIGHT_UNIT, PIC_UNIT_BLUE, QRect(564, 110, 48, 48));
    // The selectors stand in the same order as the views array in SelectView and the keys 1 to 4;
    // SelectView checks them by position, so the three must change together.
    const int selectorIds[4] = {IDC_3ST_SELECT_RED_BLUE, IDC_3ST_SELECT_BLUE_YELLOW, IDC_3ST_SELECT_RED_YELLOW,
                                IDC_3ST_SELECT_RESULT};
    const char* selectorTexts[4] = {"1  红 / 蓝", "2  蓝 / 黄", "3  红 / 黄", "4  结果"};
    for (int i = 0; i < 4; ++i) {
        auto* button = AddControl(selectorIds[i], new QPushButton(Tr(selectorTexts[i]), this));
        button->setCheckable(true);
        // Without focus the buttons cannot take key presses away from the form's own key handling.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(ScreenFont(15));
        button->setGeometry(92 + i * 114, 234, 108, 22);
        m_pSelectors[i] = button;
    }

    m_pStatusGroup = AddControl(IDC_3ST_STATUS_GROUP, new QGroupBox(Tr("状态"), this));
    m_pStatusGroup->setGeometry(DuRect(6, 129, 306, 44));
    m_pStatusGroup->setFont(ScreenFont(16, true));
    // The order is for the screen alone: the control ids are built from the unit number, so the
    // base unit is drawn last but still addressed as unit 0.
    const int order[4] = {1, 2, 3, 0};  // Red, Blue, Yellow, base unit
    for (int i = 0; i < 4; ++i) {
        const int unit = order[i];
        const int x = 24 + i * 152;
        AddPicture(IdcThreeStationStatus(unit, 0), unit_picture(unit), QRect(x, 282, 48, 48));
        AddPicture(IdcThreeStationStatus(unit, 1), PIC_GAUGE_GREY, QRect(x + 52, 284, 20, 44));
        AddPicture(IdcThreeStationStatus(unit, 2), PIC_RADIO_GREY, QRect(x + 76, 284, 28, 20));
        AddPicture(IdcThreeStationStatus(unit, 3), PIC_SENSOR_NONE, QRect(x + 76, 308, 28, 20));
    }

    auto* options = AddControl(1101, new QGroupBox(Tr("选项"), this));
    options->setGeometry(QRect(12, 348, 250, 126));
    options->setFont(ScreenFont(16, true));
    AddKeyLegend(IDC_3ST_KEY_ENTER, PIC_KEY_ENTER, Tr("开始"), QRect(18, 368, 118, 26));
    AddKeyLegend(IDC_3ST_KEY_FILTER, DigitKeyPicture(6), Tr("滤波器"), QRect(140, 368, 118, 26));
    AddKeyLegend(IDC_3ST_KEY_NEW, DigitKeyPicture(7), Tr("新"), QRect(18, 402, 118, 26));
    AddKeyLegend(IDC_3ST_KEY_OPEN, DigitKeyPicture(8), Tr("打开"), QRect(140, 402, 118, 26));
    AddKeyLegend(IDC_3ST_KEY_SAVE, DigitKeyPicture(9), Tr("保存"), QRect(18, 436, 118, 26));
    AddKeyLegend(IDC_3ST_KEY_ESC, PIC_KEY_CANCEL, Tr("主菜单"), QRect(140, 436, 118, 26));

    auto* filters = AddControl(1102, new QGroupBox(Tr("滤波设置"), this));
    filters->setGeometry(QRect(266, 348, 170, 126));
    filters->setFont(ScreenFont(16, true));
    AddLabel(0, Tr("低"), QRect(274, 370, 60, 24), 16);
    AddLabel(IDC_3ST_LOW_CUTOFF, "", QRect(334, 370, 96, 24), 16);
    AddLabel(0, Tr("高"), QRect(274, 396, 60, 24), 16);
    AddLabel(IDC_3ST_HIGH_CUTOFF, "", QRect(334, 396, 96, 24), 16);
    AddLabel(0, Tr("计算声速"), QRect(274, 422, 156, 22), 16);
    AddLabel(IDC_3ST_VELOCITY, "", QRect(274, 446, 80, 24), 16, Qt::AlignRight | Qt::AlignVCenter, true);
    AddLabel(IDC_3ST_VELOCITY_UNIT, "", QRect(358, 446, 74, 24), 14);

    auto* results = AddControl(1103, new QGroupBox(Tr("相关结果"), this));
    results->setGeometry(QRect(440, 348, 188, 126));
    results->setFont(ScreenFont(16, true));
    AddLabel(0, Tr("延时"), QRect(448, 370, 70, 24), 16);
    AddLabel(IDC_3ST_TIME_DELAY, "", QRect(518, 370, 106, 24), 16);
    AddLabel(0, Tr("信噪比"), QRect(448, 396, 70, 24), 16);
    AddLabel(IDC_3ST_RATIO, "", QRect(518, 396, 106, 24), 16);
    AddLabel(0, Tr("经过时间"), QRect(448, 422, 70, 24), 16);
    AddLabel(IDC_3ST_ELAPSED, "", QRect(518, 422, 106, 24), 16);
    AddLabel(0, Tr("处理中"), QRect(448, 448, 70, 22), 16);
    m_pProgress = AddControl(IDC_3ST_PROGRESS, new QProgressBar(this));
    m_pProgress->setGeometry(QRect(518, 450, 102, 16));
    // The range matches the count kept in OnUpdateAllViews, which starts again at 0 after 5.
    m_pProgress->setRange(0, 5);
    m_pProgress->setValue(0);
    m_pProgress->setTextVisible(false);
}

// The supervisor was given a reference to this form, so it is released here, but only if
// OnInitDialog got as far as handing it over.
CThreeStationForm::~CThreeStationForm()
{
    if (m_bSupervised)
        m_App.Supervisor().EndThreeStation();
}

// Dereferenced without a test, so the application must have a session for as long as the form is
// open.
CCorrelationSession& CThreeStationForm::session() const { return *m_App.Session(); }
// Any unit setting other than METRIC counts as imperial, and any time setting other than SECONDS
// as milliseconds.
bool CThreeStationForm::imperial() const { return m_App.Settings().units != METRIC; }
bool CThreeStationForm::milliseconds() const { return m_App.Settings().time != SECONDS; }

// Brings the form to an empty, idle state and then hands it to the supervisor. m_nView is set
// first because set_idle works out the keys from it, and the texts are cleared before SelectView,
// which fills the filter fields again.
void CThreeStationForm::OnInitDialog()
{
    CRunControl& run = session().RunControl();
    const int remembered = run.m_nSelectedPair;
    // The pair remembered in the run control is used only if it is one of the four known values;
    // anything else opens on Red/Blue.
    m_nView = remembered == 6 || remembered == 10 || remembered == 12 || remembered == 14 ? remembered
                                                                                          : THREE_STATION_VIEW_RED_BLUE;
    set_idle();
    // Start stays off until ShowUnitsStatus reports the units and sensors ready.
    enable_key(IDC_3ST_KEY_ENTER, false);
    clear_texts();
    m_pProgress->setValue(0);
    m_Result = NewThreeStationResult();
    m_GraphImage.fill(Qt::white);
    SetDlgItemText(IDC_3ST_VELOCITY_UNIT, (imperial() ? Tr("英尺") : Tr("米")) + "/" +
                                              (milliseconds() ? Str(62392) : Str(62391)));
    SelectView(m_nView);
    // While the form is open its run is the one supervised.
    m_App.Supervisor().BeginThreeStation(*this, Handle());
    m_bSupervised = true;
    m_App.Supervisor().OnStatusPeriod();
    // Posted, not called, so the first status text is set through the same route as later ones
    // once the message is handled.
    PostMessage(WM_SAMPLING_PROGRESS, 0, 0);
}

// ---------------------------------------------------------------- keys

void CThreeStationForm::On1() { SelectView(THREE_STATION_VIEW_RED_BLUE); }
void CThreeStationForm::On2() { SelectView(THREE_STATION_VIEW_BLUE_YELLOW); }
void CThreeStationForm::On3() { SelectView(THREE_STATION_VIEW_RED_YELLOW); }
void CThreeStationForm::On4() { SelectView(THREE_STATION_VIEW_RESULT); }

void CThreeStationForm::On6()
{
    // The same condition as for the filter legend in update_key_states; the two must stay alike or
    // the legend would promise something the key does not do.
    if (!Running() && m_nView != THREE_STATION_VIEW_RESULT && m_ResultAvailable)
        open_filter_settings();
}

void CThreeStationForm::On7()
{
    if (!Running())
        OnNew();
}

void CThreeStationForm::On8()
{
    if (!Running())
        On3stFileOpen();
}

void CThreeStationForm::On9()
{
    if (!Running())
        On3stFileSave();
}

void CThreeStationForm::OnEnter()
{
    // The legend's enabled state is itself the record of whether a run may be started, so the key
    // asks the control instead of repeating the readiness test.
    if (IsKeyEnabled(IDC_3ST_KEY_ENTER))
        On3stStartButton();
}

void CThreeStationForm::OnEsc()
{
    // A running correlation has to be stopped with Enter before the form can be left.
    if (Running())
        return;
    EndDialog(IDCANCEL);
}

bool CThreeStationForm::IsKeyEnabled(int legendId) const
{
    const QWidget* w = GetDlgItem(legendId);
    // A legend that does not exist counts as disabled.
    return w && w->isEnabled();
}

void CThreeStationForm::enable_key(int id, bool enable) { EnableDlgItem(id, enable); }

// Sets the legends that depend on the run and the view. Enter is left out because it depends on
// the units' status and is set in ShowUnitsStatus. Call this after any change to Running(),
// m_nView or m_ResultAvailable.
void CThreeStationForm::update_key_states()
{
    const bool idle = !Running();
    enable_key(IDC_3ST_KEY_FILTER, idle && m_nView != THREE_STATION_VIEW_RESULT && m_ResultAvailable);
    enable_key(IDC_3ST_KEY_NEW, idle);
    enable_key(IDC_3ST_KEY_OPEN, idle);
    enable_key(IDC_3ST_KEY_SAVE, idle);
    enable_key(IDC_3ST_KEY_ESC, idle);
}

// ---------------------------------------------------------------- views

void CThreeStationForm::SelectView(int view)
{
    const int views[4] = {THREE_STATION_VIEW_RED_BLUE, THREE_STATION_VIEW_BLUE_YELLOW, THREE_STATION_VIEW_RED_YELLOW,
                          THREE_STATION_VIEW_RESULT};
    for (int i = 0; i < 4; ++i)
        m_pSelectors[i]->setChecked(views[i] == view);
    // Set before any of the updates below, since they all read it to find their pair. The run
    // control gets the same value, because its graph data and ratio are asked for without naming a
    // pair, and OnInitDialog restores the view from it.
    m_nView = view;
    CRunControl& run = session().RunControl();
    run.m_nSelectedPair = view;
    if (view != THREE_STATION_VIEW_RESULT)
        m_App.KeepSensorCombination(view);  // where the sensor selection starts next time
    // The pair's two units beside the graph.
    const int left = view == THREE_STATION_VIEW_BLUE_YELLOW ? 2 : 1;
    const int right = view == THREE_STATION_VIEW_RED_BLUE ? 2 : 3;
    ShowDlgItem(IDC_3ST_LEFT_UNIT, view != THREE_STATION_VIEW_RESULT);
    ShowDlgItem(IDC_3ST_RIGHT_UNIT, view != THREE_STATION_VIEW_RESULT);
    if (auto* p = Item<CPictureCtrl>(IDC_3ST_LEFT_UNIT))
        p->SetPicture(unit_picture(left));
    if (auto* p = Item<CPictureCtrl>(IDC_3ST_RIGHT_UNIT))
        p->SetPicture(unit_picture(right));
    update_key_states();
    update_status_icons();
    update_time_delay_and_snr();
    update_filter_fields();
    if (view == THREE_STATION_VIEW_RESULT) {
        // fromApp is false, so changing the view redraws what exists and does not declare a result
        // to be available.
        OnUpdateAllViews(THREE_STATION_ALL_RESULTS, false);
    } else {
        OnUpdateAllViews(THREE_STATION_NEW_RESULT, false);
        // The new-result hint draws nothing without a result, so the previous view's graph is
        // wiped here. The result view needs no such step, as its own hint clears the image.
        if (!m_ResultAvailable) {
            m_GraphImage.fill(Qt::white);
            show_graph();
        }
    }
}

// Redraws after a change. fromApp tells news from the application, which makes a result available,
// from the form's own refreshes, which must not.
void CThreeStationForm::OnUpdateAllViews(int hint, bool fromApp)
{
    platform::TraceF("CThreeStationForm::OnUpdateAllViews %d", hint);
    switch (hint) {
    case THREE_STATION_NEW_RESULT:
        if (fromApp) {
            platform::TraceF("CThreeStationForm::OnUpdateAllViews m_ResultAvailable %d", m_ResultAvailable ? 1 : 0);
            m_ResultAvailable = true;
            platform::Trace("m_ResultAvailable TRUE");
        }
        if (m_ResultAvailable) {
            // In the result view the diagram is left to the all-results hint, so the image is not
            // overwritten with one pair's graph; the velocity is still brought up to date.
            if (m_nView != THREE_STATION_VIEW_RESULT)
                draw_pair_graph();
            update_time_delay_and_snr();
            do_calculation();
            update_result();
        }
        update_key_states();
        break;
    case THREE_STATION_BLOCK_SET:
        // Counts block sets as a sign of activity, not as a share of the work: 4 goes to 5, and
        // the next one starts again at 0.
        m_pProgress->setValue(m_pProgress->value() >= 5 ? 0 : m_pProgress->value() + 1);
        break;
    case THREE_STATION_NEW_FILTER:
        // The fields come from the documents and are shown even without a result. Only a stored
        // result has to be correlated again and redrawn with the new cut-offs.
        update_filter_fields();
        if (m_ResultAvailable) {
            session().ReCorrelate(true);
            OnUpdateAllViews(m_nView == THREE_STATION_VIEW_RESULT ? THREE_STATION_ALL_RESULTS
                                                                  : THREE_STATION_NEW_RESULT,
                             false);
        }
        break;
    case THREE_STATION_ALL_RESULTS:
        if (fromApp)
            m_ResultAvailable = true;
        if (m_ResultAvailable) {
            // Calculated before drawing, because the diagram, the suspect test and the velocity
            // field all read m_Result.
            do_calculation();
            if (m_nView == THREE_STATION_VIEW_RESULT) {
                DrawThreeStationResult(Strings(), m_GraphImage, m_Result, imperial(), CalculationSuspect());
                show_graph();
            }
            update_result();
        } else if (m_nView == THREE_STATION_VIEW_RESULT) {
            m_GraphImage.fill(Qt::white);
            show_graph();
        }
        // Delay and ratio belong to a single pair, so they are blank here, with or without a
        // result.
        if (m_nView == THREE_STATION_VIEW_RESULT) {
            SetDlgItemText(IDC_3ST_TIME_DELAY, "");
            SetDlgItemText(IDC_3ST_RATIO, "");
            update_confidence();
        }
        update_key_states();
        break;
    case RUN_GIVEN_UP:
        // The run control stopped the run after the operator gave up resuming it.
        if (Running())
            show_stopped();
        break;
    default:
        break;
    }
}

// Draws one vertical line per column from the session's heights, starting at the bottom. If there
// are no heights the graph is simply left white.
void CThreeStationForm::draw_pair_graph()
{
    platform::TraceF("CThreeStationForm::DrawCorrelationGraph -Start Left %d Top %d Right %d Bottom %d", 0, 0,
                     THREE_STATION_GRAPH_WIDTH, THREE_STATION_GRAPH_HEIGHT);
    m_GraphImage.fill(Qt::white);
    const auto* heights = session().GetCorrelationGraphData(true);
    if (heights) {
        QPainter p(&m_GraphImage);
        p.setPen(graph_colour());
        const int h = m_GraphImage.height();
        for (int x = 0; x < THREE_STATION_GRAPH_WIDTH && x < static_cast<int>(heights->size()); ++x) {
            // The height is limited while still unsigned, so a very large value becomes the full
            // image height and not a negative int.
            const int column = static_cast<int>(std::min<std::uint32_t>((*heights)[x], static_cast<std::uint32_t>(h)));
            // Zero is skipped because a line from h - 1 to h would still mark the bottom row. In
            // an image 200 high a height of 100 runs from row 199 to row 100, exactly 100 pixels.
            if (column > 0)
                p.drawLine(x, h - 1, x, h - column);
        }
    }
    show_graph();
}

void CThreeStationForm::show_graph() { m_pGraph->update(); }

// A pair view shows its own engine's confidence. The combined result depends on all three delays,
// so it is rated no higher than the weakest of them. Without a result the level is None.
void CThreeStationForm::update_confidence()
{
    ConfidenceLevel level = ConfidenceLevel::None;
    if (m_ResultAvailable) {
        auto of = [this](int pair) { return session().ThreeStationEngine(pair).Confidence().level; };
        level = m_nView == THREE_STATION_VIEW_RESULT      ? WeakestConfidence({of(ENGINE_RED_BLUE), of(ENGINE_BLUE_YELLOW),
                                                                               of(ENGINE_RED_YELLOW)})
                : m_nView == THREE_STATION_VIEW_RED_BLUE    ? of(ENGINE_RED_BLUE)
                : m_nView == THREE_STATION_VIEW_BLUE_YELLOW ? of(ENGINE_BLUE_YELLOW)
                                                            : of(ENGINE_RED_YELLOW);
    }
    ShowConfidence(Strings(), Item<QLabel>(IDC_3ST_CONFIDENCE), level);
    if (level != ConfidenceLevel::None)
        platform::TraceF("CThreeStationForm - confidence %s", ConfidenceLevelName(level));
}

void CThreeStationForm::update_time_delay_and_snr()
{
    // Done before the early return, so the confidence also follows when the two fields are
    // blanked.
    update_confidence();
    if (!m_ResultAvailable || m_nView == THREE_STATION_VIEW_RESULT) {
        SetDlgItemText(IDC_3ST_TIME_DELAY, "");
        SetDlgItemText(IDC_3ST_RATIO, "");
        return;
    }
    const int pair = m_nView == THREE_STATION_VIEW_RED_BLUE ? ENGINE_RED_BLUE
                     : m_nView == THREE_STATION_VIEW_BLUE_YELLOW ? ENGINE_BLUE_YELLOW
                                                                 : ENGINE_RED_YELLOW;
    const float delay = session().ThreeStationEngine(pair).Result().TimeDelay;
    // The delay is held in seconds: 0.0123 reads 12.3 in milliseconds and 0.0123 in seconds,
    // followed by the unit text.
    const QString text = milliseconds()
                             ? QString::asprintf("%0.1f", static_cast<double>(delay) * 1000.0) + Str(62392)
                             : QString::asprintf("%0.4f", static_cast<double>(delay)) + Str(62391);
    SetDlgItemText(IDC_3ST_TIME_DELAY, text);
    SetDlgItemText(IDC_3ST_RATIO, QString::asprintf("%u:1", session().GetSNR(true)));
}

void CThreeStationForm::update_filter_fields()
{
    // The result view combines three documents, each with its own filters, so it has no single
    // pair of cut-offs to show.
    if (m_nView == THREE_STATION_VIEW_RESULT) {
        SetDlgItemText(IDC_3ST_LOW_CUTOFF, "");
        SetDlgItemText(IDC_3ST_HIGH_CUTOFF, "");
        return;
    }
    const int pair = m_nView == THREE_STATION_VIEW_RED_BLUE ? ENGINE_RED_BLUE
                     : m_nView == THREE_STATION_VIEW_BLUE_YELLOW ? ENGINE_BLUE_YELLOW
                                                                 : ENGINE_RED_YELLOW;
    const DocumentRecord& d = session().ThreeStationDocument(pair);
    const FilterDetails f = GetFilterDetails(d.Filters, d.SensorCombination);
    // A cut-off of exactly 0 means open and is shown as a word instead of a frequency.
    auto text = [this](float hz) { return hz == 0 ? Tr("打开") : QString::asprintf("%0.1f", static_cast<double>(hz)); };
    SetDlgItemText(IDC_3ST_LOW_CUTOFF, text(f.flLowCutoff));
    SetDlgItemText(IDC_3ST_HIGH_CUTOFF, text(f.flHighCutoff));
}

// Works out m_Result afresh from the three engines' delays. The pair distances must already be in
// m_Result, put there by do_setup or by opening a file, so clearing it without restoring them
// spoils the next calculation.
void CThreeStationForm::do_calculation()
{
    platform::Trace("CThreeStationForm::DoThreeStationCalculation - Start");
    if (!m_ResultAvailable)
        return;
    DoThreeStationCalculation(m_Result, session().ThreeStationEngine(ENGINE_RED_BLUE).Result().TimeDelay,
                              session().ThreeStationEngine(ENGINE_BLUE_YELLOW).Result().TimeDelay,
                              session().ThreeStationEngine(ENGINE_RED_YELLOW).Result().TimeDelay);
    platform::TraceF("CThreeStationForm - sets %u velocity %.2f valid %d leak from Red %.2f",
                     static_cast<unsigned>(session().RunControl().m_nBlocksProcessed / 2),
                     static_cast<double>(m_Result.Velocity), static_cast<int>(m_Result.Valid),
                     static_cast<double>(m_Result.Pair2FarDistance));
}

// Tells whether the calculated velocity is implausible for the pipe that was set up.
bool CThreeStationForm::CalculationSuspect() const
{
    const float v = m_Result.Velocity;
    if (!std::isfinite(v) || v <= 0)
        return true;
    const ThreeStationSetupVelocities& range = m_SetupVelocities;
    // Written as a negated comparison so that NaN counts as missing too. With no known range there
    // is nothing to compare with, and a positive velocity passes.
    if (!(range.Lowest > 0) || !(range.Highest > 0))
        return false;
    // A velocity well outside what the material can carry.
    return v < range.Lowest * 0.8f || v > range.Highest * 1.2f;
}

void CThreeStationForm::update_result()
{
    SetDlgItemText(IDC_3ST_VELOCITY,
                   m_ResultAvailable ? ThreeStationVelocityText(m_Result.Velocity, imperial(), milliseconds()) : "");
}

// ---------------------------------------------------------------- start and stop

void CThreeStationForm::set_idle()
{
    // Cleared before the keys are worked out, because update_key_states depends on Running().
    m_nRunning = 0;
    SetDlgItemText(IDC_3ST_KEY_ENTER, Tr("开始"));
    update_key_states();
}

void CThreeStationForm::clear_texts()
{
    for (int id : {IDC_3ST_LOW_CUTOFF, IDC_3ST_HIGH_CUTOFF, IDC_3ST_VELOCITY, IDC_3ST_TIME_DELAY, IDC_3ST_RATIO,
                   IDC_3ST_ELAPSED})
        SetDlgItemText(id, "");
    ShowConfidence(Strings(), Item<QLabel>(IDC_3ST_CONFIDENCE), ConfidenceLevel::None);
    // The kept text goes too; show_stopped passes it to the session, and an earlier run's time
    // must not be stored with a new one.
    m_strElapsed.clear();
}

// Runs the setup wizard and prepares m_Result from its answers. If it is cancelled, false is
// returned and nothing in the form has changed.
bool CThreeStationForm::do_setup()
{
    CThreeStationSetup4 wizard(Ui(), m_pMaterials, imperial(), this);
    if (wizard.DoModal() != IDOK) {
        platform::Trace("Setup all Not ok.");
        return false;
    }
    m_Setup = wizard.Result();
    m_Result = NewThreeStationResult();
    // The third distance is derived, not asked for: Red to Blue 120 m and Blue to Yellow 80 m give
    // Red to Yellow 200 m. On3stStartButton builds the same three for the pipe records, so both
    // must change together.
    const float distances[3] = {m_Setup.flRedBlue, m_Setup.flBlueYellow, m_Setup.flRedBlue + m_Setup.flBlueYellow};
    const std::int32_t depths[3] = {m_Setup.record.nDepthRedBlue, m_Setup.record.nDepthBlueYellow,
                                    m_Setup.record.nDepthRedYellow};
    for (int k = 0; k < 3; ++k) {
        m_Result.Pair[k].PairIndex = k;
        m_Result.Pair[k].Distance = distances[k];
        m_Result.Pair[k].DepthIndex = depths[k];
    }
    m_SetupVelocities = m_Setup.velocities;
    // Two flags with different lives: this one lets later runs reuse the setup until OnNew, while
    // the next makes the following start write it into the session once.
    m_SetupInformationEntered = true;
    m_bSetupJustEntered = true;
    platform::Trace("Setup all ok.");
    return true;
}

// One key both stops and starts. A start clears the old result, asks for a setup if there is none,
// writes a new setup to the session and then begins the run; cancelling the wizard leaves the form
// idle and empty.
void CThreeStationForm::On3stStartButton()
{
    if (Running()) {
        stop_run();
        return;
    }
    // Measurements opened from a file are not continued: OnNew drops the setup and file name, so
    // the wizard below opens.
    if (m_bFromFile)
        OnNew();
    m_ResultAvailable = false;
    m_GraphImage.fill(Qt::white);
    show_graph();
    clear_texts();
    update_filter_fields();
    if (!m_SetupInformationEntered && !do_setup())
        return;
    CRunControl& run = session().RunControl();
    // Skipped when a run is repeated with the same setup, so the pair documents are not
    // initialised again and their pipe records stay as they are.
    if (m_bSetupJustEntered) {
        run.InitialiseThreeStationCorrelation(m_Setup.record);
        // Each pair's record carries its own pipe: one segment between its units.
        const float distances[3] = {m_Setup.flRedBlue, m_Setup.flBlueYellow,
                                    m_Setup.flRedBlue + m_Setup.flBlueYellow};
        for (int k = 0; k < 3; ++k) {
            PipeSegment& segment = session().ThreeStationDocument(k).Pipe[0];
            // A negative material index, meaning none chosen, is stored as 0.
            segment.nMaterialIndex = static_cast<std::int16_t>(std::max(m_Setup.nMaterial, 0));
            segment.flLength = distances[k];
            segment.flDiameter = m_Setup.flDiameterMm;
            segment.flVelocity = m_Setup.velocities.Mean;
            segment.bInUse = 1;
        }
        m_bSetupJustEntered = false;
    }
    update_filter_fields();
    m_pProgress->setValue(0);
    PostMessage(WM_SAMPLING_PROGRESS, 1, 0);
    if (!run.StartThreeStationCorrelation()) {
        run_status(0, 0);
        return;
    }
    // Set only after a successful start, and before ShowElapsed, which ignores its text while no
    // run is active.
    m_nRunning = 1;
    ShowElapsed(ElapsedText(0));
    SetDlgItemText(IDC_3ST_KEY_ENTER, Tr("停止"));
    update_key_states();
}

void CThreeStationForm::stop_run()
{
    session().RunControl().StopThreeStationCorrelation();
    show_stopped();
}

// What the form shows once the run has stopped, whoever stopped it.
void CThreeStationForm::show_stopped()
{
    update_elapsed();
    set_idle();
    m_pProgress->setValue(0);
    session().SetElapsedTimeText(m_strElapsed.toStdString(), true);
    SetStatusText(Str(IDS_READY));
    // The stored sums give the same result again: the screen shows what is kept.
    if (m_ResultAvailable)
        OnUpdateAllViews(m_nView == THREE_STATION_VIEW_RESULT ? THREE_STATION_ALL_RESULTS : THREE_STATION_NEW_RESULT,
                         false);
}

// Forgets the setup, result and file name but keeps the selected view. The next start therefore
// asks for a setup and the next save for a name.
void CThreeStationForm::OnNew()
{
    m_SetupInformationEntered = false;
    m_bSetupJustEntered = false;
    m_Result = NewThreeStationResult();
    m_SetupVelocities = {};
    m_ResultAvailable = false;
    m_GraphImage.fill(Qt::white);
    show_graph();
    m_bFromFile = false;
    m_3ModeFileName.clear();
    clear_texts();
    m_pProgress->setRange(0, 5);
    m_pProgress->setValue(0);
    update_key_states();
}

void CThreeStationForm::update_elapsed()
{
    if (!Running())
        return;
    ShowElapsed(m_App.Supervisor().RunElapsedText());
}

void CThreeStationForm::ShowElapsed(const std::string& text)
{
    // Late reports are dropped, so the final time of a stopped run, or one read from a file, is
    // not overwritten.
    if (!Running())
        return;
    m_strElapsed = QString::fromStdString(text);
    SetDlgItemText(IDC_3ST_ELAPSED, m_strElapsed);
}

// ---------------------------------------------------------------- files

void CThreeStationForm::On3stFileSave()
{
    CCorrelationSession& s = session();
    if (!s.CheckStorageBeforeSave())
        return;
    // The first save asks for a name; later ones replace the same file without asking, until OnNew
    // clears the name or another file is opened.
    if (m_3ModeFileName.empty()) {
        // The name screen asks before an existing file is replaced.
        CFileNameDlg dialog(Ui(), m_App.Flash(), ".kc3", this);
        if (dialog.DoModal() != IDOK || dialog.FileName().empty())
            return;
        const std::string path = "\\NOR Flash\\" + dialog.FileName() + ".kc3";
        ThreeStationResultBytes bytes{};
        // The result is stored as its raw bytes, and On3stFileOpen copies them straight back. The
        // layout of ThreeStationResult is thus part of the file format: changing its members
        // changes how existing files are read.
        std::memcpy(bytes.data(), &m_Result, bytes.size());
        // The name is kept only if the save succeeded; after a failure the next attempt asks
        // again.
        if (s.SaveThreeStationResults(path, bytes, m_SetupVelocities))
            m_3ModeFileName = path;
        return;
    }
    ThreeStationResultBytes bytes{};
    std::memcpy(bytes.data(), &m_Result, bytes.size());
    (void)s.SaveThreeStationResults(m_3ModeFileName, bytes, m_SetupVelocities);
}

void CThreeStationForm::On3stFileOpen()
{
    CFileChooserDlg chooser(Ui(), m_App.Flash().Folder(), ".kc3", this);
    if (chooser.DoModal() != IDOK || chooser.FileName().empty())
        return;
    // The chooser's name is used as it comes, whereas the save adds the extension itself.
    const std::string path = "\\NOR Flash\\" + chooser.FileName();
    ThreeStationResultBytes bytes{};
    ThreeStationSetupVelocities setup;
    // Everything is read into locals first, so the form's own result and setup stay as they were
    // if the file cannot be opened.
    if (!session().OpenThreeStationResults(path, bytes, setup))
        return;
    m_3ModeFileName = path;
    std::memcpy(&m_Result, bytes.data(), bytes.size());
    m_SetupVelocities = setup;
    m_ResultAvailable = true;
    m_SetupInformationEntered = true;
    m_bSetupJustEntered = false;
    // Makes the next start begin with OnNew, although the setup is marked as entered just above.
    m_bFromFile = true;
    // The documents are the file's: a new run would need a new setup.
    m_Setup.record.nDepthRedBlue = m_Result.Pair[0].DepthIndex;
    m_Setup.record.nDepthBlueYellow = m_Result.Pair[1].DepthIndex;
    m_Setup.record.nDepthRedYellow = m_Result.Pair[2].DepthIndex;
    const DocumentRecord& first = session().ThreeStationDocument(ENGINE_RED_BLUE);
    // strnlen bounds the read to the field, which may be filled completely without a terminating
    // zero.
    m_strElapsed = QString::fromUtf8(first.ElapsedTimeText,
                                     static_cast<int>(strnlen(first.ElapsedTimeText, sizeof first.ElapsedTimeText)));
    // With the result flag already set, this recalculates and redraws from the opened data. The
    // elapsed time is written directly afterwards because ShowElapsed works only during a run.
    SelectView(m_nView);
    SetDlgItemText(IDC_3ST_ELAPSED, m_strElapsed);
}

// Lets the operator change the selected pair's filters. It expects a pair view, which On6 ensures;
// from the result view the choice below would fall through to Red/Yellow.
void CThreeStationForm::open_filter_settings()
{
    CCorrelationSession& s = session();
    const int pair = m_nView == THREE_STATION_VIEW_RED_BLUE ? ENGINE_RED_BLUE
                     : m_nView == THREE_STATION_VIEW_BLUE_YELLOW ? ENGINE_BLUE_YELLOW
                                                                 : ENGINE_RED_YELLOW;
    // The selected pair's spectra first.
    s.ReCorrelate(true);
    DocumentRecord& d = s.ThreeStationDocument(pair);
    const CorrelationResult& r = s.ThreeStationEngine(pair).Result();
    // The dialog is given the document's own filters to edit. If it reports a change, the
    // new-filter hint correlates again with them and refreshes the screen.
    if (RunFilterSettings(Ui(), d.Filters, d.SensorCombination, r.SpectrumHeights1, r.SpectrumHeights2, this)) {
        platform::Trace("3 CVEX2App::OnFilterSettings()  - Start");
        OnUpdateAllViews(THREE_STATION_NEW_FILTER, true);
        platform::Trace("3 CVEX2App::OnFilterSettings() - Start");
    }
}

// ---------------------------------------------------------------- messages and timers

bool CThreeStationForm::OnUserMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    // The run's notices are the supervisor's to act on; it says what to show.
    if (m_App.Supervisor().OnNotice(*this, message, wParam, lParam))
        return true;
    return CVexDialog::OnUserMessage(message, wParam, lParam);
}

void CThreeStationForm::ShowSamplingProgress(int code, long number) { run_status(code, number); }

// Named before the run is resumed, which cannot succeed until it is plugged in.
void CThreeStationForm::ShowMissingSensor(int unit) { DisplayErrorMessage(E_NO_SENSOR[unit], MSG_STYLE_WARNING); }

void CThreeStationForm::ShowResumed(bool running)
{
    // A successful resume needs nothing, as the form still shows the run. A failed one ends it
    // here, unless it has already been shown as stopped.
    if (!running && Running())
        show_stopped();
}

void CThreeStationForm::run_status(int code, long number)
{
    // Codes outside the text table are ignored and the present caption stays.
    if (code < 0 || code > 10)
        return;
    QString text = Str(RUN_STATUS_TEXT[code]);
    // The number is put in by text replacement, not by a printf call, so a text without the
    // placeholder is shown unchanged.
    text.replace("%ld", QString::number(number));
    SetStatusText(text);
}

void CThreeStationForm::SetStatusText(const QString& text)
{
    // The group's title doubles as the status line; an empty text brings back its plain caption.
    m_pStatusGroup->setTitle(text.isEmpty() ? Tr("状态") : text);
}

QString CThreeStationForm::StatusCaption() const { return m_pStatusGroup->title(); }
int CThreeStationForm::ProgressValue() const { return m_pProgress->value(); }


// The supervisor decides what a change of the link means; the form shows it.
void CThreeStationForm::ShowUnitsStatus(const UnitsStatus& status)
{
    // Charge levels are not part of every report; when they are absent the last known ones stay on
    // the gauges.
    if (status.charge)
        for (int unit = 0; unit < 4; ++unit)
            m_nBatteryLevel[unit] = (*status.charge)[unit];
    for (int unit = 0; unit < 4; ++unit) {
        m_bResponding[unit] = status.responding[unit];
        m_bSensorConnected[unit] = status.sensorConnected[unit];
    }
    update_status_icons();
    // A run needs all four units answering and a sensor on Red, Blue and Yellow. The base unit has
    // no sensor, so index 0 is not asked for.
    const bool ready = m_bResponding[0] && m_bResponding[1] && m_bResponding[2] && m_bResponding[3] &&
                       m_bSensorConnected[1] && m_bSensorConnected[2] && m_bSensorConnected[3];
    // Enter also stays on during a run, when it means stop; otherwise a unit dropping out would
    // take away the means of stopping.
    enable_key(IDC_3ST_KEY_ENTER, ready || Running());
}

void CThreeStationForm::update_status_icons()
{
    // There is one power setting for the whole system, so all answering units show the same radio
    // picture.
    const bool high = m_App.RadioPower() == RADIO_POWER_HIGH;
    for (int unit = 0; unit < 4; ++unit) {
        const bool responding = m_bResponding[unit];
        if (auto* p = Item<CPictureCtrl>(IdcThreeStationStatus(unit, 0)))
            p->SetPicture(responding ? unit_picture(unit)
                                     : unit == 0 ? PIC_BASE_NOT_ANSWERING : PIC_UNIT_NOT_ANSWERING);
        if (auto* p = Item<CPictureCtrl>(IdcThreeStationStatus(unit, 1)))
            p->SetPicture(gauge_picture(unit, responding, m_nBatteryLevel[unit]));
        if (auto* p = Item<CPictureCtrl>(IdcThreeStationStatus(unit, 2)))
            p->SetPicture(!responding ? PIC_RADIO_GREY : high ? PIC_RADIO_HIGH : PIC_RADIO_LOW);
        // The base unit has no sensor; its picture is set to none and hidden below.
        if (auto* p = Item<CPictureCtrl>(IdcThreeStationStatus(unit, 3)))
            p->SetPicture(unit != 0 && m_bSensorConnected[unit] ? sensor_picture(unit) : PIC_SENSOR_NONE);
        ShowDlgItem(IdcThreeStationStatus(unit, 3), unit != 0);
    }
}

}  // namespace vex2::ui
