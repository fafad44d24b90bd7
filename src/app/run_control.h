// Two- and three-station run control: selecting the sensors, starting sampling,
// asking the comms thread for one data block at a time, handing complete pairs
// (or sets of three) to the correlation engines, resynchronising every 20 pairs,
// resuming after a comms failure and stopping.
//
// Owned by the application (CVEX2App) and called on the screens' thread only,
// from the views' key handlers, the handlers of the messages the comms thread
// posts (33810, 33811, 33812, WM_COMMS_FAILURE), the views' status timers and
// the step timer the screens run for it (IAppScreens::ScheduleRunStep). Nothing
// here sleeps: every wait of a run (a restart's confirmation, the firmware
// check of a comms failure, the pause before a resume) is a step that the step
// timer advances, so the screens answer keys and repaint throughout, and tests
// drive the steps on a virtual clock. The exchange's data block, flags and
// result byte are read and cleared only through the exchange's locked calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_screens.h"
#include "comms/data_block_record.h"
#include "comms/firmware_check.h"
#include "comms/thread_message_exchange.h"
#include "correlation/correlation.h"
#include "files/document_record.h"
#include "files/results_file.h"
#include "files/three_station_file.h"
#include "platform/clock.h"
#include "platform/flash_folder.h"

namespace vex2 {

// What the run control needs of one correlation engine (CCorrelation bound to
// its document); the application adapts its engines to it.
class IRunEngine {
public:
    virtual ~IRunEngine() = default;
    // Run start: sums, ring positions, pair counters and zoom cleared, masks built.
    virtual void StartNewRun() = 0;
    // True when the block completed a pair that produced a new result.
    virtual bool ProcessNewDataBlock(const DataBlockRecord& block) = 0;
    virtual std::uint32_t BlockPairsSinceSync() const = 0;
    // BlockPairsSinceSync and both sensors' LastBlockIdx to 0.
    virtual void SensorsResynchronised() = 0;
    virtual std::uint32_t SNR() const = 0;
    // Run stop: accumulators and quietest spectra into the engine's document.
    virtual void StoreRunInDocument() = 0;
    virtual void SetSensorCombination(std::int32_t combination) = 0;
};

// A CCorrelation engine as the run control drives it.
class CorrelationRunEngine final : public IRunEngine {
public:
    explicit CorrelationRunEngine(CCorrelation& engine) : m_Engine(engine) {}
    void StartNewRun() override { m_Engine.StartRun(); }
    bool ProcessNewDataBlock(const DataBlockRecord& block) override
    {
        return m_Engine.ProcessNewDataBlockRecord(block);
    }
    std::uint32_t BlockPairsSinceSync() const override { return m_Engine.GetBlockPairsSinceSync(); }
    void SensorsResynchronised() override { m_Engine.SensorsResynchronised(); }
    std::uint32_t SNR() const override { return m_Engine.Result().SNR; }
    void StoreRunInDocument() override { m_Engine.StopRun(); }
    void SetSensorCombination(std::int32_t combination) override { m_Engine.SetSensorCombination(combination); }

private:
    CCorrelation& m_Engine;
};

// Pairs are resynchronised after this many correlated block pairs.
inline constexpr std::uint32_t RESYNC_PAIR_COUNT = 20;
// Resume attempts before the operator is asked whether to go on.
inline constexpr unsigned RESUME_ATTEMPTS_BEFORE_ASKING = 3;

// "%u 尝试后无法重新相关..." (OK / Cancel) after a failed resume.
inline constexpr int E_RESUME_CORRELATION_FAILED = 63260;

// The start of sampling as the progress dialog ("处理中") runs it on its timers:
// when the start follows the correlation setup screen, SETUP_PAUSE_MS for the
// base unit first; then TM_SELECT_SENSORS (when a combination is to be
// selected); then 200 ms, a 500 ms timer, TM_START_SAMPLING and a poll every
// 100 ms for the comms thread's report.
class StartSamplingWait {
public:
    static constexpr std::uint32_t SETUP_PAUSE_MS = 1000;
    static constexpr std::uint32_t FIRST_DELAY_MS = 200;  // then the 500 ms timer is set
    static constexpr std::uint32_t TIMER_MS = 500;
    static constexpr std::uint32_t POLL_MS = 100;
    static constexpr std::uint32_t TIMEOUT_SECONDS = 40;

