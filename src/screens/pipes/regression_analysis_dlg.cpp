/*
 * Fits a straight line through points read from saved results files, shows its slope as a sound
 * velocity and derives a distance from its intercept. Key 1 sends a file through correlate_file,
 * which returns a time delay; the delay and the pipe length become one entry of m_Data. Changes to
 * the set then go through update_screen, which clamps the current entry, refits the line, fills
 * the fields and starts a short timer; its tick repaints the plot, which holds m_Data by
 * reference. The first file added also sets the reference segment and the fixed sensor.
 */
#include "screens/pipes/regression_analysis_dlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPainter>
#include <cmath>
#include <cstring>

#include "app/settings.h"
#include "app/vex2_app.h"
#include "correlation/correlation.h"
#include "files/document_record.h"
#include "files/results_file.h"
#include "files/results_storage.h"
#include "screens/files/file_chooser_dlg.h"
#include "screens/files/file_info_dlg.h"
#include "screens/files/file_name_dlg.h"
#include "pipes/pipe_model.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

constexpr int REDRAW_TIMER = 1;
constexpr int REDRAW_DELAY_MS = 10;
// Used for the plot's length labels only; the points and the scale stay in metres. 100 m is
// labelled 328.1.
constexpr double FEET_PER_METRE = 3.2808399;

// A label written in Chinese, in the chosen language.

const char* const FIXED_SENSOR_NAMES[4] = {"主机", "红", "蓝", "黄发射机"};

void stop(UiContext& ui, std::uint32_t id) { DisplayErrorMessage(ui, id, MSG_STYLE_STOP); }

// The message for a results file that cannot be taken as it is read.
std::uint32_t message_for(ResultsFileStatus status, const ResultsFileInfo& info)
{
    // Several read failures share one message, so the trace in correlate_file is where the exact
    // status can be found.
    switch (status) {
    case ResultsFileStatus::CannotOpen:
    case ResultsFileStatus::ReadError:
        return E_KCD_VERSION_UNREADABLE;
    case ResultsFileStatus::TooShort:
        // A file of 0 or 1 bytes is reported as having no readable version; one of 2 bytes or more
        // that is still too short gets the general open error.
        return info.FileBytes < 2 ? E_KCD_VERSION_UNREADABLE : E_FILE_OPEN_ERROR;
    case ResultsFileStatus::WrongVersion:
        return E_FILE_WRONG_VERSION;
    default:
        return E_FILE_OPEN_ERROR;
    }
}

}  // namespace

// ---------------------------------------------------------------- fixed sensor

CStaticSensorSelectionDialog::CStaticSensorSelectionDialog(UiContext& ui, QWidget* parent) : CVexDialog(ui, parent, QSize(440, 220))
{
    auto* group = new QGroupBox(Tr("固定传感器"), this);
    group->setGeometry(QRect(12, 8, 416, 130));
    group->setFont(ScreenFont(18, true));
    // Lowered so that the frame stays behind its sibling pictures and check boxes instead of
    // covering them.
    group->lower();
    const struct {
        int id;
        int picture;
    } units[] = {{IDC_STATIC_SENSOR_BASE, PIC_UNIT_BASE},
                 {IDC_STATIC_SENSOR_RED, PIC_UNIT_RED},
                 {IDC_STATIC_SENSOR_BLUE, PIC_UNIT_BLUE},
                 {IDC_STATIC_SENSOR_YELLOW, PIC_UNIT_YELLOW}};
    // The units stand 100 pixels apart, at x = 32, 132, 232 and 332, in the order of the values 0
    // to 3 of m_nFixedSensor.
    for (int i = 0; i < 4; ++i) {
        const int x = 32 + i * 100;
        AddPicture(0, units[i].picture, QRect(x, 44, 36, 54));
        auto* box = AddControl(units[i].id, new QCheckBox(this));
        box->setGeometry(QRect(x + 42, 58, 30, 30));
        box->setFocusPolicy(Qt::NoFocus);
        // The boxes only display the choice. Taking neither focus nor clicks, they cannot drift
        // from m_nFixedSensor, which On1 changes.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setStyleSheet("QCheckBox::indicator { width: 22px; height: 22px; }");
    }
    AddKeyLegend(0, DigitKeyPicture(1), Tr("选择固定传感器"), QRect(24, 160, 230, 36));
    AddKeyLegend(0, PIC_KEY_ENTER, Tr("完成"), QRect(290, 160, 130, 36));
}

