// What one sampling instant costs basesim: the leak physics for all units, and
// a served data block (physics share, spectrum, quantisation and coding). The
// recorded leak plays a recording (sim/recordings/leak-hiss.wav, looped)
// through the pipe instead of synthetic noise.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "base_unit.h"
#include "comms/command_set.h"
#include "leak_physics.h"
#include "platform/clock.h"
#include "scenario.h"

namespace {

std::optional<vex2::sim::Scenario> Load(const char* name, benchmark::State& state)
{
    std::string error;
    auto s = vex2::sim::LoadScenarioFile(vex2::sim::ResolveScenario(name), error);
    if (!s) {
        state.SkipWithError((std::string(name) + ": " + error).c_str());
    }
    return s;
}

void BM_LeakPhysicsInstant(benchmark::State& state, const char* scenario)
{
    const auto s = Load(scenario, state);
    if (!s) {
        return;
    }
    vex2::sim::LeakPhysics physics(*s);
    for (auto _ : state) {
        benchmark::DoNotOptimize(physics.NextBlocks());
    }
}
BENCHMARK_CAPTURE(BM_LeakPhysicsInstant, quiet_main, "quiet-main")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LeakPhysicsInstant, three_station, "three-station")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LeakPhysicsInstant, recorded_leak, "recorded-leak")->Unit(benchmark::kMillisecond);

void BM_DataBlockReply(benchmark::State& state, const char* scenario)
{
    const auto s = Load(scenario, state);
    if (!s) {
        return;
    }
    vex2::platform::VirtualClock clock;
    vex2::sim::BaseUnit unit(*s, clock, {.fast = true});
    unit.Handle(vex2::EncodeSelectSensorsRequest(6).bytes);
    unit.Handle(vex2::EncodeStartSamplingRequest().bytes);
    const auto request = vex2::EncodeDataBlockRequest().bytes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(unit.Handle(request));
    }
}
BENCHMARK_CAPTURE(BM_DataBlockReply, quiet_main, "quiet-main")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DataBlockReply, recorded_leak, "recorded-leak")->Unit(benchmark::kMillisecond);

}  // namespace
