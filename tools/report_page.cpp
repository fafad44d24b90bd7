/*
 * Runs the report command from its arguments to a PDF on disk. RunReport checks the options and
 * paths, loads the texts, recorrelates the file and has a ReportPage built; RenderReportPdf then
 * draws that page into memory while a QtScope keeps Qt running, and only a complete result is
 * written out. On the page each section function takes the y where it starts, in millimetres, and
 * returns the y for the next one, so draw fixes the layout by its order of calls.
 */
#include "report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include "device/font_install.h"
#include "files/text_field.h"
#include "platform/file_replace.h"

namespace vex2::tools {

namespace {

// The page is laid out in millimetres on A4; the writer's 300 dpi keeps the
// graph's 450 columns apart.
constexpr int DPI = 300;
constexpr double PAGE_WIDTH = 210, PAGE_HEIGHT = 297, MARGIN = 15;
// 180 mm. At 300 dpi that is about 2126 dots, or nearly five for each of the graph's columns.
constexpr double CONTENT = PAGE_WIDTH - 2 * MARGIN;
constexpr double BAND_TOP_HZ = 1220;  // the instrument's band

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QColor colour_of(ReportColour c)
{
    // There is no default case, so a compiler can warn when a new colour is added but not handled.
    // Leak takes the return at the end.
    switch (c) {
    case ReportColour::Red: return {200, 0, 0};
    case ReportColour::Blue: return {0, 0, 200};
    case ReportColour::Yellow: return {215, 175, 0};
    case ReportColour::Base: return {60, 60, 60};
    case ReportColour::Leak: break;
    }
    return {220, 0, 0};
}

QColor confidence_colour(ConfidenceLevel level)
{
    switch (level) {
    case ConfidenceLevel::Trusted: return {0, 130, 0};
    case ConfidenceLevel::Unsure: return {200, 110, 0};
    case ConfidenceLevel::Interference: return {200, 0, 0};
    case ConfidenceLevel::None: break;
    }
    return Qt::black;
}

// Wraps the painter so that the sections can work in millimetres from the paper's top left corner.
// The font is state kept in the painter: text() measures and draws with whatever font() set last,
// so each section sets its font before it writes.
class Page {
public:
    Page(QPainter& p, QString family) : p_(p), family_(std::move(family)) {}

    static double mm(double v) { return v * DPI / 25.4; }
    QRectF rect(double x, double y, double w, double h) const { return {mm(x), mm(y), mm(w), mm(h)}; }

    void font(double points, bool bold = false)
    {
        QFont f(family_);
        // Sized in dots from the page's own resolution, so that text keeps its proportion to the
        // millimetre layout: 10 points become 10 * 300 / 72, rounded to 42 dots.
        f.setPixelSize(static_cast<int>(std::lround(points * DPI / 72.0)));
        f.setBold(bold);
        p_.setFont(f);
    }

    // One line of text in a box, cut with an ellipsis when it does not fit.
    void text(double x, double y, double w, double h, const QString& s, int align = Qt::AlignLeft | Qt::AlignVCenter,
              const QColor& colour = Qt::black)
    {
        // Measured with the font now set in the painter; changing the font between this and the
        // drawing would cut at the wrong place.
        const QString shown = QFontMetricsF(p_.font()).elidedText(s, Qt::ElideRight, mm(w));
        p_.setPen(colour);
        p_.drawText(rect(x, y, w, h), align, shown);
    }

    void line(double x1, double y1, double x2, double y2, const QColor& colour, double widthMm = 0.2,
              Qt::PenStyle style = Qt::SolidLine)
    {
        p_.setPen(QPen(colour, mm(widthMm), style));
        p_.drawLine(QPointF(mm(x1), mm(y1)), QPointF(mm(x2), mm(y2)));
    }

    void fill(double x, double y, double w, double h, const QColor& colour) { p_.fillRect(rect(x, y, w, h), colour); }