void CStaticSensorSelectionDialog::On1()
{
    // The remainder brings the choice round: 3 becomes 0.
    m_nFixedSensor = (m_nFixedSensor + 1) % 4;
    show_choice();
}

void CStaticSensorSelectionDialog::show_choice()
{
    // The position in this array is the sensor number, so its order must agree with the pictures
    // in the constructor and with FIXED_SENSOR_NAMES. Setting all four boxes clears the previous
    // one.
    const int ids[4] = {IDC_STATIC_SENSOR_BASE, IDC_STATIC_SENSOR_RED, IDC_STATIC_SENSOR_BLUE, IDC_STATIC_SENSOR_YELLOW};
    for (int i = 0; i < 4; ++i)
        Item<QCheckBox>(ids[i])->setChecked(i == m_nFixedSensor);
}

// ---------------------------------------------------------------- plot

CRegressionPlot::CRegressionPlot(const StringTable& strings, const RegressionDataSet& data, QWidget* parent)
    : QWidget(parent), m_Strings(strings), m_Data(data)
{
}

// Takes only the cursor and the units; the points are read from m_Data when the paint event comes,
// so a call after a data change is enough to show it.
void CRegressionPlot::SetView(int currentEntry, bool imperial, bool milliseconds)
{
    m_nCurrentEntry = currentEntry;
    m_bImperial = imperial;
    m_bMilliseconds = milliseconds;
    update();
}

