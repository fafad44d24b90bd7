// The two-station view's canvas: the correlation graph (columns, cursor and
// peak-suppression marker drawn into an image of the graph's size, put on the
// screen when the view says) and the pipe bar in material colours. Drawing
// only: what to draw comes from the view model. Screens' thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "correlation/correlation_result.h"
#include "pipes/pipe_model.h"
#include "screens/pipes/material_colour.h"

namespace vex2::ui {

// Graph and pipe bar sizes in pixels (the graph is GRAPH_COLUMNS across).
inline constexpr int GRAPH_PIXEL_HEIGHT = 187;
inline constexpr int PIPE_WIDTH = 450;
inline constexpr int PIPE_HEIGHT = 12;

// Colours of the graph and the pipe.
QColor GraphColumnColour();
QColor CursorInBracketColour();
QColor CursorOutOfBracketColour();
QColor PeakSuppressionMarkerColour();

// One column of the graph: `height` pixels of graph colour from the bottom,
// white above, never above the top edge.
void DrawGraphColumn(QImage& image, int x, std::uint32_t height);
// The whole pipe bar for the segments in use.
void DrawPipeBar(QImage& image, std::span<const PipeSegment> pipe);

// A control showing an image once there is one, else a picture.
class CBitmapCtrl : public QWidget {
    Q_OBJECT
public:
    CBitmapCtrl(int placeholderPicture, QWidget* parent);
    void ShowImage(const QImage& image);
    void ShowPlaceholder();
    bool ShowsImage() const { return m_bImage; }

signals:
    void Painted();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_nPlaceholder;
    QImage m_Image;
    bool m_bImage = false;
};

using GraphHeights = std::array<std::uint32_t, GRAPH_COLUMNS>;

// The graph control and its image. Before a result the empty-graph picture is
// shown; the image is made once, at the view's initialisation.
class CCorrelationGraph : public CBitmapCtrl {
    Q_OBJECT
public:
    explicit CCorrelationGraph(QWidget* parent);

    // False when the image cannot be made; nothing is drawn afterwards.
    bool CreateImage();
    bool HasImage() const { return m_bGraphBitmap; }
    const QImage& Image() const { return m_GraphImage; }

    // Every column from `heights` (none: an empty graph).
    void RedrawColumns(const GraphHeights* heights);
    // The column the cursor left drawn again, the cursor over its column and a
    // pending peak-suppression start as a marker; false (nothing drawn) when the
    // cursor is off the graph. Only these columns change.
    bool RedrawCursor(const GraphHeights* heights, int previous, int cursor, bool inBracket, std::optional<int> marker);
    // The image on the screen.
    void ShowGraph();

private:
    QImage m_GraphImage;
    bool m_bGraphBitmap = false;
};

// The pipe bar control and its image, made on first use.
class CPipeBar : public CBitmapCtrl {
    Q_OBJECT
public:
    explicit CPipeBar(QWidget* parent);
    // Draws and shows `pipe`; false when the image cannot be made.
    bool Display(std::span<const PipeSegment> pipe);
    // Back to the grey picture.
    void Erase() { ShowPlaceholder(); }
    const QImage& Image() const { return m_PipeImage; }

private:
    QImage m_PipeImage;
    bool m_bPipeBitmap = false;
};

}  // namespace vex2::ui
