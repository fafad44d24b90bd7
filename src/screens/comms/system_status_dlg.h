// The system status screen: for the base unit and each outstation, whether it
// answers (radio picture), whether a sensor is plugged in, and its battery (the
// base unit's charger instead while it charges), as the exchange holds them.
//
// Opened from the information menu (RunSystemStatus). Screens' thread only. A
// 1 s timer redraws from the exchange; every 10th tick asks the comms thread for
// fresh charge and sensor status of all four units, on top of its own polling.
// Enter or Esc closes it and drops what it still had queued.
#pragma once

#include <array>
#include <cstdint>

#include "comms/thread_message_exchange.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CVEX2App;
}

namespace vex2::ui {

// Per unit (base unit, Red, Blue, Yellow).
inline constexpr std::array<int, UNIT_COUNT> IDC_STATUS_BATTERY = {1269, 1272, 1270, 1271};
inline constexpr std::array<int, UNIT_COUNT> IDC_STATUS_RADIO = {1277, 1285, 1286, 1287};
inline constexpr std::array<int, UNIT_COUNT> IDC_STATUS_SENSOR = {1279, 1291, 1292, 1293};
inline constexpr int IDC_STATUS_DONE = 2206;

class CSystemStatusDlg : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 331;
    static constexpr int TIMER_ID = 7;
    static constexpr int TIMER_MS = 1000;
    static constexpr int REQUEST_TICKS = 10;  // fresh status of all four units every 10 ticks

    explicit CSystemStatusDlg(UiContext& ui, CVEX2App& app, QWidget* parent = nullptr);

    // The picture each control shows.
    int Picture(int controlId) const;

    void OnEnter() override { close_screen(); }
    void OnEsc() override { close_screen(); }
    // Public so that a test can tick the screen without waiting real seconds.
    void OnTimer(int id) override;

protected:
    void OnInitDialog() override;

private:
    void refresh();
    void close_screen();

    CVEX2App& m_App;
    CThreadMessageExchange& m_Exchange;
    int m_nTickCount = 0;
};

void RunSystemStatus(UiContext& ui, CVEX2App& app);

}  // namespace vex2::ui