// Computes the scale afresh from the data on each paint, so axes, ticks, line and points agree
// with one another. Drawing order matters: later items lie over earlier ones, so the points stay
// visible on the fitted line.
void CRegressionPlot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setFont(ScreenFont(15));
    const int w = width(), h = height();
    const int left = MARGIN_X, right = w - MARGIN_X, top = MARGIN_Y, bottom = h - MARGIN_Y;
    const RegressionPlotScale scale = GetRegressionPlotScale(m_Data);
    // Both helpers give an optional pixel position, and whatever has no position is left undrawn.
    const auto column = [&](float t) { return RegressionPlotColumn(t, scale.flDelaySpan, w, MARGIN_X); };
    const auto row = [&](float L) { return RegressionPlotRow(L, scale.flLengthRange, top, bottom); };

    // Axes and ticks
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(left, bottom, right, bottom);
    p.drawLine(left, bottom, left, top);
    // The span is the full axis width in seconds and zero lies in the middle, so half of it in
    // milliseconds is the span times 500: 0.25 s gives 125 ms on either side.
    const int halfSpanMs = static_cast<int>(std::lround(scale.flDelaySpan * 500.0f));
    // Integer division drops the fraction towards zero, so the first tick falls inside the axis:
    // with 125 ms and a 20 ms tick, k runs from -6 to 6, that is -120 to 120 ms. The tick must not
    // be zero.
    for (int k = -halfSpanMs / scale.nDelayTickMs; k * scale.nDelayTickMs <= halfSpanMs; ++k) {
        if (const auto x = column(k * scale.nDelayTickMs / 1000.0f))
            p.drawLine(*x, bottom, *x, bottom + (k % 2 == 0 ? 8 : 4));
    }
    // Starts one tick above zero, where the delay axis already runs. The extra 0.5 lets the tick
    // at full range appear even if repeated float addition has overshot slightly. With a range of
    // 100 and a tick of 25, the marks are 4, 8, 4 and 8 pixels long. The tick must be positive or
    // the loop would not end.
    for (float L = scale.flLengthTick; L <= scale.flLengthRange + 0.5f; L += scale.flLengthTick) {
        if (const auto y = row(L))
            p.drawLine(left - ((static_cast<int>(std::lround(L / scale.flLengthTick)) % 2 == 0) ? 8 : 4), *y, left, *y);
    }
    // The argument is in milliseconds in both cases: 50 is shown as 50 or as 0.05.
    const auto delay_label = [&](int ms) {
        return m_bMilliseconds ? QString::asprintf("%d", ms) : QString::asprintf("%0.2f", ms / 1000.0);
    };
    const QRect under(left, bottom + 8, right - left, MARGIN_Y - 8);
    p.drawText(under, Qt::AlignLeft | Qt::AlignTop, delay_label(-scale.nDelayEndLabelMs));
    p.drawText(under, Qt::AlignRight | Qt::AlignTop, delay_label(scale.nDelayEndLabelMs));
    p.drawText(under, Qt::AlignHCenter | Qt::AlignTop, Tr(m_Strings, "延时") + (m_bMilliseconds ? Tr(m_Strings, "(毫秒)") : Tr(m_Strings, "(秒)")));
    const double unitFactor = m_bImperial ? FEET_PER_METRE : 1.0;
    // Labels full and half range. The position comes from the value in metres and only the text is
    // converted, so a range of 100 m reads 328.1 and 164.0 in feet.
    for (float L : {scale.flLengthRange, scale.flLengthRange / 2.0f}) {
        if (const auto y = row(L))
            p.drawText(QRect(left + 4, *y - 9, 120, 18), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::asprintf("%0.1f", L * unitFactor));
    }
    p.drawText(QRect(left, 4, right - left, top - 8), Qt::AlignLeft | Qt::AlignVCenter,
               Tr(m_Strings, "长度") + QLatin1Char(' ') + (m_bImperial ? Tr(m_Strings, "英尺") : Tr(m_Strings, "米")));

    // Switched on after the axes, so that smoothing applies to the sloping line, the crosses and
    // the circle.
    p.setRenderHint(QPainter::Antialiasing, true);
    // The fitted line
    if (const auto line = GetRegressionLine(m_Data, scale)) {
        const auto x1 = column(line->flDelay1), x2 = column(line->flDelay2);
        const auto y1 = row(line->flLength1), y2 = row(line->flLength2);
        // Both ends need a position in both directions; otherwise no line is drawn at all.
        if (x1 && x2 && y1 && y2) {
            p.setPen(QPen(QColor(0, 0, 255), 2));
            p.drawLine(*x1, *y1, *x2, *y2);
        }
    }
    // The points
    const int count = std::min(m_Data.nEntryCount, MAX_REGRESSION_ENTRIES);
    // The count is capped at the array size, so a larger nEntryCount cannot read beyond Entries.
    for (int i = 0; i < count; ++i) {
        const RegressionEntry& e = m_Data.Entries[i];
        const auto x = column(e.flTimeDelay);
        const auto y = row(e.flPipeLength);
        if (!x || !y)
            continue;
        // Excluded entries are drawn too, since they stay in the set and can be restored with key
        // 2.
        p.setPen(QPen(e.bIncluded == 1 ? QColor(0, 200, 0) : QColor(200, 0, 0), 2));
        p.drawLine(*x - 4, *y - 4, *x + 4, *y + 4);
        p.drawLine(*x - 4, *y + 4, *x + 4, *y - 4);
        if (i == m_nCurrentEntry) {
            p.setPen(QPen(QColor(255, 0, 255), 1, Qt::DotLine));
            p.drawEllipse(QPoint(*x, *y), 10, 10);
        }
    }
}

// ---------------------------------------------------------------- the screen

