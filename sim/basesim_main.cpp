// basesim: the base unit and its outstations on a pseudo-terminal.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "base_sim.h"
#include "leak_physics.h"
#include "platform/installation.h"
#include "recording.h"
#include "scenario.h"
#include "sim_options.h"

namespace {

// Written by the signal handler and handed to Run in main. It is atomic because a handler may
// interrupt the program at any point.
std::atomic<bool> g_stop{false};

// Does nothing but store the flag: printing, allocating or closing the port here would not be
// async-signal-safe, so the shutdown work is left to the normal flow in main.
extern "C" void on_signal(int)
{
    g_stop.store(true);
}

// Reads the rate, channels and length through r.audio without a test, so the recording must
// already be loaded.
void describe_recording(const char* what, const vex2::sim::RecordingSpec& r)
{
    std::printf("    %s: %s, %d Hz, %zu channel(s), %.2f s; from %.2f s%s\n", what, r.file.c_str(),
                r.audio->sourceRateHz, r.audio->channels.size(), r.audio->Seconds(), r.start_s,
                r.loop ? ", looped" : ", then silence");
}

// Builds its own LeakPhysics so that the printed arrival times come from the same travel-time
// model as the simulated signals.
void describe(const vex2::sim::Scenario& s)
{
    using namespace vex2::sim;
    std::printf("scenario %s: %s\n", s.name.c_str(), s.description.c_str());
    std::printf("pipe %.1f m in %zu segment(s)\n", s.PipeLength(), s.segments.size());
    for (int u = 0; u < kUnitCount; ++u) {
        const UnitSpec& unit = s.units[u];
        std::printf("  %-6s %s, sensor %s", kUnitNames[u], unit.present ? "present" : "absent",
                    SensorTypeName(unit.sensor));
        if (unit.position_m) {
            std::printf(" at %.2f m", *unit.position_m);
        }
        std::printf("\n");
        if (unit.background) {
            describe_recording("background", *unit.background);
        }
    }
    LeakPhysics physics(s);
    for (std::size_t l = 0; l < s.leaks.size(); ++l) {
        const auto& rec = s.leaks[l].recording;
        // A recording brings its own level, which is shown in place of the leak's.
        std::printf("  leak %zu at %.2f m, %.1f dB", l, s.leaks[l].position_m, rec ? rec->level_db : s.leaks[l].level_db);
        // Units 1 and 2 are Red and Blue. A positive value means the sound reaches Red first;
        // nothing is printed when either unit has no position.
        if (auto d = physics.ArrivalDifference(1, 2, l)) {
            std::printf("; arrival at Blue minus Red %.4f s", *d);
        }
        std::printf("\n");
        if (rec) {
            describe_recording("recording", *rec);
        }
    }
    if (s.logger) {
        describe_recording("logger", s.logger->recording);
        for (int u = 0; u < kUnitCount; ++u) {
            // Logger channels count from 1; a value of 0 or less means the unit is not fed from
            // the logger.
            if (s.logger->channelOfUnit[u] > 0) {
                std::printf("    channel %d -> %s\n", s.logger->channelOfUnit[u], kUnitNames[u]);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace vex2::sim;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto cl = ParseCommandLine(args, error);
    if (!cl) {
        std::fprintf(stderr, "basesim: %s\n", error.c_str());
        return 2;
    }
    if (cl->help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (cl->version) {
        std::printf("basesim %s\n", vex2::platform::ProgramVersion());
        return 0;
    }
    if (cl->listScenarios) {
        // With the error_code overload a directory that cannot be opened gives an empty list
        // instead of an exception, and the exit status is still 0.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(ScenarioDirectory(), ec)) {
            if (entry.path().extension() == ".json") {
                std::printf("%s\n", entry.path().stem().c_str());
            }
        }
        return 0;
    }

    // From here on failures exit with 1; status 2 is kept for a bad command line.
    auto scenario = LoadScenarioFile(ResolveScenario(cl->scenario), error);
    if (!scenario) {
        std::fprintf(stderr, "basesim: %s\n", error.c_str());
        return 1;
    }
    // The override must come before the scenario is copied into the options below, or the
    // simulator would run with the file's seed.
    if (cl->seed) {
        scenario->seed = *cl->seed;
    }
    if (cl->check) {
        describe(*scenario);
        return 0;
    }

    SimOptions options;
    options.scenario = *scenario;
    options.baud = cl->baud;
    options.fast = cl->fast;
    options.record = cl->record;
    options.link = cl->link;
    options.verbose = cl->verbose;

    // Zeroed flags leave out SA_RESTART, so a blocking system call may return early on a signal
    // instead of resuming. The handlers go in before the simulator is created, so a signal during
    // start-up already sets the flag.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Without this, writing to a pipe whose reader has gone would kill the process instead of
    // returning an error.
    std::signal(SIGPIPE, SIG_IGN);

    auto sim = BaseSim::Create(options, error);
    if (!sim) {
        std::fprintf(stderr, "basesim: %s\n", error.c_str());
        return 1;
    }
    // The path goes to stdout and the verbose messages to stderr, so a script can read it cleanly.
    // The flush matters because stdout into a pipe is block-buffered and the reader would
    // otherwise wait.
    std::printf("%s\n", sim->DevicePath().c_str());
    std::fflush(stdout);
    if (cl->verbose) {
        std::fprintf(stderr, "basesim: scenario %s, %d baud%s\n", scenario->name.c_str(), cl->baud,
                     cl->fast ? ", fast" : "");
    }

    sim->Run(g_stop);

    SimCounts c = sim->Counts();
    if (cl->verbose) {
        std::fprintf(stderr, "basesim: %llu requests, %llu replies, %llu blocks, %llu recorded\n",
                     static_cast<unsigned long long>(c.requests), static_cast<unsigned long long>(c.replies),
                     static_cast<unsigned long long>(c.blocksServed),
                     static_cast<unsigned long long>(c.blocksRecorded));
    }
    return 0;
}
