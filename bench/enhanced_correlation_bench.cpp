// Plain, PHAT and SCOT correlation, each with and without the band the
// coherence suggests, over 36 basesim scenarios (six materials, two layouts,
// quiet / mains hum / traffic) at a sweep of leak levels. The leak physics of
// basesim makes the blocks, coded as the units code them; six engines take the
// same blocks as a two-station run does (a restart of sampling every 20 pairs):
//  - plain, PHAT, SCOT: the weighting chosen from the start, no filter;
//  - the same three with the suggested band: after every pair the band is
//    suggested from the run's coherence and accepted (the low and high cut-offs
//    set, the sums recorrelated), as an operator who takes every suggestion.
// A scenario counts as located when the distance shown after the last pair is
// within max(0.5 m, 1 % of the spacing) of the leak; "settled" is the pair from
// which it stays so. At the end of each run the band is also tried at other
// coherence thresholds, to choose the one the instrument offers.
//
// VEX2_ENHANCED_PAIRS sets the pairs of a run (default 40); VEX2_ENHANCED_LEVELS
// a comma list of leak levels in dB below each scenario's (default
// 20,25,30,35,40,45). Figures are reported, never asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "coded_block.h"
#include "comms/data_block_record.h"
#include "correlation/coherence.h"
#include "correlation/correlation.h"
#include "correlation/noise_synth.h"
#include "files/document_record.h"
#include "leak_physics.h"
#include "pipes/pipe_model.h"
#include "scenario.h"

