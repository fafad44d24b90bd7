// CInstrument: the one place the running instrument is built, wired and torn
// down. It makes the application object, the comms thread, the materials
// database, the main menu, the two-station view and the application's screens,
// and hands each what it needs at construction; it is also the only
// implementation of the screens the menus open (IInstrumentScreens).
//
// Who calls it: vex2's main, and the tests that drive the assembled instrument.
// Screens' thread only, except Quit's signal-safe counterpart (QuitFromSignal).
//
// Order: construct, Initialise() (settings, version file, preset filters; false:
// end without a screen), Run() (the main menu until the operator leaves or
// Quit() is called; then the comms thread is stopped and joined, the settings
// saved and the materials database written), destroy.
#pragma once

#include <memory>
#include <optional>

#include "app/vex2_app.h"
#include "comms/comms_thread.h"
#include "comms/link_layer.h"
#include "device/device_power.h"
#include "device/font_install.h"
#include "pipes/pipe_materials_db.h"
#include "platform/clock.h"
#include "platform/flash_folder.h"
#include "platform/key_matrix.h"
#include "platform/serial_port_posix.h"
#include "screens/instrument_screens.h"
#include "screens/run/korvin_app_screens.h"

namespace vex2::ui {

class CKorvinView;
class CVEX2Dlg;
class CWindowDisplayPanel;
class UiContext;

struct InstrumentOptions {
    // Where the comms thread finds "COM1:".
    platform::PortMap ports;
    // The key matrix to scan; null: no keypad timers (keys are posted).
    platform::IKeyMatrix* keyMatrix = nullptr;
    // False when the key matrix hardware could not be mapped.
    bool keyMatrixMapped = true;
    // The hardware variant 0..3 as configured; nothing or out of range: the default.
    std::optional<int> deviceConfig;
    CommsThreadOptions comms;
    LinkOptions link;
    // The comms thread; empty: the real one on `ports` (a test gives its own).
    CommsThreadFactory makeCommsThread;
    // Where the screen font is installed ("\windows\fonts\"), and the CJK
    // font installed when the flash folder has none.
    std::filesystem::path fontFolder = UserFontFolder();
    std::filesystem::path systemFont = SystemCjkFontFile();
    // The clock's tick when the hand-held's system started (the charging
    // screen shows full within 10 s of it); nothing: when the instrument is built.
    std::optional<std::uint32_t> systemStartTick;
};

class CInstrument final : private IInstrumentScreens {
public:
    // `ui` (and its string table) outlives the instrument: every screen is
    // made in it and the application reads its texts from its table.
    CInstrument(platform::IClock& clock, UiContext& ui, platform::FlashFolder flash, InstrumentOptions options);
    ~CInstrument() override;
    CInstrument(const CInstrument&) = delete;
    CInstrument& operator=(const CInstrument&) = delete;

    // The start-up steps that need no screen, then the preset filters (a
    // failure shows 62199 and goes on). False when the version file cannot be
    // written: the instrument must end without showing anything.
    bool Initialise();

    // Runs the main menu (and its start-up steps) until the operator leaves
    // the application or Quit() is called, then ends in order: every screen
    // closed, the comms thread stopped and joined (bounded), the settings saved.
    // Returns the exit code: 0, or what Quit() was given.
    int Run();

    // Closes every screen and the main menu, so that Run() returns with `code`.
    // Screens that would open meanwhile return at once.
    void Quit(int code = 0);
    bool Quitting() const { return m_bQuitting; }

    CVEX2App& App() { return *m_pApp; }
    UiContext& Ui() { return m_Ui; }
    CVEX2Dlg& MainMenu() { return *m_pMenu; }
    CKorvinView& View() { return *m_pView; }
    CQtAppScreens& RunScreens() { return *m_pAppScreens; }
    CPipeMaterialsDB& Materials() { return *m_pMaterials; }
    IInstrumentScreens& Screens() { return *this; }
    CDevicePower& DevicePower() { return *m_pDevicePower; }
    CWindowDisplayPanel& DisplayPanel() { return *m_pPanel; }

private:
    // IInstrumentScreens
    void OpenTwoStationView() override;
    void OpenThreeStationForm() override;
    void OpenCorrelationSetup() override;
    void OpenRegressionAnalysis() override;
    void OpenFileInformation() override;
    void OpenSystemStatus() override;
    bool OpenSystemInformation() override;
    void OpenDiagnostics() override;
    void OpenSignalMeter() override;
    void OpenMaterialsEditor() override;
    void OpenPowerSaving() override;
    void OpenDisplaySettings() override;
    void OpenClockSetting() override;
    void OpenSystemFileList(int mode) override;
    void InstallFont() override;
    void CreateTwoStationView() override;
    void OpenChargingScreen() override;
    void OpenPowerKeyDialog() override;

    void not_yet_built(ScreenEntry entry);
    void normalise_device_settings();

    platform::IClock& m_Clock;
    UiContext& m_Ui;
    InstrumentOptions m_Options;
    // Messages of the materials database and the preset filters, shown at once.
    std::unique_ptr<IPipesMessageSink> m_pMessageSink;
    std::uint32_t m_nSystemStartTick = 0;
    std::unique_ptr<CPipeMaterialsDB> m_pMaterials;
    std::unique_ptr<CVEX2App> m_pApp;
    // Made by the application's construction (the run's screens and what
    // they need); they go before it.
    std::unique_ptr<CWindowDisplayPanel> m_pPanel;
    std::unique_ptr<CDevicePower> m_pDevicePower;
    std::unique_ptr<CVEX2Dlg> m_pMenu;
    std::unique_ptr<CKorvinView> m_pView;
    // Sends the run's hints to the view: made after it, gone before it.
    std::unique_ptr<CQtAppScreens> m_pAppScreens;
    bool m_bQuitting = false;
    int m_nExitCode = 0;
};

}  // namespace vex2::ui
