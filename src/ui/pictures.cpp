/*
 * Paints the small instrument pictures with QPainter shapes instead of loading bitmaps, each
 * chosen by an integer id. DrawPicture is the centre: it picks a drawing helper by id, and the
 * helpers place their shapes as fractions of the target rectangle, so a picture scales with it.
 * RenderPicture and CPictureCtrl::paintEvent both end there, one painting on a pixmap and the
 * other on the widget, and take natural sizes from PictureSize. The helpers change pen, brush and
 * font freely and rely on DrawPicture's save and restore. Battery gauge ids come from one shared
 * table, built on first use.
 */
#include "ui/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QImage>
#include <QPainterPath>
#include <algorithm>
#include <map>

#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

const QColor RED(0xD0, 0x20, 0x20);
const QColor BLUE(0x20, 0x50, 0xC8);
const QColor YELLOW(0xF0, 0xC0, 0x10);
// Also serves as a marker: DrawPicture compares a gauge's unit colour with this one to choose
// green bars, so it must stay different from the three colours above.
const QColor BASE(0x40, 0x48, 0x58);
const QColor GREY(0xA0, 0xA0, 0xA0);
const QColor OUTLINE(0x30, 0x30, 0x30);

// Unit 0 and any number outside 1 to 3 give BASE.
QColor unit_colour(int unit)
{
    switch (unit) {
    case 1: return RED;
    case 2: return BLUE;
    case 3: return YELLOW;
    default: return BASE;
    }
}

// Squeezes the brightness into the light band 160 to 223, so a greyed colour keeps a trace of its
// contrast. RED has a qGray of 92, and 160 + 92 / 4 gives 183.
QColor maybe_grey(QColor c, bool enabled)
{
    if (enabled)
        return c;
    const int g = qGray(c.rgb());
    return QColor(160 + g / 4, 160 + g / 4, 160 + g / 4);
}

// Draws a key cap with a vertical gradient and centred text. It greys its own colours, which is
// why DrawPicture sends disabled keys straight here and not through the off-screen recolouring.
// Pen, brush and font stay changed on return.
void draw_key(QPainter& p, const QRectF& r, const QString& text, bool enabled, bool wide = false)
{
    const QRectF k = r.adjusted(1, 1, -1, -1);
    QLinearGradient g(k.topLeft(), k.bottomLeft());
    g.setColorAt(0, maybe_grey(QColor(0xFA, 0xFA, 0xFA), enabled));
    g.setColorAt(1, maybe_grey(QColor(0xB8, 0xC0, 0xCC), enabled));
    p.setPen(QPen(maybe_grey(OUTLINE, enabled), 1.2));
    p.setBrush(g);
    p.drawRoundedRect(k, k.height() * 0.22, k.height() * 0.22);
    QFont f = p.font();
    f.setBold(true);
    // The text size follows the cap height, and a word needs a smaller share than a single
    // character. A 30 high key has a cap of 28, giving 17 pixels for a digit and 12 for a wide
    // key; the floor of 8 applies to very small keys.
    f.setPixelSize(std::max(8, int(k.height() * (wide ? 0.45 : 0.62))));
    p.setFont(f);
    p.setPen(enabled ? QColor(0x10, 0x10, 0x10) : QColor(0x90, 0x90, 0x90));
    p.drawText(k, Qt::AlignCenter, text);
}

// Draws an empty cap first and then the triangle over it, in the middle 40 percent of the width
// and 44 percent of the height. The colours match the key text, enabled or not.
void draw_arrow_key(QPainter& p, const QRectF& r, bool up, bool enabled)
{
    draw_key(p, r, QString(), enabled);
    const QRectF k = r.adjusted(r.width() * 0.3, r.height() * 0.28, -r.width() * 0.3, -r.height() * 0.28);
    QPolygonF tri;
    if (up)
        tri << QPointF(k.center().x(), k.top()) << k.bottomRight() << k.bottomLeft();
    else
        tri << k.topLeft() << k.topRight() << QPointF(k.center().x(), k.bottom());
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? QColor(0x10, 0x10, 0x10) : QColor(0x90, 0x90, 0x90));
    p.drawPolygon(tri);
}

