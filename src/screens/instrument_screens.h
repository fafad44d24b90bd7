// The screens that the menus, the main menu's start-up and the correlation
// screens open on one another. There is one implementation, made where the
// instrument is assembled (CInstrument); every screen that opens another is
// handed it at construction, so a screen that is not connected does not build.
//
// Screens' thread only. Each call runs its screen modally and returns when it
// has closed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vex2::ui {

// Every entry a user can reach from a menu or that the start-up opens.
enum class ScreenEntry {
    TwoStationView,
    ThreeStationForm,
    CorrelationSetup,
    RegressionAnalysis,
    FileInformation,
    SystemStatus,
    SystemInformation,
    Diagnostics,
    SignalMeter,
    MaterialsEditor,
    PowerSaving,
    DisplaySettings,
    ClockSetting,
    SystemFileList,
    ChargingScreen,
    PowerKeyDialog,
    FontInstallation,
};

// The entries whose screens this build does not have yet: opening one shows the
// catalogue's "not available" message (64063). The table only ever shrinks, as
// the screens are built.
inline constexpr std::array<ScreenEntry, 0> NOT_YET_BUILT_ENTRIES{};

constexpr bool IsNotYetBuilt(ScreenEntry entry)
{
    for (ScreenEntry e : NOT_YET_BUILT_ENTRIES)
        if (e == entry)
            return true;
    return false;
}

// A name for traces and test messages.
std::string_view ScreenEntryName(ScreenEntry entry);

// "此功能尚不可用。"
inline constexpr std::uint32_t IDS_NOT_AVAILABLE = 64063;

class IInstrumentScreens {
public:
    virtual ~IInstrumentScreens() = default;

    // ---- Main menu ----
    // Option 1 in two-station mode: the view in front.
    virtual void OpenTwoStationView() = 0;
    // Option 1 in three-station mode: the two-station view goes away first.
    virtual void OpenThreeStationForm() = 0;
    // Option 3.
    virtual void OpenCorrelationSetup() = 0;
    // Option 4.
    virtual void OpenRegressionAnalysis() = 0;

    // ---- Information menu ----
    virtual void OpenFileInformation() = 0;
    virtual void OpenSystemStatus() = 0;
    // False when the screen could not be shown (the menu then says so).
    virtual bool OpenSystemInformation() = 0;
    virtual void OpenDiagnostics() = 0;
    virtual void OpenSignalMeter() = 0;

    // ---- Settings menus and the pipe settings' key 9 ----
    virtual void OpenMaterialsEditor() = 0;
    virtual void OpenPowerSaving() = 0;
    virtual void OpenDisplaySettings() = 0;
    virtual void OpenClockSetting() = 0;
    // Mode 0: results files only; 1: every file of the flash folder.
    virtual void OpenSystemFileList(int mode) = 0;

    // ---- Start-up and the power key ----
    // The font-copy box, first of the start-up steps.
    virtual void InstallFont() = 0;
    // Creates the two-station view's window, hidden (a start-up step).
    virtual void CreateTwoStationView() = 0;
    virtual void OpenChargingScreen() = 0;
    virtual void OpenPowerKeyDialog() = 0;
};

}  // namespace vex2::ui
