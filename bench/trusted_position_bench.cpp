// Time to a trusted position: how many pairs (and seconds at the line's speed)
// a crew waits on each kind of pipe until the distance shown stays within
// 0.5 m of the leak, and until the instrument's confidence says "trusted" and
// stays so with the distance right. The leak physics of basesim makes the
// blocks, coded as the units code them; plain, PHAT and SCOT engines correlate
// the same blocks as a two-station run does, with a restart of sampling every
// 20 pairs and no filter. Each scenario is run at its own leak level and 20 to
// 40 dB quieter (the shipped leaks stand well above the sensors' noise; at 40 dB
// quieter a leak is near the edge).
//
// Counters per case and weighting: pairs (until it stays within 0.5 m for the
// rest of the run, 0 if it never does), trusted (until the confidence stays
// trusted with the distance within 0.5 m, 0 if never), trusted_wrong (pairs at
// which the confidence said trusted while the distance was more than
// max(0.5 m, 1 % of the spacing) off), seconds (the first figure at the line's
// measured pace, VEX2_SECONDS_PER_PAIR, default the figure of
// bench/line_budget.sh in docs/performance.md), final_error_m. A line per case
// says which weighting the confidence points to: the first to be trusted.
// Figures are reported, never asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coded_block.h"
#include "comms/data_block_record.h"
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

constexpr int kPairs = 150;
constexpr int kPairsPerSync = 20;
constexpr double kTrustedMetres = 0.5;

double SecondsPerPair()
{
    const char* v = std::getenv("VEX2_SECONDS_PER_PAIR");
    const double s = v ? std::atof(v) : 0.0;
    return s > 0 ? s : 1.105;
}

