/*
 * Lays out the key menus and turns each digit into a screen opened through m_Screens or a change
 * made in m_App. The option labels also display the settings: a handler changes m_App first and
 * update_labels then reads the value back, so these labels need no copy of the state. The service
 * menu differs, as its tick box holds a pending choice that reaches m_App only on Enter. The
 * settings and system setting menus save to the registry on Enter and close even if that fails.
 */
#include "screens/menus/menus.h"

#include "app/settings.h"
#include "app/vex2_app.h"
#include "comms/thread_message.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

// Labels without a catalogue id of their own.
constexpr std::uint32_t IDS_MAIN_MENU = 64000;
constexpr std::uint32_t IDS_SYSTEM_CHOICE = 64020;
constexpr std::uint32_t IDS_FILE_INFORMATION = 64021;
constexpr std::uint32_t IDS_SYSTEM_STATUS = 64022;
constexpr std::uint32_t IDS_SYSTEM_INFORMATION = 64023;
constexpr std::uint32_t IDS_DIAGNOSTICS = 64024;
constexpr std::uint32_t IDS_SIGNAL_METER = 64025;
constexpr std::uint32_t IDS_SETTINGS = 64006;
constexpr std::uint32_t IDS_PIPE_DATABASE = 64030;
constexpr std::uint32_t IDS_SYSTEM_SETTING = 64031;
constexpr std::uint32_t IDS_POWER_SAVING = 64032;
constexpr std::uint32_t IDS_DISPLAY_SETTINGS = 64033;
constexpr std::uint32_t IDS_SET_CLOCK = 64034;
constexpr std::uint32_t IDS_SETTINGS_MENU = 64035;
constexpr std::uint32_t IDS_SERVICE_MENU = 64040;
constexpr std::uint32_t IDS_FLIP_NEGATIVE = 64041;
constexpr std::uint32_t IDS_FILE_LIST = 64042;
constexpr std::uint32_t IDS_OK = 64043;
constexpr std::uint32_t IDS_CANCEL = 64044;

constexpr std::uint32_t IDS_UNITS_METRIC = 63200;
constexpr std::uint32_t IDS_UNITS_IMPERIAL = 63201;
constexpr std::uint32_t IDS_TIME_SECONDS = 63202;
constexpr std::uint32_t IDS_TIME_MILLISECONDS = 63203;
constexpr std::uint32_t IDS_RADIO_LOW = 63204;
constexpr std::uint32_t IDS_RADIO_HIGH = 63205;
constexpr std::uint32_t IDS_BEACONS_OFF = 63235;  // shown while they are on
constexpr std::uint32_t IDS_BEACONS_ON = 63236;
// Both name the setting in either language, so that a crew that reads only
// one of them finds it.
constexpr std::uint32_t IDS_LANGUAGE_CHINESE = 66000;
constexpr std::uint32_t IDS_LANGUAGE_ENGLISH = 66001;
constexpr std::uint32_t E_CANNOT_SHOW_DIALOG = 62116;

}  // namespace

// ---- CMenuDialog ----

CMenuDialog::CMenuDialog(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, const QString& caption, QWidget* parent)
    : CVexDialog(ui, parent), m_App(app), m_Screens(screens)
{
    AddTitle(caption);
}

CKeyLegend* CMenuDialog::AddOption(int key, const QString& label)
{
    // Rows are 58 pixels apart: key 1 sits at y = 80 and key 6 at 80 + 5 * 58 = 370, ending at
    // 410, just above the bottom legends at 424. A seventh row would start at 428 and run into the
    // Enter legend. The id must stay 1000 + key, because Option looks the legend up by it.
    return AddKeyLegend(1000 + key, DigitKeyPicture(key), label, QRect(150, 80 + (key - 1) * 58, 420, 40));
}

CKeyLegend* CMenuDialog::AddEnterLegend(const QString& label)
{
    // Ids 1100 and 1101 lie outside 1001 to 1009, the range of the digit options, so Option cannot
    // return a bottom legend.
    return AddKeyLegend(1100, PIC_KEY_ENTER, label, QRect(40, 424, 260, 40));
}

CKeyLegend* CMenuDialog::AddEscLegend(const QString& label)
{
    return AddKeyLegend(1101, PIC_KEY_CANCEL, label, QRect(380, 424, 240, 40));
}

// ---- CInformationMenuDlg ----