CRegressionAnalysisDlg::CRegressionAnalysisDlg(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, QWidget* parent)
    : CVexDialog(ui, parent), m_App(app), m_Screens(screens), m_bImperial(app.Settings().units == IMPERIAL),
      m_bMilliseconds(app.Settings().time == MILLISECONDS), m_pDocument(std::make_unique<DocumentRecord>()),
      m_pEngine(std::make_unique<CCorrelation>())
{
    const auto group = [this](const char* title, QRect r) {
        auto* g = new QGroupBox(Tr(title), this);
        g->setGeometry(r);
        g->setFont(ScreenFont(16, true));
        g->lower();
    };
    group("回归图形", QRect(6, 2, 410, 336));
    // The plot keeps a reference to m_Data, so the set must be changed in place and not be
    // replaced by another object.
    m_pPlot = AddControl(IDC_REG_PLOT, new CRegressionPlot(Strings(), m_Data, this));
    m_pPlot->setGeometry(QRect(14, 28, 394, 302));

    constexpr int X = 430, W = 200;
    // Puts a caption at y and its value box 20 pixels lower. The fields of a group are 46 pixels
    // apart: 24, 70 and 116 in the first group.
    const auto field = [this](int labelId, const QString& label, int valueId, int y) {
        AddLabel(labelId, label, QRect(X, y, W, 20), 15);
        QLabel* value = AddLabel(valueId, "", QRect(X, y + 20, W, 24), 16, Qt::AlignLeft | Qt::AlignVCenter, true);
        value->setStyleSheet("QLabel { background: white; border: 1px solid #8a90a0; padding-left: 4px; }");
    };
    group("相关数据", QRect(422, 2, 214, 160));
    field(0, Tr("文件名"), IDC_REG_FILE_NAME, 24);
    // The unit flags were read from the settings when the dialog was constructed, and the captions
    // are chosen here once, so a later change of units does not reach an open screen.
    field(IDC_REG_DELAY_LABEL, m_bMilliseconds ? Tr("延时(毫秒)") : Tr("延时 (秒)"), IDC_REG_DELAY, 70);
    field(IDC_REG_LENGTH_LABEL, m_bImperial ? Tr("管道长 (英尺)") : Tr("管道长 (米)"), IDC_REG_LENGTH, 116);
    group("回归结果", QRect(422, 168, 214, 170));
    field(IDC_REG_DISTANCE_LABEL, m_bImperial ? Tr("至固定传感器的距离 (英尺)") : Tr("至固定传感器的距离 (米)"),
          IDC_REG_DISTANCE, 190);
    const char* velocity = m_bImperial ? (m_bMilliseconds ? "计算声速 (英尺/毫秒)" : "计算声速 (英尺/秒)")
                                       : (m_bMilliseconds ? "计算声速 (米/毫秒)" : "计算声速 (米/秒)");
    field(IDC_REG_VELOCITY_LABEL, Tr(velocity), IDC_REG_VELOCITY, 236);
    field(1237, Tr("固定传感器"), IDC_REG_FIXED_SENSOR, 282);

    group("回归选项", QRect(6, 342, 630, 134));
    constexpr int LW = 150, LH = 34;
    const int x[4] = {16, 170, 324, 478};
    // Add, Delete, File info and Save carry ids because update_screen greys them or changes their
    // text.
    AddKeyLegend(IDC_REG_ADD, DigitKeyPicture(1), Tr("添加"), QRect(x[0], 368, LW, LH));
    AddKeyLegend(IDC_REG_DELETE, DigitKeyPicture(2), Tr("删除"), QRect(x[1], 368, LW, LH));
    AddKeyLegend(IDC_REG_FILE_INFO, DigitKeyPicture(3), Tr("文件信息"), QRect(x[2], 368, LW, LH));
    AddKeyLegend(0, PIC_KEY_UP, Tr("导航文件"), QRect(x[3], 368, LW, LH));
    AddKeyLegend(0, DigitKeyPicture(4), Tr("新"), QRect(x[0], 418, LW, LH));
    AddKeyLegend(0, DigitKeyPicture(5), Tr("打开"), QRect(x[1], 418, LW, LH));
    AddKeyLegend(IDC_REG_SAVE, DigitKeyPicture(6), Tr("保存"), QRect(x[2], 418, LW, LH));
    AddKeyLegend(0, PIC_KEY_CANCEL, Tr("关闭"), QRect(x[3], 418, LW, LH));
}

// Defined here because the header only declares DocumentRecord and CCorrelation, and unique_ptr
// needs the complete types to delete them.
CRegressionAnalysisDlg::~CRegressionAnalysisDlg() = default;

void CRegressionAnalysisDlg::OnInitDialog() { update_screen(); }

void CRegressionAnalysisDlg::OnTimer(int id)
{
    if (id != REDRAW_TIMER)
        return;
    // Stopped on the first tick, so one request leads to one redraw.
    KillTimer(REDRAW_TIMER);
    m_pPlot->SetView(m_nCurrentEntry, m_bImperial, m_bMilliseconds);
}