namespace vex2 {
namespace {

using bench::Coded;

constexpr int kPairsPerSync = 20;
constexpr std::array<float, 5> kThresholds{0.05f, 0.1f, 0.2f, 0.3f, 0.5f};
constexpr int kSettings = 6;  // plain, PHAT, SCOT, then each with the band
const char* const kSettingNames[kSettings] = {"plain", "PHAT", "SCOT", "plain+band", "PHAT+band", "SCOT+band"};

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

std::vector<double> Levels() {
    std::vector<double> levels;
    const char* v = std::getenv("VEX2_ENHANCED_LEVELS");
    std::stringstream in(v ? v : "20,25,30,35,40,45");
    std::string item;
    while (std::getline(in, item, ',')) {
        levels.push_back(std::atof(item.c_str()));
    }
    return levels;
}

struct Layout {
    const char* material;
    double spacing_m;
    double leakFraction;  // of the spacing, from Red
    double diameter_mm;
    // The leak's level before the sweep: plastics soak up the high frequencies
    // within tens of metres, so their leaks start louder, to be as hard to hear
    // as the metals' at the same step of the sweep.
    double baseLevelDb;
};

// Six materials, two layouts each: metals and cement on longer spans, plastics
// on shorter ones.
constexpr Layout kLayouts[] = {
    {"cast_iron", 180, 0.35, 150, 0},        {"cast_iron", 320, 0.62, 200, 0},
    {"steel", 150, 0.28, 100, 0},            {"steel", 400, 0.55, 300, 0},
    {"ductile_iron", 220, 0.47, 150, 0},     {"ductile_iron", 300, 0.71, 250, 0},
    {"asbestos_cement", 120, 0.40, 150, 5},  {"asbestos_cement", 200, 0.66, 200, 10},
    {"pvc", 50, 0.31, 110, 25},              {"pvc", 90, 0.58, 160, 30},
    {"mdpe", 40, 0.45, 90, 25},              {"mdpe", 70, 0.34, 125, 30},
};

enum class Background { Quiet, Hum, Traffic };
const char* const kBackgroundNames[] = {"quiet", "hum", "traffic"};

sim::Scenario MakeScenario(const Layout& l, Background b, std::uint32_t seed) {
    sim::Scenario s;
    s.name = std::string(l.material) + "-" + std::to_string(static_cast<int>(l.spacing_m)) + "m-" +
             kBackgroundNames[static_cast<int>(b)];
    s.seed = seed;
    s.units[0].sensor = sim::SensorType::None;
    s.units[1].position_m = 0.0;
    s.units[2].position_m = l.spacing_m;
    s.units[3].present = false;
    s.units[3].sensor = sim::SensorType::None;
    s.units[3].position_m.reset();
    sim::PipeSegmentSpec seg;
    seg.material = l.material;
    seg.length_m = l.spacing_m;
    seg.diameter_mm = l.diameter_mm;
    s.segments = {seg};
    sim::LeakSpec leak;
    leak.position_m = l.spacing_m * l.leakFraction;
    leak.level_db = l.baseLevelDb;
    const bool plastic = std::string(l.material) == "pvc" || std::string(l.material) == "mdpe";
    leak.shape = plastic ? sim::LeakShape::Peak : sim::LeakShape::Band;
    leak.low_hz = 150.0;
    leak.high_hz = 900.0;
    leak.centre_hz = 250.0;
    leak.width_hz = 150.0;
    s.leaks = {leak};
    s.noise.sensor_noise_db = -26.0;
    if (b == Background::Hum) {
        s.noise.hum.level_db = -20.0;  // mains pick-up on both sensors, fixed phases
        s.noise.hum.fundamental_hz = 50.0;
        s.noise.hum.harmonics = 6;
    } else if (b == Background::Traffic) {
        s.noise.traffic.rate_per_min = 8.0;
        s.noise.traffic.duration_s = 3.0;
        s.noise.traffic.level_db = -10.0;
    }
    return s;
}

struct RunOutcome {
    std::array<bool, kSettings> located{};
    std::array<int, kSettings> settled{};  // 0: not settled at the end
    // At the end, the band at each threshold: located with plain / PHAT / SCOT.
    std::array<std::array<bool, 3>, kThresholds.size()> thresholdLocated{};
    std::array<bool, kThresholds.size()> thresholdFound{};
};

struct Engine {
    DocumentRecord doc;
    CCorrelation engine;
};

void ApplyBand(Engine& e, const SuggestedBand& band) {
    e.doc.Filters.flLowCutoff = band.Found ? band.LowHz : 0.0f;
    e.doc.Filters.flHighCutoff = band.Found ? band.HighHz : 0.0f;
    e.engine.StopRun();
    e.engine.ReCorrelate();
}

RunOutcome RunScenario(const sim::Scenario& scenario, double quieterDb, int pairs) {
    sim::Scenario s = scenario;
    for (auto& leak : s.leaks) {
        leak.level_db -= quieterDb;
    }
    std::vector<PipeSegment> pipe;
    for (const auto& seg : s.segments) {
        PipeSegment p{};
        p.flLength = static_cast<float>(seg.length_m);
        p.flDiameter = static_cast<float>(seg.diameter_mm);
        p.flVelocity = static_cast<float>(sim::LeakPhysics::SegmentVelocity(seg));
        p.bInUse = 1;
        pipe.push_back(p);
    }
    const double spacing = *s.units[2].position_m - *s.units[1].position_m;
    const double tolerance = std::max(0.5, 0.01 * spacing);
    const double truth = s.leaks[0].position_m - *s.units[1].position_m;
    auto locates = [&](const CCorrelation& e) {
        const LeakPosition shown = CalculateLeakPosition(pipe, e.Result().TimeDelay);
        return std::abs(shown.flDistanceFromSensor1 - truth) <= tolerance;
    };

    std::vector<std::unique_ptr<Engine>> engines;
    for (int i = 0; i < kSettings; ++i) {
        auto e = std::make_unique<Engine>();
        std::memset(&e->doc, 0, sizeof e->doc);
        std::copy(pipe.begin(), pipe.end(), e->doc.Pipe);
        e->doc.m_nDetectionRange = DetectionRangeForPipe(GetTotalPipeDelay(pipe), 0);
        e->engine.SetDocument(&e->doc);
        e->engine.SetSensorCombination(6);
        e->engine.SetSpectralWeighting(static_cast<SpectralWeighting>(i % 3));
        e->engine.StartRun();
        engines.push_back(std::move(e));
    }

    RunOutcome out;
    sim::LeakPhysics physics(s);
    std::uint16_t number = 0;
    for (int pair = 1; pair <= pairs; ++pair) {
        const auto blocks = physics.NextBlocks();
        const DataBlockRecord red = Coded(blocks[1], 1, number);
        const DataBlockRecord blue = Coded(blocks[2], 2, number);
        ++number;
        for (auto& e : engines) {
            e->engine.ProcessNewDataBlockRecord(red);
            e->engine.ProcessNewDataBlockRecord(blue);
        }
        const CCorrelation& reference = engines[0]->engine;
        const SuggestedBand band = SuggestBand(reference.Coherence(), reference.CoherencePairs());
        for (int i = 3; i < kSettings; ++i) {
            ApplyBand(*engines[i], band);
        }
        for (int i = 0; i < kSettings; ++i) {
            if (!locates(engines[i]->engine)) {
                out.settled[i] = 0;
            } else if (out.settled[i] == 0) {
                out.settled[i] = pair;
            }
        }
        if (pair % kPairsPerSync == 0) {
            for (auto& e : engines) {
                e->engine.SensorsResynchronised();
            }
            number = 0;
        }
    }
    for (int i = 0; i < kSettings; ++i) {
        out.located[i] = locates(engines[i]->engine);
    }
    if (std::getenv("VEX2_ENHANCED_VERBOSE")) {
        std::printf("[ scenario ] %-28s -%2.0f dB truth %6.1f m:", s.name.c_str(), quieterDb, truth);
        for (int i = 0; i < kSettings; ++i) {
            const LeakPosition shown = CalculateLeakPosition(pipe, engines[i]->engine.Result().TimeDelay);
            std::printf(" %s %.1f (SNR %u);", kSettingNames[i], shown.flDistanceFromSensor1,
                        engines[i]->engine.Result().SNR);
        }
        std::printf("\n");
    }
    const CCorrelation& reference = engines[0]->engine;
    const CoherenceValues coherence = reference.Coherence();
    for (std::size_t t = 0; t < kThresholds.size(); ++t) {
        const SuggestedBand band = SuggestBand(coherence, reference.CoherencePairs(), kThresholds[t]);
        out.thresholdFound[t] = band.Found;
        for (int w = 0; w < 3; ++w) {
            ApplyBand(*engines[w], band);
            out.thresholdLocated[t][w] = locates(engines[w]->engine);
        }
    }
    return out;
}

void BM_EnhancedCorrelation(benchmark::State& state) {
    const int pairs = EnvInt("VEX2_ENHANCED_PAIRS", 40);
    const std::vector<double> levels = Levels();
    std::vector<sim::Scenario> scenarios;
    std::uint32_t seed = 2100;
    for (const Layout& l : kLayouts) {
        for (Background b : {Background::Quiet, Background::Hum, Background::Traffic}) {
            scenarios.push_back(MakeScenario(l, b, seed++));
        }
    }
    for (auto _ : state) {
        std::printf("[ enhanced ] %zu scenarios, %d pairs each, located within max(0.5 m, 1 %% of the spacing)\n",
                    scenarios.size(), pairs);
        std::printf("[ enhanced ] %-8s", "level");
        for (const char* name : kSettingNames) {
            std::printf(" | %-10s", name);
        }
        std::printf("\n");
        for (double quieter : levels) {
            std::array<int, kSettings> located{};
            std::array<std::vector<int>, kSettings> settled;
            std::array<std::array<int, 3>, kThresholds.size()> thresholdLocated{};
            std::array<int, kThresholds.size()> thresholdFound{};
            std::array<std::array<int, kSettings>, 3> byBackground{};
            for (const sim::Scenario& sc : scenarios) {
                const RunOutcome r = RunScenario(sc, quieter, pairs);
                const int background = static_cast<int>(&sc - scenarios.data()) % 3;
                for (int i = 0; i < kSettings; ++i) {
                    located[i] += r.located[i];
                    byBackground[background][i] += r.located[i];
                    if (r.located[i] && r.settled[i] > 0) {
                        settled[i].push_back(r.settled[i]);
                    }
                }
                for (std::size_t t = 0; t < kThresholds.size(); ++t) {
                    thresholdFound[t] += r.thresholdFound[t];
                    for (int w = 0; w < 3; ++w) {
                        thresholdLocated[t][w] += r.thresholdLocated[t][w];
                    }
                }
            }
            std::printf("[ enhanced ] -%4.0f dB ", quieter);
            for (int i = 0; i < kSettings; ++i) {
                std::printf(" | %2d/%zu %3.0f%%", located[i], scenarios.size(), 100.0 * located[i] / scenarios.size());
            }
            std::printf("\n[ settle   ] -%4.0f dB  median pairs to settle (located runs):", quieter);
            for (int i = 0; i < kSettings; ++i) {
                auto& v = settled[i];
                std::sort(v.begin(), v.end());
                std::printf(" %s %d;", kSettingNames[i], v.empty() ? 0 : v[v.size() / 2]);
            }
            std::printf("\n[ noise    ] -%4.0f dB  located quiet/hum/traffic:", quieter);
            for (int i = 0; i < kSettings; ++i) {
                std::printf(" %s %d/%d/%d;", kSettingNames[i], byBackground[0][i], byBackground[1][i],
                            byBackground[2][i]);
            }
            std::printf("\n[ threshold] -%4.0f dB  band at the end, located plain/PHAT/SCOT (band found):", quieter);
            for (std::size_t t = 0; t < kThresholds.size(); ++t) {
                std::printf(" %.2f: %d/%d/%d (%d);", kThresholds[t], thresholdLocated[t][0], thresholdLocated[t][1],
                            thresholdLocated[t][2], thresholdFound[t]);
            }
            std::printf("\n");
            std::fflush(stdout);
            for (int i = 0; i < kSettings; ++i) {
                state.counters[std::string(kSettingNames[i]) + "@-" + std::to_string(static_cast<int>(quieter))] =
                    located[i];
            }
        }
    }
}

BENCHMARK(BM_EnhancedCorrelation)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vex2
