// What one sampling instant costs basesim: the leak physics for all units, and
// a served data block (physics share, spectrum, quantisation and coding).
#include <benchmark/benchmark.h>

#include "base_unit.h"
#include "comms/command_set.h"
#include "leak_physics.h"
#include "platform/clock.h"
#include "scenario.h"

namespace {

vex2::sim::Scenario Load(const char* name)
{
    std::string error;
    auto s = vex2::sim::LoadScenarioFile(vex2::sim::ResolveScenario(name), error);
    return s.value_or(vex2::sim::Scenario{});
}

void BM_LeakPhysicsInstant(benchmark::State& state, const char* scenario)
{
    vex2::sim::LeakPhysics physics(Load(scenario));
    for (auto _ : state) {
        benchmark::DoNotOptimize(physics.NextBlocks());
    }
}
BENCHMARK_CAPTURE(BM_LeakPhysicsInstant, quiet_main, "quiet-main")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LeakPhysicsInstant, three_station, "three-station")->Unit(benchmark::kMillisecond);

void BM_DataBlockReply(benchmark::State& state)
{
    vex2::platform::VirtualClock clock;
    vex2::sim::BaseUnit unit(Load("quiet-main"), clock, {.fast = true});
    unit.Handle(vex2::EncodeSelectSensorsRequest(6).bytes);
    unit.Handle(vex2::EncodeStartSamplingRequest().bytes);
    const auto request = vex2::EncodeDataBlockRequest().bytes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(unit.Handle(request));
    }
}
BENCHMARK(BM_DataBlockReply)->Unit(benchmark::kMillisecond);

}  // namespace
