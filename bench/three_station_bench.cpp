// A three-station set against its real-time budget: the blocks of Red, Blue and
// Yellow arrive every 0.8388608 s and each is handed to two of the three pair
// engines (six decodes and filings, three pairs correlated), then the velocity
// and the leak are computed from the three delays, on the screens' thread.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "correlation/correlation.h"
#include "correlation/noise_synth.h"
#include "correlation/three_station.h"

namespace vex2 {
namespace {

constexpr double kBlockSeconds = 0.8388608;

// Red, Blue and Yellow at 0, 120 and 300 m; the leak at 70 m; 1100 m/s.
const std::vector<SynthBlock>& Blocks()
{
    static const std::vector<SynthBlock> blocks = [] {
        NoiseSynth synth(91);
        const double positions[3] = {0, 120, 300};
        for (int u = 0; u < 3; ++u)
            synth.AddSensor({std::fabs(positions[u] - 70.0) / 1100.0, 1.0, 0.5, 92u + static_cast<unsigned>(u)});
        std::vector<SynthBlock> b;
        for (int n = 0; n < 8; ++n)
            for (int u = 0; u < 3; ++u)
                b.push_back(synth.MakeBlock(u, n, static_cast<std::uint8_t>(u + 1), static_cast<std::uint16_t>(n)));
        return b;
    }();
    return blocks;
}

// One complete set per iteration, in the run control's order.
void BM_ThreeStationSet(benchmark::State& state)
{
    const std::int32_t combinations[3] = {6, 12, 10};
    std::array<std::unique_ptr<DocumentRecord>, 3> docs;
    std::array<std::unique_ptr<CCorrelation>, 3> engines;
    for (int k = 0; k < 3; ++k) {
        docs[k] = std::make_unique<DocumentRecord>();
        *docs[k] = {};
        docs[k]->m_nDetectionRange = static_cast<std::int32_t>(state.range(0));
        engines[k] = std::make_unique<CCorrelation>();
        engines[k]->SetDocument(docs[k].get());
        engines[k]->SetSensorCombination(combinations[k]);
        engines[k]->SetThreeStationMode(true);
        engines[k]->StartRun();
    }
    CCorrelation& redBlue = *engines[0];
    CCorrelation& blueYellow = *engines[1];
    CCorrelation& redYellow = *engines[2];
    std::vector<SynthBlock> work = Blocks();
    ThreeStationResult result = NewThreeStationResult();
    result.Pair[0].Distance = 120;
    result.Pair[1].Distance = 180;
    result.Pair[2].Distance = 300;
    std::uint16_t number = 0;
    std::size_t next = 0;
    auto one_set = [&] {
        SynthBlock& red = work[next];
        SynthBlock& blue = work[next + 1];
        SynthBlock& yellow = work[next + 2];
        red.block_number = blue.block_number = yellow.block_number = number;
        redBlue.ProcessNewDataBlockRecord(red);
        redYellow.ProcessNewDataBlockRecord(red);
        redBlue.ProcessNewDataBlockRecord(blue);
        blueYellow.ProcessNewDataBlockRecord(blue);
        redYellow.ProcessNewDataBlockRecord(yellow);
        blueYellow.ProcessNewDataBlockRecord(yellow);
        DoThreeStationCalculation(result, redBlue.Result().TimeDelay, blueYellow.Result().TimeDelay,
                                  redYellow.Result().TimeDelay);
        ++number;
        next = (next + 3) % work.size();
    };
    // Past the first sets, so that every iteration computes all segments of the depth.
    for (int warm = 0; warm < 6; ++warm)
        one_set();
    for (auto _ : state) {
        one_set();
        benchmark::DoNotOptimize(result.Velocity);
    }
    state.counters["budget_fraction"] = benchmark::Counter(
        kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ThreeStationSet)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vex2
