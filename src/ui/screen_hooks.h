// The screens the menus open that are built elsewhere (correlation views, file,
// pipe, device and diagnostics screens). Where the application is assembled each
// is connected to its screen; an unconnected one tells the operator that the
// function is not available. Screens' thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace vex2::ui {

struct ScreenHooks {
    // Main menu
    std::function<void()> OpenTwoStationView;       // option 1, two-station mode
    std::function<void()> CloseTwoStationView;      // before the three-station form opens
    std::function<void()> OpenThreeStationForm;     // option 1, three-station mode
    std::function<void()> OpenCorrelationSetup;     // option 3
    std::function<void()> OpenRegressionAnalysis;   // option 4
    // Information menu
    std::function<void()> OpenFileInformation;
    std::function<void()> OpenSystemStatus;
    std::function<bool()> OpenSystemInformation;    // false: the screen could not be shown
    std::function<void()> OpenDiagnostics;
    std::function<void()> OpenSignalMeter;
    // Settings menus
    std::function<void()> OpenMaterialsEditor;
    std::function<void()> OpenPowerSaving;
    std::function<void()> OpenDisplaySettings;
    std::function<void()> OpenClockSetting;
    // Files: the system file list, mode 0 results files, 1 every file
    std::function<void(int mode)> OpenSystemFileList;
    // Device
    std::function<void()> OpenChargingScreen;
    std::function<void()> OpenPowerKeyDialog;
    std::function<void()> InstallFont;              // the font-copy box at start-up
    // The correlation engine's "flip negative correlations" flag.
    std::function<void(bool)> SetFlipNegativeCorrelations;
    // Whether a correlation is running (power saving waits for it).
    std::function<bool()> CorrelationInProgress;
};

ScreenHooks& Hooks();

// Runs a hook, or tells the operator the function is not available.
void RunHook(const std::function<void()>& hook);

}  // namespace vex2::ui
