// The screens' thread's own watchdog, for the responsiveness figures (vex2 with
// VEX2_MEASURE set): a timer that should fire every PERIOD_MS notes how late it
// fires, which is how long the thread was busy elsewhere. Every REPORT_MS it
// traces the longest stall of that window and of the whole run
// ("Screens thread stall: longest N ms in the last 10 s, M ms since start"),
// which the soak benchmark reads. Screens' thread only.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace vex2::ui {

class ScreensThreadWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int PERIOD_MS = 10;
    static constexpr int REPORT_MS = 10000;

    explicit ScreensThreadWatch(QObject* parent = nullptr);
    ~ScreensThreadWatch() override;

    double LongestStallMs() const { return m_LongestMs; }

private:
    void tick();

    QTimer m_Timer;
    QElapsedTimer m_SinceTick;
    QElapsedTimer m_SinceReport;
    double m_WindowLongestMs = 0;
    double m_LongestMs = 0;
};

}  // namespace vex2::ui
