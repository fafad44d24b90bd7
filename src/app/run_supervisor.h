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
// Screens' thread only. The screens run the period's timer
// (IAppScreens::StartSupervision); tests call OnStatusPeriod on a virtual clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "app/app_screens.h"
#include "app/run_control.h"
#include "app/run_settings.h"
#include "comms/thread_message_exchange.h"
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
};

// The sensors of a three-station run, selected again after a base-unit reset.
inline constexpr std::int32_t THREE_STATION_SENSORS = 14;

class CRunSupervisor {
public:
    static constexpr std::uint32_t STATUS_PERIOD_MS = 2000;

    CRunSupervisor(CThreadMessageExchange& exchange, CRunControl& run, IRunSettings& settings,
                   IAppScreens& screens);

    // The two-station view, for as long as the instrument runs; its first
    // showing starts the status period's timer.
    void ShowTwoStationOn(IRunDisplay& view);
    // The three-station form while it is open: its run is the one supervised.
    void BeginThreeStation(IRunDisplay& form);
    void EndThreeStation();
    RunKind Supervised() const { return m_pThree ? RunKind::ThreeStation : RunKind::TwoStation; }

    // The status period.
    void OnStatusPeriod();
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
    IRunDisplay* m_pTwo = nullptr;
    IRunDisplay* m_pThree = nullptr;
    bool m_bStarted = false;
    // A notice's recovery may show a message, under which the period's timer
    // still fires; the period waits for it instead of starting a second one.
    bool m_bInNotice = false;
};

}  // namespace vex2