    enum class State { Waiting, Confirmed, TimedOut };

    StartSamplingWait(CThreadMessageExchange& exchange, platform::IClock& clock,
                      std::optional<std::int32_t> selectSensors = std::nullopt, bool afterSetup = false);

    // How long the dialog waits before Lead(): SETUP_PAUSE_MS after the setup
    // screen, else 0.
    std::uint32_t LeadMs() const { return m_bAfterSetup ? SETUP_PAUSE_MS : 0; }
    // Queues TM_SELECT_SENSORS when a combination is to be selected.
    void Lead();
    // At the 500 ms timer: clears the received flag and queues TM_START_SAMPLING.
    void Begin();
    // Every 100 ms: takes the result when the comms thread has reported, and
    // gives up when the whole-second parts of the tick count differ by 40 or more.
    State Poll();
    State Current() const { return m_State; }
    bool Succeeded() const { return m_State == State::Confirmed && m_bResult; }

private:
    CThreadMessageExchange& m_Exchange;
    platform::IClock& m_Clock;
    std::optional<std::int32_t> m_SelectSensors;
    bool m_bAfterSetup;
    std::uint32_t m_StartTick = 0;
    State m_State = State::Waiting;
    bool m_bResult = false;
};

// What the run control is waiting for between the operator's keys and the comms
// thread's messages. Each is a step of the step timer.
enum class RunStep {
    None,           // nothing (a run may be fetching blocks)
    Restarting,     // a restart of sampling: its confirmation, polled from 1000 ms every 100 ms, 5 s at most
    FirmwareCheck,  // a comms failure: the base unit's version first (up to 9 s; none when nobody answered)
    FailurePause,   // then 200 ms before a two-station run is resumed
    Asking,         // the operator decides whether to go on resuming
};

// The three-station setup screen's result, six 32-bit values in this order.
struct ThreeStationSetupRecord {
    std::int32_t nDepthRedBlue = 0;
    std::int32_t nDepthBlueYellow = 0;
    std::int32_t nDepthRedYellow = 0;
    float flLowCutoff = 0;
    float flHighCutoff = 0;
    std::int32_t nSensorType = 0;
};
static_assert(sizeof(ThreeStationSetupRecord) == 24);

// The three pairs of a three-station run, in the order of its documents.
enum ThreeStationEngine { ENGINE_RED_BLUE = 0, ENGINE_BLUE_YELLOW = 1, ENGINE_RED_YELLOW = 2 };

struct RunControlParts {
    CThreadMessageExchange& exchange;
    platform::IClock& clock;
    IAppScreens& screens;
    IRunEngine& twoStationEngine;
    DocumentRecord& document;
    std::array<IRunEngine*, 3> threeStationEngines;      // Red-Blue, Blue-Yellow, Red-Yellow
    std::array<DocumentRecord*, 3> threeStationDocuments;  // the same order
    // ApplyDefaultFilter on the two-station document, after the setup screen.
    std::function<void()> applyDefaultFilter;
};

class CRunControl {
public:
    // Restart waits, in milliseconds.
    static constexpr std::uint32_t RESTART_FIRST_POLL_MS = 1000;
    static constexpr std::uint32_t RESTART_POLL_MS = 100;
    static constexpr std::uint32_t RESTART_TIMEOUT_SECONDS = 5;
    static constexpr std::uint32_t FAILURE_PAUSE_MS = 200;
    // A run that has had no block for this long, with nothing else going on, is
    // taken as failed: a request the comms thread dropped (a newer request came
    // first) would otherwise leave it waiting for ever. Longer than the comms
    // thread's own three attempts at a block.
    static constexpr std::uint32_t NO_BLOCK_LIMIT_MS = 30000;

