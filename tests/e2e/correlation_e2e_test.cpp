// A two-station correlation through the whole system: basesim serving the
// quiet-main scenario on a pseudo-terminal, the application's comms thread on
// it, the main menu and the correlation view offscreen, driven by key messages.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/run_control.h"
#include "app/vex2_app.h"
#include "base_sim.h"
#include "device/keypad_messages.h"
#include "files/results_file.h"
#include "leak_physics.h"
#include "pipes/pipe_model.h"
#include "platform/clock.h"
#include "platform/serial_port_posix.h"
#include "scenario.h"
#include "ui/error_dialog.h"
#include "ui/korvin_app_screens.h"
#include "ui/korvin_view.h"
#include "ui/screen_hooks.h"
#include "ui/ui_context.h"
#include "ui/vex2_dlg.h"
#include "ui/ui_fixture.h"

namespace vex2::ui {
namespace {

// Processes events until `done` or the (generous) deadline; the deadline only
// keeps a broken chain from hanging the run.
bool PumpUntil(const std::function<bool()>& done, int deadlineMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > deadlineMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Posts a key to the screen in front and lets it be handled.
void Key(std::uint32_t message)
{
    ASSERT_TRUE(UiContext::Instance().PostToActive(message));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

double JsonNumber(const std::string& json, const std::string& key)
{
    const QRegularExpression re(QString::fromStdString("\"" + key + "\"\\s*:\\s*(-?[0-9.eE+-]+)"));
    const auto m = re.match(QString::fromStdString(json));
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

TEST(CorrelationEndToEnd, QuietMainLeakIsLocatedThroughTheViewAndSaved)
{
    // The simulated base unit.
    std::string error;
    auto scenario = sim::LoadScenarioFile(sim::ResolveScenario("quiet-main"), error);
    ASSERT_TRUE(scenario) << error;
    sim::SimOptions options;
    options.scenario = *scenario;
    options.baud = 0;
    options.fast = true;
    auto basesim = sim::BaseSim::Create(options, error);
    ASSERT_TRUE(basesim) << error;
    basesim->Start();

    // The application with its comms thread on the pseudo-terminal.
    const auto folder = std::filesystem::temp_directory_path() / ("vex2_e2e_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    platform::RealClock clock;
    CVEX2App app(clock, UiContext::Instance().Registry(), platform::FlashFolder(folder));
    UiContext::Instance().SetApp(&app);
    platform::PortMap ports;
    ports.Set(1, basesim->DevicePath());
    app.SetCommsThread(std::make_unique<CommsThreadRunner>(clock, ports));
    app.Exchange().SetPollingEnabled(true);
    ASSERT_TRUE(app.StartCommsThread());

    CVEX2Dlg menu(CVEX2Dlg::Options{nullptr, true, std::nullopt, false, [](int) {}});
    CKorvinWiring wiring(app, &menu);
    app.AttachScreens(wiring.Screens());
    wiring.Connect([] { return nullptr; });

    // The scenario's pipe in the document, as a pipe entered before the run.
    DocumentRecord& document = app.Session()->Document();
    const auto& spec = scenario->segments.at(0);
    PipeSegment segment{};
    segment.flLength = static_cast<float>(spec.length_m);
    segment.flDiameter = static_cast<float>(spec.diameter_mm);
    segment.flVelocity = static_cast<float>(sim::LeakPhysics::SegmentVelocity(spec));
    segment.bInUse = 1;
    document.Pipe[0] = segment;
    document.m_nDetectionRange = DetectionRangeForPipe(GetTotalPipeDelay(std::span(document.Pipe)), 0);

    // Reports what is in front every few seconds, so a screen left waiting
    // for a key shows in the log.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [] {
        CVexDialog* d = UiContext::Instance().ActiveDialog();
        std::printf("in front: %s\n", d ? d->metaObject()->className() : "-");
        if (auto* e = dynamic_cast<CErrorDialog*>(d))
            std::printf("  message: %s\n", e->Message().toStdString().c_str());
        std::fflush(stdout);
    });
    watch.start(3000);

    menu.show();
    UiContext::Instance().PushActive(&menu);
    Key(WM_KEY_1);
    ASSERT_TRUE(wiring.HasView()) << "main-menu option 1 opens the view";
    CKorvinView& view = wiring.View();
    ASSERT_TRUE(PumpUntil([&] { return view.IsShownInFront(); }, 5000));
    wiring.Screens().UpdateView(NEW_PIPE_DATA);

    // Enter starts once the base unit answers.
    ASSERT_TRUE(PumpUntil([&] { return view.IsOptionEnabled(VIEW_MODE_MAIN, OPTION_KEY_ENTER); }, 60000))
        << "the base unit never answered";
    constexpr std::uint32_t PAIRS = 12;
    CRunControl& run = app.Session()->RunControl();
    QElapsedTimer runTime;
    runTime.start();
    ASSERT_TRUE(UiContext::Instance().PostToActive(WM_KEY_ENTER));
    ASSERT_TRUE(PumpUntil([&] { return run.m_nBlocksProcessed >= 2 * PAIRS; }, 300000))
        << "pairs correlated: " << run.m_nBlocksProcessed / 2;
    const double seconds = runTime.elapsed() / 1000.0;
    std::filesystem::create_directories(VEX2_BINARY_DIR "/screenshots");
    view.grab().save(VEX2_BINARY_DIR "/screenshots/view_running.png");

    Key(WM_KEY_ENTER);  // stop
    ASSERT_TRUE(PumpUntil([&] { return !run.m_bCorrelationInProgress && !view.m_bRunning; }, 10000));
    Key(WM_KEY_8);
    Key(WM_KEY_3);  // the cursor on the peak
    Key(WM_KEY_ENTER);
    const auto found = view.CursorDistances();
    ASSERT_TRUE(found.has_value());
    const double spacing = *scenario->units[2].position_m - *scenario->units[1].position_m;
    const double expected = scenario->leaks[0].position_m - *scenario->units[1].position_m;
    const double locatedError = std::abs(found->flDistanceFromSensor1 - expected);
    std::printf("located %.2f m from Red (expected %.2f m): error %.2f m; %u pairs in %.1f s; SNR %u\n",
                found->flDistanceFromSensor1, expected, locatedError, run.m_nBlocksProcessed / 2, seconds,
                app.Session()->GetSNR(false));
    EXPECT_LE(locatedError, std::max(1.0, 0.01 * spacing));
    EXPECT_EQ(view.m_nCurrentCursorPosition, static_cast<int>(app.Session()->Engine().Result().PeakColumn));
    view.grab().save(VEX2_BINARY_DIR "/screenshots/view_stopped.png");

    // Saved through the file name screen, typed as the keypad's text entry.
    // The feeder's steps run from timers, so they go on under the modal screen.
    bool saved = false, finished = false;
    test::KeyFeeder feeder;
    feeder.Do([&] { saved = app.Session()->SaveDocument(); });
    feeder.Do([] {
        UiContext::Instance().Keypad().m_strKeypadText = "quietmain";
        UiContext::Instance().PostToActive(WM_TEXT_INPUT);
    });
    feeder.Key(WM_KEY_ENTER);
    feeder.Do([&] { finished = true; });
    feeder.Start();
    ASSERT_TRUE(PumpUntil([&] { return finished && saved; }, 20000)) << "saved " << saved;
    const auto file = folder / "quietmain.kcd";
    ASSERT_TRUE(std::filesystem::exists(file));

    const std::filesystem::path kcdtool = VEX2_BINARY_DIR "/tools/kcdtool";
    if (std::filesystem::exists(kcdtool)) {
        const std::string info = RunCommand(kcdtool.string() + " recorrelate " + file.string() + " --json");
        const double fromTool = JsonNumber(info, "from_sensor1_m");
        std::printf("kcdtool recorrelate: %.2f m from sensor 1\n", fromTool);
        EXPECT_NEAR(fromTool, found->flDistanceFromSensor1, 0.5) << info;
    } else {
        std::printf("kcdtool not built: the saved file was not checked with it\n");
    }

    UiContext::Instance().RemoveActive(&menu);
    UiContext::Instance().SetApp(nullptr);
    EXPECT_TRUE(app.ExitInstanceCore());
    basesim->Stop();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vex2::ui