CInformationMenuDlg::CInformationMenuDlg(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, QWidget* parent)
    : CMenuDialog(ui, app, screens, ui::Str(ui.Strings(), IDS_SYSTEM_CHOICE), parent)
{
    AddOption(1, Str(IDS_FILE_INFORMATION));
    AddOption(2, Str(IDS_SYSTEM_STATUS));
    AddOption(3, Str(IDS_SYSTEM_INFORMATION));
    AddOption(4, Str(IDS_DIAGNOSTICS));
    AddOption(5, Str(IDS_SIGNAL_METER));
    AddEnterLegend(Str(IDS_MAIN_MENU));
}

void CInformationMenuDlg::On1() { m_Screens.OpenFileInformation(); }
void CInformationMenuDlg::On2() { m_Screens.OpenSystemStatus(); }

void CInformationMenuDlg::On3()
{
    // False means that no screen appeared, so without the warning key 3 would seem to do nothing.
    // The menu stays open either way.
    if (!m_Screens.OpenSystemInformation())
        DisplayErrorMessage(E_CANNOT_SHOW_DIALOG, MSG_STYLE_WARNING);
}

void CInformationMenuDlg::On4() { m_Screens.OpenDiagnostics(); }
void CInformationMenuDlg::On5() { m_Screens.OpenSignalMeter(); }
void CInformationMenuDlg::OnEnter() { EndDialog(IDOK); }

// ---- CSettingsMenu ----

CSettingsMenu::CSettingsMenu(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, QWidget* parent)
    : CMenuDialog(ui, app, screens, ui::Str(ui.Strings(), IDS_SETTINGS), parent)
{
    // The texts of rows 1, 2, 3 and 6 are provisional; OnInitDialog replaces them with the ones
    // for the current settings. The rows must exist by then, since update_labels uses the result
    // of Option without a null check.
    AddOption(1, Str(IDS_UNITS_METRIC));
    AddOption(2, Str(IDS_TIME_SECONDS));
    AddOption(3, Str(IDS_RADIO_HIGH));
    AddOption(4, Str(IDS_PIPE_DATABASE));
    AddOption(5, Str(IDS_SYSTEM_SETTING));
    AddOption(6, Str(IDS_LANGUAGE_CHINESE));
    AddEnterLegend(Str(IDS_MAIN_MENU));
}

void CSettingsMenu::OnInitDialog()
{
    update_labels();
}

void CSettingsMenu::update_labels()
{
    // Each line tests for one value and treats whatever else it finds as the other: units that are
    // not METRIC show as imperial, a radio power that is not RADIO_POWER_LOW shows as high.
    Option(1)->SetLabel(Str(m_App.Settings().units == METRIC ? IDS_UNITS_METRIC : IDS_UNITS_IMPERIAL));
    Option(2)->SetLabel(Str(m_App.Settings().time == SECONDS ? IDS_TIME_SECONDS : IDS_TIME_MILLISECONDS));
    Option(3)->SetLabel(Str(m_App.RadioPower() == RADIO_POWER_LOW ? IDS_RADIO_LOW : IDS_RADIO_HIGH));
    Option(6)->SetLabel(Str(m_App.Settings().language == Language::English ? IDS_LANGUAGE_ENGLISH : IDS_LANGUAGE_CHINESE));
}

void CSettingsMenu::On1()
{
    m_App.SetUnits(m_App.Settings().units == METRIC ? IMPERIAL : METRIC);
    update_labels();
}

void CSettingsMenu::On2()
{
    m_App.SetTimeUnits(m_App.Settings().time == SECONDS ? MILLISECONDS : SECONDS);
    update_labels();
}

void CSettingsMenu::On3()
{
    m_App.ToggleRadioPower();  // queues TM_SET_RADIO_MODE and saves the settings
    update_labels();
}

void CSettingsMenu::On4() { m_Screens.OpenMaterialsEditor(); }

// The main menu behind draws its texts when it paints and the two-station view
// when it is next shown; this menu puts its own into the language now.
void CSettingsMenu::On6()
{
    // The language must change before the two calls below, which fetch texts again. update_labels
    // comes last so that rows 1, 2, 3 and 6 end up with the text for their current value.
    m_App.SetLanguage(m_App.Settings().language == Language::English ? Language::Chinese : Language::English);
    ApplyLanguage();
    update_labels();
}

