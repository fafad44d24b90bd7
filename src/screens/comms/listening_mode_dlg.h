// The listening screen: the operator picks one unit (base unit, Red, Blue,
// Yellow) and hears its sensor through headphones on the base unit. The screen
// checks the headphones, asks the comms thread to start listening and renews the
// request every slice until another unit is chosen or the screen is closed.
//
// Opened from the two-station view (RunListeningMode). Screens' thread only.
// Every wait (a reply from the base unit, the pause after a stop and before a
// renewal) is a step of the step timer, on the application's clock; while one is
// under way the unit keys are ignored (their buttons are greyed) and Esc closes
// the screen as soon as the step has ended.
#pragma once

#include <QRadioButton>
#include <array>
#include <cstdint>

#include "comms/thread_message_exchange.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CVEX2App;
}

namespace vex2::ui {

// Status texts of field 1055.
inline constexpr std::uint32_t IDS_LISTEN_CHECKING_HEADPHONES = 62337;
inline constexpr std::uint32_t IDS_LISTEN_NO_HEADPHONES = 62338;
inline constexpr std::uint32_t IDS_LISTEN_REQUESTING = 62339;
inline constexpr std::uint32_t IDS_LISTEN_BASE_UNIT = 62340;
inline constexpr std::uint32_t IDS_LISTEN_FAILED = 62341;
inline constexpr std::uint32_t IDS_LISTEN_NO_SENSOR = 62342;
inline constexpr std::uint32_t IDS_LISTEN_RED = 62344;
inline constexpr std::uint32_t IDS_LISTEN_BLUE = 62345;
inline constexpr std::uint32_t IDS_LISTEN_YELLOW = 62346;

inline constexpr int IDC_LISTEN_STATUS = 1055;
inline constexpr int IDC_LISTEN_CANCEL = 2208;
// Per unit (base unit, Red, Blue, Yellow).
inline constexpr std::array<int, UNIT_COUNT> IDC_LISTEN_BUTTON = {1045, 1046, 1047, 1048};
inline constexpr std::array<int, UNIT_COUNT> IDC_LISTEN_PICTURE = {1049, 1051, 1050, 1052};

// Counts the seconds left of an outstation's slice down to below 0, then closes
// itself; Enter and Esc are ignored (the slice cannot be cut short).
class CProgressDlg : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 373;
    static constexpr int TIMER_ID = 8;
    static constexpr int RANGE = 15;

    explicit CProgressDlg(UiContext& ui, int startCount, QWidget* parent = nullptr);

    int Count() const { return m_nCount; }

    void OnEnter() override {}
    void OnEsc() override {}
    // Public so that a test can tick it without waiting real seconds.
    void OnTimer(int id) override;

protected:
    void OnInitDialog() override;

private:
    void show_count();
    int m_nCount;
};

class CListeningModeDlg : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 301;
    static constexpr int TIMER_ID = 5;
    static constexpr int TIMER_MS = 1000;
    static constexpr int POLL_TICKS = 10;       // sensor status every 10 ticks while idle
    static constexpr int SLICE_SECONDS = 15;    // countdown of a started slice
    static constexpr int STEP_TIMER_ID = 6;
    static constexpr std::uint32_t REPLY_POLL_MS = 100;  // also the step timer's period
    static constexpr std::int64_t REPLY_WAIT_SECONDS = 5;
    static constexpr std::uint32_t RENEW_PAUSE_MS = 1000;
    static constexpr std::uint32_t STOP_SETTLE_MS = 500;

    explicit CListeningModeDlg(UiContext& ui, CVEX2App& app, QWidget* parent = nullptr);

    bool Listening() const { return m_bListening; }
    int CurrentUnit() const { return m_nCurrentUnit; }
    int Countdown() const { return m_nCountdown; }
    // A wait is under way.
    bool Busy() const { return m_Step != Step::None; }

    // Keys 1..4 click the unit's button when it is enabled.
    void On1() override { click(0); }
    void On2() override { click(1); }
    void On3() override { click(2); }
    void On4() override { click(3); }
    void OnEsc() override;
    // Public so that a test can tick the screen, and run its steps, without
    // waiting real seconds.
    void OnTimer(int id) override;

protected:
    void OnInitDialog() override;

private:
    // The waits, in the order a choice runs them.
    enum class Step { None, StoppingBase, Settling, Headphones, Starting, RenewPause };
    // What the steps under way are for.
    enum class Purpose { Choose, Renew, Close };

    void click(int unit);
    void choose_unit(int unit);
    void begin_stop();
    void begin_settle(bool stopped);
    void after_settle();
    void begin_start();
    void after_start(bool active);
    void finish();
    void close_screen();
    void step();
    void begin_reply_wait(Step step);
    // True once the flag is set or the wait has run out; `replied` then says which.
    template <class Flag> bool reply_wait_over(Flag flag, bool& replied) const;
    void refresh_units();
    void show_status(std::uint32_t id);
    void enable_buttons(bool enable);
    void request_sensor_status();

    CVEX2App& m_App;
    CThreadMessageExchange& m_Exchange;
    std::array<QRadioButton*, UNIT_COUNT> m_Button{};
    std::array<bool, UNIT_COUNT> m_bResponded{};
    std::array<bool, UNIT_COUNT> m_bSensor{};
    int m_nCurrentUnit = 0;
    bool m_bListening = false;
    int m_nCountdown = 0;
    int m_nTickCount = 0;

    Step m_Step = Step::None;
    Purpose m_Purpose = Purpose::Choose;
    int m_nChosenUnit = 0;
    bool m_bStopped = false;
    bool m_bCloseRequested = false;
    std::uint32_t m_nStepTick = 0;    // when the step began
    std::int64_t m_nStepSecond = 0;   // the same in calendar seconds (the reply waits)
};

// The view's key 1: runs the listening screen until it is closed.
void RunListeningMode(UiContext& ui, CVEX2App& app, QWidget* parent);

}  // namespace vex2::ui
