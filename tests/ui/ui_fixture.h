// Driving screens in tests: keys are posted to whichever screen is in front when
// they are delivered, so a key that opens a modal screen is followed by keys for
// that screen, as on the instrument.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/vex2_app.h"
#include "device/keypad_messages.h"
#include "pipes/pipe_materials_db.h"
#include "platform/clock.h"
#include "screens/run/korvin_app_screens.h"
#include "screens/instrument_screens.h"
#include "screens/run/korvin_view.h"
#include "app/fake_app_parts.h"
#include "instrument/instrument.h"
#include "screens/menus/vex2_dlg.h"
#include "ui/test_ui.h"
#include "ui/ui_context.h"
#include "ui/vex_dialog.h"

namespace vex2::ui::test {

// Feeds steps one by one, each once the previous has been handled.
class KeyFeeder {
public:
    using Step = std::function<void()>;

    void Key(std::uint32_t message)
    {
        m_Steps.push_back([message] { TestUi().PostToActive(message); });
    }
    void Keys(std::initializer_list<std::uint32_t> messages)
    {
        for (auto m : messages)
            Key(m);
    }
    void Do(Step step) { m_Steps.push_back(std::move(step)); }
    // Text as the keypad's text entry hands it to the screen in front.
    void Type(const std::string& text)
    {
        Do([text] {
            TestUi().Keypad().m_strKeypadText = text;
            TestUi().PostToActive(WM_TEXT_INPUT);
        });
    }

    // Starts feeding on the event loop (every 5 ms one step).
    void Start()
    {
        m_Timer = std::make_unique<QTimer>();
        QObject::connect(m_Timer.get(), &QTimer::timeout, [this] {
            if (m_Steps.empty()) {
                m_Timer->stop();
                return;
            }
            // Run from a posted call, not from this timer's slot: a step that opens
            // a modal screen would otherwise hold the feeder until it closes.
            m_Timer->stop();
            Step step = std::move(m_Steps.front());
            m_Steps.pop_front();
            QMetaObject::invokeMethod(
                m_Timer.get(), [step = std::move(step)] { step(); }, Qt::QueuedConnection);
            m_Timer->start(5);
        });
        m_Timer->start(5);
    }
    bool Done() const { return m_Steps.empty(); }

    // Feeds everything queued so far and processes events until the last step
    // has run; false when that took longer than `limitMs` (a screen stuck
    // waiting for a key fails the test instead of hanging it).
    bool RunAll(int limitMs = 60000)
    {
        bool finished = false;
        Do([&finished] { finished = true; });
        Start();
        QElapsedTimer t;
        t.start();
        while (!finished && t.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!finished)
            m_Steps.clear();  // the flag above dies with this call
        return finished;
    }

private:
    std::deque<Step> m_Steps;
    std::unique_ptr<QTimer> m_Timer;
};

// Changes the application's settings as a settings file would have set them
// (nothing is queued or saved).
template <class Edit> void EditSettings(CVEX2App& app, Edit edit)
{
    PersistedSettings settings = app.Settings();
    edit(settings);
    app.SetPersistedSettings(settings);
}

inline std::uint32_t DigitKey(int d)
{
    return d == 0 ? WM_KEY_0 : WM_KEY_1 + static_cast<std::uint32_t>(d - 1);
}

// An application object on a virtual clock and a fresh flash folder, for the
// screens that need no run (its run's screens are idle).
struct AppRig {
    std::filesystem::path folder;
    platform::VirtualClock clock{1000, platform::LocalTime{2026, 12, 15, 10, 0, 0, 0, 2}};
    std::unique_ptr<fakes::QuietApp> quiet;
    CVEX2App* app = nullptr;

