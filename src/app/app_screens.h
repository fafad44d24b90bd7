// What the application needs of the screens: show a message, ask a question,
// run the start-sampling progress wait, open the correlation setup, ask for a
// results file name, and tell the active correlation view what changed. The Qt
// layer implements it; tests use a recording fake.
//
// Called by the application on the screens' thread; every call may run a modal
// screen and returns when it has closed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/window_post.h"

namespace vex2 {

class StartSamplingWait;

// Message styles of the message dialog.
inline constexpr int MSG_STYLE_STOP = 16;
inline constexpr int MSG_STYLE_WARNING = 48;

// Two-station view update hints.
inline constexpr int NEW_CORRELATION_DATA = 100;
inline constexpr int CORRELATION_FAILURE = 101;
inline constexpr int NEW_PIPE_DATA = 102;
inline constexpr int DOCUMENT_OPENED = 103;
inline constexpr int NEW_SENSOR_SELECTION = 104;
inline constexpr int NEW_FILE = 105;
inline constexpr int NEW_PEAK_SUPPRESSION_DATA = 106;
inline constexpr int NEW_FILTER_DATA = 107;
inline constexpr int FILE_DETAILS = 108;
// The run was stopped because the operator gave up resuming it.
inline constexpr int RUN_GIVEN_UP = 109;

// Three-station screen update hints.
inline constexpr int THREE_STATION_NEW_RESULT = 1000;
inline constexpr int THREE_STATION_BLOCK_SET = 1001;
inline constexpr int THREE_STATION_NEW_FILTER = 1003;
inline constexpr int THREE_STATION_ALL_RESULTS = 1005;

// The value a catalogue text with one "%d", "%u" or "%s" takes.
using MessageArgument = std::variant<std::monostate, std::int64_t, std::string>;

class IAppScreens {
public:
    virtual ~IAppScreens() = default;

    // The message dialog with OK only.
    virtual void DisplayErrorMessage(int stringId, int style, const MessageArgument& argument = {}) = 0;
    // The message dialog with OK and Cancel; true for OK.
    virtual bool AskOkCancel(int stringId, int style, const MessageArgument& argument = {}) = 0;

    // The start-sampling progress dialog ("处理中"): wait.LeadMs() after it opens
    // it calls wait.Lead(), 200 ms later it sets a 500 ms timer; at the timer it
    // calls wait.Begin(), then wait.Poll() every 100 ms until that stops
    // returning Waiting. True when it closed with OK (wait.Succeeded()).
    virtual bool RunStartSamplingProgress(StartSamplingWait& wait) = 0;

    // The correlation setup screen, opened on `depth` and `sensorType`. True on
    // Enter with the chosen values written back; false only when the dialog
    // itself was cancelled.
    virtual bool OpenCorrelationSetup(std::int32_t& depth, std::int32_t& sensorType) = 0;

    // The file name screen for `extension` (".kcd" or ".kc3"): a plain name
    // without folder or extension, or nothing when cancelled.
    virtual std::optional<std::string> AskResultsFileName(std::string_view extension) = 0;

    // The system file list (mode 0: results files only, 1: every file), modal.
    virtual void OpenSystemFileList(int mode) = 0;

    // The active correlation view's update entry point (hints above).
    virtual void UpdateView(int hint) = 0;
    // The view's status area (resume attempts).
    virtual void ShowRunStatusText(const std::string& text) = 0;
    virtual void RepaintView() = 0;
    virtual void SetWaitCursor(bool on) = 0;

    // The two-station view's window, which receives the sampling notifications.
    virtual platform::WindowHandle TwoStationViewWindow() const = 0;

    // Calls the run control's OnStepTimer once, `milliseconds` from now (a
    // later call replaces an earlier one that has not fired).
    virtual void ScheduleRunStep(std::uint32_t milliseconds) = 0;
    // The run supervisor's tick: CRunSupervisor::OnTick every `milliseconds`
    // from now on (the run supervision in app/run_supervisor.h).
    virtual void StartSupervision(std::uint32_t milliseconds) = 0;
};

}  // namespace vex2
