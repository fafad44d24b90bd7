// CStartUp: the instrument's start-up once the main menu is on the screen, in
// steps so that the menu answers keys throughout. The preset-filter message, the
// font box, the comms thread (awaited up to CVEX2App::COMMS_START_TIMEOUT_MS),
// the materials database, the first requests, the two-station view, the clock
// check, the charger's reply (awaited up to CHARGER_WAIT_MS), the charging
// screen, polling on, the display on, the last-run-time and results-count
// questions, then "OnInitDialog completed".
//
// Screens' thread only. The main menu owns it and calls Begin() once it is
// shown, then Step() whenever the step timer it was asked for fires; the waits
// are timed on the application's clock, nothing here blocks.
#pragma once

#include <cstdint>

#include "app/app_screens.h"

namespace vex2 {

class CPipeMaterialsDB;
class CVEX2App;

// What the start-up shows and the step timer it runs on (the main menu).
class IStartUpScreens {
public:
    virtual ~IStartUpScreens() = default;

    // The message box with OK only; returns when it has closed.
    virtual void ShowStartUpMessage(std::uint32_t stringId, int style) = 0;
    // The question box; true for OK.
    virtual bool AskStartUpQuestion(std::uint32_t stringId, const MessageArgument& argument = {}) = 0;
    // The font-copy box.
    virtual void InstallFont() = 0;
    // The two-station view's window, created hidden.
    virtual void CreateTwoStationView() = 0;
    virtual void OpenChargingScreen() = 0;
    virtual void OpenClockSetting() = 0;
    // Mode 0: results files only.
    virtual void OpenSystemFileList(int mode) = 0;
    // CStartUp::Step() every `ms` from now (replacing any earlier period),
    // until StopSteps().
    virtual void StepEvery(std::uint32_t ms) = 0;
    virtual void StopSteps() = 0;
    // The last step has run (the menu closes its splash).
    virtual void StartUpFinished() = 0;
};

class CStartUp {
public:
    static constexpr std::uint32_t CHARGER_WAIT_STEP_MS = 250;
    static constexpr std::uint32_t CHARGER_WAIT_MS = 3000;

    // `materials` is loaded here (it is created empty).
    CStartUp(CVEX2App& app, CPipeMaterialsDB& materials, IStartUpScreens& screens);

    // The first steps, up to the first wait. Once.
    void Begin();
    // One step of the wait in progress; with none, the steps are stopped.
    void Step();

    // Whether a wait is in progress (the comms thread's start or the charger's reply).
    bool Waiting() const { return m_Step != Wait::None; }
    // True once every step has run.
    bool Completed() const { return m_bCompleted; }

private:
    void comms_thread_failed();
    void after_comms_thread();
    void finish(bool onCharger);

    CVEX2App& m_App;
    CPipeMaterialsDB& m_Materials;
    IStartUpScreens& m_Screens;
    enum class Wait { None, CommsThread, Charger };
    Wait m_Step = Wait::None;
    std::uint32_t m_nStepStartTick = 0;
    bool m_bCompleted = false;
};

}  // namespace vex2
