// The signal strength meter: finds which outstations answer (three attempts),
// then keeps exchanging radio test packets with each found one in turn and
// shows, per outstation, how many exchanges were perfect, good and failed, as
// counts, percentages and a bar.
//
// Opened from the information menu (RunSignalMeter). Screens' thread only. The
// search is a 1 s timer's steps; the meter asks for the next exchange when the
// comms thread's notification (WM_SIGNAL_STATS_READY) for the last one has
// come. Enter (or Esc) stops it: the screen closes once the exchange under way
// has been answered, and the crew's radio mode is then sent again.
#pragma once

#include <array>
#include <cstdint>

#include "comms/thread_message_exchange.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CVEX2App;
}

namespace vex2::ui {

inline constexpr std::uint32_t IDS_SEARCHING = 63243;
inline constexpr std::uint32_t IDS_FOUND = 63244;
inline constexpr std::uint32_t IDS_NOT_FOUND = 63245;
inline constexpr std::uint32_t IDS_STOPPING_METER = 63246;
inline constexpr std::uint32_t IDS_UNIT_SILENT = 64163;

// Per outstation (index 0 Red, 1 Blue, 2 Yellow): success (perfect), confirmed
// (good) and failed, each count and percent.
struct MeterRowIds {
    int perfectCount, perfectPercent, goodCount, goodPercent, failedCount, failedPercent;
    int bar, status, radio;
};
inline constexpr std::array<MeterRowIds, 3> IDC_METER_ROW = {{
    {2099, 2100, 2101, 2102, 2105, 2106, 2098, 2119, 2132},
    {2107, 2108, 2109, 2110, 2111, 2112, 2103, 2120, 2133},
    {2113, 2114, 2115, 2116, 2117, 2118, 2104, 2122, 2134},
}};
inline constexpr int IDC_METER_OK = 2206;

// The bar: red for the failed share, yellow for good but not perfect, green for
// perfect, left to right.
class CSignalStrengthMeterBarCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CSignalStrengthMeterBarCtrl(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetValues(unsigned requests, unsigned good, unsigned perfect);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    unsigned m_nRequests = 0;
    unsigned m_nGood = 0;
    unsigned m_nPerfect = 0;
};

class CSignalStrengthMeterDlg : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 449;
    static constexpr int TIMER_ID = 1;
    static constexpr int TIMER_MS = 1000;
    static constexpr int SEARCH_ATTEMPTS = 3;
    // Ticks a search attempt or the last exchange may take before it counts as
    // unanswered (the comms thread sets no flag when the exchange itself fails).
    static constexpr int ANSWER_TICKS = 20;
    // Consecutive failed exchanges after which a found outstation is said to
    // have gone silent.
    static constexpr int SILENT_AFTER = 2;

    enum class State { Asking, Waiting, Metering, Stopped, Closing };

    explicit CSignalStrengthMeterDlg(UiContext& ui, CVEX2App& app, QWidget* parent = nullptr);
    ~CSignalStrengthMeterDlg() override;

    State CurrentState() const { return m_State; }
    bool Found(int unit) const { return m_bFound[static_cast<std::size_t>(unit - 1)]; }
    bool RequestOutstanding() const { return m_bOutstanding; }

    void OnEnter() override { stop(); }
    void OnEsc() override { stop(); }
    // Public so that a test can tick the screen without waiting.
    void OnTimer(int id) override;

protected:
    void OnInitDialog() override;
    bool OnUserMessage(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void ask();
    void search_ended();
    void request_stats();
    void show_counters();
    void show_rows(bool show);
    void stop();
    void close_screen();

    CVEX2App& m_App;
    CThreadMessageExchange& m_Exchange;
    State m_State = State::Asking;
    int m_nAttempts = 0;
    int m_nWaitTicks = 0;
    bool m_bOutstanding = false;
    bool m_bMetered = false;  // radio requests were sent
    std::array<bool, 3> m_bFound{};
    std::array<CThreadMessageExchange::SignalCounters, 3> m_LastCounters{};
    std::array<int, 3> m_nMisses{};
};

void RunSignalMeter(UiContext& ui, CVEX2App& app);

}  // namespace vex2::ui
