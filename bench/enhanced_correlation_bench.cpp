// Plain, PHAT and SCOT correlation and the instrument's confidence in each,
// over basesim's leak physics, the blocks coded as the units code them and fed
// to the engine as a two-station run does (a restart of sampling every 20 pairs).
//
// BM_EnhancedCorrelation: 36 scenarios (six materials, two layouts, quiet /
// mains hum / traffic) at a sweep of leak levels, with these settings:
//  - plain, PHAT, SCOT: the weighting chosen from the start, no filter;
//  - the same three with the suggested band: after every pair the band is
//    suggested from the run's coherence and accepted (the low and high cut-offs
//    set, the sums recorrelated), as an operator who takes every suggestion;
//  - PHAT and SCOT "before": whitening as it was before issue 27 (the plain
//    sums, no line left out), for the before/after comparison;
//  - PHAT and SCOT "windowed": always the Hann-windowed sums, lines left out;
//  - SCOT "coherence": SCOT's graph weighted by the measured coherence, and
//    SCOT "alone": without the coherence's corroboration of its confidence.
// At the end of each run the band is also tried at other coherence thresholds,
// to choose the one the instrument offers.
//
// BM_RealConditions: the conditions of issue 27 on the same twelve layouts:
//  - lines: a pump's lines (55.7 Hz and three harmonics, wandering by 0.3 %, at
//    both sensors with a fixed phase difference) 20, 30, 40 and 50 dB above the
//    leak band, with the leak 20 dB below its sweep level;
//  - bursts (the leak heard in bursts of one to four blocks) and a drifting
//    leak (its level rising 18 dB over the run);
//  - background only, no leak: the pump's lines at 30 and 50 dB, strong mains
//    hum, traffic, sensor noise alone. (Traffic is modelled per sensor, not as
//    a source on the pipe: nothing in these backgrounds has a delay, so any
//    trusted position in them is wrong.)
// Settings: plain, PHAT and SCOT as shipped; PHAT and SCOT before; and, to
// measure which remedy works, PHAT and SCOT on the plain sums with lines left
// out, and on the Hann-windowed sums always; SCOT coherence and SCOT alone.
//
// Per setting: located (the distance shown after the last pair within
// max(0.5 m, 1 % of the spacing) of the leak), trusted (the confidence said
// trusted after the last pair) and right, trusted but wrong (at the end; "ever":
// at any pair of the run), honestly unsure (not trusted and not located).
// Both benchmarks print an FNV-1a hash of every plain graph (values, heights,
// delay, SNR after every pair): the plain correlation is bit-identical when it
// matches the figure in docs/performance.md.
//
// VEX2_ENHANCED_PAIRS sets the pairs of a run (default 40); VEX2_ENHANCED_LEVELS
// a comma list of leak levels in dB below each scenario's (default
// 20,25,30,35,40,45); VEX2_CONFIDENCE_CSV a file that gets every setting's
// confidence figures after every pair (for setting the thresholds).
// Figures are reported, never asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "coded_block.h"
#include "comms/data_block_record.h"
#include "correlation/coherence.h"
#include "correlation/correlation.h"
#include "correlation/correlation_confidence.h"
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

// ------------------------------------------------------------------ settings

struct Setting {
    const char* name;
    SpectralWeighting weighting;
    bool band;
    CCorrelation::WhitenedSums source;
    bool excludeLines;
    bool coherence = false;     // SCOT's graph weighted by the measured coherence
    bool corroborate = true;    // SCOT's confidence corroborated by that weighting (as shipped)
};

using WS = CCorrelation::WhitenedSums;
constexpr SpectralWeighting kPlain = SpectralWeighting::Plain;
constexpr SpectralWeighting kPhat = SpectralWeighting::Phat;
constexpr SpectralWeighting kScot = SpectralWeighting::Scot;

const std::vector<Setting> kTableSettings = {
    {"plain", kPlain, false, WS::Auto, true},          {"PHAT", kPhat, false, WS::Auto, true},
    {"SCOT", kScot, false, WS::Auto, true},            {"plain+band", kPlain, true, WS::Auto, true},
    {"PHAT+band", kPhat, true, WS::Auto, true},        {"SCOT+band", kScot, true, WS::Auto, true},
    {"PHAT before", kPhat, false, WS::Plain, false},   {"SCOT before", kScot, false, WS::Plain, false},
    {"PHAT windowed", kPhat, false, WS::Windowed, true}, {"SCOT windowed", kScot, false, WS::Windowed, true},
    {"SCOT coherence", kScot, false, WS::Auto, true, true}, {"SCOT alone", kScot, false, WS::Auto, true, false, false},
};