    void frame(double x, double y, double w, double h, const QColor& colour = QColor(150, 150, 150))
    {
        p_.setPen(QPen(colour, mm(0.2)));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(rect(x, y, w, h));
    }

    void triangle(double x, double tipY, double size, bool pointingDown, const QColor& colour)
    {
        // y grows downwards, so a triangle that points down has its base at the smaller y.
        const double base = pointingDown ? tipY - size : tipY + size;
        QPainterPath path;
        path.moveTo(mm(x), mm(tipY));
        path.lineTo(mm(x - size / 2), mm(base));
        path.lineTo(mm(x + size / 2), mm(base));
        path.closeSubpath();
        p_.fillPath(path, colour);
    }

    // A dimension line from x1 to x2 with the distance written on it.
    void dimension(double x1, double x2, double y, const QString& label)
    {
        // Under half a millimetre the end marks would run together, so neither line nor distance
        // is drawn.
        if (x2 - x1 < 0.5)
            return;
        const QColor c(60, 60, 60);
        line(x1, y, x2, y, c, 0.2);
        line(x1, y - 1.2, x1, y + 1.2, c, 0.2);
        line(x2, y - 1.2, x2, y + 1.2, c, 0.2);
        font(8);
        // The label may be wider than a short span: it gets at least 20 mm, centred on the span,
        // before it is cut.
        const double w = std::max(x2 - x1, 20.0);
        const double cx = (x1 + x2) / 2;
        const double textWidth = QFontMetricsF(p_.font()).horizontalAdvance(label) / mm(1) + 2;
        // A white patch 2 mm wider than the text breaks the line behind it. It has to come after
        // the line and before the label.
        fill(cx - textWidth / 2, y - 2, textWidth, 4, Qt::white);
        text(cx - w / 2, y - 2, w, 4, label, Qt::AlignCenter, c);
    }

