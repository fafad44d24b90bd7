// The supervision of a run, one for the two-station view and the three-station
// form alike. Every status period it reads once what the comms thread keeps of
// the link and the units, decides the recovery (the firmware check when the
// link comes back, a comms failure's recovery when it is lost or the comms
// thread asks to continue a run, the radio mode and sensors sent again after a
// base-unit reset, a run that has had no block for too long) and tells the
// screens what to draw. It also takes the comms thread's notices of a run.
//
// One supervisor, so that each status change is acted on once and for the run
// on screen: the three-station run while its form is open, else the two-station
// run. (With a timer in each screen, the hidden view also answered a
// three-station run's reset with the two-station sensors.)
//
// It also keeps the run's clock for the screens (the elapsed time, every
// second) and checks the units' batteries every ten minutes, so that no screen
// runs a timer of the run's.
//
// Screens' thread only. The screens run one ticking timer
// (IAppScreens::StartSupervision); tests call OnTick or OnStatusPeriod on a
// virtual clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_screens.h"
#include "app/run_control.h"
#include "app/run_settings.h"
#include "comms/thread_message_exchange.h"
#include "platform/clock.h"
#include "platform/window_post.h"

namespace vex2 {

enum class RunKind { TwoStation, ThreeStation };

// What a run's screen shows of the units after a status period.
struct UnitsStatus {
    std::array<bool, 4> responding{};       // base unit, Red, Blue, Yellow
    std::array<bool, 4> sensorConnected{};
    std::optional<ChargeStatus> charge;     // a new reading, when one came
    bool linkCameUp = false;                // the base unit answers again
};

// How a run's screen is told what to draw; it decides nothing.
class IRunDisplay {
public:
    virtual ~IRunDisplay() = default;
    virtual void ShowUnitsStatus(const UnitsStatus& status) = 0;
    // WM_SAMPLING_PROGRESS: the run status line (code 0..10 and its number).
    virtual void ShowSamplingProgress(int code, long number) = 0;
    // A block of the run arrived (before it is taken and correlated).
    virtual void ShowBlockArrived() = 0;
    // The link was lost: what the screen saw through it (the charger) is gone.
    virtual void ShowLinkLost() = 0;
    // A block failed for want of this unit's sensor (0..3): named before the
    // run is resumed, which cannot succeed until it is plugged in again.
    virtual void ShowMissingSensor(int unit) = 0;
    // A failed block's resume has ended: the run goes on, or it has stopped.
    virtual void ShowResumed(bool running) = 0;
    // The run's elapsed time, "hh:mm:ss", every second while it runs.
    virtual void ShowElapsed(const std::string& text) = 0;
};

// A unit's charge reading (0..255) as the gauge's level: 0 exhausted, 1 low,
// 2..5 from a quarter to full, 6 no reading.
int GaugeLevel(int charge);

// Seconds as the run's elapsed time "hh:mm:ss" (hours modulo 24).
std::string ElapsedText(std::uint32_t seconds);

// The sensors of a three-station run, selected again after a base-unit reset.
inline constexpr std::int32_t THREE_STATION_SENSORS = 14;

class CRunSupervisor {
public:
    static constexpr std::uint32_t TICK_MS = 1000;
    static constexpr std::uint32_t STATUS_PERIOD_MS = 2000;
    static constexpr std::uint32_t BATTERY_PERIOD_MS = 600000;

    CRunSupervisor(CThreadMessageExchange& exchange, CRunControl& run, IRunSettings& settings,
                   IAppScreens& screens, platform::IClock& clock);

    // The two-station view, for as long as the instrument runs; its first
    // showing starts the tick. The comms thread's notices go to `window`.
    void ShowTwoStationOn(IRunDisplay& view, platform::WindowHandle window);
    // The three-station form while it is open: its run is the one supervised,
    // the base unit selects all three sensors and the notices go to `window`.
    void BeginThreeStation(IRunDisplay& form, platform::WindowHandle window);
    void EndThreeStation();
    // The units as the comms thread last saw them (no charge reading taken).
    UnitsStatus CurrentUnits() const;
    RunKind Supervised() const { return m_pThree ? RunKind::ThreeStation : RunKind::TwoStation; }

    // Every TICK_MS: the elapsed time of a run in progress; the status period
    // and the battery check when theirs have passed.
    void OnTick();
    // The status period.
    void OnStatusPeriod();
    // Warns of each answering unit whose last charge reading is low or exhausted.
    void CheckBatteries();
    // The elapsed time of the run in progress, or of the last run once it stopped.
    std::string RunElapsedText() const;
    // A notice the comms thread posted to a run's screen (`to`). True when it
    // was one of a run's.
    bool OnNotice(IRunDisplay& to, std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);

private:
    void comms_failure(RunKind kind);
    IRunDisplay* display(RunKind kind) const { return kind == RunKind::ThreeStation ? m_pThree : m_pTwo; }

    CThreadMessageExchange& m_Exchange;
    CRunControl& m_Run;
    IRunSettings& m_Settings;
    IAppScreens& m_Screens;
    platform::IClock& m_Clock;
    IRunDisplay* m_pTwo = nullptr;
    IRunDisplay* m_pThree = nullptr;
    bool m_bStarted = false;
    // A notice's recovery may show a message, under which the period's timer
    // still fires; the period waits for it instead of starting a second one.
    bool m_bInNotice = false;
    std::uint32_t m_nTicks = 0;
    // What the batteries are checked against: the last reading and who answered.
    ChargeStatus m_LastCharge{};
    std::array<bool, 4> m_bResponding{};
};

}  // namespace vex2
