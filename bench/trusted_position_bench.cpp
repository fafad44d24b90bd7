// Time to a trusted position: how many pairs (and seconds at the line's speed)
// a crew waits on each kind of pipe until the distance shown stays within
// 0.5 m of the leak. The leak physics of basesim makes the blocks, coded as the
// units code them; the engine correlates them as a two-station run does, with
// a restart of sampling every 20 pairs and no filter. Each scenario is run at
// its own leak level and 20 to 40 dB quieter (the shipped leaks stand well
// above the sensors' noise; at 40 dB quieter a leak is near the edge).
//
// Counters per case: pairs (until it stays within 0.5 m for the rest of the
// run, 0 if it never does), seconds (those pairs at the line's measured pace,
// VEX2_SECONDS_PER_PAIR, default the figure of bench/line_budget.sh in
// docs/performance.md), final_error_m. Figures are reported, never asserted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coded_block.h"
#include "comms/data_block_record.h"
#include "correlation/correlation.h"
#include "correlation/noise_synth.h"
#include "files/document_record.h"
#include "leak_physics.h"
#include "pipes/pipe_model.h"
#include "scenario.h"

namespace vex2 {
namespace {

using bench::Coded;

constexpr int kPairs = 150;
constexpr int kPairsPerSync = 20;
constexpr double kTrustedMetres = 0.5;

double SecondsPerPair()
{
    const char* v = std::getenv("VEX2_SECONDS_PER_PAIR");
    const double s = v ? std::atof(v) : 0.0;
    return s > 0 ? s : 1.105;
}

void BM_PairsToTrustedPosition(benchmark::State& state, std::string name, double quieterDb)
{
    std::string error;
    auto scenario = sim::LoadScenarioFile(sim::ResolveScenario(name), error);
    if (!scenario) {
        state.SkipWithError(("scenario " + name + ": " + error).c_str());
        return;
    }
    for (auto& leak : scenario->leaks)
        leak.level_db -= quieterDb;
    std::vector<PipeSegment> pipe;
    for (const auto& s : scenario->segments) {
        PipeSegment seg{};
        seg.flLength = static_cast<float>(s.length_m);
        seg.flDiameter = static_cast<float>(s.diameter_mm);
        seg.flVelocity = static_cast<float>(sim::LeakPhysics::SegmentVelocity(s));
        seg.bInUse = 1;
        pipe.push_back(seg);
    }
    const double truth = scenario->leaks[0].position_m - *scenario->units[1].position_m;

    int settledAt = 0;
    double finalError = 0;
    for (auto _ : state) {
        DocumentRecord doc;
        std::memset(&doc, 0, sizeof doc);
        std::copy(pipe.begin(), pipe.end(), doc.Pipe);
        doc.m_nDetectionRange = DetectionRangeForPipe(GetTotalPipeDelay(pipe), 0);
        CCorrelation engine;
        engine.SetDocument(&doc);
        engine.SetSensorCombination(6);
        engine.StartRun();
        sim::LeakPhysics physics(*scenario);
        settledAt = 0;
        std::uint16_t number = 0;
        for (int pair = 1; pair <= kPairs; ++pair) {
            const auto blocks = physics.NextBlocks();
            engine.ProcessNewDataBlockRecord(Coded(blocks[1], 1, number));
            engine.ProcessNewDataBlockRecord(Coded(blocks[2], 2, number));
            ++number;
            const LeakPosition shown = CalculateLeakPosition(pipe, engine.Result().TimeDelay);
            finalError = std::abs(shown.flDistanceFromSensor1 - truth);
            if (finalError > kTrustedMetres)
                settledAt = 0;
            else if (settledAt == 0)
                settledAt = pair;
            if (pair % kPairsPerSync == 0) {
                engine.SensorsResynchronised();
                number = 0;
            }
        }
    }
    std::printf("[ trusted ] %-16s -%2.0f dB: %s%d pairs, %.1f s at the line's pace, error after %d pairs %.2f m\n",
                name.c_str(), quieterDb, settledAt ? "" : "never within 0.5 m for the rest of the run; ", settledAt,
                settledAt * SecondsPerPair(), kPairs, finalError);
    state.counters["pairs"] = settledAt;
    state.counters["seconds"] = settledAt * SecondsPerPair();
    state.counters["final_error_m"] = finalError;
}

void Register()
{
    for (const char* name : {"quiet-main", "plastic-service", "mixed-pipe"}) {
        for (double quieter : {0.0, 20.0, 30.0, 35.0, 40.0}) {
            const std::string label = std::string("PairsToTrustedPosition/") + name + "/-" +
                                      std::to_string(static_cast<int>(quieter)) + "dB";
            benchmark::RegisterBenchmark(label.c_str(), BM_PairsToTrustedPosition, name, quieter)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
}

const bool registered = (Register(), true);

}  // namespace
}  // namespace vex2