// An outstation: a box in the unit's colour with an antenna and a sensor lead.
void draw_unit(QPainter& p, const QRectF& r, QColor c, bool enabled)
{
    // Greyed before use so that the lighter window below, derived from the same colour, follows
    // it. The outline, antenna and sensor lead stay dark even when disabled. GREY passed with
    // enabled false comes out as 200, 200, 200.
    c = maybe_grey(c, enabled);
    const qreal w = r.width(), h = r.height();
    const QRectF body(r.left() + w * 0.18, r.top() + h * 0.3, w * 0.64, h * 0.6);
    p.setPen(QPen(OUTLINE, std::max(1.0, w / 40)));
    p.drawLine(QPointF(body.right() - w * 0.12, body.top()), QPointF(body.right() - w * 0.12, r.top() + h * 0.04));
    p.setBrush(c);
    p.drawRoundedRect(body, w * 0.08, w * 0.08);
    p.setBrush(c.lighter(150));
    p.drawRect(QRectF(body.left() + w * 0.1, body.top() + h * 0.1, w * 0.25, h * 0.14));
    p.setBrush(OUTLINE);
    p.drawEllipse(QPointF(body.left() + w * 0.22, body.bottom() - h * 0.14), w * 0.05, w * 0.05);
}

// The hand-held itself: a dark body with a screen and keys.
void draw_handheld(QPainter& p, const QRectF& r, bool enabled)
{
    const qreal w = r.width(), h = r.height();
    const QRectF body(r.left() + w * 0.22, r.top() + h * 0.04, w * 0.56, h * 0.92);
    p.setPen(QPen(OUTLINE, std::max(1.0, w / 40)));
    p.setBrush(maybe_grey(BASE, enabled));
    p.drawRoundedRect(body, w * 0.08, w * 0.08);
    p.setBrush(maybe_grey(QColor(0x90, 0xD0, 0xF0), enabled));
    p.drawRect(QRectF(body.left() + w * 0.07, body.top() + h * 0.08, body.width() - w * 0.14, h * 0.34));
    p.setPen(Qt::NoPen);
    p.setBrush(maybe_grey(QColor(0xE0, 0xE0, 0xE0), enabled));
    // The offsets keep the three by three key block inside the body: the last column ends at 0.46
    // of the width against a body of 0.56, and the last row at 0.83 of the height against 0.92.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawRect(QRectF(body.left() + w * (0.09 + col * 0.14), body.top() + h * (0.52 + row * 0.12), w * 0.09,
                              h * 0.07));
}

// The bolt is painted after the hand-held so that it lies on top. There is no enabled flag here; a
// disabled charger is greyed by DrawPicture afterwards.
void draw_charger(QPainter& p, const QRectF& r)
{
    draw_handheld(p, r, true);
    const qreal w = r.width(), h = r.height();
    QPolygonF bolt;
    bolt << QPointF(r.left() + w * 0.62, r.top() + h * 0.30) << QPointF(r.left() + w * 0.40, r.top() + h * 0.62)
         << QPointF(r.left() + w * 0.52, r.top() + h * 0.62) << QPointF(r.left() + w * 0.38, r.top() + h * 0.95)
         << QPointF(r.left() + w * 0.70, r.top() + h * 0.52) << QPointF(r.left() + w * 0.56, r.top() + h * 0.52);
    p.setPen(QPen(OUTLINE, 1));
    p.setBrush(QColor(0xFF, 0xD8, 0x00));
    p.drawPolygon(bolt);
}

