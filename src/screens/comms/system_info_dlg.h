// The system information screen: the hand-held's software part number, the
// program's own version, the firmware version of the base unit and of each
// outstation, and whether each is compatible with this software.
//
// Opened from the information menu (RunSystemInformation asks the comms thread
// for the four versions, then shows the screen). Screens' thread only. A 500 ms
// timer fills each row once its version has come; a unit that never answers
// keeps an empty row. Enter or Esc closes it and drops the requests still queued.
#pragma once

#include <array>
#include <cstdint>

#include "comms/thread_message_exchange.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CVEX2App;
}

namespace vex2::ui {

inline constexpr std::uint32_t IDS_SOFTWARE_VERSION = 63261;
inline constexpr std::uint32_t IDS_COMPATIBLE = 62353;
inline constexpr std::uint32_t IDS_INCOMPATIBLE = 62354;

inline constexpr int IDC_INFO_SOFTWARE = 1092;
inline constexpr int IDC_INFO_DONE = 2206;
// Not one of the instrument's: "VEX2 <version>", this program's release.
inline constexpr int IDC_INFO_PROGRAM = 1094;
// Per unit (base unit, Red, Blue, Yellow).
inline constexpr std::array<int, UNIT_COUNT> IDC_INFO_VERSION = {1009, 1012, 1011, 1010};
inline constexpr std::array<int, UNIT_COUNT> IDC_INFO_STATUS = {1013, 1014, 1015, 1016};

class CSystemInfoDlg : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 329;
    static constexpr int TIMER_ID = 6;
    static constexpr int TIMER_MS = 500;

    explicit CSystemInfoDlg(UiContext& ui, CVEX2App& app, QWidget* parent = nullptr);

    bool RowFilled(int unit) const { return m_bFilled[static_cast<std::size_t>(unit)]; }

    void OnEnter() override { close_screen(); }
    void OnEsc() override { close_screen(); }
    // Public so that a test can tick the screen without waiting.
    void OnTimer(int id) override;

protected:
    void OnInitDialog() override;

private:
    void close_screen();

    CThreadMessageExchange& m_Exchange;
    std::array<bool, UNIT_COUNT> m_bFilled{};
};

// The information menu's key 3: asks for the versions and runs the screen.
// False when the screen could not be shown.
bool RunSystemInformation(UiContext& ui, CVEX2App& app);

}  // namespace vex2::ui