void CRegressionAnalysisDlg::schedule_redraw() { SetTimer(REDRAW_TIMER, REDRAW_DELAY_MS); }

// Brings the screen into line with m_Data, m_nCurrentEntry and m_bSaveEnabled; call it after
// changing any of them. It may correct m_nCurrentEntry and it refits the line.
void CRegressionAnalysisDlg::update_screen()
{
    const int count = m_Data.nEntryCount;
    // With an empty set this leaves -1, meaning no current entry. The next test moves -1 to 0 as
    // soon as there is an entry.
    if (m_nCurrentEntry >= count)
        m_nCurrentEntry = count - 1;
    if (count > 0 && m_nCurrentEntry < 0)
        m_nCurrentEntry = 0;
    EnableDlgItem(IDC_REG_ADD, count < MAX_REGRESSION_ENTRIES);
    EnableDlgItem(IDC_REG_DELETE, count > 0);
    EnableDlgItem(IDC_REG_FILE_INFO, count > 0);
    EnableDlgItem(IDC_REG_SAVE, m_bSaveEnabled);
    const RegressionEntry* current = m_nCurrentEntry >= 0 ? &m_Data.Entries[m_nCurrentEntry] : nullptr;
    // Key 2 does the opposite of the current entry's state, so its legend reads restore for an
    // excluded entry.
    SetDlgItemText(IDC_REG_DELETE, current && current->bIncluded != 1 ? Tr("恢复") : Tr("删除"));

    SetDlgItemText(IDC_REG_FILE_NAME, current ? QString::fromStdString(EntryFileName(*current)) : QString());
    SetDlgItemText(IDC_REG_DELAY,
                   current ? QString::fromStdString(FormatEntryDelay(current->flTimeDelay, m_bMilliseconds)) : QString());
    SetDlgItemText(IDC_REG_LENGTH,
                   current ? QString::fromStdString(FormatEntryLength(current->flPipeLength, m_bImperial)) : QString());

    // The fit is redone on each update. When none is possible, the three result fields are blanked
    // so that no figures from an earlier set remain.
    if (m_Data.CalculateRegression()) {
        SetDlgItemText(IDC_REG_DISTANCE,
                       QString::fromStdString(FormatRegressionDistance(m_Data.flIntercept, m_bImperial)));
        SetDlgItemText(IDC_REG_VELOCITY,
                       QString::fromStdString(FormatRegressionVelocity(m_Data.flSlope, m_bImperial, m_bMilliseconds)));
        // The mask keeps the index within the four names whatever number the set holds: 5 would
        // read entry 1.
        SetDlgItemText(IDC_REG_FIXED_SENSOR, Tr(FIXED_SENSOR_NAMES[m_Data.nFixedSensor & 3]));
    } else {
        for (int id : {IDC_REG_DISTANCE, IDC_REG_VELOCITY, IDC_REG_FIXED_SENSOR})
            SetDlgItemText(id, QString());
    }
    schedule_redraw();
}

