// CVEX2App: the single application object. It owns the long-lived state (the
// settings, the message exchange to the comms thread, the comms thread, the flash
// folder) and brings the system up and down.
//
// Used from the screens' thread only, except the display bytes the comms thread
// reads when it programs the display controller (atomic below) and the exchange,
// which guards itself. Start-up without screens is InitInstanceCore(); the Qt
// layer runs the main menu after it and ExitInstanceCore() when the menu returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/run_settings.h"
#include "app/settings.h"
#include "comms/comms_thread.h"
#include "comms/thread_message_exchange.h"
#include "device/string_table.h"
#include "pipes/filters.h"
#include "platform/clock.h"
#include "platform/flash_folder.h"
#include "platform/hardware_variant.h"
#include "platform/serial_port_posix.h"
#include "platform/window_post.h"

namespace vex2 {

class CCorrelationSession;
class CRunSupervisor;
class CPipeMaterialsDB;
class IAppScreens;

// The comms thread as the application starts and stops it. The real one is in
// comms/comms_thread; tests use a fake.
class ICommsThread {
public:
    virtual ~ICommsThread() = default;
    // Creates the thread serving `exchange` (at raised priority where allowed) and
    // lets it run. False when it cannot be created.
    virtual bool Start(CThreadMessageExchange& exchange) = 0;
    // True from Start() until the thread function has returned.
    virtual bool IsRunning() const = 0;
    // Exit: the exchange in progress, if any, ends at once instead of waiting
    // out its reply time (up to 18 s). Any thread.
    virtual void AbandonWaits() = 0;
    // Last resort for a thread that did not end in time: afterwards the object
    // must be destroyable without waiting for the thread.
    virtual void Terminate() = 0;
};

// The real comms thread over a POSIX serial port, built when it is started.
// Terminate() abandons the thread together with the port and link it is still
// using (they are left allocated until the process ends), since a thread cannot
// be stopped safely from outside.
class CommsThreadRunner final : public ICommsThread {
public:
    CommsThreadRunner(platform::IClock& clock, platform::PortMap ports, ICommsThreadHost& host,
                      CommsThreadOptions options = {}, LinkOptions linkOptions = {});
    ~CommsThreadRunner() override;

    bool Start(CThreadMessageExchange& exchange) override;
    bool IsRunning() const override;
    void AbandonWaits() override;
    void Terminate() override;

private:
    struct Stack;
    platform::IClock& m_Clock;
    platform::PortMap m_Ports;
    ICommsThreadHost& m_Host;
    CommsThreadOptions m_Options;
    LinkOptions m_LinkOptions;
    std::unique_ptr<Stack> m_pStack;
};

// Makes the comms thread the application starts and stops, answering to
// `host` (the application). Called once, by the application's constructor.
using CommsThreadFactory = std::function<std::unique_ptr<ICommsThread>(ICommsThreadHost& host)>;

class CVEX2App;
// Makes the screens the run calls (the session and the run supervisor) for
// `app`, which is complete but for them; called once, at the end of the
// application's constructor. The screens belong to the caller and outlive
// the application's use of them.
using RunScreensFactory = std::function<IAppScreens&(CVEX2App& app)>;

// Resets the clock to 1 January 2008 00:00:00 when its year is below 2008 or
// above `upperYear`. Returns true when it reset the clock.
bool CheckClockSanity(platform::IClock& clock, int upperYear);

class CVEX2App final : public ICommsThreadHost, public IRunSettings {
public:
    // Waits of the start and exit contracts, in milliseconds.
    static constexpr std::uint32_t COMMS_START_POLL_MS = 500;
    static constexpr std::uint32_t COMMS_START_TIMEOUT_MS = 5000;
    static constexpr std::uint32_t COMMS_END_POLL_MS = 100;
    static constexpr std::uint32_t COMMS_END_TIMEOUT_MS = 15000;