    explicit CRunControl(const RunControlParts& parts);

    // ---- Two-station run ----
    // The correlation setup screen with the application's side of it (main
    // menu key 3, and a start without a pipe): on Enter the depth and sensor type
    // go into the document, the default filter is applied and the view told
    // NEW_FILTER_DATA. False when cancelled.
    bool RunCorrelationSetup();
    // Starts a run: the setup screen first when no pipe is defined, then the
    // sensors selected and sampling started in the progress dialog. True when
    // the run is going; it runs on through the comms thread's messages.
    bool StartCorrelation(std::int32_t sensorCombination);
    // Ends the run, and any wait of it.
    void StopCorrelation();
    // The progress dialog; `select`: the combination to select first.
    bool StartSampling(std::optional<std::int32_t> select = std::nullopt, bool afterSetup = false);
    // Asks for the next block, or first resynchronises the units when 20 pairs
    // have been correlated since the last (the block is asked for once the
    // restart is confirmed).
    void RequestDataBlock(bool threeStation);
    void OnRetrieveNewDataBlock();

    // ---- Recovery ----
    // A comms failure during a run (the comms thread gave up on a block, or it
    // asked to continue a run after the display went dark or came back): the
    // firmware check, the link taken as alive again, then (two-station after
    // 200 ms) the run resumed. Without a run: the firmware check alone.
    void OnCommsFailure(bool threeStation);
    // Resumes the run: restart attempts, the operator asked from the third on
    // (63260); given up, the run is stopped and the view told RUN_GIVEN_UP.
    void ResumeCorrelation(bool threeStation);
    // The link came back: the firmware check alone.
    void CheckFirmware();
    // The base unit was reset: the queued requests are stale; the radio mode and
    // the sensors are sent again.
    void OnBaseUnitReset(std::int32_t radioPower, std::int32_t sensorCombination);
    // The views' status timers: a run without a block for NO_BLOCK_LIMIT_MS is
    // handled as a comms failure.
    void CheckRunProgress(bool threeStation);
    // The step timer the screens run after ScheduleRunStep.
    void OnStepTimer();
    RunStep Step() const { return m_Step; }
    // The resume attempt in progress (1, 2, ...), 0 when none.
    unsigned ResumeAttempt() const { return m_nResumeAttempt; }

    // ---- Three-station run ----
    // A new three-station setup: the three documents zeroed, combinations 6, 12
    // and 10, depths, cut-offs and sensor type from the setup.
    void InitialiseThreeStationCorrelation(const ThreeStationSetupRecord& setup);
    bool StartThreeStationCorrelation();
    void StopThreeStationCorrelation();
    void OnRetrieveNewThreeStationDataBlock();

    // ---- Run state ----
    bool m_bCorrelationInProgress = false;
    // When the run in progress (or the last one) started, for its elapsed time;
    // a resume does not move it.
    std::uint32_t RunStartTick() const { return m_nRunStartTick; }
    std::uint32_t m_nBlocksProcessed = 0;  // +2 for every pair that produced a new result (three-station: every set)
    bool m_bResultAvailable = false;
    std::uint16_t m_nLastSNR = 0;
    std::array<bool, 4> m_bBlockReceived{};  // base unit, Red, Blue, Yellow
    std::array<DataBlockRecord, 4> m_UnitBlocks{};
    std::array<bool, 3> m_bPairReady{};      // Red-Blue, Blue-Yellow, Red-Yellow
    std::int32_t m_nSelectedPair = 6;        // 6, 12, 10, or 14 for the overall view
    // The start of sampling the run is on: every (re)start request advances it,
    // and a block whose request belongs to an earlier one is dropped.
    std::uint32_t m_nSamplingEpoch = 0;

