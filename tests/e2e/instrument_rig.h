// The assembled instrument against basesim, in one process: basesim serves a
// scenario on a pseudo-terminal from its own thread, and the instrument (the
// same CInstrument that vex2 runs) talks to it through its comms thread, with
// the main menu and every screen offscreen. A test body runs inside the
// instrument's event loop once the start-up has finished; keys are posted to
// the screen in front, as the keypad does.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/run_control.h"
#include "base_sim.h"
#include "leak_physics.h"
#include "materials.h"
#include "pipes/pipe_model.h"
#include "device/keypad_messages.h"
#include "platform/clock.h"
#include "scenario.h"
#include "ui/desktop_key_matrix.h"
#include "ui/error_dialog.h"
#include "instrument/instrument.h"
#include "screens/run/korvin_view.h"
#include "ui/test_ui.h"
#include "ui/ui_context.h"
#include "screens/menus/vex2_dlg.h"
#include "ui/vex_dialog.h"

namespace vex2::ui::test {

// Processes events until `done` or the deadline (a deadline only keeps a broken
// chain from hanging the run: it fails the test).
inline bool PumpUntil(const std::function<bool()>& done, int deadlineMs)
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

// The screen in front, as a `T`, or null.
template <class T> T* Front() { return dynamic_cast<T*>(TestUi().ActiveDialog()); }

inline const char* FrontName()
{
    CVexDialog* d = TestUi().ActiveDialog();
    return d ? d->metaObject()->className() : "-";
}

class InstrumentRig {
public:
    // What a test does to the flash folder (seeded with the factory files)
    // before the instrument starts on it.
    using PrepareFlash = std::function<void(const std::filesystem::path&)>;

    // `scenario`: a shipped scenario's name or a scenario file.
    explicit InstrumentRig(const std::string& scenario, const std::string& name, PrepareFlash prepare = {})
    {
        std::string error;
        auto loaded = sim::LoadScenarioFile(sim::ResolveScenario(scenario), error);
        EXPECT_TRUE(loaded) << error;
        if (loaded)
            Start(*loaded, name, prepare);
    }
    InstrumentRig(const sim::Scenario& scenario, const std::string& name, PrepareFlash prepare = {})
    {
        Start(scenario, name, prepare);
    }
    ~InstrumentRig()
    {
        instrument.reset();
        if (basesim)
            basesim->Stop();
        std::filesystem::remove_all(folder);
    }

    bool Ready() const { return instrument != nullptr; }

    // Runs the instrument; `body` runs once the start-up has finished, then the
    // instrument is left as the operator would (unless the body did). Returns
    // what the instrument's Run() returned.
    int Run(const std::function<void()>& body, bool quitAfter = true)
    {
        // Polled from a timer rather than waited for: the start-up runs its own
        // nested loops (boxes, waits), and a wait nested inside one of them could
        // never see it finish.
        QTimer poll;
        QElapsedTimer since;
        since.start();
        bool ran = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (ran)
                return;
            const bool started = instrument->MainMenu().StartUpCompleted();
            if (!started && since.elapsed() < 60000)
                return;
            ran = true;
            poll.stop();
            EXPECT_TRUE(started) << "the start-up did not finish; in front: " << FrontName();
            if (started)
                body();
            if (quitAfter && !instrument->Quitting())
                instrument->Quit(0);
        });
        poll.start(20);
        return instrument->Run();
    }

    // Posts a key to the screen in front and lets it be handled.
    static void Key(std::uint32_t message)
    {
        EXPECT_TRUE(TestUi().PostToActive(message)) << "no screen in front";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    CVEX2App& App() { return instrument->App(); }

    // The scenario's first main in the document, as a pipe typed before the
    // run, and the view told of it.
    void EnterScenarioPipe(CKorvinView& view)
    {
        DocumentRecord& document = App().Session()->Document();
        const auto& spec = scenario.segments.at(0);
        PipeSegment segment{};
        segment.flLength = static_cast<float>(spec.length_m);
        segment.flDiameter = static_cast<float>(spec.diameter_mm);
        segment.flVelocity = static_cast<float>(sim::LeakPhysics::SegmentVelocity(spec));
        segment.nMaterialIndex = static_cast<std::int16_t>(sim::FindMaterial(spec.material)->factoryIndex);
        segment.bInUse = 1;
        document.Pipe[0] = segment;
        document.m_nDetectionRange = DetectionRangeForPipe(GetTotalPipeDelay(std::span(document.Pipe)), 0);
        view.OnUpdateAllViews(NEW_PIPE_DATA);
    }

    // basesim ends as a killed one does: its end of the line closes and the
    // line's name goes with it.
    void KillBaseSim() { basesim.reset(); }
    // A new basesim on the same scenario under the same line name; false (and
    // the failure added) when it cannot start.
    bool RestartBaseSim()
    {
        std::string error;
        basesim = sim::BaseSim::Create(SimOptionsFor(scenario), error);
        EXPECT_TRUE(basesim) << error;
        if (!basesim)
            return false;
        basesim->Start();
        return true;
    }

    std::filesystem::path folder;
    // The name the instrument opens as COM1: a link to basesim's pseudo-terminal,
    // so that a restarted basesim is found where the old one was.
    std::filesystem::path line;
    sim::Scenario scenario;
    platform::RealClock clock;
    // The PC keyboard's key matrix, scanned by the main menu's keypad as on the
    // instrument (Press / Release), beside the keys posted by Key().
    DesktopKeyMatrix keyboard{TestUi()};
    std::unique_ptr<sim::BaseSim> basesim;
    std::unique_ptr<CInstrument> instrument;

private:
    sim::SimOptions SimOptionsFor(const sim::Scenario& s) const
    {
        sim::SimOptions options;
        options.scenario = s;
        options.baud = 0;
        options.fast = true;
        options.link = line;
        return options;
    }

    void Start(const sim::Scenario& s, const std::string& name, const PrepareFlash& prepare)
    {
        scenario = s;
        std::string error;
        line = std::filesystem::temp_directory_path() / ("vex2_e2e_line_" + name + "_" + std::to_string(::getpid()));
        basesim = sim::BaseSim::Create(SimOptionsFor(s), error);
        EXPECT_TRUE(basesim) << error;
        if (!basesim)
            return;
        basesim->Start();
        folder = std::filesystem::temp_directory_path() / ("vex2_e2e_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const auto& f : std::filesystem::directory_iterator(VEX2_SOURCE_DIR "/resources/factory"))
            if (f.path().extension() == ".fd")
                std::filesystem::copy_file(f.path(), folder / f.path().filename());
        if (prepare)
            prepare(folder);
        InstrumentOptions io;
        io.ports.Set(1, line);
        io.keyMatrix = &keyboard;
        // The screen font goes to a folder of the tests (installed once, then
        // found in place), and the hand-held's system has been up a while.
        io.fontFolder = std::filesystem::temp_directory_path() / "vex2_e2e_fonts";
        io.systemStartTick = clock.GetTickCount() - 60000;
        instrument = std::make_unique<CInstrument>(clock, TestUi(), platform::FlashFolder(folder), io);
        if (!instrument->Initialise()) {
            ADD_FAILURE() << "the instrument did not initialise";
            instrument.reset();
        }
    }
};

}  // namespace vex2::ui::test