const std::vector<Setting> kRealSettings = {
    {"plain", kPlain, false, WS::Auto, true},
    {"PHAT", kPhat, false, WS::Auto, true},
    {"SCOT", kScot, false, WS::Auto, true},
    {"PHAT before", kPhat, false, WS::Plain, false},
    {"SCOT before", kScot, false, WS::Plain, false},
    {"PHAT lines out", kPhat, false, WS::Plain, true},
    {"SCOT lines out", kScot, false, WS::Plain, true},
    {"PHAT windowed", kPhat, false, WS::Windowed, true},
    {"SCOT windowed", kScot, false, WS::Windowed, true},
    {"SCOT coherence", kScot, false, WS::Auto, true, true}, {"SCOT alone", kScot, false, WS::Auto, true, false, false},
};

// ------------------------------------------------------------------ layouts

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

std::vector<PipeSegment> PipeOf(const sim::Scenario& s) {
    std::vector<PipeSegment> pipe;
    for (const auto& seg : s.segments) {
        PipeSegment p{};
        p.flLength = static_cast<float>(seg.length_m);
        p.flDiameter = static_cast<float>(seg.diameter_mm);
        p.flVelocity = static_cast<float>(sim::LeakPhysics::SegmentVelocity(seg));
        p.bInUse = 1;
        pipe.push_back(p);
    }
    return pipe;
}

// ------------------------------------------------------------------ the plain graphs' hash

struct PlainHash {
    std::uint64_t value = 14695981039346656037ull;
    std::uint64_t graphs = 0;
    void Add(const void* data, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i) {
            value = (value ^ p[i]) * 1099511628211ull;
        }
    }
    void Add(const CorrelationResult& r) {
        Add(r.GraphValues.data(), sizeof r.GraphValues);
        Add(r.GraphHeights.data(), sizeof r.GraphHeights);
        Add(&r.TimeDelay, sizeof r.TimeDelay);
        Add(&r.SNR, sizeof r.SNR);
        ++graphs;
    }
};

// ------------------------------------------------------------------ one run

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

struct SettingOutcome {
    bool located = false;
    int settled = 0;  // the pair from which it stayed located; 0: not at the end
    ConfidenceLevel level = ConfidenceLevel::None;
    bool trustedWrongEver = false;
    int trustedAt = 0;  // the pair from which it stayed trusted and located; 0: not at the end
};

struct RunOutcome {
    std::vector<SettingOutcome> settings;
    // At the end, the band at each threshold: located with plain / PHAT / SCOT.
    std::array<std::array<bool, 3>, kThresholds.size()> thresholdLocated{};
    std::array<bool, kThresholds.size()> thresholdFound{};
};

std::FILE* ConfidenceCsv() {
    static std::FILE* f = [] {
        const char* path = std::getenv("VEX2_CONFIDENCE_CSV");
        std::FILE* file = path ? std::fopen(path, "w") : nullptr;
        if (file) {
            std::fprintf(file,
                         "run,setting,pair,has_leak,located,error_m,level,significance,lead,peak_ratio,line_share,"
                         "peak_at_zero,windowed,delay_ms,guard\n");
        }
        return file;
    }();
    return f;
}

// Blocks of Red and Blue, one pair at a time.
using PairSource = std::function<std::array<sim::TimeBlock, 2>()>;