// Checks from the cheapest to the dearest: reading, pipe, range, then correlation. Each refusal
// shows its own message and leaves m_Data as it was. On success m_pDocument holds the file's
// record, which On1 goes on to use.
std::optional<float> CRegressionAnalysisDlg::correlate_file(const std::filesystem::path& path)
{
    auto record = std::make_unique<DocumentRecord>();
    ResultsFileInfo info;
    const ResultsFileStatus status = LoadResultsFile(path, *record, &info);
    if (status != ResultsFileStatus::Ok) {
        platform::TraceF("CRegressionAnalysisDlg - %s: %s", path.filename().string().c_str(),
                         DescribeResultsFileStatus(status));
        stop(Ui(), message_for(status, info));
        return std::nullopt;
    }
    const std::span<const PipeSegment> pipe(record->Pipe);
    // The flag says whether an entry exists already, because ReferenceSegment is set from the
    // first file and means nothing before that.
    if (const std::uint32_t refused = CheckRegressionPipe(pipe, m_Data.nEntryCount > 0, m_Data.ReferenceSegment)) {
        stop(Ui(), refused);
        return std::nullopt;
    }
    // A depth outside 0..2 can only come from a damaged file.
    if (record->m_nDetectionRange < DETECTION_RANGE_STANDARD || record->m_nDetectionRange > DETECTION_RANGE_LONG) {
        stop(Ui(), E_FILE_OPEN_ERROR);
        return std::nullopt;
    }
    *m_pDocument = *record;
    // The engine works on the document through a pointer, so the record must be filled first and
    // the sensor combination set before correlating.
    m_pEngine->SetDocument(m_pDocument.get());
    m_pEngine->SetSensorCombination(m_pDocument->SensorCombination);
    // Too few pairs for its depth, or sums that give no finite delay: the file
    // holds no time delay to fit.
    const bool correlated = m_pEngine->ReCorrelate();
    // The delay is taken out before the document is detached, so the engine keeps no pointer to
    // the record between files.
    const float t = m_pEngine->Result().TimeDelay;
    m_pEngine->SetDocument(nullptr);
    // A delay that is not a number or is infinite would spoil the whole fit, so it is refused even
    // when the correlation reports success.
    if (!correlated || !std::isfinite(t)) {
        stop(Ui(), pipe_msg::E_INVALID_TIME_DELAY);
        return std::nullopt;
    }
    return t;
}

void CRegressionAnalysisDlg::On1()
{
    if (m_Data.nEntryCount >= MAX_REGRESSION_ENTRIES)
        return;
    CFileChooserDlg chooser(Ui(), m_App.Flash().Folder(), ".kcd", this);
    if (chooser.DoModal() != IDOK || chooser.FileName().empty())
        return;
    // Only the last part of the chosen name is used, so the path stays directly in the flash
    // folder.
    const std::filesystem::path path = m_App.Flash().Folder() / std::filesystem::path(chooser.FileName()).filename();
    const std::optional<float> t = correlate_file(path);
    if (!t)
        return;
    const std::span<const PipeSegment> pipe(m_pDocument->Pipe);
    // Sets what the whole set shares. The dialog's return value is not read, because
    // m_nFixedSensor holds a choice from the start, 0 unless key 1 moved it.
    if (m_Data.nEntryCount == 0) {
        CStaticSensorSelectionDialog fixed(Ui(), this);
        fixed.DoModal();
        m_Data.nFixedSensor = fixed.m_nFixedSensor;
        m_Data.ReferenceSegment = FirstSegmentInUse(pipe);
        m_nCurrentEntry = 0;
    }
    // The entry keeps the leading bytes of the record as they lie in memory, so the details must
    // stay at the front of DocumentRecord. On3 copies them back the same way.
    const auto* head = reinterpret_cast<const std::uint8_t*>(m_pDocument.get());
    m_Data.AddEntry(MakeRegressionEntry(*t, pipe, m_pDocument->m_nDetectionRange,
                                        std::span<const std::uint8_t>(head, DOCUMENT_DETAILS_BYTES), path));
    platform::TraceF("CRegressionAnalysisDlg - added %s: %f s, %f m", path.filename().string().c_str(),
                     static_cast<double>(*t), static_cast<double>(GetTotalPipeLength(pipe)));
    // Two points are the fewest that determine a line.
    if (m_Data.nEntryCount >= 2)
        m_bSaveEnabled = true;
    update_screen();
}

void CRegressionAnalysisDlg::On2()
{
    if (m_nCurrentEntry < 0 || m_nCurrentEntry >= m_Data.nEntryCount)
        return;
    // Read before the call below, which flips the flag.
    const bool removing = m_Data.Entries[m_nCurrentEntry].bIncluded == 1;
    m_Data.DeleteOrRestore(m_nCurrentEntry);
    if (removing && m_Data.IncludedCount() < 2)
        m_bSaveEnabled = false;
    update_screen();
}