    QPainter& painter() { return p_; }

private:
    QPainter& p_;
    QString family_;
};

double header(Page& pg, const ReportPage& r, double y)
{
    pg.font(16, true);
    pg.text(MARGIN, y, CONTENT * 0.6, 9, q(r.heading + "  " + r.mode));
    pg.font(10, true);
    pg.text(MARGIN + CONTENT * 0.6, y, CONTENT * 0.4, 9, q(r.fileName), Qt::AlignRight | Qt::AlignVCenter);
    y += 9;
    pg.line(MARGIN, y, MARGIN + CONTENT, y, Qt::black, 0.4);
    y += 2;
    if (!r.title.empty()) {
        pg.font(13, true);
        pg.text(MARGIN, y, CONTENT, 7, q(r.title));
        y += 7;
    }
    // Two columns of label and value.
    const double column = CONTENT / 2, labelWidth = 26, row = 5;
    // Rounded up, so the left column takes the odd line: seven entries give four on the left and
    // three on the right, read down each column.
    const std::size_t rows = (r.header.size() + 1) / 2;
    for (std::size_t i = 0; i < r.header.size(); ++i) {
        const double x = MARGIN + (i < rows ? 0 : column);
        const double ry = y + row * static_cast<double>(i < rows ? i : i - rows);
        pg.font(9, true);
        pg.text(x, ry, labelWidth, row, q(r.header[i].label));
        pg.font(9);
        pg.text(x + labelWidth, ry, column - labelWidth - 3, row, q(r.header[i].value));
    }
    return y + row * static_cast<double>(rows) + 3;
}

// Draws one graph and returns the y below its axis numbers. The height covers plot and numbers but
// not the caption, which adds 5 mm when there is one.
double graph(Page& pg, const ReportGraph& g, double y, double height)
{
    const double x = MARGIN, w = CONTENT;
    if (!g.caption.empty()) {
        pg.font(9, true);
        pg.text(x, y, w, 5, q(g.caption));
        y += 5;
    }
    const double plot = height - 5;  // the axis' numbers below
    pg.frame(x, y, w, plot);
    const double column = w / GRAPH_COLUMNS;
    const double bottom = y + plot;
    pg.line(x + w / 2, y, x + w / 2, bottom, QColor(170, 170, 170), 0.15, Qt::DashLine);  // zero delay
    // The cursor on the peak, under the trace as on the hand-held.
    const double peakX = x + (g.peakColumn + 0.5) * column;
    pg.line(peakX, y, peakX, bottom, QColor(220, 0, 0), 0.3);

    QPainterPath trace;
    for (int i = 0; i < GRAPH_COLUMNS; ++i) {
        // Heights above GRAPH_HEIGHT are cut to it, and a full column ends 2 mm below the frame's
        // top edge.
        const double h = std::min<double>(g.heights[i], GRAPH_HEIGHT) / GRAPH_HEIGHT * (plot - 2);
        const QPointF point(Page::mm(x + (i + 0.5) * column), Page::mm(bottom - h));
        if (i == 0)
            trace.moveTo(point);
        else
            trace.lineTo(point);
    }
    pg.painter().setPen(QPen(QColor(0, 64, 192), Page::mm(0.25)));
    // The trace is an open path; with a brush set, drawPath would fill the area under it.
    pg.painter().setBrush(Qt::NoBrush);
    pg.painter().drawPath(trace);

    pg.font(9, true);
    // Within the last 30 mm the label would run out of the plot, so it moves to the left of the
    // cursor.
    const bool labelLeft = peakX > x + w - 30;
    pg.text(labelLeft ? peakX - 31 : peakX + 1, y + 0.5, 30, 5, q(g.peakText),
            (labelLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, QColor(200, 0, 0));
    pg.font(8);
    pg.text(x, bottom, 30, 5, q(g.firstText), Qt::AlignLeft | Qt::AlignVCenter, QColor(90, 90, 90));
    pg.text(x + w / 2 - 15, bottom, 30, 5, "0", Qt::AlignCenter, QColor(90, 90, 90));
    pg.text(x + w - 30, bottom, 30, 5, q(g.lastText), Qt::AlignRight | Qt::AlignVCenter, QColor(90, 90, 90));
    pg.text(x + w / 4, bottom, w / 4 - 16, 5, q(g.axisLabel), Qt::AlignCenter, QColor(90, 90, 90));
    return bottom + 6;
}

// Draws the filter over the frequency axis, with the coherence curve and the suggested band when
// the page has them. The order is that of painting: pass band, notches over it, then curve,
// suggestion and frame on top.
double band(Page& pg, const ReportBand& b, double y)
{
    const double x = MARGIN, w = CONTENT, h = 18;
    // The caption row: what the curve is, and the axis.
    pg.font(8);
    if (b.coherence)
        pg.text(x, y, 60, 4, q(b.coherenceLabel), Qt::AlignLeft | Qt::AlignVCenter, QColor(0, 110, 0));
    pg.text(x + w - 60, y, 60, 4, q(b.axisLabel), Qt::AlignRight | Qt::AlignVCenter, QColor(90, 90, 90));
    y += 4.5;
    // Maps a frequency to the page and holds it within the axis: 610 Hz lands in the middle, and a
    // value above 1220 Hz on the right edge.
    auto at = [&](double hzValue) { return x + w * std::clamp(hzValue, 0.0, BAND_TOP_HZ) / BAND_TOP_HZ; };
    // The pass band, the notches cut out of it.
    const double low = b.lowHz > 0 ? b.lowHz : 0, high = b.highHz > 0 ? b.highHz : BAND_TOP_HZ;
    pg.fill(at(low), y, at(high) - at(low), h, QColor(214, 238, 214));
    for (const auto& n : b.notches) {
        // A very narrow notch is widened to 0.2 mm so that it can still be seen.
        pg.fill(at(n[0]), y, std::max(at(n[1]) - at(n[0]), 0.2), h, QColor(250, 215, 215));
    }
    if (b.coherence) {
        QPainterPath curve;
        const auto& c = *b.coherence;
        for (std::size_t i = 0; i < c.size(); ++i) {
            // Coherence is held within 0 to 1, and the top value stays 1 mm below the frame.
            const double v = std::clamp(static_cast<double>(c[i]), 0.0, 1.0);
            const QPointF point(Page::mm(x + (i + 0.5) * w / c.size()), Page::mm(y + h - v * (h - 1)));
            if (i == 0)
                curve.moveTo(point);
            else
                curve.lineTo(point);
        }
        pg.painter().setPen(QPen(QColor(0, 110, 0), Page::mm(0.25)));
        pg.painter().setBrush(Qt::NoBrush);
        pg.painter().drawPath(curve);
    }
    if (b.suggested)
        pg.line(at((*b.suggested)[0]), y + h - 0.4, at((*b.suggested)[1]), y + h - 0.4, QColor(0, 90, 0), 0.8);
    pg.frame(x, y, w, h);
    pg.font(8);
    for (int f = 0; f <= 1200; f += 200) {
        pg.line(at(f), y + h, at(f), y + h + 1, QColor(90, 90, 90), 0.15);
        pg.text(at(f) - 10, y + h + 0.8, 20, 4, QString::number(f), Qt::AlignCenter, QColor(90, 90, 90));
    }
    return y + h + 7;
}

double pipe(Page& pg, const ReportPipe& r, double y)
{
    // Set in by 6 mm on both sides, because the names of the end units are centred on the bar's
    // ends and reach beyond them.
    const double x = MARGIN + 6, w = CONTENT - 12;
    // Leaves only the note when there is no usable pipe. It also keeps the division by the length
    // below away from zero.
    if (r.length <= 0) {
        pg.font(10, true);
        pg.text(MARGIN, y, CONTENT, 6, q(r.note), Qt::AlignLeft | Qt::AlignVCenter, QColor(200, 0, 0));
        return y + 8;
    }
    auto at = [&](double m) { return x + w * std::clamp(m / r.length, 0.0, 1.0); };
    const double barTop = y + 9, barBottom = y + 14;
    for (const auto& u : r.units) {
        const QColor c = colour_of(u.colour);
        pg.font(8, true);
        pg.text(at(u.at) - 15, y, 30, 4, q(u.name), Qt::AlignCenter, c);
        pg.fill(at(u.at) - 1.5, y + 4, 3, 3, c);
        pg.line(at(u.at), y + 7, at(u.at), barTop, c, 0.3);
    }
    pg.fill(x, barTop, w, barBottom - barTop, QColor(120, 120, 120));
    // Starts at the second segment: a joint is drawn where each one begins, and the first begins
    // at the bar's end.
    for (std::size_t i = 1; i < r.segments.size(); ++i)
        pg.line(at(r.segments[i].from), barTop, at(r.segments[i].from), barBottom, Qt::white, 0.5);
    // A leak at or beyond either end gets no marker or distances on the drawing, since clamping
    // would show it on a sensor. The note below and the results still tell of it.
    if (r.leakAt && *r.leakAt > 0 && *r.leakAt < r.length) {
        const double lx = at(*r.leakAt);
        pg.triangle(lx, barTop, 3, true, colour_of(ReportColour::Leak));
        pg.line(lx, barTop, lx, barBottom + 1, colour_of(ReportColour::Leak), 0.6);
        pg.dimension(x, lx, barBottom + 3.5, q(r.toLeak));
        pg.dimension(lx, x + w, barBottom + 3.5, q(r.fromLeak));
    }
    double below = barBottom + 7;
    for (const auto& s : r.segments) {
        // Texts are cut to their segment's width on the page, with at least 1 mm, so that
        // neighbours do not overwrite each other.
        const double sx = at(s.from), sw = std::max(at(s.to) - sx, 1.0);
        pg.font(8, true);
        pg.text(sx, below, sw, 4, q(s.material), Qt::AlignCenter);
        pg.font(7.5);
        pg.text(sx, below + 4, sw, 4, q(s.details), Qt::AlignCenter, QColor(60, 60, 60));
    }
    below += 9;
    if (!r.note.empty()) {
        pg.font(9, true);
        pg.text(MARGIN, below, CONTENT, 5, q(r.note), Qt::AlignCenter, QColor(200, 0, 0));
        below += 6;
    }
    return below + 1;
}

double pair_table(Page& pg, const std::vector<std::vector<std::string>>& rows, double y)
{
    // In millimetres, one per column of the pair table, adding up to the full content width of
    // 180. Cells beyond the sixth would not be drawn.
    constexpr double widths[] = {28, 24, 20, 16, 36, 56};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        double x = MARGIN;
        for (std::size_t c = 0; c < rows[r].size() && c < std::size(widths); ++c) {
            pg.font(9, r == 0 || c == 0);
            pg.text(x, y, widths[c] - 1.5, 5, q(rows[r][c]));
            x += widths[c];
        }
        y += 5;
        if (r == 0)
            pg.line(MARGIN, y, MARGIN + CONTENT, y, QColor(150, 150, 150), 0.15);
    }
    return y + 3;
}

double results(Page& pg, const ReportPage& r, double y)
{
    const double labelWidth = 45, row = 6;
    for (const auto& line : r.results) {
        pg.font(10, true);
        pg.text(MARGIN, y, labelWidth, row, q(line.label));
        // The flagged line is set in bold and takes its colour from the page's confidence level;
        // the others stay plain and black.
        pg.font(10, line.confidence);
        pg.text(MARGIN + labelWidth, y, CONTENT - labelWidth, row, q(line.value), Qt::AlignLeft | Qt::AlignVCenter,
                line.confidence ? confidence_colour(r.confidence) : QColor(Qt::black));
        y += row;
    }
    return y;
}

// Places the sections from top to bottom on a single page, with no page break. Three captioned
// graphs take 38 mm each, 114 mm in all, against 76 mm for the single tall one. The footer has a
// fixed place in the bottom margin, whatever the height of the sections above.
void draw(Page& pg, const ReportPage& r)
{
    double y = MARGIN;
    y = header(pg, r, y);
    const bool three = r.graphs.size() > 1;
    for (const auto& g : r.graphs)
        y = graph(pg, g, y, three ? 32 : 75);
    if (r.band)
        y = band(pg, *r.band, y);
    y = pipe(pg, r.pipe, y + 1);
    if (!r.pairTable.empty())
        y = pair_table(pg, r.pairTable, y);
    y = results(pg, r, y);
    pg.font(7.5);
    pg.text(MARGIN, PAGE_HEIGHT - MARGIN + 4, CONTENT, 4, q(r.footer), Qt::AlignLeft | Qt::AlignVCenter,
            QColor(120, 120, 120));
}

}  // namespace

// Draws the page into a PDF held in memory. The application object must exist, since loading fonts
// and painting text depend on it. On success it returns nothing and replaces the contents of pdf;
// on an error it returns the text and leaves pdf as it was.
std::optional<std::string> RenderReportPdf(const ReportPage& page, std::vector<std::uint8_t>& pdf)
{
    // The font the screens use for Chinese; it has the Latin letters too, so
    // that both languages look the same.
    const int fontId = QFontDatabase::addApplicationFont(QString::fromStdString(SystemCjkFontFile().string()));
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (fontId < 0 || families.isEmpty())
        return SystemCjkFontFile().string() + ": the font cannot be loaded (Debian package fonts-wqy-microhei)";

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in a block of its own, so that painter and writer are both finished
        // before the buffer's bytes are read.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Without margins the origin is the corner of the paper, as the layout's coordinates
        // expect; the layout adds its own margin.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // Has to be the DPI that Page::mm uses, or all positions would be scaled wrongly.
        writer.setResolution(DPI);
        writer.setCreator("kcdtool");
        writer.setTitle(q(page.title.empty() ? page.fileName : page.title));
        QPainter painter;
        if (!painter.begin(&writer))
            return std::string("the PDF cannot be started");
        Page pg(painter, families.front());
        draw(pg, page);
        painter.end();
    }
    const QByteArray& bytes = buffer.data();
    pdf.assign(bytes.begin(), bytes.end());
    return std::nullopt;
}