    // Ready rule of a three-station pair document: enough pairs for its depth.
    static bool IsPairReady(const DocumentRecord& document);
    // The units (0..3) of a two-station combination, or false when it is none.
    static bool UnitsOfCombination(std::int32_t combination, int& first, int& second);

private:
    enum class RestartPurpose { Resynchronise, Resume };

    void resynchronise_all_engines();
    void queue_block_request(bool threeStation);
    bool take_block(DataBlockRecord& block);
    void begin_restart(RestartPurpose purpose, bool threeStation);
    void restart_done(bool confirmed);
    void begin_resume(bool threeStation);
    void resume_attempt();
    void resume_attempt_failed();
    void give_up();
    bool name_refused_unit();
    void step_after(std::uint32_t ms);
    void stamp_stop_time();
    std::array<IRunEngine*, 4> all_engines() const;

    CThreadMessageExchange& m_Exchange;
    platform::IClock& m_Clock;
    IAppScreens& m_Screens;
    IRunEngine& m_Engine;
    DocumentRecord& m_Document;
    std::array<IRunEngine*, 3> m_ThreeEngines;
    std::array<DocumentRecord*, 3> m_ThreeDocuments;
    std::function<void()> m_ApplyDefaultFilter;

    RunStep m_Step = RunStep::None;
    RestartPurpose m_Purpose = RestartPurpose::Resynchronise;
    bool m_bStepThreeStation = false;
    std::uint32_t m_nStepStartTick = 0;
    unsigned m_nResumeAttempt = 0;
    FirmwareCheck m_Firmware;
    bool m_bFirmwarePolling = false;  // a check of its own, outside a recovery
    std::uint32_t m_nLastBlockTick = 0;
    std::uint32_t m_nRunStartTick = 0;
    int m_nNamedFailure = 0;  // the unit's message shown in this recovery, 0 none
};

// The stop stamps of the document: "%d %b %Y" with English month abbreviations
// (fixed, so the 13-byte field never depends on the machine's language) and "%H:%M".
std::string FormatDocumentDate(const platform::LocalTime& time);
std::string FormatDocumentTime(const platform::LocalTime& time);

// ---------------------------------------------------------------- the session

class CPipeMaterialsDB;

// The application's correlation state: the current two-station document and the
// three pair documents of three-station mode, the four engines bound to them,
// what is kept beside the document (path, named flag, title, loaded flag, the
// user filter), the run control, and the document operations of the file
// screens. Owned by CVEX2App from the moment the screens are attached; used on
// the screens' thread only.
class CCorrelationSession {
public:
    CCorrelationSession(CThreadMessageExchange& exchange, platform::IClock& clock,
                        const platform::FlashFolder& flash, IAppScreens& screens);
    ~CCorrelationSession();
    CCorrelationSession(const CCorrelationSession&) = delete;
    CCorrelationSession& operator=(const CCorrelationSession&) = delete;

    // The materials database: the default filter after the setup screen and the
    // materials copies of saved and opened files come from it (none: neither).
    void SetMaterialsDatabase(CPipeMaterialsDB* database);

    DocumentRecord& Document() { return *m_pDocument; }
    DocumentRecord& ThreeStationDocument(int pair) { return *m_pThreeDocuments.at(pair); }
    CCorrelation& Engine() { return *m_pEngine; }
    CCorrelation& ThreeStationEngine(int pair) { return *m_pThreeEngines.at(pair); }
    CRunControl& RunControl() { return *m_pRunControl; }

    // The sensor selection screen's choice: into the document and the engine, as
    // the three-station screen's first pair for 6, 10 and 12, TM_SELECT_SENSORS
    // queued and the view told NEW_SENSOR_SELECTION.
    void SelectSensorCombination(std::int32_t combination);

    // A new, empty document: the record's first 78588 bytes cleared (hydrophone
    // table copy and sensor type kept), flags, counter and title cleared, depth 0,
    // the record's and the engine's sensor combination set.
    void InitialiseDocumentVariables(std::int32_t sensorCombination);