// VEX2_CONFIDENCE_CSV: every weighting's confidence figures after every pair.
std::FILE* Csv()
{
    static std::FILE* f = [] {
        const char* path = std::getenv("VEX2_CONFIDENCE_CSV");
        std::FILE* file = path ? std::fopen(path, "w") : nullptr;
        if (file)
            std::fprintf(file, "case,setting,pair,error_m,level,significance,lead,line_share,windowed\n");
        return file;
    }();
    return f;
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

    const double length = GetTotalPipeLength(pipe);
    const double tolerance = std::max(kTrustedMetres, 0.01 * length);
    // As shipped, then PHAT and SCOT always on the Hann-windowed sums (to measure).
    struct Setting {
        const char* name;
        SpectralWeighting weighting;
        CCorrelation::WhitenedSums source;
    };
    constexpr int kSettings = 5;
    constexpr Setting kWeightings[kSettings] = {
        {"plain", SpectralWeighting::Plain, CCorrelation::WhitenedSums::Auto},
        {"PHAT", SpectralWeighting::Phat, CCorrelation::WhitenedSums::Auto},
        {"SCOT", SpectralWeighting::Scot, CCorrelation::WhitenedSums::Auto},
        {"PHAT-w", SpectralWeighting::Phat, CCorrelation::WhitenedSums::Windowed},
        {"SCOT-w", SpectralWeighting::Scot, CCorrelation::WhitenedSums::Windowed},
    };
    struct PerWeighting {
        int settledAt = 0;
        int trustedAt = 0;
        int trustedWrong = 0;
        double finalError = 0;
        ConfidenceLevel finalLevel = ConfidenceLevel::None;
    };
    std::array<PerWeighting, kSettings> w{};
    for (auto _ : state) {
        struct Engine {
            DocumentRecord doc;
            CCorrelation engine;
        };
        std::array<std::unique_ptr<Engine>, kSettings> engines;
        for (int i = 0; i < kSettings; ++i) {
            engines[i] = std::make_unique<Engine>();
            DocumentRecord& doc = engines[i]->doc;
            std::memset(&doc, 0, sizeof doc);
            std::copy(pipe.begin(), pipe.end(), doc.Pipe);
            doc.m_nDetectionRange = DetectionRangeForPipe(GetTotalPipeDelay(pipe), 0);
            engines[i]->engine.SetDocument(&doc);
            engines[i]->engine.SetSensorCombination(6);
            engines[i]->engine.SetSpectralWeighting(kWeightings[i].weighting);
            engines[i]->engine.SetWhitenedSums(kWeightings[i].source);
            engines[i]->engine.StartRun();
        }
        sim::LeakPhysics physics(*scenario);
        w = {};
        std::uint16_t number = 0;
        for (int pair = 1; pair <= kPairs; ++pair) {
            const auto blocks = physics.NextBlocks();
            const auto red = Coded(blocks[1], 1, number);
            const auto blue = Coded(blocks[2], 2, number);
            ++number;
            for (int i = 0; i < kSettings; ++i) {
                CCorrelation& engine = engines[i]->engine;
                engine.ProcessNewDataBlockRecord(red);
                engine.ProcessNewDataBlockRecord(blue);
                const LeakPosition shown = CalculateLeakPosition(pipe, engine.Result().TimeDelay);
                PerWeighting& p = w[i];
                p.finalError = std::abs(shown.flDistanceFromSensor1 - truth);
                p.finalLevel = engine.Confidence().level;
                const bool trusted = p.finalLevel == ConfidenceLevel::Trusted;
                if (p.finalError > kTrustedMetres)
                    p.settledAt = 0;
                else if (p.settledAt == 0)
                    p.settledAt = pair;
                if (!trusted || p.finalError > kTrustedMetres)
                    p.trustedAt = 0;
                else if (p.trustedAt == 0)
                    p.trustedAt = pair;
                if (trusted && p.finalError > tolerance)
                    ++p.trustedWrong;
                if (std::FILE* csv = Csv()) {
                    const CorrelationConfidence& c = engine.Confidence();
                    std::fprintf(csv, "%s@-%.0f,%s,%d,%.3f,%s,%.3f,%.3f,%.4f,%d\n", name.c_str(), quieterDb,
                                 kWeightings[i].name, pair, p.finalError, ConfidenceLevelName(c.level), c.significance,
                                 c.lead, c.lineShare, c.windowed ? 1 : 0);
                }
                if (pair % kPairsPerSync == 0)
                    engine.SensorsResynchronised();
            }
            if (pair % kPairsPerSync == 0)
                number = 0;
        }
    }
    int believe = -1;
    for (int i = 0; i < kSettings; ++i) {
        const PerWeighting& p = w[i];
        const char* weighting = kWeightings[i].name;
        std::printf("[ trusted ] %-16s -%2.0f dB %-6s: %s%d pairs, %.1f s at the line's pace; trusted after %d pairs "
                    "(%.1f s), trusted but wrong at %d pairs; after %d pairs error %.2f m, %s\n",
                    name.c_str(), quieterDb, weighting, p.settledAt ? "" : "never within 0.5 m for the rest of the run; ",
                    p.settledAt, p.settledAt * SecondsPerPair(), p.trustedAt, p.trustedAt * SecondsPerPair(),
                    p.trustedWrong, kPairs, p.finalError, ConfidenceLevelName(p.finalLevel));
        const std::string suffix = std::string("_") + weighting;
        state.counters["pairs" + suffix] = p.settledAt;
        state.counters["trusted" + suffix] = p.trustedAt;
        state.counters["trusted_wrong" + suffix] = p.trustedWrong;
        state.counters["seconds" + suffix] = p.settledAt * SecondsPerPair();
        state.counters["final_error_m" + suffix] = p.finalError;
        if (i < 3 && p.trustedAt > 0 && (believe < 0 || p.trustedAt < w[believe].trustedAt))
            believe = i;
    }
    if (believe >= 0)
        std::printf("[ trusted ] %-16s -%2.0f dB: believe %s, trusted after %d pairs (%.1f s)\n", name.c_str(),
                    quieterDb, kWeightings[believe].name, w[believe].trustedAt,
                    w[believe].trustedAt * SecondsPerPair());
    else
        std::printf("[ trusted ] %-16s -%2.0f dB: no weighting trusted\n", name.c_str(), quieterDb);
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