// Draws a mast with a foot and three arcs above it. All three arcs are drawn whatever the value of
// arcs, and those beyond it are pale, so the icon keeps its shape: 1 colours only the innermost, 0
// leaves them all pale.
void draw_radio(QPainter& p, const QRectF& r, int arcs, QColor c)
{
    const qreal w = r.width(), h = r.height();
    const QPointF top(r.center().x(), r.top() + h * 0.35);
    p.setPen(QPen(c, std::max(1.5, w / 12), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(top, QPointF(top.x(), r.bottom() - h * 0.05));
    p.drawLine(QPointF(top.x() - w * 0.15, r.bottom() - h * 0.05), QPointF(top.x() + w * 0.15, r.bottom() - h * 0.05));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        p.setPen(QPen(i <= arcs ? c : QColor(0xC8, 0xC8, 0xC8), std::max(1.2, w / 16), Qt::SolidLine, Qt::RoundCap));
        const qreal rad = w * 0.13 * i;
        const QRectF arc(top.x() - rad, top.y() - rad, 2 * rad, 2 * rad);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 30 and spanning 120 degrees ends at 150, which centres the arc over the
        // mast.
        p.drawArc(arc, 30 * 16, 120 * 16);
    }
}

// With none set, the passed colour is ignored: the body turns light grey and a red stroke is drawn
// last, across the icon from top left to bottom right.
void draw_sensor(QPainter& p, const QRectF& r, QColor c, bool none)
{
    const qreal w = r.width(), h = r.height();
    const QRectF can(r.left() + w * 0.28, r.top() + h * 0.12, w * 0.44, h * 0.6);
    p.setPen(QPen(OUTLINE, std::max(1.0, w / 24)));
    p.setBrush(none ? QColor(0xD0, 0xD0, 0xD0) : c);
    p.drawRoundedRect(can, w * 0.06, w * 0.06);
    p.drawLine(QPointF(can.center().x(), can.bottom()), QPointF(can.center().x(), r.bottom() - h * 0.04));
    if (none) {
        p.setPen(QPen(QColor(0xC0, 0x10, 0x10), std::max(1.5, w / 10), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(r.topLeft() + QPointF(w * 0.15, h * 0.15), r.bottomRight() - QPointF(w * 0.15, h * 0.15));
    }
}

// Battery: outline with five segments, `filled` of them in `c`.
void draw_gauge(QPainter& p, const QRectF& r, int filled, QColor c, bool grey)
{
    const qreal w = r.width(), h = r.height();
    const QRectF body(r.left() + 1, r.top() + h * 0.15, w * 0.88, h * 0.7);
    p.setPen(QPen(grey ? GREY : OUTLINE, 1.2));
    p.setBrush(grey ? QColor(0xE0, 0xE0, 0xE0) : Qt::white);
    p.drawRect(body);
    p.setBrush(grey ? GREY : OUTLINE);
    p.drawRect(QRectF(body.right(), r.top() + h * 0.35, w * 0.08, h * 0.3));
    // One pixel is taken off at each side before dividing into five. At a width of 40 the body is
    // 35.2 wide and a segment 6.64; each bar is 1.5 narrower than its segment, which leaves the
    // gap between bars.
    const qreal seg = (body.width() - 2) / 5;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < filled; ++i) {
        p.setBrush(c);
        p.drawRect(QRectF(body.left() + 1.5 + i * seg, body.top() + 1.5, seg - 1.5, body.height() - 3));
    }
    // An empty battery shows a thin red sliver, 0.4 of a segment wide, which tells it apart from
    // the grey gauge that has no bars at all.
    if (filled == 0 && !grey) {
        p.setBrush(RED);
        p.drawRect(QRectF(body.left() + 1.5, body.top() + 1.5, seg * 0.4, body.height() - 3));
    }
}

void draw_error(QPainter& p, const QRectF& r)
{
    const QRectF c = r.adjusted(1, 1, -1, -1);
    p.setPen(QPen(QColor(0x80, 0, 0), 1.2));
    p.setBrush(QColor(0xD8, 0x18, 0x18));
    p.drawEllipse(c);
    p.setPen(QPen(Qt::white, c.width() * 0.13, Qt::SolidLine, Qt::RoundCap));
    // Half the extent of the cross. In a 36 pixel picture the disc has a radius of 17 and the
    // stroke ends lie about 13 from the centre, so even the rounded caps stay inside the disc.
    const qreal d = c.width() * 0.27;
    p.drawLine(c.center() + QPointF(-d, -d), c.center() + QPointF(d, d));
    p.drawLine(c.center() + QPointF(d, -d), c.center() + QPointF(-d, d));
}

void draw_warning(QPainter& p, const QRectF& r)
{
    const QRectF c = r.adjusted(1, 2, -1, -1);
    QPolygonF tri;
    tri << QPointF(c.center().x(), c.top()) << c.bottomRight() << c.bottomLeft();
    p.setPen(QPen(QColor(0x60, 0x50, 0x00), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xFF, 0xD0, 0x20));
    p.drawPolygon(tri);
    p.setPen(QPen(Qt::black, c.width() * 0.11, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.center().x(), c.top() + c.height() * 0.32), QPointF(c.center().x(), c.top() + c.height() * 0.66));
    // The dot of the exclamation mark is a single point; its size and round shape come from the
    // wide round-capped pen set above.
    p.drawPoint(QPointF(c.center().x(), c.top() + c.height() * 0.84));
}

void draw_move(QPainter& p, const QRectF& r, bool up)
{
    QPolygonF a;
    const qreal w = r.width(), h = r.height();
    if (up)
        a << QPointF(r.center().x(), r.top() + h * 0.1) << QPointF(r.right() - w * 0.1, r.top() + h * 0.55)
          << QPointF(r.left() + w * 0.1, r.top() + h * 0.55);
    else
        a << QPointF(r.center().x(), r.bottom() - h * 0.1) << QPointF(r.right() - w * 0.1, r.top() + h * 0.45)
          << QPointF(r.left() + w * 0.1, r.top() + h * 0.45);
    p.setPen(QPen(OUTLINE, 1));
    p.setBrush(QColor(0x30, 0x70, 0xC0));
    p.drawPolygon(a);
    const QRectF stem = up ? QRectF(r.center().x() - w * 0.12, r.top() + h * 0.55, w * 0.24, h * 0.35)
                           : QRectF(r.center().x() - w * 0.12, r.top() + h * 0.1, w * 0.24, h * 0.35);
    p.drawRect(stem);
}

// What a gauge id stands for: unit is 0 to 3, and level is the number of filled bars, 1 to 5.
// Empty and grey gauges have ids of their own and are not in the table.
struct GaugeInfo {
    int unit, level;
};

// Maps a gauge picture id to its unit and level. The map is built once, on the first call, and is
// read-only after that, so the returned reference stays valid while the program runs.
const std::map<int, GaugeInfo>& gauge_pictures()
{
    static const std::map<int, GaugeInfo> gauges = [] {
        std::map<int, GaugeInfo> m;
        // Rows are units 0 to 3, columns are levels 1 to 5: 357 is unit 2 at level 3. The first
        // row skips 369, so the ids cannot be computed from one formula.
        const int ids[4][5] = {{371, 370, 368, 367, 366}, {364, 363, 362, 361, 360}, {359, 358, 357, 356, 355},
                               {354, 353, 352, 351, 350}};
        for (int unit = 0; unit < 4; ++unit)
            for (int level = 1; level <= 5; ++level)
                m[ids[unit][level - 1]] = {unit, level};
        return m;
    }();
    return gauges;
}

}  // namespace

int BatteryGaugePicture(int unit, int level)
{
    // Level is tested before unit, so a level of 0 or less gives the empty gauge even for an
    // unknown unit. A level of 6 or more, or a unit outside 0 to 3, gives the grey one.
    if (level <= 0)
        return PIC_GAUGE_EMPTY;
    if (level >= 6 || unit < 0 || unit > 3)
        return PIC_GAUGE_GREY;
    // The table is keyed by id, so the reverse lookup walks its 20 entries. Unit 1 at level 5
    // finds 360.
    for (const auto& [id, info] : gauge_pictures())
        if (info.unit == unit && info.level == level)
            return id;
    return PIC_GAUGE_GREY;
}

// The fixed ids are listed by hand, so a new picture must be added here for HasPicture to know it,
// as well as in DrawPicture, and in PictureSize unless 24 by 24 suits it.
std::vector<int> AllPictureIds()
{
    std::vector<int> ids = {PIC_RADIO_GREY, PIC_GRAPH_EMPTY, PIC_UNIT_RED,     PIC_UNIT_BLUE,   PIC_KEY_ENTER,
                            PIC_KEY_CANCEL, PIC_SENSOR_BLUE, PIC_SENSOR_RED,   PIC_SENSOR_NONE, PIC_UNIT_BASE,
                            PIC_UNIT_YELLOW, PIC_KEY_DONE,   PIC_MOVE_UP,      PIC_MOVE_DOWN,   PIC_RADIO_HIGH,
                            PIC_GAUGE_EMPTY, PIC_CHARGER,    PIC_GAUGE_GREY,   PIC_RADIO_LOW,   PIC_SENSOR_YELLOW,
                            PIC_ERROR,      PIC_WARNING,     PIC_PIPE_GREY,    PIC_SENSOR_BASE, PIC_WAIT,
                            PIC_KEY_UP,     PIC_KEY_DOWN,    PIC_KEY_POINT,    PIC_APP_ICON,
                            PIC_UNIT_NOT_ANSWERING, PIC_BASE_NOT_ANSWERING};
    for (int d = 0; d <= 9; ++d)
        ids.push_back(DigitKeyPicture(d));
    for (const auto& [id, info] : gauge_pictures())
        ids.push_back(id);
    // HasPicture does a binary search on this result and gives wrong answers if the order is lost.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Builds and sorts the whole list on each call, so keep the result when asking often.
bool HasPicture(int id)
{
    const auto ids = AllPictureIds();
    return std::binary_search(ids.begin(), ids.end(), id);
}

QSize PictureSize(int id)
{
    // The range from PIC_KEY_0 to PIC_KEY_POINT takes in the digits, both arrows and the point, 34
    // wide. The keys labelled with a word are 52 wide.
    if ((id >= PIC_KEY_0 && id <= PIC_KEY_POINT) || id == PIC_KEY_ENTER || id == PIC_KEY_CANCEL || id == PIC_KEY_DONE)
        return id == PIC_KEY_ENTER || id == PIC_KEY_CANCEL || id == PIC_KEY_DONE ? QSize(52, 30) : QSize(34, 30);
    if (gauge_pictures().count(id) || id == PIC_GAUGE_EMPTY || id == PIC_GAUGE_GREY)
        return {40, 18};
    switch (id) {
    case PIC_UNIT_RED:
    case PIC_UNIT_BLUE:
    case PIC_UNIT_YELLOW:
    case PIC_UNIT_BASE:
    case PIC_UNIT_NOT_ANSWERING:
    case PIC_BASE_NOT_ANSWERING:
    case PIC_CHARGER:
    case PIC_APP_ICON: return {48, 48};
    case PIC_ERROR:
    case PIC_WARNING: return {36, 36};
    case PIC_GRAPH_EMPTY: return {450, 200};
    case PIC_PIPE_GREY: return {450, 12};
    case PIC_WAIT: return {278, 132};
    // Radio, sensor and move icons take this size, and so does an unknown id, which is not
    // reported as an error.
    default: return {24, 24};
    }
}

void DrawPicture(QPainter& p, int id, const QRectF& r, bool enabled, const QString& caption)
{
    const bool isKey = (id >= PIC_KEY_0 && id <= PIC_KEY_POINT) || id == PIC_KEY_ENTER || id == PIC_KEY_CANCEL ||
                       id == PIC_KEY_DONE;
    // Keys grey themselves, so the other disabled pictures are the ones drawn off-screen and
    // recoloured. A rectangle under one pixel on either side skips this and is drawn directly,
    // which avoids an image without pixels.
    if (!enabled && !isKey && r.width() >= 1 && r.height() >= 1) {
        // Greyed: the picture in light grey tones.
        const qreal scale = 2;
        // Drawn at twice the size so that edges keep more detail when the image is fitted back
        // into the rectangle.
        QImage image((r.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter ip(&image);
            ip.scale(scale, scale);
            // Passing enabled as true keeps this call out of the greying branch, so the recursion
            // goes one level deep. The inner block ends the painter before the pixels are edited.
            DrawPicture(ip, id, QRectF(QPointF(0, 0), r.size()), true, caption);
        }
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(line[x]);
                if (a == 0)
                    continue;
                // Brightness is mapped to 150 to 240: black gives 150, RED with a qGray of 92
                // gives 182, and white gives 240. Unpremultiplying first matters at smooth edges,
                // where half transparent pixels would otherwise count as darker than their colour.
                // Alpha is kept, so the shape does not change.
                const int g = 150 + qGray(qUnpremultiply(line[x])) * 90 / 255;
                line[x] = qPremultiply(qRgba(g, g, g, a));
            }
        }
        p.drawImage(r, image);
        return;
    }
    // The helpers leave their own pen, brush and font behind; this and the restore at the end
    // protect the caller's painter. Do not return between the two.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    if (id >= PIC_KEY_0 && id <= PIC_KEY_0 + 9) {
        draw_key(p, r, QString::number(id - PIC_KEY_0), enabled);
    } else if (auto g = gauge_pictures().find(id); g != gauge_pictures().end()) {
        // The base unit's bars are green rather than its own dark body colour; the others use the
        // colour of their unit.
        draw_gauge(p, r, g->second.level, unit_colour(g->second.unit) == BASE ? QColor(0x30, 0xA0, 0x40)
                                                                               : unit_colour(g->second.unit),
                   false);
    } else {
        switch (id) {
        case PIC_KEY_ENTER:
        case PIC_KEY_DONE: draw_key(p, r, QStringLiteral("Enter"), enabled, true); break;
        case PIC_KEY_CANCEL: draw_key(p, r, QStringLiteral("Esc"), enabled, true); break;
        case PIC_KEY_UP: draw_arrow_key(p, r, true, enabled); break;
        case PIC_KEY_DOWN: draw_arrow_key(p, r, false, enabled); break;
        case PIC_KEY_POINT: draw_key(p, r, QStringLiteral("."), enabled); break;
        case PIC_UNIT_RED: draw_unit(p, r, RED, enabled); break;
        case PIC_UNIT_BLUE: draw_unit(p, r, BLUE, enabled); break;
        case PIC_UNIT_YELLOW: draw_unit(p, r, YELLOW, enabled); break;
        case PIC_UNIT_BASE:
        case PIC_APP_ICON: draw_handheld(p, r, enabled); break;
        // Not answering: the unit drawn as greyed, whatever its colour.
        case PIC_UNIT_NOT_ANSWERING: draw_unit(p, r, GREY, false); break;
        case PIC_BASE_NOT_ANSWERING: draw_handheld(p, r, false); break;
        case PIC_CHARGER: draw_charger(p, r); break;
        case PIC_RADIO_HIGH: draw_radio(p, r, 3, QColor(0x10, 0x90, 0x30)); break;
        case PIC_RADIO_LOW: draw_radio(p, r, 1, QColor(0xD0, 0x80, 0x10)); break;
        case PIC_RADIO_GREY: draw_radio(p, r, 0, GREY); break;
        case PIC_SENSOR_RED: draw_sensor(p, r, RED, false); break;
        case PIC_SENSOR_BLUE: draw_sensor(p, r, BLUE, false); break;
        case PIC_SENSOR_YELLOW: draw_sensor(p, r, YELLOW, false); break;
        case PIC_SENSOR_BASE: draw_sensor(p, r, BASE, false); break;
        case PIC_SENSOR_NONE: draw_sensor(p, r, GREY, true); break;
        case PIC_GAUGE_EMPTY: draw_gauge(p, r, 0, RED, false); break;
        case PIC_GAUGE_GREY: draw_gauge(p, r, 0, GREY, true); break;
        case PIC_ERROR: draw_error(p, r); break;
        case PIC_WARNING: draw_warning(p, r); break;
        case PIC_MOVE_UP: draw_move(p, r, true); break;
        case PIC_MOVE_DOWN: draw_move(p, r, false); break;
        case PIC_GRAPH_EMPTY: {
            p.fillRect(r, Qt::white);
            p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
            // Nine inner vertical and three inner horizontal lines make ten columns by four rows,
            // 45 by 50 pixels each at the natural size.
            for (int i = 1; i < 10; ++i)
                p.drawLine(QPointF(r.left() + r.width() * i / 10, r.top()), QPointF(r.left() + r.width() * i / 10, r.bottom()));
            for (int i = 1; i < 4; ++i)
                p.drawLine(QPointF(r.left(), r.top() + r.height() * i / 4), QPointF(r.right(), r.top() + r.height() * i / 4));
            p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1));
            p.setBrush(Qt::NoBrush);
            // Half a pixel inwards, so that the one pixel wide frame lies wholly inside the
            // rectangle instead of straddling its edge.
            p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
            break;
        }
        case PIC_PIPE_GREY: p.fillRect(r, QColor(0xB0, 0xB0, 0xB0)); break;
        case PIC_WAIT: {
            p.fillRect(r, QColor(0xD9, 0xE1, 0xEC));
            QFont f = p.font();
            f.setPixelSize(int(r.height() * 0.3));
            p.setFont(f);
            p.setPen(QColor(0x20, 0x30, 0x50));
            p.drawText(r, Qt::AlignCenter, caption.isEmpty() ? QString::fromUtf8("请等待...") : caption);
            break;
        }
        // An unknown id draws nothing and leaves the background as it was.
        default: break;
        }
    }
    p.restore();
}