    // `strings`: the table the screens read their texts from; the settings'
    // language is chosen in it. Both factories are required (an empty one, or
    // a comms thread factory that gives none, is std::invalid_argument naming
    // it). `materials` (loaded by the start-up) gives the session its default
    // filters and the files' materials copies. `deviceConfig`: the hardware
    // variant (platform::DEVICE_CONFIG1..4), decided once where the instrument
    // is built.
    CVEX2App(platform::IClock& clock, platform::IWindowPoster& poster, platform::FlashFolder flash,
             StringTable& strings, const CommsThreadFactory& makeCommsThread,
             const RunScreensFactory& makeRunScreens, CPipeMaterialsDB& materials,
             int deviceConfig = platform::DEFAULT_DEVICE_CONFIG);
    ~CVEX2App();
    CVEX2App(const CVEX2App&) = delete;
    CVEX2App& operator=(const CVEX2App&) = delete;

    // ---- Start and exit ----
    // The start-up steps that need no screen: read the settings, normalise the
    // radio power (queues the first request and writes the settings file), write
    // the version file. False when the version file cannot be written: the
    // application must then end without showing anything.
    bool InitInstanceCore();
    // Stops the comms thread (TM_END_THREAD at priority, the exchange in
    // progress abandoned, up to 15 s, then terminated) and saves the settings.
    // False when the thread had to be abandoned.
    bool ExitInstanceCore();

    // The start of the comms thread as steps of the caller's timer:
    // BeginCommsThread clears the thread-started value and starts the thread
    // (false when it has been stopped or cannot be created); then PollCommsThread
    // every COMMS_START_POLL_MS says Started once the thread has set that value,
    // Failed when COMMS_START_TIMEOUT_MS have passed since the begin. On Failed
    // the caller traces "CVEX2App COMMS_THREAD_START_ERROR" and shows 62172.
    enum class CommsStart { Waiting, Started, Failed };
    bool BeginCommsThread();
    CommsStart PollCommsThread();
    // Both, waiting on the clock (for callers that may wait: tests, tools).
    bool StartCommsThread();

    // ---- Settings ----
    // Reads the settings file into the members below; defaults when it is missing.
    void LoadFromRegistry();
    // Writes the settings file (through a temporary file). False when it could not.
    bool SaveSettingsToRegistry();
    // Sets the radio power to RADIO_POWER_LOW for 2 and RADIO_POWER_HIGH otherwise,
    // queues TM_SET_RADIO_MODE at priority and saves the settings.
    void SetRadioPower(std::int32_t level);
    // The settings menu's key 3.
    void ToggleRadioPower();
    // The settings menu's key 6: the screens' texts are in `language` from now
    // on (the table answers in it) and the settings file is saved.
    void SetLanguage(Language language);
    StringTable& Strings() { return m_Strings; }
    // The sensor selection screen's choice (a two-station combination): kept in
    // the settings and handed to the session.
    void SetSensorCombination(std::int32_t combination);
    // Writes the 15-byte version file. False when it cannot be written.
    bool WriteVersionFile();
    // CheckClockSanity with this application's upper year.
    bool CheckClock();
    // Clears the preset filter table and reads it from the flash folder; when
    // that fails, 62199 goes to `messages` (may be null) and the table stays
    // empty. The outcome is kept: the main menu's start-up shows the message
    // once keys can answer it.
    bool LoadPresetFilterTable(IPipesMessageSink* messages);
    bool PresetFiltersLoaded() const { return m_bPresetFiltersLoaded; }
    const PresetFilterTable& PresetFilters() const { return m_PresetFilters; }

    // ---- What the comms thread asks (ICommsThreadHost; comms thread) ----
    // What the comms thread sends with TM_DSP_SET_LCD.
    LcdSettings GetLcdSettings() const override;
    // The display came back on, or went dark, during a run: the correlation
    // screens' timers resume it (TakeContinueCorrelation).
    void RequestContinueCorrelation() override;
    // Reads and clears the continue-correlation flag; screens' thread.
    bool TakeContinueCorrelation() override;

    // ---- What the run supervision reads (IRunSettings) ----
    std::int32_t RadioPower() const override { return m_Settings.radioPower; }
    std::int32_t SensorCombination() const override { return m_Settings.sensorCombination; }