    // `makeCommsThread`: the thread the start-up starts (one that cannot be
    // created unless given); `deviceConfig`: the hardware variant.
    explicit AppRig(const std::string& name,
                    const CommsThreadFactory& makeCommsThread = fakes::MakesCommsThread<fakes::UncreatableCommsThread>(),
                    int deviceConfig = platform::DEFAULT_DEVICE_CONFIG)
    {
        folder = std::filesystem::temp_directory_path() / ("vex2_ui_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        quiet = std::make_unique<fakes::QuietApp>(clock, TestUi().Registry(), folder, TestStrings(), makeCommsThread,
                                                  deviceConfig);
        app = &quiet->app;
    }
    ~AppRig()
    {
        quiet.reset();
        std::filesystem::remove_all(folder);
    }
    // Every request queued so far, in the order the comms thread would take them.
    std::vector<CThreadMessage> TakeRequests()
    {
        std::vector<CThreadMessage> out;
        CThreadMessage m;
        while (app->Exchange().TakeMessage(m))
            out.push_back(m);
        return out;
    }
};

// The screens the menus open, recorded by name instead of opened.
struct RecordingScreens final : IInstrumentScreens {
    std::vector<std::string> opened;
    bool systemInformationShown = true;

    void OpenTwoStationView() override { opened.push_back("two-station view"); }
    void OpenThreeStationForm() override { opened.push_back("three-station form"); }
    void OpenCorrelationSetup() override { opened.push_back("correlation setup"); }
    void OpenRegressionAnalysis() override { opened.push_back("regression analysis"); }
    void OpenFileInformation() override { opened.push_back("file information"); }
    void OpenSystemStatus() override { opened.push_back("system status"); }
    bool OpenSystemInformation() override
    {
        opened.push_back("system information");
        return systemInformationShown;
    }
    void OpenDiagnostics() override { opened.push_back("diagnostics"); }
    void OpenSignalMeter() override { opened.push_back("signal meter"); }
    void OpenMaterialsEditor() override { opened.push_back("materials editor"); }
    void OpenPowerSaving() override { opened.push_back("power saving"); }
    void OpenDisplaySettings() override { opened.push_back("display settings"); }
    void OpenClockSetting() override { opened.push_back("clock setting"); }
    void OpenSystemFileList(int mode) override { opened.push_back("system file list " + std::to_string(mode)); }
    void InstallFont() override { opened.push_back("font"); }
    void CreateTwoStationView() override { opened.push_back("create two-station view"); }
    void OpenChargingScreen() override { opened.push_back("charging screen"); }
    void OpenPowerKeyDialog() override { opened.push_back("power key"); }
};

// The assembled instrument (the CInstrument vex2 runs) on a virtual clock and a
// fresh flash folder, its comms thread one that cannot be created, with the
// correlation view in front over the main menu. `db` is the instrument's
// materials database, empty until a test starts it up (before OpenView()).
struct ViewFixture {
    struct Parts {
        std::filesystem::path folder;
        platform::VirtualClock clock{1000, platform::LocalTime{2026, 12, 15, 10, 0, 0, 0, 2}};
        CVEX2App* app = nullptr;
    } rig;
    std::unique_ptr<CInstrument> instrument;
    CPipeMaterialsDB* db = nullptr;
    CKorvinView* view = nullptr;
    CQtAppScreens* screens = nullptr;
    KeyFeeder feeder;

    explicit ViewFixture(const std::string& name)
    {
        rig.folder = std::filesystem::temp_directory_path() / ("vex2_ui_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(rig.folder);
        std::filesystem::create_directories(rig.folder);
        InstrumentOptions options;
        options.makeCommsThread = fakes::MakesCommsThread<fakes::UncreatableCommsThread>();
        instrument = std::make_unique<CInstrument>(rig.clock, TestUi(), platform::FlashFolder(rig.folder), options);
        rig.app = &instrument->App();
        db = &instrument->Materials();
        view = &instrument->View();
        screens = &instrument->RunScreens();
    }
    ~ViewFixture()
    {
        instrument.reset();
        std::filesystem::remove_all(rig.folder);
    }
    void OpenView()
    {
        rig.app->LoadPresetFilterTable(nullptr);
        instrument->MainMenu().show();
        instrument->Screens().CreateTwoStationView();
        instrument->Screens().OpenTwoStationView();
    }
    // Feeds the keys and steps queued so far (bounded: a stuck screen fails).
    void Run() { ASSERT_TRUE(feeder.RunAll()) << "the key script did not finish"; }
};

// The directory screenshots of the tests go to.
inline std::string ScreenshotPath(const std::string& name)
{
    return std::string(VEX2_BINARY_DIR "/screenshots/") + name;
}

}  // namespace vex2::ui::test