namespace {

// Qt's notes about the desktop session (no XDG_RUNTIME_DIR and the like) mean
// nothing for a PDF; only its errors reach standard error, as kcdtool's.
void quiet_qt(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "kcdtool: %s\n", message.toLocal8Bit().constData());
}

// Keeps a QGuiApplication alive for the length of a scope and sends Qt's messages through quiet_qt
// meanwhile. An application that already exists is used and left running. The handler goes in
// before the application is made and out after it is destroyed, so start and end are filtered too.
class QtScope {
public:
    QtScope() : previous_(qInstallMessageHandler(quiet_qt))
    {
        if (QGuiApplication::instance())
            return;
        // Lets the command run without a display, but respects a platform the user has chosen. Qt
        // reads the variable while the application is constructed, so it has to be set first.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    ~QtScope()
    {
        app_.reset();
        qInstallMessageHandler(previous_);
    }
    QtScope(const QtScope&) = delete;
    QtScope& operator=(const QtScope&) = delete;

private:
    QtMessageHandler previous_;
    // QGuiApplication keeps references to argc and argv, so they are static and outlive it.
    static inline int argc_ = 1;
    static inline char name_[] = "kcdtool";
    static inline char* argv_[] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

// Reads a file built into the program through Qt's resource system. This needs no application
// object, so it can run before QtScope exists.
std::optional<std::string> read_resource(const char* name, std::string& text)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return std::string("the built-in texts cannot be read (") + name + ")";
    const QByteArray bytes = file.readAll();
    text.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return std::nullopt;
}

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

// Returns EXIT_USAGE for a command line it cannot act on and EXIT_REFUSED when a file, a text or
// the drawing fails, with the reason on err. The steps run from cheap checks to the final write,
// so a failure before that write leaves an existing PDF at the target untouched.
int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> files;
    std::string pdfPath;
    Language language = DEFAULT_LANGUAGE;
    // Starts at 1, because args[0] is the command's own name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--pdf" || a == "--lang") {
            if (i + 1 >= args.size()) {
                err << "kcdtool: " << a << " needs a value\nTry 'kcdtool --help'.\n";
                return EXIT_USAGE;
            }
            // The next argument is taken as the value whatever it looks like, even with a leading
            // dash. When an option is repeated, the last value counts.
            const std::string& v = args[++i];
            if (a == "--pdf") {
                pdfPath = v;
            } else if (v == "zh" || v == "en") {
                language = v == "en" ? Language::English : Language::Chinese;
            } else {
                err << "kcdtool: --lang: '" << v << "' is not zh or en\nTry 'kcdtool --help'.\n";
                return EXIT_USAGE;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            err << "kcdtool: unknown option " << a << "\nTry 'kcdtool --help'.\n";
            return EXIT_USAGE;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 1 || pdfPath.empty()) {
        err << "kcdtool report: give one results file and --pdf OUT.pdf\n";
        return EXIT_USAGE;
    }
    const std::string& path = files.front();
    std::error_code ec;
    // Compares the files themselves, so another spelling of the path or a link is caught too. If
    // the target does not exist yet, the call reports an error through ec instead of throwing, and
    // the command goes on.
    if (std::filesystem::equivalent(path, pdfPath, ec)) {
        err << "kcdtool report: " << pdfPath << ": the report would replace the results file\n";
        return EXIT_USAGE;
    }
    // The rename that keeps a half-written PDF from ever being seen would put
    // the report in place of a device or a pipe just as well.
    if (std::filesystem::exists(pdfPath, ec) && !std::filesystem::is_regular_file(pdfPath, ec)) {
        err << "kcdtool: " << pdfPath << ": cannot be written: not a regular file\n";
        return EXIT_REFUSED;
    }

