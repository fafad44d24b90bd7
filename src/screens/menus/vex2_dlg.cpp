/*
 * Draws the main menu as one of three overlaid pictures and answers its keys. OnInitDialog shows
 * the right picture, starts the keypad and the conflict timer and queues the start-up, which then
 * advances from OnTimer while keys are already answered. CStartUp and CKeypad call back through
 * the dialog's two private interfaces, and those callbacks pass requests on to m_Screens or read
 * settings from m_App. What options 1 to 4 do depends on m_bTwoStationMode, reduced() or both; the
 * greying in the picture and the refusals in the key handlers state these rules separately and
 * must be changed together.
 */
#include "screens/menus/vex2_dlg.h"

#include <QPainter>
#include <QTimer>
#include <cmath>
#include <cstdlib>

#include "app/vex2_app.h"
#include "device/device_power.h"
#include "screens/device/splash_screen.h"
#include "device/string_table.h"
#include "platform/hardware_variant.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "screens/menus/menus.h"
#include "ui/ui_context.h"

namespace vex2::ui {

namespace {

// Must differ from START_UP_TIMER (4), since OnTimer tells the two timers apart by id alone.
constexpr int RADIO_CONFLICT_TIMER = 3;
constexpr int RADIO_CONFLICT_MS = 1000;
constexpr std::uint32_t E_RADIO_CONFLICT = 63242;
constexpr std::uint32_t Q_EXIT = 63181;
constexpr std::uint32_t IDS_APP_TITLE = 64010;
constexpr std::uint32_t IDS_MAIN_MENU = 64000;
constexpr std::uint32_t IDS_OPTION_FIRST = 64001;  // 64001 .. 64007 (see option_label)
constexpr std::uint32_t IDS_TWO_STATION = 64008;
constexpr std::uint32_t IDS_THREE_STATION = 64009;
constexpr std::uint32_t IDS_INSTALLING_FONT = 64062;

std::uint32_t option_label(CMainMenuPicture::Variant variant, int key)
{
    // Only option 2 has a text that depends on the picture. It takes up both 64002 and 64003,
    // which is why the later options are offset by the full key number: key 3 gives 64001 + 3 =
    // 64004.
    switch (key) {
    case 1: return IDS_OPTION_FIRST;
    case 2: return variant == CMainMenuPicture::THREE_STATION ? 64003 : 64002;
    default: return IDS_OPTION_FIRST + static_cast<std::uint32_t>(key);  // 3 -> 64004 .. 6 -> 64007
    }
}

// The little picture of each option.
void draw_option_icon(QPainter& p, int key, const QRect& r, bool enabled, bool threeStation)
{
    auto pic = [&](int id, QRect at) { DrawPicture(p, id, at, enabled); };
    const int s = r.height();
    switch (key) {
    case 1:
        pic(PIC_UNIT_RED, QRect(r.left(), r.top(), s, s));
        pic(threeStation ? PIC_UNIT_YELLOW : PIC_UNIT_BLUE, QRect(r.left() + s, r.top(), s, s));
        break;
    case 2:
        // The units overlap: with s = 44 they start at -14, +14 and +44 from the left edge, each
        // 44 wide. The drawing order decides which one lies on top.
        pic(PIC_UNIT_RED, QRect(r.left() - s / 3, r.top(), s, s));
        pic(PIC_UNIT_BLUE, QRect(r.left() + s / 3, r.top(), s, s));
        pic(PIC_UNIT_YELLOW, QRect(r.left() + s, r.top(), s, s));
        break;
    case 3:
        pic(PIC_SENSOR_RED, QRect(r.left(), r.top(), s, s));
        // The pipe runs from the middle of the red sensor to the middle of the blue one. It is
        // drawn between them, so the blue sensor covers its right end.
        pic(PIC_PIPE_GREY, QRect(r.left() + s / 2, r.top() + s * 3 / 4, s, s / 6));
        pic(PIC_SENSOR_BLUE, QRect(r.left() + s, r.top(), s, s));
        break;
    case 4: {
        // The render hint, pen and brush set for the graph are undone by the restore below, so the
        // caller's painter comes back unchanged.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRect g(r.left() + 4, r.top() + 4, 2 * s - 8, s - 8);
        p.fillRect(g, enabled ? Qt::white : QColor(0xE8, 0xE8, 0xE8));
        // A correlation graph with its peak.
        QPolygonF line;
        // Plots 41 points over x = 0 to 1: a base level of 0.15, a fixed ripple from two sines and
        // a narrow bell around x = 0.62. With s = 44 the frame is 80 by 36, and the highest point,
        // i = 25, lies 50 pixels from the left. The ripple is computed, not random, so each
        // repaint gives the same curve.
        for (int i = 0; i <= 40; ++i) {
            const double x = double(i) / 40;
            const double peak = std::exp(-std::pow((x - 0.62) * 14, 2));
            const double noise = 0.08 * std::sin(i * 2.3) + 0.06 * std::sin(i * 5.1);
            line << QPointF(g.left() + x * g.width(), g.bottom() - 3 - (0.15 + noise + 0.75 * peak) * (g.height() - 6));
        }
        p.setPen(QPen(enabled ? QColor(0x20, 0x50, 0xC8) : QColor(0xA8, 0xA8, 0xA8), 1.6));
        p.drawPolyline(line);
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(g);
        p.restore();
        break;
    }
    case 5:
        pic(PIC_RADIO_HIGH, QRect(r.left(), r.top(), s, s));
        pic(BatteryGaugePicture(0, 4), QRect(r.left() + s, r.top() + s / 4, s, s / 2));
        break;
    case 6: pic(PIC_UNIT_BASE, QRect(r.left() + s / 2, r.top(), s, s)); break;
    default: break;
    }
}

}  // namespace

// ---- CMainMenuPicture ----

CMainMenuPicture::CMainMenuPicture(const StringTable& strings, Variant variant, QWidget* parent)
    : QWidget(parent), m_Strings(strings), m_Variant(variant)
{
    // Every picture covers the whole screen, so the three lie on top of one another and just one
    // may be shown at a time.
    setGeometry(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

bool CMainMenuPicture::IsGreyed(int key) const
{
    // This affects the drawing only. The refusals themselves are in CVEX2Dlg: On3 for
    // three-station mode, On2 and On4 for the reduced menu.
    switch (m_Variant) {
    case THREE_STATION: return key == 3;
    case REDUCED: return key == 2 || key == 4;
    default: return false;
    }
}

QStringList CMainMenuPicture::Texts() const
{
    // The reduced picture carries the two-station caption, which fits its option 1: On1 opens the
    // two-station view there too.
    const QString mode = Str(m_Strings, m_Variant == THREE_STATION ? IDS_THREE_STATION : IDS_TWO_STATION);
    QStringList texts{Str(m_Strings, IDS_APP_TITLE), Str(m_Strings, IDS_MAIN_MENU) + "  |  " + mode};
    for (int key = 1; key <= 6; ++key)
        texts << Str(m_Strings, option_label(m_Variant, key));
    return texts;
}

void CMainMenuPicture::paintEvent(QPaintEvent*)
{
    const QStringList texts = Texts();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Header: the instrument's name, the menu and the correlation mode.
    p.fillRect(QRect(0, 0, width(), 72), QColor(0x2E, 0x4A, 0x78));
    p.setPen(Qt::white);
    p.setFont(ScreenFont(28, true));
    p.drawText(QRect(24, 0, 360, 72), Qt::AlignLeft | Qt::AlignVCenter, texts[0]);
    p.setFont(ScreenFont(20));
    p.drawText(QRect(320, 0, 296, 72), Qt::AlignRight | Qt::AlignVCenter, texts[1]);

    for (int key = 1; key <= 6; ++key) {
        // Keys fill two columns row by row. Key 4 gives column 1 and row 1, so its tile starts at
        // x = 330, y = 218.
        const int column = (key - 1) % 2, row = (key - 1) / 2;
        const QRect tile(20 + column * 310, 92 + row * 126, 290, 110);
        const bool enabled = !IsGreyed(key);
        p.setPen(QPen(enabled ? QColor(0x6A, 0x80, 0xA8) : QColor(0xB8, 0xC0, 0xCC), 2));
        p.setBrush(enabled ? QColor(0xF6, 0xF8, 0xFC) : QColor(0xE4, 0xE8, 0xEE));
        p.drawRoundedRect(tile, 10, 10);
        DrawPicture(p, DigitKeyPicture(key), QRect(tile.left() + 14, tile.top() + 14, 46, 40), enabled);
        p.setFont(ScreenFont(22, true));
        p.setPen(enabled ? QColor(0x10, 0x18, 0x28) : QColor(0x98, 0x9C, 0xA4));
        // Entries 0 and 1 of the list are the title and the caption, so option 1 is texts[2] and
        // option 6 is texts[7].
        p.drawText(QRect(tile.left() + 70, tile.top() + 10, tile.width() - 80, 48), Qt::AlignLeft | Qt::AlignVCenter,
                   texts[1 + key]);
        draw_option_icon(p, key, QRect(tile.left() + 120, tile.top() + 58, 44, 44), enabled,
                         m_Variant == THREE_STATION);
    }
}

// ---- CVEX2Dlg ----

CVEX2Dlg::CVEX2Dlg(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, CPipeMaterialsDB& materials, Options options,
                   QWidget* parent)
    : CVexDialog(ui, parent),
      m_App(app),
      m_Screens(screens),
      m_Options(std::move(options)),
      m_StartUp(app, materials, *this)
{
    // The pictures are children of the dialog, which deletes them. The two-station one is left
    // showing to match the initial m_bTwoStationMode; OnInitDialog chooses again once the device
    // configuration counts.
    AddControl(IDC_MENU_TWO_STATION, new CMainMenuPicture(Strings(), CMainMenuPicture::TWO_STATION, this));
    AddControl(IDC_MENU_THREE_STATION, new CMainMenuPicture(Strings(), CMainMenuPicture::THREE_STATION, this));
    AddControl(IDC_MENU_REDUCED, new CMainMenuPicture(Strings(), CMainMenuPicture::REDUCED, this));
    ShowDlgItem(IDC_MENU_THREE_STATION, false);
    ShowDlgItem(IDC_MENU_REDUCED, false);
}

CVEX2Dlg::~CVEX2Dlg() = default;

bool CVEX2Dlg::reduced() const
{
    return m_App.DeviceConfig() == platform::DEVICE_CONFIG1;
}

int CVEX2Dlg::ShownMenuPicture() const
{
    // isHidden tells whether the picture itself was hidden, whereas isVisible would also be false
    // while the dialog is not on the screen.
    for (int id : {IDC_MENU_TWO_STATION, IDC_MENU_THREE_STATION, IDC_MENU_REDUCED})
        if (GetDlgItem(id) && !GetDlgItem(id)->isHidden())
            return id;
    return 0;
}

void CVEX2Dlg::show_mode_picture()
{
    // The reduced configuration overrides the mode, so exactly one of the three conditions holds
    // in every case.
    const bool r = reduced();
    ShowDlgItem(IDC_MENU_TWO_STATION, !r && m_bTwoStationMode);
    ShowDlgItem(IDC_MENU_THREE_STATION, !r && !m_bTwoStationMode);
    ShowDlgItem(IDC_MENU_REDUCED, r);
}

std::uint32_t CVEX2Dlg::BackLightMinutes() const { return m_App.Settings().backLightTurnOffPeriod; }
std::uint32_t CVEX2Dlg::DevicePowerMinutes() const { return m_App.Settings().devicePwrTurnOffPeriod; }
bool CVEX2Dlg::CorrelationInProgress() const { return m_App.CorrelationInProgress(); }
void CVEX2Dlg::OpenPowerKeyDialog() { m_Screens.OpenPowerKeyDialog(); }

void CVEX2Dlg::OnInitDialog()
{
    UiContext& ui = Ui();
    m_nExitAppCount = 0;
    ui.Keypad().m_nKeypadMode = KEYPAD_MODE_ASSERT;
    ui.Keypad().m_nMultiTapMode = 0;
    show_mode_picture();

    if (!m_Options.keyMatrixMapped) {
        platform::Trace("CVEX2Dlg::OnInitDialog - the key matrix cannot be mapped");
        return;
    }
    if (m_Options.keyMatrix) {
        // The IKeypadOwner base is private, so the conversion has to happen here, inside the
        // class; std::make_unique would have no access to it.
        IKeypadOwner& owner = *this;
        if (m_Options.devicePower)
            m_pKeypad = std::make_unique<CKeypad>(ui, *m_Options.keyMatrix, owner, *m_Options.devicePower,
                                                  m_Options.devicePower->State());
        else
            m_pKeypad = std::make_unique<CKeypad>(ui, *m_Options.keyMatrix, owner, &m_App.Exchange());
        m_pKeypad->Start();
    }
    // Started even when there is no key matrix to scan, but not after the early return for an
    // unmapped one.
    SetTimer(RADIO_CONFLICT_TIMER, RADIO_CONFLICT_MS);
    // From here the menu answers keys, while the start-up goes on in steps.
    platform::Trace("CVEX2Dlg::OnInitDialog - keypad running");
    if (m_Options.startUp) {
        m_pSplash = new CSplashScreen(Strings(), this);
        // After the menu is on the screen, so that the boxes show above it.
        QTimer::singleShot(0, this, [this] { m_StartUp.Begin(); });
    }
}

// ---- IStartUpScreens: the start-up's boxes and screens, and its step timer ----

void CVEX2Dlg::ShowStartUpMessage(std::uint32_t stringId, int style) { DisplayErrorMessage(stringId, style); }
bool CVEX2Dlg::AskStartUpQuestion(std::uint32_t stringId, const MessageArgument& argument)
{
    return AskQuestion(stringId, argument);
}
void CVEX2Dlg::InstallFont() { m_Screens.InstallFont(); }
void CVEX2Dlg::CreateTwoStationView() { m_Screens.CreateTwoStationView(); }
void CVEX2Dlg::OpenChargingScreen() { m_Screens.OpenChargingScreen(); }
void CVEX2Dlg::OpenClockSetting() { m_Screens.OpenClockSetting(); }
void CVEX2Dlg::OpenSystemFileList(int mode) { m_Screens.OpenSystemFileList(mode); }
// Each tick reaches m_StartUp.Step() through OnTimer until the start-up calls StopSteps.
void CVEX2Dlg::StepEvery(std::uint32_t ms) { SetTimer(START_UP_TIMER, static_cast<int>(ms)); }
void CVEX2Dlg::StopSteps() { KillTimer(START_UP_TIMER); }

void CVEX2Dlg::StartUpFinished()
{
    // Drops the digits pressed while the start-up ran, so a service code has to be entered in full
    // afterwards.
    m_strServiceCode.clear();
    // The QPointer is null if the splash is already gone, and deleting null does nothing. It also
    // clears itself after this delete.
    delete m_pSplash.data();
}

void CVEX2Dlg::OnTimer(int id)
{
    if (id == RADIO_CONFLICT_TIMER)
        CheckRadioConflict();
    else if (id == START_UP_TIMER)
        m_StartUp.Step();
}

void CVEX2Dlg::CheckRadioConflict()
{
    // The timer can fire again while the message box is open; the flag keeps a second box from
    // opening over the first. Returning before TakeChannelBusy also leaves a new report in place
    // for a later tick.
    if (m_bRadioConflictOpen)
        return;
    CThreadMessageExchange& exchange = m_App.Exchange();
    if (!exchange.TakeChannelBusy())
        return;
    m_bRadioConflictOpen = true;
    // Polling stays off for as long as the box is open and resumes once the operator has closed
    // it.
    exchange.SetPollingEnabled(false);
    DisplayErrorMessage(E_RADIO_CONFLICT, MSG_STYLE_WARNING);
    exchange.SetPollingEnabled(true);
    m_bRadioConflictOpen = false;
}

void CVEX2Dlg::On1()
{
    m_nExitAppCount = 0;
    if (m_bTwoStationMode || reduced()) {
        // Combinations 14 and 0 are replaced by 6 before the view opens; any other value is left
        // as it is. The three-station form opens without this step.
        if (m_App.SensorCombination() == 14 || m_App.SensorCombination() == 0)
            m_App.KeepSensorCombination(6);
        m_Screens.OpenTwoStationView();
    } else {
        m_Screens.OpenThreeStationForm();
    }
}

void CVEX2Dlg::On2()
{
    m_nExitAppCount = 0;
    if (reduced())
        return;
    // The mode is kept in the dialog alone, and the picture must follow it at once because it
    // shows both the mode and the greyed option.
    m_bTwoStationMode = !m_bTwoStationMode;
    show_mode_picture();
}

void CVEX2Dlg::On3()
{
    m_nExitAppCount = 0;
    // Setup opens in two-station mode or on the reduced configuration, so only the full menu in
    // three-station mode refuses it.
    if (!m_bTwoStationMode && !reduced())
        return;
    m_Screens.OpenCorrelationSetup();
}

void CVEX2Dlg::On4()
{
    m_nExitAppCount = 0;
    if (reduced())
        return;
    m_Screens.OpenRegressionAnalysis();
}

void CVEX2Dlg::On5()
{
    m_nExitAppCount = 0;
    CSettingsMenu menu(Ui(), m_App, m_Screens);
    menu.DoModal();
}

void CVEX2Dlg::On6()
{
    m_nExitAppCount = 0;
    CInformationMenuDlg menu(Ui(), m_App, m_Screens);
    menu.DoModal();
}

void CVEX2Dlg::service_digit(char digit)
{
    // Keeps a sliding window of the last four digits, so a wrong start needs no reset: after 7, 8,
    // 9, 0, 7 the window holds 8907. Only keys 7, 8, 9 and 0 feed it, as 1 to 6 are the menu's
    // options.
    m_strServiceCode.push_back(digit);
    if (m_strServiceCode.size() > 4)
        m_strServiceCode.erase(0, m_strServiceCode.size() - 4);
    if (m_strServiceCode == Ui().ServiceAccessCode()) {
        CServiceMenuDlg menu(Ui(), m_App, m_Screens);
        menu.DoModal();
    }
}

void CVEX2Dlg::OnEnter()
{
    // The menu stays open whether or not the save succeeds.
    if (!m_App.SaveSettingsToRegistry())
        DisplayErrorMessage(E_SETTINGS_SAVE_FAILED, MSG_STYLE_STOP);
}

// Leaving is confirmed here; the menu then closes and the instrument stops the
// comms thread, saves and ends in order (the device's own firmware would
// simply cut the power).
void CVEX2Dlg::OnEsc()
{
    // The first three presses are only counted and the fourth asks. Declining leaves the count as
    // it is, so the next Esc asks again at once, until one of options 1 to 6 sets it back to zero.
    ++m_nExitAppCount;
    platform::TraceF("CVEX2Dlg::OnEsc m_nExitAppCount - %d", m_nExitAppCount);
    if (m_nExitAppCount > 3 && AskQuestion(Q_EXIT))
        EndDialog(EXIT_CONFIRMED);
}

}  // namespace vex2::ui