    // ---- Persisted settings (the settings file's fields) ----
    // What the screens show and the run uses; SaveSettingsToRegistry writes them.
    const PersistedSettings& Settings() const { return m_Settings; }
    PersistedSettings GetPersistedSettings() const { return m_Settings; }
    // Every field at once; the language is chosen in the string table too.
    void SetPersistedSettings(const PersistedSettings& settings);
    // The fields the screens change one at a time (none is saved here).
    void SetUnits(std::int32_t units) { m_Settings.units = units; }
    void SetTimeUnits(std::int32_t time) { m_Settings.time = time; }
    void SetPowerSavingPeriods(std::uint32_t backLightMinutes, std::uint32_t devicePowerMinutes);
    void SetContrastSetting(std::int32_t level) { m_Settings.contrastLevel = level; }
    void SetDateFormat(std::uint8_t index) { m_Settings.dateFormatIdx = index; }
    void SetTimeFormat(std::uint8_t index) { m_Settings.timeFormatIdx = index; }
    // The combination the next sensor selection starts at, kept for the
    // settings file without handing it to the session (SetSensorCombination does).
    void KeepSensorCombination(std::int32_t combination) { m_Settings.sensorCombination = combination; }

    // ---- Display state (not persisted) ----
    // The contrast level TM_DSP_SET_LCD sends: the comms thread reads it.
    std::uint8_t DisplayContrast() const { return m_DisplayContrast.load(); }
    void SetDisplayContrast(std::uint8_t level) { m_DisplayContrast.store(level); }
    std::int32_t BrightnessLevel() const { return m_BrightnessLevel; }
    // The hardware variant DEVICE_CONFIG1..4 as 0..3, fixed at construction.
    std::int32_t DeviceConfig() const { return m_nDeviceConfig; }

    // ---- Documents and correlation runs (app/run_control.h) ----
    // The session (documents, engines, run control), built at construction on
    // the run's screens with a new empty document; never null.
    CCorrelationSession* Session() { return m_pSession.get(); }
    // The run's supervision (built with the session): the screens hand it the
    // comms thread's notices and show what it reports.
    CRunSupervisor& Supervisor() { return *m_pSupervisor; }

    // Whether a two- or three-station run is in progress (the power saving
    // leaves the device on while one is).
    bool CorrelationInProgress() const;

    // ---- Application flags (not persisted) ----
    // The service flag "flip negative correlations to positive", read by every
    // engine; on from the start.
    bool FlipNegativeCorrelations() const;
    void SetFlipNegativeCorrelations(bool on);
    // The beacons' switch as last sent with TM_CONTROL_BEACONS.
    bool BeaconsOn() const { return m_bBeaconsOn; }
    void SetBeaconsOn(bool on) { m_bBeaconsOn = on; }

    // ---- Owned services ----
    CThreadMessageExchange& Exchange() { return m_Exchange; }
    platform::IClock& Clock() { return m_Clock; }
    platform::IWindowPoster& Poster() { return m_Poster; }
    const platform::FlashFolder& Flash() const { return m_Flash; }

private:
    // The settings file's fields (app/settings.h), in its order.
    PersistedSettings m_Settings;
    // The comms thread reads these three when it serves TM_DSP_SET_LCD.
    std::atomic<std::uint8_t> m_DisplayContrast{0};
    std::atomic<std::uint8_t> m_BacklightOnTime{1};
    std::atomic<std::uint8_t> m_BacklightOffTime{9};
    std::int32_t m_BrightnessLevel = 10;
    const std::int32_t m_nDeviceConfig;
    bool m_bBeaconsOn = true;
    // Set by the comms thread, read and cleared by the correlation screens.
    std::atomic<std::int32_t> m_ContinueCorrelation{0};
    // A clock set beyond this year is taken as unset at start-up.
    int m_nClockSanityUpperYear = DEFAULT_CLOCK_UPPER_YEAR;
    platform::IClock& m_Clock;
    platform::IWindowPoster& m_Poster;
    platform::FlashFolder m_Flash;
    StringTable& m_Strings;
    PresetFilterTable m_PresetFilters{};
    bool m_bPresetFiltersLoaded = false;
    CThreadMessageExchange m_Exchange;
    // Declared after the exchange so that it is destroyed first: the thread uses it.
    std::unique_ptr<ICommsThread> m_pCommsThread;
    std::uint32_t m_nCommsStartTick = 0;
    std::unique_ptr<CCorrelationSession> m_pSession;
    std::unique_ptr<CRunSupervisor> m_pSupervisor;  // uses the session's run control
};

}  // namespace vex2
