/*
 * Draws the correlation graph and the pipe bar into off-screen images, which a shared widget base
 * then stretches over its area. The graph needs CreateImage first; until that succeeds, its redraw
 * and show methods do nothing. Redrawing columns or the cursor changes only the off-screen image,
 * and ShowGraph hands the result to the widget. The pipe bar makes its image on first display,
 * then draws and shows it in one call.
 */
#include "screens/run/correlation_graph.h"

#include <QPainter>
#include <algorithm>

#include "ui/pictures.h"

namespace vex2::ui {

QColor GraphColumnColour() { return QColor(0, 125, 0); }
QColor CursorInBracketColour() { return QColor(0, 0, 0); }
QColor CursorOutOfBracketColour() { return QColor(200, 0, 0); }
QColor PeakSuppressionMarkerColour() { return QColor(255, 102, 0); }

void DrawGraphColumn(QImage& image, int x, std::uint32_t height)
{
    if (x < 0 || x >= image.width())
        return;
    const int H = image.height();
    // Clamped while still unsigned, so a huge height cannot turn negative in the cast.
    const int h = static_cast<int>(std::min<std::uint32_t>(height, static_cast<std::uint32_t>(H)));
    const QRgb green = GraphColumnColour().rgb();
    const QRgb white = qRgb(255, 255, 255);
    // Writes the white part too, which is what erases a cursor line drawn here earlier. With H =
    // 100 and height 30, rows 70 to 99 become green.
    for (int row = 0; row < H; ++row)
        image.setPixel(x, row, row >= H - h ? green : white);
}

namespace {
void draw_full_column(QImage& image, int x, const QColor& colour)
{
    if (x < 0 || x >= image.width())
        return;
    for (int row = 0; row < image.height(); ++row)
        image.setPixel(x, row, colour.rgb());
}
}  // namespace

void DrawPipeBar(QImage& image, std::span<const PipeSegment> pipe)
{
    const int W = image.width();
    float L = GetTotalPipeLength(pipe);
    // Keeps the division below finite for an empty or zero-length pipe.
    if (L < 0.01f)
        L = 0.01f;
    const float scale = static_cast<float>(W) / L;
    QPainter p(&image);
    int end = 0;
    QColor last = MaterialColour(0);
    for (const PipeSegment& s : pipe) {
        if (!s.bInUse)
            continue;
        // Truncation can leave pixels over: three equal segments on 100 pixels take 33 each, and
        // the fill after the loop gives the last pixel the last segment's colour.
        const int width = static_cast<int>(s.flLength * scale);
        last = MaterialColour(s.nMaterialIndex);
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
    // QImage shares its data until written to, so later drawing into the caller's image stays
    // unseen until the next ShowImage.
    m_Image = image;
    m_bImage = true;
    update();
}

void CBitmapCtrl::ShowPlaceholder()
{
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
    emit Painted();
}

// ---------------------------------------------------------------- the graph

CCorrelationGraph::CCorrelationGraph(QWidget* parent) : CBitmapCtrl(PIC_GRAPH_EMPTY, parent) {}

bool CCorrelationGraph::CreateImage()
{
    m_GraphImage = QImage(GRAPH_COLUMNS, GRAPH_PIXEL_HEIGHT, QImage::Format_RGB32);
    m_bGraphBitmap = !m_GraphImage.isNull();
    // A new QImage holds uninitialised pixels.
    if (m_bGraphBitmap)
        m_GraphImage.fill(Qt::white);
    return m_bGraphBitmap;
}

void CCorrelationGraph::RedrawColumns(const GraphHeights* heights)
{
    if (!m_bGraphBitmap)
        return;
    // Null heights give an all-white graph.
    for (int x = 0; x < GRAPH_COLUMNS; ++x)
        DrawGraphColumn(m_GraphImage, x, heights ? (*heights)[x] : 0);
}

bool CCorrelationGraph::RedrawCursor(const GraphHeights* heights, int previous, int cursor, bool inBracket,
                                     std::optional<int> marker)
{
    if (!m_bGraphBitmap || cursor < 0 || cursor >= GRAPH_COLUMNS)
        return false;
    // The old cursor covered its whole column, so that column is rebuilt from its height first.
    if (previous >= 0 && previous < GRAPH_COLUMNS)
        DrawGraphColumn(m_GraphImage, previous, heights ? (*heights)[previous] : 0);
    draw_full_column(m_GraphImage, cursor, inBracket ? CursorInBracketColour() : CursorOutOfBracketColour());
    // Drawn last, so the marker wins when it shares the cursor's column.
    if (marker)
        draw_full_column(m_GraphImage, *marker, PeakSuppressionMarkerColour());
    return true;
}

void CCorrelationGraph::ShowGraph()
{
    if (m_bGraphBitmap)
        ShowImage(m_GraphImage);
}

// ---------------------------------------------------------------- the pipe bar

CPipeBar::CPipeBar(QWidget* parent) : CBitmapCtrl(PIC_PIPE_GREY, parent) {}

bool CPipeBar::Display(std::span<const PipeSegment> pipe)
{
    // Created once and reused; after a failure the next call tries again.
    if (!m_bPipeBitmap) {
        m_PipeImage = QImage(PIPE_WIDTH, PIPE_HEIGHT, QImage::Format_RGB32);
        m_bPipeBitmap = !m_PipeImage.isNull();
        if (!m_bPipeBitmap)
            return false;
    }
    DrawPipeBar(m_PipeImage, pipe);
    ShowImage(m_PipeImage);
    return true;
}

}  // namespace vex2::ui
