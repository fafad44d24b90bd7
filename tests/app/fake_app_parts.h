// The parts an application is built with, for tests that run it without a
// base unit or without the screens.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_screens.h"
#include "app/vex2_app.h"
#include "pipes/pipe_materials_db.h"

namespace vex2::fakes {

// A thread that cannot be created: the start-up reports 62172 at once.
struct UncreatableCommsThread final : ICommsThread {
    bool Start(CThreadMessageExchange&) override { return false; }
    bool IsRunning() const override { return false; }
    void AbandonWaits() override {}
    void Terminate() override {}
};

// A thread that starts and runs but serves nothing: requests stay queued.
struct SilentCommsThread final : ICommsThread {
    bool Start(CThreadMessageExchange&) override { return true; }
    bool IsRunning() const override { return true; }
    void AbandonWaits() override {}
    void Terminate() override {}
};

template <class Thread> CommsThreadFactory MakesCommsThread()
{
    return [](ICommsThreadHost&) -> std::unique_ptr<ICommsThread> { return std::make_unique<Thread>(); };
}

// The run's screens of an application no test runs a correlation on: nothing
// is shown, every question is cancelled, no timer is started. A test's own
// screens override what they record.
struct IdleRunScreens : IAppScreens {
    void DisplayErrorMessage(int, int, const MessageArgument&) override {}
    bool AskOkCancel(int, int, const MessageArgument&) override { return false; }
    bool RunStartSamplingProgress(StartSamplingWait&) override { return false; }
    bool OpenCorrelationSetup(std::int32_t&, std::int32_t&) override { return false; }
    std::optional<std::string> AskResultsFileName(std::string_view) override { return std::nullopt; }
    void OpenSystemFileList(int) override {}
    void UpdateView(int) override {}
    void ShowRunStatusText(const std::string&) override {}
    void RepaintView() override {}
    void SetWaitCursor(bool) override {}
    platform::WindowHandle TwoStationViewWindow() const override { return 0; }
    void ScheduleRunStep(std::uint32_t) override {}
    void StartSupervision(std::uint32_t) override {}
};

inline RunScreensFactory Shows(IAppScreens& screens)
{
    return [&screens](CVEX2App&) -> IAppScreens& { return screens; };
}

// An application on `folder` that runs no correlation: its run's screens are
// idle and its materials database empty.
struct QuietApp {
    QuietApp(platform::IClock& clock, platform::IWindowPoster& poster, const std::filesystem::path& folder,
             StringTable& strings, const CommsThreadFactory& makeCommsThread = MakesCommsThread<UncreatableCommsThread>(),
             int deviceConfig = platform::DEFAULT_DEVICE_CONFIG)
        : materials(platform::FlashFolder(folder)),
          app(clock, poster, platform::FlashFolder(folder), strings, makeCommsThread, Shows(screens), materials,
              deviceConfig)
    {
    }
    IdleRunScreens screens;
    CPipeMaterialsDB materials;
    CVEX2App app;
};

}  // namespace vex2::fakes
