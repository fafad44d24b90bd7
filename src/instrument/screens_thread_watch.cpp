/*
 * Measures how late a repeating 10 ms timer fires on its thread and splits each delay into
 * running, waiting for a CPU and blocked. The constructor takes the first readings and starts the
 * clocks; tick() then compares new readings with the previous ones and replaces them. The window's
 * longest stall is cleared at each report, while the two run-wide maxima last until the destructor
 * traces them.
 */
#include "instrument/screens_thread_watch.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/trace.h"

namespace vex2::ui {

double ScreensThreadWatch::Stall::BlockedMs() const
{
    return std::max(0.0, totalMs - busyMs - waitingMs);
}

ScreensThreadWatch::ScreensThreadWatch(QObject* parent) : QObject(parent)
{
    m_Timer.setTimerType(Qt::PreciseTimer);
    connect(&m_Timer, &QTimer::timeout, this, [this] { tick(); });
    // The baseline for the first tick; against zero, all CPU time the thread had used before now
    // would count as busy.
    m_LastAccounts = ReadAccounts();
    m_SinceTick.start();
    m_SinceReport.start();
    m_Timer.start(PERIOD_MS);
}

ScreensThreadWatch::~ScreensThreadWatch()
{
    platform::TraceF("Screens thread stall: longest %.1f ms since start; own part %.1f ms since start", m_LongestMs,
                     m_LongestOwnMs);
}

// The thread's CPU time, and its time runnable but not running from the
// scheduler's statistics (absent on kernels without them: counted as 0, so the
// whole stall is then taken as ours).
ScreensThreadWatch::Accounts ScreensThreadWatch::ReadAccounts()
{
    Accounts a;
    timespec cpu{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
        a.cpuMs = static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long running = 0, waiting = 0;
        if (std::fscanf(f, "%llu %llu", &running, &waiting) == 2)
            a.runQueueMs = static_cast<double>(waiting) / 1e6;
        std::fclose(f);
    }
    return a;
}

void ScreensThreadWatch::tick()
{
    const Accounts now = ReadAccounts();
    Stall stall;
    // The gap between ticks includes the period itself: 63 ms apart is a stall of 53 ms, and an
    // early tick gives 0.
    stall.totalMs = std::max(0.0, static_cast<double>(m_SinceTick.nsecsElapsed()) / 1e6 - PERIOD_MS);
    m_SinceTick.start();
    if (stall.totalMs > 0) {
        // The accounts cover the whole gap, normal period included, so each part is capped.
        // Waiting is taken first and busy gets at most the rest: of 53 ms with 20 waiting, busy is
        // 33 or less.
        stall.waitingMs = std::clamp(now.runQueueMs - m_LastAccounts.runQueueMs, 0.0, stall.totalMs);
        stall.busyMs = std::clamp(now.cpuMs - m_LastAccounts.cpuMs, 0.0, stall.totalMs - stall.waitingMs);
    }
    m_LastAccounts = now;
    // A long one is traced as it happens, to be read against the lines around it.
    if (stall.totalMs >= LONG_STALL_MS)
        platform::TraceF("Screens thread stalled %.1f ms (busy %.1f ms, waiting for a CPU %.1f ms, blocked %.1f ms)",
                         stall.totalMs, stall.busyMs, stall.waitingMs, stall.BlockedMs());
    // The whole stall is kept, so the parts in the report belong to the same tick as its total.
    if (stall.totalMs > m_WindowLongest.totalMs)
        m_WindowLongest = stall;
    m_LongestMs = std::max(m_LongestMs, stall.totalMs);
    m_LongestOwnMs = std::max(m_LongestOwnMs, stall.OwnMs());
    if (m_SinceReport.elapsed() >= REPORT_MS) {
        platform::TraceF("Screens thread stall: longest %.1f ms in the last %d s (busy %.1f ms, waiting for a CPU "
                         "%.1f ms, blocked %.1f ms), %.1f ms since start; own part %.1f ms since start",
                         m_WindowLongest.totalMs, REPORT_MS / 1000, m_WindowLongest.busyMs, m_WindowLongest.waitingMs,
                         m_WindowLongest.BlockedMs(), m_LongestMs, m_LongestOwnMs);
        m_WindowLongest = {};
        m_SinceReport.start();
    }
}

}  // namespace vex2::ui