void CRegressionAnalysisDlg::On3()
{
    if (m_nCurrentEntry < 0 || m_nCurrentEntry >= m_Data.nEntryCount)
        return;
    // The file information screen shows the details the entry keeps, which are
    // the first bytes of the file's record; what is typed there is not kept.
    auto record = std::make_unique<DocumentRecord>();
    // Everything behind the copied details reads as zero bytes in the information screen.
    std::memset(record.get(), 0, sizeof(DocumentRecord));
    std::memcpy(record.get(), m_Data.Entries[m_nCurrentEntry].DateText, DOCUMENT_DETAILS_BYTES);
    CFileInfoDlg info(Ui(), *record, this);
    info.DoModal();
}

// Drops the set without asking. The next file added counts as the first again, so the fixed sensor
// is asked for once more.
void CRegressionAnalysisDlg::On4()
{
    m_Data.Clear();
    m_nCurrentEntry = -1;
    m_bSaveEnabled = false;
    update_screen();
}

void CRegressionAnalysisDlg::On5()
{
    CFileChooserDlg chooser(Ui(), m_App.Flash().Folder(), ".krf", this);
    if (chooser.DoModal() != IDOK || chooser.FileName().empty())
        return;
    if (!m_Data.LoadDataFile(m_App.Flash().Folder() / std::filesystem::path(chooser.FileName()).filename())) {
        stop(Ui(), m_Data.nLastError);
        return;
    }
    // The cursor goes to the first entry of the opened set, or to none if the set is empty.
    m_nCurrentEntry = m_Data.nEntryCount > 0 ? 0 : -1;
    m_bSaveEnabled = true;
    update_screen();
}

void CRegressionAnalysisDlg::On6()
{
    if (!m_bSaveEnabled)
        return;
    const std::filesystem::path& folder = m_App.Flash().Folder();
    // A warning only: whatever the answer, saving goes on to the full-storage test.
    if (const auto room = ResultsFileLimitWarning(CountResultsFiles(folder))) {
        if (AskQuestion(E_RESULTS_FILE_LIMIT_WARNING, static_cast<std::int64_t>(*room)))
            m_Screens.OpenSystemFileList(0);
    }
    // Counted afresh, since files may have been deleted in the list opened just above.
    if (IsResultsStorageFull(CountResultsFiles(folder))) {
        stop(Ui(), E_RESULTS_STORAGE_FULL);
        return;
    }
    CFileNameDlg name(Ui(), m_App.Flash(), ".krf", this);
    if (name.DoModal() != IDOK || name.FileName().empty())
        return;
    // The extension is added here, and an empty result means that the name gives no usable path.
    const auto path = m_App.Flash().PathOf(name.FileName() + ".krf");
    if (!path) {
        stop(Ui(), pipe_msg::E_CANNOT_CREATE_FILE);
        return;
    }
    if (!m_Data.SaveDataFile(*path))
        stop(Ui(), m_Data.nLastError);
}

void CRegressionAnalysisDlg::next_entry()
{
    if (m_Data.nEntryCount <= 0)
        return;
    // After the last entry comes the first: of 3 entries, 2 is followed by 0. The test above keeps
    // the divisor from being zero.
    m_nCurrentEntry = (m_nCurrentEntry + 1) % m_Data.nEntryCount;
    update_screen();
}

void CRegressionAnalysisDlg::previous_entry()
{
    if (m_Data.nEntryCount <= 0)
        return;
    // The count is added before subtracting so that the remainder cannot be negative: of 3
    // entries, 0 gives (0 + 3 - 1) % 3 = 2.
    m_nCurrentEntry = (m_nCurrentEntry + m_Data.nEntryCount - 1) % m_Data.nEntryCount;
    update_screen();
}

// Enter leaves the screen open, so a set not yet saved is not lost by pressing it.
void CRegressionAnalysisDlg::OnEnter() { platform::Trace("CRegressionAnalysisDlg::OnEnter"); }

void CRegressionAnalysisDlg::OnEsc()
{
    platform::Trace("CRegressionAnalysisDlg::OnEsc");
    EndDialog(IDCANCEL);
}

// The dialog lives only for this call, so a set that was not saved is gone on return.
void RunRegressionAnalysis(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens)
{
    CRegressionAnalysisDlg dialog(ui, app, screens);
    dialog.DoModal();
}

}  // namespace vex2::ui
