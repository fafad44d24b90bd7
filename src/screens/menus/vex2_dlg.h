// CVEX2Dlg, the main menu: the first and last screen, alive under every other.
// It owns the keypad (scan and power-saving timers) and the radio-conflict
// watch, runs the start-up checks, and opens the screens of its six options
// through the instrument's screens. It closes only when the operator confirms
// leaving the application; the instrument then ends in order. Screens' thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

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

class CVEX2Dlg : public CVexDialog, private IKeypadOwner {
    Q_OBJECT
public:
    // What DoModal returns when the operator confirmed leaving the application.
    static constexpr int EXIT_CONFIRMED = IDOK;
    // The start-up's waits are steps of this timer, timed on the application's clock.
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
    bool StartUpCompleted() const { return m_bStartUpCompleted; }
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
    // The step the start-up waits in (none: it is not waiting).
    bool StartUpWaiting() const { return m_StartUpStep != StartUpStep::None; }

protected:
    void OnInitDialog() override;

private:
    // IKeypadOwner
    std::uint32_t BackLightMinutes() const override;
    std::uint32_t DevicePowerMinutes() const override;
    bool CorrelationInProgress() const override;
    void OpenPowerKeyDialog() override;

    void start_up();
    void start_up_step();
    void comms_thread_failed();
    void after_comms_thread();
    void finish_start_up(bool onCharger);
    void show_mode_picture();
    void service_digit(char digit);
    bool reduced() const;

    CVEX2App& m_App;
    IInstrumentScreens& m_Screens;
    CPipeMaterialsDB& m_Materials;
    Options m_Options;
    std::unique_ptr<CKeypad> m_pKeypad;
    bool m_bRadioConflictOpen = false;
    // Over the menu while the start-up runs (not modal: keys reach the menu).
    QPointer<QWidget> m_pSplash;
    bool m_bStartUpCompleted = false;
    // The start-up's waits, as steps of its timer.
    enum class StartUpStep { None, CommsThread, ChargerWait };
    StartUpStep m_StartUpStep = StartUpStep::None;
    std::uint32_t m_nStepStartTick = 0;
};

}  // namespace vex2::ui