    std::string instrumentTexts, reportTexts;
    for (auto [name, text] : {std::pair{":/vex2/report/strings.tsv", &instrumentTexts},
                              std::pair{":/vex2/report/report_strings.tsv", &reportTexts}})
        if (auto error = read_resource(name, *text)) {
            err << "kcdtool: " << *error << "\n";
            return EXIT_REFUSED;
        }
    StringTable texts;
    if (auto error = LoadReportTexts(texts, instrumentTexts, reportTexts)) {
        err << "kcdtool: " << *error << "\n";
        return EXIT_REFUSED;
    }
    texts.SetLanguage(language);

    ReportPage page;
    if (IsThreeStationPath(path)) {
        auto contents = std::make_unique<ThreeStationFileContents>();
        if (!LoadThreeStation(path, *contents, err))
            return EXIT_REFUSED;
        auto outcomes = std::make_unique<std::array<CorrelationOutcome, 3>>();
        constexpr const char* pairNames[3] = {"red_blue", "blue_yellow", "red_yellow"};
        float delays[3] = {};
        // File order again: names, outcomes and delays share the index. One pair that cannot be
        // recorrelated ends the command, since the calculation needs all three delays.
        for (int k = 0; k < 3; ++k) {
            if (auto error = Recorrelate(contents->Pairs[k], true, (*outcomes)[k])) {
                err << "kcdtool: " << path << ": " << pairNames[k] << ": " << *error << "\n";
                return EXIT_REFUSED;
            }
            delays[k] = (*outcomes)[k].TimeDelay;
        }
        // Starts from the result stored in the file and recalculates it with the fresh delays, so
        // that the position agrees with the graphs on the page.
        ThreeStationResult result = StoredThreeStationResult(*contents);
        DoThreeStationCalculation(result, delays[0], delays[1], delays[2]);
        page = MakeThreeStationReport(base_name(path), *contents, *outcomes, result, texts);
    } else {
        ResultsFileInfo info;
        const auto record = LoadDocument(path, info, err);
        if (!record)
            return EXIT_REFUSED;
        auto outcome = std::make_unique<CorrelationOutcome>();
        if (auto error = Recorrelate(*record, true, *outcome)) {
            err << "kcdtool: " << path << ": " << *error << "\n";
            return EXIT_REFUSED;
        }
        auto coherence = std::make_unique<CoherenceOutcome>();
        // FileCoherence returns an error when it has no result. That is not fatal here: the report
        // is made without the curve.
        const bool hasCoherence = !FileCoherence(*record, *coherence);
        page = MakeTwoStationReport(base_name(path), *record, *outcome, hasCoherence ? coherence.get() : nullptr,
                                    texts);
    }

    std::vector<std::uint8_t> pdf;
    {
        // Lives only for the drawing; the application is gone before the file is written.
        const QtScope qt;
        if (auto error = RenderReportPdf(page, pdf)) {
            err << "kcdtool: " << *error << "\n";
            return EXIT_REFUSED;
        }
    }
    // Through a temporary file beside the target: never half a PDF.
    if (const std::error_code ec = platform::WriteFileReplacing(pdfPath, pdf)) {
        err << "kcdtool: " << pdfPath << ": cannot be written: " << ec.message() << "\n";
        return EXIT_REFUSED;
    }
    return EXIT_OK;
}

}  // namespace vex2::tools
