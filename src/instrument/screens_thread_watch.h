// The screens' thread's own watchdog, for the responsiveness figures (vex2 with
// VEX2_MEASURE set): a timer that should fire every PERIOD_MS notes how late it
// fires, which is how long the thread was away. Each late tick is split, from
// the thread's own accounts, into the time it ran (busy in our code), the time
// it waited for a CPU (the machine was loaded: not ours) and the rest, when it
// was blocked in a system call (ours). Every REPORT_MS it traces the longest
// stall of that window and of the whole run, and the longest of our own part
// ("Screens thread stall: longest N ms in the last 10 s (busy B ms, waiting for
// a CPU W ms, blocked K ms), M ms since start; own part O ms since start"),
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
    static constexpr double LONG_STALL_MS = 50;

    explicit ScreensThreadWatch(QObject* parent = nullptr);
    ~ScreensThreadWatch() override;

    double LongestStallMs() const { return m_LongestMs; }

private:
    struct Stall {
        double totalMs = 0;
        double busyMs = 0;
        double waitingMs = 0;  // runnable, waiting for a CPU
        double BlockedMs() const;
        double OwnMs() const { return totalMs - waitingMs; }
    };
    struct Accounts {
        double cpuMs = 0;
        double runQueueMs = 0;
    };
    static Accounts ReadAccounts();
    void tick();

    QTimer m_Timer;
    QElapsedTimer m_SinceTick;
    QElapsedTimer m_SinceReport;
    Accounts m_LastAccounts;
    Stall m_WindowLongest;
    double m_LongestMs = 0;
    double m_LongestOwnMs = 0;
};

}  // namespace vex2::ui