    // Opens "\NOR Flash\NAME" into the current document. A refused file (wrong
    // version 63275, wrong length 63274, warning style) and a file that cannot be
    // opened (silent) leave the document, its path and flags unchanged. On
    // success: path and named flag set, result available, DOCUMENT_OPENED told.
    bool OnDocOpen(const std::string& devicePath);

    // Saves the current document; asks for a name first when the document is not
    // named ("saving does not name it": a new document is asked again next time).
    // A failed save shows 63274 (stop style) and leaves the previous file intact.
    bool SaveDocument(bool threeStationMode = false);

    // Writes `record` to the results file `documentPath` ("\NOR Flash\NAME.kcd")
    // as SaveDocument would (materials copies refreshed, 63274 on failure), then
    // puts back the current record, path and named flag, so the current document
    // is unchanged whatever happens. Used by the file screens' properties edit.
    bool RewriteDocumentFile(const std::string& documentPath, const DocumentRecord& record);

    // The file line of the view.
    FileDetails GetFileDetails() const;

    // The application's "recorrelate" entry: the two-station engine (copying its
    // SNR), or in three-station mode the engine of the selected pair (6, 12, 10).
    bool ReCorrelate(bool threeStationMode);
    // The graph the views draw: the two-station engine's, or the selected pair's;
    // null in three-station mode with the overall view (14) selected.
    const std::array<std::uint32_t, GRAPH_COLUMNS>* GetCorrelationGraphData(bool threeStationMode) const;
    std::uint32_t GetSNR(bool threeStationMode) const;
    // The view's elapsed-time text at stop, into the two-station document or all
    // three pair documents (at most 8 bytes, whole characters).
    void SetElapsedTimeText(const std::string& text, bool threeStationMode);

    // The three-station screen's file work (it asks for the name and the
    // overwrite question itself). Save writes the three pair documents, `result`
    // with `setup` in its bytes 97..108, and the Red-Blue sensor type; a failure
    // shows 62397 (stop style) and leaves any previous file intact. Open checks
    // size and magic before anything changes (62398 / 62378, stop style), then
    // fills the three documents and recomputes the pairs Red-Blue, Blue-Yellow,
    // Red-Yellow.
    bool SaveThreeStationResults(const std::string& devicePath, const ThreeStationResultBytes& result,
                                 const ThreeStationSetupVelocities& setup);
    bool OpenThreeStationResults(const std::string& devicePath, ThreeStationResultBytes& result,
                                 ThreeStationSetupVelocities& setup);

    // The 119/128 warning (63285 with the room left; OK opens the system file
    // list in mode 0).
    void CheckResultsFileLimit();
    // Before Save and Save As: the warning, then false with 63287 when 128 or
    // more results files are stored.
    bool CheckStorageBeforeSave();

    std::string m_strDocumentPath;  // "\NOR Flash\NAME.kcd", empty for a new document
    bool m_bDocumentNamed = false;
    std::string m_strFileTitle;
    bool m_bDocumentLoaded = false;
    FilterInfo m_UserFilterInfo{};

private:
    // The engine of the selected three-station pair, or null for the overall view.
    CCorrelation* selected_pair_engine() const;

    CThreadMessageExchange& m_Exchange;
    const platform::FlashFolder& m_Flash;
    IAppScreens& m_Screens;
    CPipeMaterialsDB* m_pMaterials = nullptr;
    std::unique_ptr<DocumentRecord> m_pDocument;
    std::array<std::unique_ptr<DocumentRecord>, 3> m_pThreeDocuments;
    std::unique_ptr<CCorrelation> m_pEngine;
    std::array<std::unique_ptr<CCorrelation>, 3> m_pThreeEngines;
    std::unique_ptr<CorrelationRunEngine> m_pRunEngine;
    std::array<std::unique_ptr<CorrelationRunEngine>, 3> m_pThreeRunEngines;
    std::unique_ptr<CRunControl> m_pRunControl;
};

}  // namespace vex2
