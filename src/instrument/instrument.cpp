#include "instrument/instrument.h"

#include <QTimer>

#include "app/run_control.h"
#include "screens/comms/diagnostics_dlg.h"
#include "screens/comms/signal_strength_meter_dlg.h"
#include "screens/comms/system_info_dlg.h"
#include "screens/comms/system_status_dlg.h"
#include "screens/device/charging_screen_dlg.h"
#include "screens/device/chinese_font_file_copy.h"
#include "screens/device/clock_setting_dlg.h"
#include "screens/device/display_setting_dlg.h"
#include "screens/device/power_button_press_dlg.h"
#include "screens/device/power_setting_dlg.h"
#include "screens/device/window_display_panel.h"
#include "device/string_table.h"
#include "screens/files/file_info_dlg.h"
#include "screens/files/system_file_list_dlg.h"
#include "screens/pipes/custom_pipe_dlg.h"
#include "screens/pipes/regression_analysis_dlg.h"
#include "platform/hardware_variant.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "screens/run/korvin_view.h"
#include "ui/screen_window.h"
#include "screens/run/three_station_form.h"
#include "ui/ui_context.h"
#include "screens/menus/vex2_dlg.h"

namespace vex2::ui {

namespace {

// Messages of the materials database and the preset filters, shown at once.
class MessageDialogSink final : public IPipesMessageSink {
public:
    explicit MessageDialogSink(UiContext& ui) : m_Ui(ui) {}
    void DisplayErrorMessage(std::uint32_t id, int style) override { ui::DisplayErrorMessage(m_Ui, id, style); }

private:
    UiContext& m_Ui;
};

}  // namespace

std::string_view ScreenEntryName(ScreenEntry entry)
{
    switch (entry) {
    case ScreenEntry::TwoStationView: return "two-station view";
    case ScreenEntry::ThreeStationForm: return "three-station form";
    case ScreenEntry::CorrelationSetup: return "correlation setup";
    case ScreenEntry::RegressionAnalysis: return "regression analysis";
    case ScreenEntry::FileInformation: return "file information";
    case ScreenEntry::SystemStatus: return "system status";
    case ScreenEntry::SystemInformation: return "system information";
    case ScreenEntry::Diagnostics: return "diagnostics";
    case ScreenEntry::SignalMeter: return "signal strength meter";
    case ScreenEntry::MaterialsEditor: return "materials editor";
    case ScreenEntry::PowerSaving: return "power saving";
    case ScreenEntry::DisplaySettings: return "display settings";
    case ScreenEntry::ClockSetting: return "clock setting";
    case ScreenEntry::SystemFileList: return "system file list";
    case ScreenEntry::ChargingScreen: return "charging screen";
    case ScreenEntry::PowerKeyDialog: return "power key";
    case ScreenEntry::FontInstallation: return "font installation";
    }
    return "?";
}

CInstrument::CInstrument(platform::IClock& clock, UiContext& ui, platform::FlashFolder flash, InstrumentOptions options)
    : m_Clock(clock), m_Ui(ui), m_Options(std::move(options)), m_pMessageSink(std::make_unique<MessageDialogSink>(ui))
{
    m_nSystemStartTick = m_Options.systemStartTick.value_or(clock.GetTickCount());
    // The hardware variant is decided here, once: the application keeps it for
    // the main menu, and the comms thread leaves Yellow out of the radio test
    // on the reduced variant.
    const int deviceConfig = platform::ReadDeviceConfig(m_Options.deviceConfig);
    m_Options.comms.deviceConfig = deviceConfig;
    auto makeCommsThread = [this, &clock](ICommsThreadHost& host) -> std::unique_ptr<ICommsThread> {
        if (m_Options.makeCommsThread)
            return m_Options.makeCommsThread(host);
        return std::make_unique<CommsThreadRunner>(clock, m_Options.ports, host, m_Options.comms, m_Options.link);
    };
    // Loaded by the main menu's start-up; empty until then.
    // The factory names are stored in the database's file: in Chinese whatever
    // the screens' language, as the file has always had them.
    m_pMaterials = std::make_unique<CPipeMaterialsDB>(
        flash, [&strings = ui.Strings()](std::uint32_t id) { return strings.Find(id, Language::Chinese); },
        m_pMessageSink.get());
    // The screens are made for the application as it finishes its own
    // construction: its session and run supervisor call the run's screens,
    // which show them.
    auto makeRunScreens = [this, &ui](CVEX2App& app) -> IAppScreens& {
        m_pPanel = std::make_unique<CWindowDisplayPanel>(ScreenWindow::Surface());
        m_pDevicePower = std::make_unique<CDevicePower>(app.Exchange(), app, *m_pPanel);
        CVEX2Dlg::Options menuOptions;
        menuOptions.keyMatrix = m_Options.keyMatrix;
        menuOptions.keyMatrixMapped = m_Options.keyMatrixMapped;
        menuOptions.devicePower = m_pDevicePower.get();
        m_pMenu = std::make_unique<CVEX2Dlg>(ui, app, Screens(), *m_pMaterials, menuOptions);
        // A hidden child of the main menu, as on the instrument; its window is
        // made by the start-up (CreateTwoStationView).
        m_pView = std::make_unique<CKorvinView>(ui, app, Screens(), m_pMaterials.get(), m_pMenu.get());
        m_pAppScreens = std::make_unique<CQtAppScreens>(ui, app, Screens(), m_pMaterials.get(), *m_pView);
        return *m_pAppScreens;
    };
    // The table every screen reads; the settings choose its language.
    m_pApp = std::make_unique<CVEX2App>(clock, ui.Registry(), flash, ui.Strings(), makeCommsThread, makeRunScreens,
                                        *m_pMaterials, deviceConfig);
}

// The members' order ends the screens before the application whose session
// they show, and the run's screens before the view they send to.
CInstrument::~CInstrument() = default;

bool CInstrument::Initialise()
{
    if (!m_pApp->InitInstanceCore())
        return false;
    normalise_device_settings();
    // A failure is shown by the main menu's start-up: no key could answer a
    // message before the keypad runs.
    m_pApp->LoadPresetFilterTable(nullptr);
    return true;
}

int CInstrument::Run()
{
    m_Ui.Reopen();
    m_bQuitting = false;
    m_nExitCode = 0;
    m_pMenu->DoModal();
    platform::Trace("CVEX2App InitInstance completed");
    m_pView->HideView();
    // Stops and joins the comms thread (it abandons any exchange in progress)
    // and saves the settings.
    m_pApp->ExitInstanceCore();
    if (m_pMaterials->GetSaveDBFlag()) {
        m_pMaterials->SaveDatabaseToDBFile();
        m_pMaterials->SetSaveDBFlag(false);  // written: not again when it is destroyed
    }
    return m_nExitCode;
}

void CInstrument::Quit(int code)
{
    if (!m_bQuitting) {
        platform::TraceF("CInstrument::Quit - %d", code);
        m_nExitCode = code;
    }
    m_bQuitting = true;
    m_Ui.CloseAllScreens();
    m_pMenu->EndDialog(IDCANCEL);
}

// Display and power values no screen could have set would blank the display
// or switch the hand-held off at every tick: they start at their defaults and
// the file is written again with every other field as it was.
void CInstrument::normalise_device_settings()
{
    PersistedSettings settings = m_pApp->GetPersistedSettings();
    const std::vector<std::string> reset = NormaliseDeviceSettings(settings);
    for (const std::string& field : reset)
        platform::TraceF("Settings: %s out of range, set to its default", field.c_str());
    if (!reset.empty()) {
        m_pApp->SetPersistedSettings(settings);
        m_pApp->SaveSettingsToRegistry();
    }
    // What TM_DSP_SET_LCD sends: the persisted level, also when no settings
    // file set it (the display is never sent level 0).
    m_pApp->SetDisplayContrast(static_cast<std::uint8_t>(m_pApp->Settings().contrastLevel));
    const LcdSettings lcd = m_pApp->GetLcdSettings();
    m_pPanel->SetLcd(lcd.contrastLevel, lcd.backlightOnTime, lcd.backlightOffTime);
}

void CInstrument::not_yet_built(ScreenEntry entry)
{
    platform::TraceF("%s: not available in this build", std::string(ScreenEntryName(entry)).c_str());
    DisplayErrorMessage(m_Ui, IDS_NOT_AVAILABLE, MSG_STYLE_WARNING);
}

// ---------------------------------------------------------------- main menu

void CInstrument::OpenTwoStationView() { m_pView->ShowView(); }

// The two-station view is only hidden, and starts on a new document when
// shown again (a result left from before the three-station run could be saved
// by mistake); the form is made for each visit and gets the run's hints while
// it is open.
void CInstrument::OpenThreeStationForm()
{
    m_pView->HideView();
    CThreeStationForm form(m_Ui, *m_pApp, Screens(), m_pMaterials.get());
    const auto shown = m_pAppScreens->ShowThreeStationForm(form);
    form.DoModal();
}

void CInstrument::OpenCorrelationSetup() { m_pApp->Session()->RunControl().RunCorrelationSetup(); }

void CInstrument::OpenRegressionAnalysis() { RunRegressionAnalysis(m_Ui, *m_pApp, Screens()); }

// ---------------------------------------------------------------- information menu

void CInstrument::OpenFileInformation() { RunFileInformation(m_Ui, *m_pApp->Session(), *m_pAppScreens); }

void CInstrument::OpenSystemStatus() { RunSystemStatus(m_Ui, *m_pApp); }
bool CInstrument::OpenSystemInformation() { return RunSystemInformation(m_Ui, *m_pApp); }
void CInstrument::OpenDiagnostics() { RunDiagnostics(m_Ui, *m_pApp); }
void CInstrument::OpenSignalMeter() { RunSignalMeter(m_Ui, *m_pApp); }

// ---------------------------------------------------------------- settings menus

void CInstrument::OpenMaterialsEditor() { RunCustomPipeOptions(m_Ui, *m_pApp, m_pMaterials.get()); }
void CInstrument::OpenPowerSaving()
{
    CPowerSettingDialog dialog(m_Ui, *m_pApp);
    dialog.DoModal();
}

void CInstrument::OpenDisplaySettings()
{
    CDisplaySettingDialog dialog(m_Ui, *m_pApp, *m_pDevicePower);
    dialog.DoModal();
}

void CInstrument::OpenClockSetting()
{
    CClockSettingDialog dialog(m_Ui, *m_pApp);
    dialog.DoModal();
}

void CInstrument::OpenSystemFileList(int mode) { RunSystemFileList(m_Ui, m_pApp->Flash().Folder(), mode); }

// ---------------------------------------------------------------- start-up and device

// The box is shown only when there is a font to copy (a first start): an
// installed copy is not made again.
void CInstrument::InstallFont()
{
    CChineseFontFileCopy box(m_Ui, m_pApp->Flash(), m_Options.fontFolder, m_Options.systemFont);
    if (!box.InstallNeeded())
        return;
    box.DoModal();
    if (box.MessageId() != 0)
        DisplayErrorMessage(m_Ui, box.MessageId(), MSG_STYLE_WARNING);
}

void CInstrument::CreateTwoStationView() { m_pView->Create(); }

void CInstrument::OpenChargingScreen()
{
    CChargingScreenDlg screen(m_Ui, *m_pApp, *m_pDevicePower, m_nSystemStartTick);
    screen.DoModal();
}

void CInstrument::OpenPowerKeyDialog()
{
    CPowerButtonPressDlg dialog(m_Ui, *m_pDevicePower, Screens());
    dialog.DoModal();
}

}  // namespace vex2::ui