RunOutcome RunPairs(const std::string& runName, const std::vector<PipeSegment>& pipe, std::optional<double> truth,
                    const std::vector<Setting>& settings, const PairSource& next, int pairs, PlainHash& hash,
                    bool thresholds) {
    double length = 0.0;
    for (const auto& p : pipe) {
        length += p.flLength;
    }
    const double tolerance = std::max(0.5, 0.01 * length);
    auto errorOf = [&](const CCorrelation& e) {
        const LeakPosition shown = CalculateLeakPosition(pipe, e.Result().TimeDelay);
        return truth ? std::abs(shown.flDistanceFromSensor1 - *truth) : 1e9;
    };

    std::vector<std::unique_ptr<Engine>> engines;
    for (const Setting& s : settings) {
        auto e = std::make_unique<Engine>();
        std::memset(&e->doc, 0, sizeof e->doc);
        std::copy(pipe.begin(), pipe.end(), e->doc.Pipe);
        e->doc.m_nDetectionRange = DetectionRangeForPipe(GetTotalPipeDelay(pipe), 0);
        e->engine.SetDocument(&e->doc);
        e->engine.SetSensorCombination(6);
        e->engine.SetSpectralWeighting(s.weighting);
        e->engine.SetWhitenedSums(s.source);
        e->engine.SetExcludeLines(s.excludeLines);
        e->engine.SetCoherenceWeighting(s.coherence);
        e->engine.SetCoherenceCorroboration(s.corroborate);
        e->engine.StartRun();
        engines.push_back(std::move(e));
    }
    const std::size_t reference = 0;  // a plain engine without band: its coherence gives the band

    RunOutcome out;
    out.settings.resize(settings.size());
    std::FILE* csv = ConfidenceCsv();
    std::uint16_t number = 0;
    for (int pair = 1; pair <= pairs; ++pair) {
        const auto blocks = next();
        const DataBlockRecord red = Coded(blocks[0], 1, number);
        const DataBlockRecord blue = Coded(blocks[1], 2, number);
        ++number;
        for (auto& e : engines) {
            e->engine.ProcessNewDataBlockRecord(red);
            e->engine.ProcessNewDataBlockRecord(blue);
        }
        bool anyBand = false;
        for (const Setting& s : settings) {
            anyBand = anyBand || s.band;
        }
        if (anyBand) {
            const CCorrelation& ref = engines[reference]->engine;
            const SuggestedBand band = SuggestBand(ref.Coherence(), ref.CoherencePairs());
            for (std::size_t i = 0; i < settings.size(); ++i) {
                if (settings[i].band) {
                    ApplyBand(*engines[i], band);
                }
            }
        }
        for (std::size_t i = 0; i < settings.size(); ++i) {
            const CCorrelation& e = engines[i]->engine;
            if (settings[i].weighting == kPlain) {
                hash.Add(e.Result());
            }
            const double error = errorOf(e);
            const bool located = error <= tolerance;
            const CorrelationConfidence& c = e.Confidence();
            const bool trusted = c.level == ConfidenceLevel::Trusted;
            SettingOutcome& o = out.settings[i];
            o.settled = !located ? 0 : (o.settled == 0 ? pair : o.settled);
            o.trustedAt = !(located && trusted) ? 0 : (o.trustedAt == 0 ? pair : o.trustedAt);
            o.trustedWrongEver = o.trustedWrongEver || (trusted && !located);
            if (csv) {
                std::fprintf(csv, "%s,%s,%d,%d,%d,%.3f,%s,%.3f,%.3f,%.3f,%.4f,%d,%d,%.3f,%u\n", runName.c_str(),
                             settings[i].name, pair, truth ? 1 : 0, located ? 1 : 0, truth ? error : -1.0,
                             ConfidenceLevelName(c.level), c.significance, c.lead, c.peakRatio, c.lineShare,
                             c.peakAtZero ? 1 : 0, e.WhitenedFromWindowedSums() ? 1 : 0,
                             1000.0 * e.Result().TimeDelay, c.guard);
            }
        }
        if (pair % kPairsPerSync == 0) {
            for (auto& e : engines) {
                e->engine.SensorsResynchronised();
            }
            number = 0;
        }
    }
    for (std::size_t i = 0; i < settings.size(); ++i) {
        out.settings[i].located = errorOf(engines[i]->engine) <= tolerance;
        out.settings[i].level = engines[i]->engine.Confidence().level;
    }
    if (std::getenv("VEX2_ENHANCED_VERBOSE")) {
        std::printf("[ scenario ] %-34s truth %6.1f m:", runName.c_str(), truth.value_or(-1.0));
        for (std::size_t i = 0; i < settings.size(); ++i) {
            const LeakPosition shown = CalculateLeakPosition(pipe, engines[i]->engine.Result().TimeDelay);
            std::printf(" %s %.1f (SNR %u, %s);", settings[i].name, shown.flDistanceFromSensor1,
                        engines[i]->engine.Result().SNR, ConfidenceLevelName(engines[i]->engine.Confidence().level));
        }
        std::printf("\n");
    }
    if (thresholds) {
        const CCorrelation& ref = engines[reference]->engine;
        const CoherenceValues coherence = ref.Coherence();
        for (std::size_t t = 0; t < kThresholds.size(); ++t) {
            const SuggestedBand band = SuggestBand(coherence, ref.CoherencePairs(), kThresholds[t]);
            out.thresholdFound[t] = band.Found;
            for (int w = 0; w < 3; ++w) {
                ApplyBand(*engines[w], band);
                out.thresholdLocated[t][w] = errorOf(engines[w]->engine) <= tolerance;
            }
        }
    }
    return out;
}

