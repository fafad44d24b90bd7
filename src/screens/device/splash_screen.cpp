/*
 * Paints a fixed-size panel with the icon, the title and the start-up text, centred over its
 * parent once, at construction.
 */
#include "screens/device/splash_screen.h"

#include <QPainter>

#include "ui/pictures.h"
#include "ui/ui_context.h"
#include "ui/vex_dialog.h"

namespace vex2::ui {

namespace {
constexpr std::uint32_t IDS_APP_TITLE = 64010;
constexpr std::uint32_t IDS_STARTING = 64064;
}  // namespace

// `parent` is dereferenced for its size, so it must not be null. The string table is kept by
// reference and read at each repaint, so it must outlive the splash.
CSplashScreen::CSplashScreen(const StringTable& strings, QWidget* parent) : QWidget(parent), m_Strings(strings)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry((parent->width() - WIDTH) / 2, (parent->height() - HEIGHT) / 2, WIDTH, HEIGHT);
    show();
    raise();
}

void CSplashScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(QColor(0x1C, 0x30, 0x50), 3));
    p.setBrush(QColor(0x2E, 0x4A, 0x78));
    // The inset of 1.5 is half the pen's width of 3: the stroke is centred on the path, and
    // without the inset its outer half would be clipped at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 14, 14);
    DrawPicture(p, PIC_APP_ICON, QRectF(28, 40, 96, 96));
    p.setPen(Qt::white);
    p.setFont(ScreenFont(34, true));
    p.drawText(QRect(140, 40, WIDTH - 160, 60), Qt::AlignLeft | Qt::AlignVCenter, Str(m_Strings, IDS_APP_TITLE));
    p.setFont(ScreenFont(16));
    p.drawText(QRect(140, 100, WIDTH - 160, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("SW-517-01-119H"));
    p.setFont(ScreenFont(20));
    p.drawText(QRect(0, HEIGHT - 60, WIDTH, 40), Qt::AlignCenter, Str(m_Strings, IDS_STARTING));
}

}  // namespace vex2::ui