QPixmap RenderPicture(int id, QSize size, bool enabled)
{
    // A default constructed QSize is invalid, so leaving the argument out selects the natural
    // size. A given size is used as it is, and the picture stretches if the proportions differ.
    if (!size.isValid())
        size = PictureSize(id);
    QPixmap pm(size);
    // A new pixmap has undefined contents, so it is cleared before the picture, which seldom
    // covers the whole area, is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    DrawPicture(p, id, QRectF(QPointF(0, 0), QSizeF(size)), enabled);
    return pm;
}

CPictureCtrl::CPictureCtrl(int pictureId, QWidget* parent) : QWidget(parent), m_nPicture(pictureId) {}

// Repaints only on a real change, so it can be called repeatedly with the same id at no cost. The
// id is not checked; an unknown one leaves the control blank.
void CPictureCtrl::SetPicture(int pictureId)
{
    if (pictureId != m_nPicture) {
        m_nPicture = pictureId;
        update();
    }
}

void CPictureCtrl::SetCaption(const QString& caption)
{
    if (caption != m_strCaption) {
        m_strCaption = caption;
        update();
    }
}

void CPictureCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Keep the picture's proportions inside the control.
    const QSizeF natural = PictureSize(m_nPicture);
    // Fits the natural size into the control and centres it. A 48 by 48 picture in a control of
    // 100 by 60 becomes 60 by 60 at x 20, y 0. Greying follows the widget's enabled state at the
    // time of painting.
    QSizeF s = natural.scaled(size(), Qt::KeepAspectRatio);
    QRectF r(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    DrawPicture(p, m_nPicture, r, isEnabled(), m_strCaption);
}

}  // namespace vex2::ui
