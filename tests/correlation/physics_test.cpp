// The whole chain as the instrument runs it: leak noise reaching two sensors at
// different times, each block transformed and coded as a unit does it, decoded,
// paired and correlated. The time delay must land within one correlation step
// (204.8 us) of the true one, with the sign convention of the pipe: a leak
// nearer sensor 1 (Red in Red-Blue) gives a negative delay.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>

#include "correlation/correlation.h"
#include "correlation/noise_synth.h"

namespace vex2 {
namespace {

struct Outcome {
    float delay;
    std::uint32_t snr;
};

// Red (source 1) is pipe sensor 1; Blue (source 2) is pipe sensor 2.
Outcome Correlate(int depth, double delay, std::uint64_t seed) {
    const double base = 0.02;  // both sensors hear the leak some time after it starts
    NoiseSynth synth(seed);
    const int red = synth.AddSensor({base + std::max(delay, 0.0), 1.0, 0.6, seed + 1});
    const int blue = synth.AddSensor({base + std::max(-delay, 0.0), 0.8, 0.6, seed + 2});

    auto doc = std::make_unique<DocumentRecord>();
    *doc = {};
    doc->m_nDetectionRange = depth;
    auto engine = std::make_unique<CCorrelation>();
    engine->SetDocument(doc.get());
    engine->SetSensorCombination(6);
    engine->StartRun();

    std::uint16_t number = 0;
    std::int64_t block = 0;
    bool made = false;
    auto pair = [&] {
        engine->ProcessNewDataBlockRecord(synth.MakeBlock(red, block, 1, number));
        made = engine->ProcessNewDataBlockRecord(synth.MakeBlock(blue, block, 2, number));
        ++number;
        ++block;
    };
    for (int n = 0; n < 20; ++n) pair();
    // Resynchronisation: sampling restarts a little later, block numbers go on.
    engine->SensorsResynchronised();
    block += 3;
    for (int n = 0; n < 6; ++n) pair();
    EXPECT_TRUE(made);
    EXPECT_EQ(doc->SyncPairBlockCount, 26u);
    return {engine->Result().TimeDelay, engine->Result().SNR};
}

TEST(CorrelationPhysicsTest, TimeDelayWithinOneStepAtEveryDepth) {
    const struct {
        int depth;
        std::vector<double> delays;  // s; the window is +-(2d + 1) x 0.419 s
    } cases[] = {
        {0, {-0.3701, -0.1234, 0.0, 0.0512, 0.25, 0.38}},
        {1, {-1.15, -0.7071, -0.1, 0.45, 0.93, 1.2}},
        {2, {-2.0, -1.61, -0.9, 0.3, 1.37, 1.95}},
    };
    const double step = 0.0002048;
    for (const auto& c : cases) {
        double worst = 0.0;
        std::uint32_t weakest = 99;
        for (std::size_t i = 0; i < c.delays.size(); ++i) {
            const double d = c.delays[i];
            SCOPED_TRACE("depth " + std::to_string(c.depth) + ", delay " + std::to_string(d));
            const Outcome o = Correlate(c.depth, d, 1000 + 17 * i + 101 * c.depth);
            const double error = std::fabs(o.delay - d);
            EXPECT_LE(error, step) << "TimeDelay " << o.delay;
            EXPECT_EQ(o.delay < 0.0f, d < -step) << "sign";
            worst = std::max(worst, error);
            weakest = std::min(weakest, o.snr);
        }
        std::cout << "depth " << c.depth << ": largest delay error " << worst * 1e6 << " us ("
                  << worst / step << " steps), lowest SNR " << weakest << "\n";
    }
}

}  // namespace
}  // namespace vex2