void CSettingsMenu::On5()
{
    CSystemSettingMenu menu(Ui(), m_App, m_Screens);
    menu.DoModal();
    // Read again so that the rows match m_App as the submenu left it.
    update_labels();
}

void CSettingsMenu::OnEnter()
{
    // The changes are already in m_App, so a failed save is reported but not undone, and the menu
    // closes all the same.
    if (!m_App.SaveSettingsToRegistry())
        DisplayErrorMessage(E_SETTINGS_SAVE_FAILED, MSG_STYLE_STOP);
    EndDialog(IDOK);
}

// ---- CSystemSettingMenu ----

CSystemSettingMenu::CSystemSettingMenu(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, QWidget* parent)
    : CMenuDialog(ui, app, screens, ui::Str(ui.Strings(), IDS_SYSTEM_SETTING), parent)
{
    AddOption(1, Str(IDS_POWER_SAVING));
    AddOption(2, Str(IDS_DISPLAY_SETTINGS));
    AddOption(3, Str(IDS_SET_CLOCK));
    AddOption(4, Str(IDS_BEACONS_OFF));
    AddEnterLegend(Str(IDS_SETTINGS_MENU));
}

void CSystemSettingMenu::OnInitDialog()
{
    update_labels();
}

void CSystemSettingMenu::update_labels()
{
    Option(4)->SetLabel(Str(m_App.BeaconsOn() ? IDS_BEACONS_OFF : IDS_BEACONS_ON));
}

void CSystemSettingMenu::On1() { m_Screens.OpenPowerSaving(); }
void CSystemSettingMenu::On2() { m_Screens.OpenDisplaySettings(); }
void CSystemSettingMenu::On3() { m_Screens.OpenClockSetting(); }

void CSystemSettingMenu::On4()
{
    // The state flips first, and both the message and the label are then taken from the new value.
    // With the beacons on, this stores off, queues BeaconsOn = 0 and shows IDS_BEACONS_ON.
    m_App.SetBeaconsOn(!m_App.BeaconsOn());
    CThreadMessage m = MakeThreadMessage(TM_CONTROL_BEACONS);
    m.BeaconsOn = m_App.BeaconsOn() ? 1 : 0;
    m_App.Exchange().AddMessage(m);
    update_labels();
}

void CSystemSettingMenu::OnEnter()
{
    if (!m_App.SaveSettingsToRegistry())
        DisplayErrorMessage(E_SETTINGS_SAVE_FAILED, MSG_STYLE_STOP);
    EndDialog(IDOK);
}

// ---- CServiceMenuDlg ----

CServiceMenuDlg::CServiceMenuDlg(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, QWidget* parent)
    : CMenuDialog(ui, app, screens, ui::Str(ui.Strings(), IDS_SERVICE_MENU), parent)
{
    // Row 1 is put together by hand: the legend has an empty label and the tick box takes the
    // label's place at the same height. The position and id match what AddOption(1) would give.
    AddKeyLegend(1001, DigitKeyPicture(1), QString(), QRect(150, 80, 50, 40));
    m_pFlip = AddControl(1170, new QCheckBox(Str(IDS_FLIP_NEGATIVE), this));
    m_pFlip->setFont(ScreenFont(18));
    // Without focus the box cannot take key presses away from the dialog; key 1 toggles it through
    // On1.
    m_pFlip->setFocusPolicy(Qt::NoFocus);
    m_pFlip->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 22px; height: 22px; }"));
    m_pFlip->setGeometry(200, 80, 420, 40);
    AddOption(2, Str(IDS_FILE_LIST));
    AddEnterLegend(Str(IDS_OK));
    AddEscLegend(Str(IDS_CANCEL));
}

void CServiceMenuDlg::OnInitDialog()
{
    m_pFlip->setChecked(m_App.FlipNegativeCorrelations());
}

void CServiceMenuDlg::On1()
{
    // Changes the box alone. OnEnter copies it to m_App, while OnEsc closes without doing so and
    // the change is dropped.
    m_pFlip->setChecked(!m_pFlip->isChecked());
}

void CServiceMenuDlg::On2() { m_Screens.OpenSystemFileList(1); }

void CServiceMenuDlg::OnEnter()
{
    m_App.SetFlipNegativeCorrelations(m_pFlip->isChecked());
    EndDialog(IDOK);
}

void CServiceMenuDlg::OnEsc()
{
    EndDialog(IDCANCEL);
}

}  // namespace vex2::ui
