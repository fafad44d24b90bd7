#include "ui/screens_thread_watch.h"

#include <algorithm>

#include "platform/trace.h"

namespace vex2::ui {

ScreensThreadWatch::ScreensThreadWatch(QObject* parent) : QObject(parent)
{
    m_Timer.setTimerType(Qt::PreciseTimer);
    connect(&m_Timer, &QTimer::timeout, this, [this] { tick(); });
    m_SinceTick.start();
    m_SinceReport.start();
    m_Timer.start(PERIOD_MS);
}

ScreensThreadWatch::~ScreensThreadWatch()
{
    platform::TraceF("Screens thread stall: longest %.1f ms since start", m_LongestMs);
}

void ScreensThreadWatch::tick()
{
    const double stall = std::max(0.0, static_cast<double>(m_SinceTick.nsecsElapsed()) / 1e6 - PERIOD_MS);
    m_SinceTick.start();
    m_WindowLongestMs = std::max(m_WindowLongestMs, stall);
    m_LongestMs = std::max(m_LongestMs, stall);
    if (m_SinceReport.elapsed() >= REPORT_MS) {
        platform::TraceF("Screens thread stall: longest %.1f ms in the last %d s, %.1f ms since start",
                         m_WindowLongestMs, REPORT_MS / 1000, m_LongestMs);
        m_WindowLongestMs = 0;
        m_SinceReport.start();
    }
}

}  // namespace vex2::ui
