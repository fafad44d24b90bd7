#include "ui/screen_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "ui/vex_dialog.h"

namespace vex2::ui {

namespace {
ScreenWindow* g_pWindow = nullptr;
}

ScreenWindow::ScreenWindow(QWidget* parent) : QWidget(parent), m_pSurface(new QWidget(this))
{
    setWindowTitle(QStringLiteral("VEX2"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    m_pSurface->setFixedSize(SCREEN_WIDTH, SCREEN_HEIGHT);
    setMinimumSize(SCREEN_WIDTH, SCREEN_HEIGHT);
    resize(SCREEN_WIDTH, SCREEN_HEIGHT);
    g_pWindow = this;
}

ScreenWindow::~ScreenWindow()
{
    if (g_pWindow == this)
        g_pWindow = nullptr;
}

QWidget* ScreenWindow::Surface()
{
    return g_pWindow ? g_pWindow->m_pSurface : nullptr;
}

void ScreenWindow::resizeEvent(QResizeEvent*)
{
    m_pSurface->move((width() - SCREEN_WIDTH) / 2, (height() - SCREEN_HEIGHT) / 2);
}

void ScreenWindow::closeEvent(QCloseEvent* event)
{
    // Closing the PC window ends the program as switching the hand-held off would.
    event->accept();
    QCoreApplication::exit(0);
    std::exit(0);
}

QImage ScreenWindow::Grab() const
{
    return m_pSurface->grab().toImage();
}

bool ScreenWindow::SaveScreenshot(const QString& file) const
{
    return SaveWidgetScreenshot(m_pSurface, file);
}

bool SaveWidgetScreenshot(QWidget* widget, const QString& file)
{
    if (!widget)
        return false;
    const QImage image = widget->grab().toImage();
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Through a temporary file, so a half-written picture never appears.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&out, "PNG"))
        return false;
    return out.commit();
}

}  // namespace vex2::ui
