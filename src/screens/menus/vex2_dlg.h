// CVEX2Dlg, the main menu: the first and last screen, alive under every other.
// It owns the keypad (scan and power-saving timers) and the radio-conflict
// watch, and opens the screens of its six options through the instrument's
// screens. The start-up checks run in the core (app/start_up.h): the menu
// starts them once it is shown, drives their steps from START_UP_TIMER and
// shows what they ask for. It closes only when the operator confirms leaving
// the application; the instrument then ends in order. Screens' thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/start_up.h"
#include "screens/instrument_screens.h"
#include "ui/keypad.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CDevicePower;
class CPipeMaterialsDB;
class CVEX2App;
}

namespace vex2::ui {

inline constexpr int IDC_MENU_TWO_STATION = 1002;
inline constexpr int IDC_MENU_THREE_STATION = 1003;
inline constexpr int IDC_MENU_REDUCED = 2003;

// One of the three full-screen menu pictures.
class CMainMenuPicture : public QWidget {
    Q_OBJECT
public:
    enum Variant { TWO_STATION, THREE_STATION, REDUCED };
    // Its texts are read from `strings`.
    CMainMenuPicture(const StringTable& strings, Variant variant, QWidget* parent);
    // Whether option `key` (1..6) is drawn greyed in this picture.
    bool IsGreyed(int key) const;
    // The texts it draws, in the chosen language: the instrument's name, the
    // menu and mode caption, then options 1..6.
    QStringList Texts() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const StringTable& m_Strings;
    Variant m_Variant;
};

class CVEX2Dlg : public CVexDialog, private IKeypadOwner, private IStartUpScreens {
    Q_OBJECT
public:
    // What DoModal returns when the operator confirmed leaving the application.
    static constexpr int EXIT_CONFIRMED = IDOK;
    // The start-up's steps run on this timer; their waits are timed on the
    // application's clock.
    static constexpr int START_UP_TIMER = 4;

    struct Options {
        // The key matrix to scan; null: no keypad timers (tests post keys).
        platform::IKeyMatrix* keyMatrix = nullptr;
        // False when the key matrix hardware could not be mapped: the menu is
        // shown but nothing else starts.
        bool keyMatrixMapped = true;
        // The start-up work: font box, comms thread, database, requests and the
        // charger, clock, last-run-time and results-count checks.
        bool startUp = true;
        // The hand-held's display and power, shared by the keypad's power
        // saving with the power-key and charging screens; null: the keypad
        // sends its requests to the exchange itself.
        CDevicePower* devicePower = nullptr;
    };

    // `materials` is loaded by the start-up (it is created empty).
    CVEX2Dlg(UiContext& ui, CVEX2App& app, IInstrumentScreens& screens, CPipeMaterialsDB& materials, Options options,
             QWidget* parent = nullptr);
    ~CVEX2Dlg() override;

    bool m_bTwoStationMode = true;
    int m_nExitAppCount = 0;
    std::string m_strServiceCode;

    CKeypad* Keypad() const { return m_pKeypad.get(); }
    // True once the start-up steps have all run.
    bool StartUpCompleted() const { return m_StartUp.Completed(); }
    // The picture shown now (IDC_MENU_...).
    int ShownMenuPicture() const;

    void On1() override;
    void On2() override;
    void On3() override;
    void On4() override;
    void On5() override;
    void On6() override;
    void On7() override { service_digit('7'); }
    void On8() override { service_digit('8'); }
    void On9() override { service_digit('9'); }
    void On0() override { service_digit('0'); }
    void OnEnter() override;
    void OnEsc() override;

    // Timer 3: the radio-conflict watch.
    void CheckRadioConflict();
    // Public so that a test can run the start-up's steps on a virtual clock.
    void OnTimer(int id) override;
    // Whether the start-up is in one of its waits.
    bool StartUpWaiting() const { return m_StartUp.Waiting(); }

protected:
    void OnInitDialog() override;

private:
    // IKeypadOwner
    std::uint32_t BackLightMinutes() const override;
    std::uint32_t DevicePowerMinutes() const override;
    bool CorrelationInProgress() const override;
    void OpenPowerKeyDialog() override;

    // IStartUpScreens
    void ShowStartUpMessage(std::uint32_t stringId, int style) override;
    bool AskStartUpQuestion(std::uint32_t stringId, const MessageArgument& argument) override;
    void InstallFont() override;
    void CreateTwoStationView() override;
    void OpenChargingScreen() override;
    void OpenClockSetting() override;
    void OpenSystemFileList(int mode) override;
    void StepEvery(std::uint32_t ms) override;
    void StopSteps() override;
    void StartUpFinished() override;

    void show_mode_picture();
    void service_digit(char digit);
    bool reduced() const;

    CVEX2App& m_App;
    IInstrumentScreens& m_Screens;
    Options m_Options;
    std::unique_ptr<CKeypad> m_pKeypad;
    bool m_bRadioConflictOpen = false;
    // Over the menu while the start-up runs (not modal: keys reach the menu).
    QPointer<QWidget> m_pSplash;
    CStartUp m_StartUp;
};

}  // namespace vex2::ui