// Per setting over a group of runs.
struct Tally {
    int runs = 0;
    std::vector<int> located, trustedRight, trustedWrong, trustedWrongEver, unsure, interference;
    std::vector<std::vector<int>> settled, trustedAt;
    explicit Tally(std::size_t n)
        : located(n), trustedRight(n), trustedWrong(n), trustedWrongEver(n), unsure(n), interference(n), settled(n),
          trustedAt(n) {}
    void Add(const RunOutcome& r) {
        ++runs;
        for (std::size_t i = 0; i < r.settings.size(); ++i) {
            const SettingOutcome& o = r.settings[i];
            const bool trusted = o.level == ConfidenceLevel::Trusted;
            located[i] += o.located;
            trustedRight[i] += trusted && o.located;
            trustedWrong[i] += trusted && !o.located;
            trustedWrongEver[i] += o.trustedWrongEver;
            unsure[i] += !trusted && !o.located;
            interference[i] += o.level == ConfidenceLevel::Interference;
            if (o.located && o.settled > 0) {
                settled[i].push_back(o.settled);
            }
            if (o.trustedAt > 0) {
                trustedAt[i].push_back(o.trustedAt);
            }
        }
    }
};

int Median(std::vector<int> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// "located/trusted right/trusted wrong (ever)/honestly unsure" per setting.
void PrintTally(const char* tag, const std::string& label, const Tally& t, const std::vector<Setting>& settings) {
    std::printf("[ %-9s] %-18s", tag, label.c_str());
    for (std::size_t i = 0; i < settings.size(); ++i) {
        std::printf(" | %2d %2d %d(%d) %2d", t.located[i], t.trustedRight[i], t.trustedWrong[i],
                    t.trustedWrongEver[i], t.unsure[i]);
    }
    std::printf("\n");
}

void PrintHeader(const char* tag, const std::vector<Setting>& settings) {
    std::printf("[ %-9s] %-18s", tag, "");
    for (const Setting& s : settings) {
        std::printf(" | %-13s", s.name);
    }
    std::printf("\n[ %-9s] %-18s", tag, "runs");
    for (std::size_t i = 0; i < settings.size(); ++i) {
        std::printf(" | %-13s", "loc tr wr(ev) un");
    }
    std::printf("\n");
}

// ------------------------------------------------------------------ BM_EnhancedCorrelation

RunOutcome RunScenario(const sim::Scenario& scenario, double quieterDb, int pairs, PlainHash& hash) {
    sim::Scenario s = scenario;
    for (auto& leak : s.leaks) {
        leak.level_db -= quieterDb;
    }
    const std::vector<PipeSegment> pipe = PipeOf(s);
    const double truth = s.leaks[0].position_m - *s.units[1].position_m;
    auto physics = std::make_shared<sim::LeakPhysics>(s);
    const PairSource next = [physics] {
        const auto blocks = physics->NextBlocks();
        return std::array<sim::TimeBlock, 2>{blocks[1], blocks[2]};
    };
    char name[96];
    std::snprintf(name, sizeof name, "%s@-%.0fdB", s.name.c_str(), quieterDb);
    return RunPairs(name, pipe, truth, kTableSettings, next, pairs, hash, true);
}

void BM_EnhancedCorrelation(benchmark::State& state) {
    const int pairs = EnvInt("VEX2_ENHANCED_PAIRS", 40);
    const std::vector<double> levels = Levels();
    const std::vector<Setting>& settings = kTableSettings;
    std::vector<sim::Scenario> scenarios;
    std::uint32_t seed = 2100;
    for (const Layout& l : kLayouts) {
        for (Background b : {Background::Quiet, Background::Hum, Background::Traffic}) {
            scenarios.push_back(MakeScenario(l, b, seed++));
        }
    }
    for (auto _ : state) {
        PlainHash hash;
        std::printf("[ enhanced ] %zu scenarios, %d pairs each, located within max(0.5 m, 1 %% of the spacing)\n",
                    scenarios.size(), pairs);
        std::printf("[ enhanced ] %-8s", "level");
        for (const Setting& s : settings) {
            std::printf(" | %-11s", s.name);
        }
        std::printf("\n");
        Tally all(settings.size());
        for (double quieter : levels) {
            Tally tally(settings.size());
            std::array<std::array<int, 3>, kThresholds.size()> thresholdLocated{};
            std::array<int, kThresholds.size()> thresholdFound{};
            std::vector<std::array<int, 3>> byBackground(settings.size());
            for (const sim::Scenario& sc : scenarios) {
                const RunOutcome r = RunScenario(sc, quieter, pairs, hash);
                const int background = static_cast<int>(&sc - scenarios.data()) % 3;
                tally.Add(r);
                all.Add(r);
                for (std::size_t i = 0; i < settings.size(); ++i) {
                    byBackground[i][background] += r.settings[i].located;
                }
                for (std::size_t t = 0; t < kThresholds.size(); ++t) {
                    thresholdFound[t] += r.thresholdFound[t];
                    for (int w = 0; w < 3; ++w) {
                        thresholdLocated[t][w] += r.thresholdLocated[t][w];
                    }
                }
            }
            std::printf("[ enhanced ] -%4.0f dB ", quieter);
            for (std::size_t i = 0; i < settings.size(); ++i) {
                std::printf(" | %2d/%zu %3.0f%%", tally.located[i], scenarios.size(),
                            100.0 * tally.located[i] / scenarios.size());
            }
            std::printf("\n[ settle   ] -%4.0f dB  median pairs to settle (located runs):", quieter);
            for (std::size_t i = 0; i < settings.size(); ++i) {
                std::printf(" %s %d;", settings[i].name, Median(tally.settled[i]));
            }
            std::printf("\n[ noise    ] -%4.0f dB  located quiet/hum/traffic:", quieter);
            for (std::size_t i = 0; i < settings.size(); ++i) {
                std::printf(" %s %d/%d/%d;", settings[i].name, byBackground[i][0], byBackground[i][1],
                            byBackground[i][2]);
            }
            std::printf("\n[ threshold] -%4.0f dB  band at the end, located plain/PHAT/SCOT (band found):", quieter);
            for (std::size_t t = 0; t < kThresholds.size(); ++t) {
                std::printf(" %.2f: %d/%d/%d (%d);", kThresholds[t], thresholdLocated[t][0], thresholdLocated[t][1],
                            thresholdLocated[t][2], thresholdFound[t]);
            }
            std::printf("\n");
            PrintHeader("trust", settings);
            char label[32];
            std::snprintf(label, sizeof label, "-%.0f dB", quieter);
            PrintTally("trust", label, tally, settings);
            std::fflush(stdout);
            for (std::size_t i = 0; i < settings.size(); ++i) {
                state.counters[std::string(settings[i].name) + "@-" + std::to_string(static_cast<int>(quieter))] =
                    tally.located[i];
            }
        }
        PrintTally("trust", "all levels", all, settings);
        std::printf("[ hash     ] plain graphs: %016llx over %llu graphs\n", static_cast<unsigned long long>(hash.value),
                    static_cast<unsigned long long>(hash.graphs));
        std::fflush(stdout);
    }
}

BENCHMARK(BM_EnhancedCorrelation)->Iterations(1)->Unit(benchmark::kSecond);

// ------------------------------------------------------------------ BM_RealConditions

enum class Kind { Lines, Bursts, Drift, BackgroundLines, BackgroundHum, BackgroundTraffic, BackgroundQuiet };

struct RealCase {
    Kind kind;
    double lineDb;  // the pump's lines above the leak band (Lines, BackgroundLines)
    const char* label;
    double leakDb = 30.0;  // the leak below its sweep level
};

// A pump's lines heard at both sensors: 55.7 Hz and harmonics at amplitudes 1,
// 1/2, 1/3, 1/4, the frequency wandering by 0.3 % over 23 s, the pump beyond
// Red so that Blue hears it `delay` later and 3 dB weaker.
class PumpLines {
public:
    PumpLines(double amplitude, double delay) : amplitude_(amplitude), delay_(delay) {}
    void Add(std::uint64_t firstSample, sim::TimeBlock& red, sim::TimeBlock& blue) const {
        if (amplitude_ <= 0.0) {
            return;
        }
        for (std::size_t n = 0; n < red.size(); ++n) {
            const double t = static_cast<double>(firstSample + n) / sim::kSampleRate;
            const double p1 = Phase(t);
            const double p2 = Phase(t - delay_);
            for (int h = 1; h <= 4; ++h) {
                red[n] += amplitude_ / h * std::cos(h * p1);
                blue[n] += 0.7 * amplitude_ / h * std::cos(h * p2 + 0.3 * h);
            }
        }
    }

private:
    static double Phase(double t) {
        constexpr double f0 = 55.7;
        constexpr double wander = 0.003;
        constexpr double period = 23.0;
        const double twoPi = 2.0 * std::numbers::pi;
        return twoPi * f0 * (t - wander * period / twoPi * std::cos(twoPi * t / period));
    }
    double amplitude_;
    double delay_;
};

// Mean power per bin of the leak alone in its band at the two sensors, as the
// units' spectra (UnitBlockSpectrum) hold it.
double LeakBandPower(const sim::Scenario& leakOnly) {
    sim::Scenario s = leakOnly;
    s.seed += 7777;
    sim::LeakPhysics physics(s);
    const sim::LeakSpec& leak = s.leaks[0];
    const bool peak = leak.shape == sim::LeakShape::Peak;
    const double lo = peak ? leak.centre_hz - 0.5 * leak.width_hz : leak.low_hz;
    const double hi = peak ? leak.centre_hz + 0.5 * leak.width_hz : leak.high_hz;
    double sum = 0.0;
    int count = 0;
    for (int b = 0; b < 4; ++b) {
        const auto blocks = physics.NextBlocks();
        for (int u : {1, 2}) {
            const UnitSpectrum x = UnitBlockSpectrum(blocks[u]);
            for (int k = 0; k < UNIT_SPECTRUM_BINS; ++k) {
                const double f = k / UNIT_BLOCK_SECONDS;
                if (f >= lo && f <= hi) {
                    sum += std::norm(x[k]);
                    ++count;
                }
            }
        }
    }
    return count > 0 ? sum / count : 0.0;
}

RunOutcome RunRealCase(const Layout& layout, const RealCase& rc, std::uint32_t seed, int pairs, PlainHash& hash) {
    const bool background = rc.kind == Kind::BackgroundLines || rc.kind == Kind::BackgroundHum ||
                            rc.kind == Kind::BackgroundTraffic || rc.kind == Kind::BackgroundQuiet;
    sim::Scenario base = MakeScenario(layout, Background::Quiet, seed);
    base.leaks[0].level_db -= rc.leakDb;
    const std::vector<PipeSegment> pipe = PipeOf(base);
    // The leak alone, and the background alone, added block by block.
    sim::Scenario leakOnly = base;
    leakOnly.noise.sensor_noise_db = -300.0;
    sim::Scenario bg = base;
    bg.seed = seed + 500;
    bg.leaks.clear();
    if (rc.kind == Kind::BackgroundHum) {
        bg.noise.hum.level_db = -10.0;
        bg.noise.hum.fundamental_hz = 50.0;
        bg.noise.hum.harmonics = 6;
    } else if (rc.kind == Kind::BackgroundTraffic) {
        bg.noise.traffic.rate_per_min = 8.0;
        bg.noise.traffic.duration_s = 3.0;
        bg.noise.traffic.level_db = -10.0;
    }
    const double bandPower = LeakBandPower(leakOnly);
    double lineDb = 0.0;
    if (rc.kind == Kind::Lines || rc.kind == Kind::BackgroundLines) {
        lineDb = rc.lineDb;
    }
    // A line of amplitude A puts (A N / 2)^2 into its bin.
    const double amplitude =
        lineDb > 0.0 ? 2.0 * std::sqrt(bandPower * std::pow(10.0, lineDb / 10.0)) / UNIT_BLOCK_SAMPLES : 0.0;
    const double pumpDelay = layout.spacing_m / sim::LeakPhysics::SegmentVelocity(base.segments[0]);

    auto leakPhysics = std::make_shared<sim::LeakPhysics>(leakOnly);
    auto bgPhysics = std::make_shared<sim::LeakPhysics>(bg);
    auto lines = std::make_shared<PumpLines>(amplitude, pumpDelay);
    auto rng = std::make_shared<std::mt19937>(seed * 31u + 7u);
    // The leak's gain at the start of each block (linear inside it).
    auto gains = std::make_shared<std::vector<double>>();
    std::bernoulli_distribution burstStarts(0.25);
    std::uniform_int_distribution<int> burstLength(1, 4);
    for (int b = 0; b <= pairs; ++b) {
        double g = 1.0;
        if (background) {
            g = 0.0;
        } else if (rc.kind == Kind::Drift) {
            g = std::pow(10.0, (-12.0 + 18.0 * b / std::max(1, pairs)) / 20.0);
        } else if (rc.kind == Kind::Bursts) {
            g = 0.0;
        }
        gains->push_back(g);
    }
    if (rc.kind == Kind::Bursts) {
        for (int b = 0; b <= pairs;) {
            if (burstStarts(*rng)) {
                const int length = burstLength(*rng);
                for (int j = b; j < std::min(pairs + 1, b + length); ++j) {
                    (*gains)[j] = 2.0;
                }
                b += length + 1;
            } else {
                ++b;
            }
        }
    }
    auto block = std::make_shared<std::uint64_t>(0);
    const PairSource next = [=] {
        const auto leakBlocks = leakPhysics->NextBlocks();
        const auto bgBlocks = bgPhysics->NextBlocks();
        std::array<sim::TimeBlock, 2> out{bgBlocks[1], bgBlocks[2]};
        const std::size_t b = std::min<std::size_t>(*block, gains->size() - 2);
        const double g0 = (*gains)[b];
        const double g1 = (*gains)[b + 1];
        for (std::size_t n = 0; n < sim::kBlockSamples; ++n) {
            const double g = g0 + (g1 - g0) * static_cast<double>(n) / sim::kBlockSamples;
            out[0][n] += g * leakBlocks[1][n];
            out[1][n] += g * leakBlocks[2][n];
        }
        lines->Add(*block * sim::kBlockSamples, out[0], out[1]);
        ++*block;
        return out;
    };
    std::optional<double> truth;
    if (!background) {
        truth = base.leaks[0].position_m - *base.units[1].position_m;
    }
    char name[96];
    std::snprintf(name, sizeof name, "%s-%dm-%s", layout.material, static_cast<int>(layout.spacing_m), rc.label);
    return RunPairs(name, pipe, truth, kRealSettings, next, pairs, hash, false);
}

void BM_RealConditions(benchmark::State& state) {
    const int pairs = EnvInt("VEX2_ENHANCED_PAIRS", 40);
    const std::vector<Setting>& settings = kRealSettings;
    const std::vector<RealCase> cases = {
        {Kind::Lines, 20, "lines+20dB"},       {Kind::Lines, 30, "lines+30dB"},
        {Kind::Lines, 40, "lines+40dB"},       {Kind::Lines, 50, "lines+50dB"},
        {Kind::Bursts, 0, "bursts"},           {Kind::Drift, 0, "drifting"},
        {Kind::BackgroundLines, 30, "bg lines+30dB"}, {Kind::BackgroundLines, 50, "bg lines+50dB"},
        {Kind::BackgroundHum, 0, "bg hum"},     {Kind::BackgroundTraffic, 0, "bg traffic"},
        {Kind::BackgroundQuiet, 0, "bg quiet"},
    };
    for (auto _ : state) {
        PlainHash hash;
        std::printf("[ real     ] %zu layouts, %d pairs each; per setting: located, trusted and right, trusted but "
                    "wrong at the end (at any pair), honestly unsure\n",
                    std::size(kLayouts), pairs);
        PrintHeader("real", settings);
        Tally leaks(settings.size());
        Tally backgrounds(settings.size());
        for (const RealCase& rc : cases) {
            Tally tally(settings.size());
            std::uint32_t seed = 4100;
            for (const Layout& l : kLayouts) {
                const RunOutcome r = RunRealCase(l, rc, seed++, pairs, hash);
                tally.Add(r);
                (rc.kind == Kind::Lines || rc.kind == Kind::Bursts || rc.kind == Kind::Drift ? leaks : backgrounds)
                    .Add(r);
            }
            PrintTally("real", rc.label, tally, settings);
            std::fflush(stdout);
            for (std::size_t i = 0; i < settings.size(); ++i) {
                state.counters[std::string(settings[i].name) + "@" + rc.label] = tally.located[i];
            }
        }
        PrintTally("real", "all with a leak", leaks, settings);
        PrintTally("real", "all background", backgrounds, settings);
        std::printf("[ hash     ] plain graphs: %016llx over %llu graphs\n", static_cast<unsigned long long>(hash.value),
                    static_cast<unsigned long long>(hash.graphs));
        std::fflush(stdout);
    }
}

BENCHMARK(BM_RealConditions)->Iterations(1)->Unit(benchmark::kSecond);

// ------------------------------------------------------------------ BM_WindowScallop

// The windowed sums' price: a delay of u blocks is seen through the Hann
// window's autocorrelation at the distance of u from the nearest whole block
// (the lagged segments' zero lag), deepest half a block from it. Synthetic
// white leak and noise (noise_synth.h), leak and noise alike, depth 2, 20
// pairs, delays from 0 to 1.5 blocks: PHAT of the plain and of the windowed
// sums, the peak over the median (peak ratio), whether the peak is within two
// values of the delay, and the window's own factor.
void BM_WindowScallop(benchmark::State& state) {
    constexpr int kPairs = 20;
    // The Hann window's autocorrelation, normalised, at a lag of n samples.
    auto hann = [](int n) {
        double r = 0.0;
        double r0 = 0.0;
        for (int i = 0; i < UNIT_BLOCK_SAMPLES; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / UNIT_BLOCK_SAMPLES);
            r0 += w * w;
            if (i + n < UNIT_BLOCK_SAMPLES) {
                r += w * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + n) / UNIT_BLOCK_SAMPLES));
            }
        }
        return r / r0;
    };
    for (auto _ : state) {
        std::printf("[ scallop  ] delay (blocks) | window factor | PHAT plain sums: ratio located | windowed: ratio "
                    "located\n");
        for (int tenth = 0; tenth <= 15; ++tenth) {
            const double blocks = tenth / 10.0;
            const int samples = static_cast<int>(blocks * UNIT_BLOCK_SAMPLES);
            const double fromWhole = std::abs(blocks - std::round(blocks));
            NoiseSynth synth(900 + tenth);
            synth.AddSensor({0.0, 1.0, 1.0, 31});
            synth.AddSensor({samples / UNIT_SAMPLE_RATE, 1.0, 1.0, 32});
            std::array<double, 2> ratio{};
            std::array<bool, 2> located{};
            for (int windowed = 0; windowed < 2; ++windowed) {
                auto e = std::make_unique<Engine>();
                std::memset(&e->doc, 0, sizeof e->doc);
                e->doc.m_nDetectionRange = 2;
                e->engine.SetDocument(&e->doc);
                e->engine.SetSpectralWeighting(kPhat);
                e->engine.SetWhitenedSums(windowed ? WS::Windowed : WS::Plain);
                e->engine.StartRun();
                for (int p = 0; p < kPairs; ++p) {
                    e->engine.ProcessNewDataBlockRecord(synth.MakeBlock(0, p, 1, static_cast<std::uint16_t>(p)));
                    e->engine.ProcessNewDataBlockRecord(synth.MakeBlock(1, p, 2, static_cast<std::uint16_t>(p)));
                }
                ratio[windowed] = e->engine.Confidence().peakRatio;
                const double step = CORRELATION_STEP_SECONDS;
                located[windowed] = std::abs(e->engine.Result().TimeDelay + samples / UNIT_SAMPLE_RATE) <= 2 * step;
            }
            std::printf("[ scallop  ] %4.1f           | %5.2f         | %6.1f %s                | %6.1f %s\n", blocks,
                        hann(static_cast<int>(fromWhole * UNIT_BLOCK_SAMPLES)), ratio[0], located[0] ? "yes" : "no ",
                        ratio[1], located[1] ? "yes" : "no ");
            std::fflush(stdout);
        }
    }
}

BENCHMARK(BM_WindowScallop)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vex2
