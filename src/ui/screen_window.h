// The hand-held's 640 x 480 screen as a window of this machine. Every screen is
// a child of its surface; a smaller screen (the message dialog) shows over the
// one beneath it, as on the instrument. Screens' thread only.
#pragma once

#include <QImage>
#include <QWidget>

namespace vex2::ui {

class ScreenWindow : public QWidget {
    Q_OBJECT
public:
    explicit ScreenWindow(QWidget* parent = nullptr);
    ~ScreenWindow() override;

    // The surface of the window that exists, or null (screens are then top-level).
    static QWidget* Surface();
    // What the screen shows now, at 640 x 480.
    QImage Grab() const;
    bool SaveScreenshot(const QString& file) const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_pSurface;
};

// Saves what `widget` shows to `file` (PNG); false when it cannot be written.
bool SaveWidgetScreenshot(QWidget* widget, const QString& file);

}  // namespace vex2::ui
