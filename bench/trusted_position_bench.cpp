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
// WhyNotTrusted: what the physics allows on each pipe (below).
// Figures are reported, never asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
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

// The shipped scenario with its leaks `quieterDb` quieter; the benchmark is
// skipped with the reason when it cannot be read.
std::optional<sim::Scenario> quieter_scenario(benchmark::State& state, const std::string& name, double quieterDb)
{
    std::string error;
    auto scenario = sim::LoadScenarioFile(sim::ResolveScenario(name), error);
    if (!scenario) {
        state.SkipWithError(("scenario " + name + ": " + error).c_str());
        return std::nullopt;
    }
    for (auto& leak : scenario->leaks)
        leak.level_db -= quieterDb;
    return scenario;
}

void BM_PairsToTrustedPosition(benchmark::State& state, std::string name, double quieterDb)
{
    auto scenario = quieter_scenario(state, name, quieterDb);
    if (!scenario)
        return;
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
    // As shipped; then, to measure, PHAT and SCOT always on the Hann-windowed
    // sums, SCOT's graph weighted by the measured coherence, and SCOT without
    // the coherence's corroboration of its confidence (as before).
    struct Setting {
        const char* name;
        SpectralWeighting weighting;
        CCorrelation::WhitenedSums source;
        bool coherence;
        bool corroborate = true;
    };
    constexpr int kSettings = 7;
    constexpr Setting kWeightings[kSettings] = {
        {"plain", SpectralWeighting::Plain, CCorrelation::WhitenedSums::Auto, false},
        {"PHAT", SpectralWeighting::Phat, CCorrelation::WhitenedSums::Auto, false},
        {"SCOT", SpectralWeighting::Scot, CCorrelation::WhitenedSums::Auto, false},
        {"PHAT-w", SpectralWeighting::Phat, CCorrelation::WhitenedSums::Windowed, false},
        {"SCOT-w", SpectralWeighting::Scot, CCorrelation::WhitenedSums::Windowed, false},
        {"SCOT-coh", SpectralWeighting::Scot, CCorrelation::WhitenedSums::Auto, true},
        {"SCOT-alone", SpectralWeighting::Scot, CCorrelation::WhitenedSums::Auto, false, false},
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
            engines[i]->engine.SetCoherenceWeighting(kWeightings[i].coherence);
            engines[i]->engine.SetCoherenceCorroboration(kWeightings[i].corroborate);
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

// ---------------------------------------------------------------- why a case is not trusted

// What the physics allows: the leak's and the background's power per bin at
// each sensor (from the leak alone and the background alone, 64 blocks each),
// the coherence a perfect estimate would have in each bin,
// g2 = L1 L2 / ((L1 + N1)(L2 + N2)), and from it the peak over the noise's
// standard deviation that the best weighting (g2 / (1 - g2) / |G12|, which
// needs the true coherence) would reach after n pairs, sqrt(2 n sum g2 / (1 - g2)),
// against SCOT with the true auto-spectra over every bin, sum g / sqrt(K / (2 n)).
// Also the delay, the tolerance as a delay at the leak's segment and at the
// fastest, and the guard the confidence uses.
void BM_WhyNotTrusted(benchmark::State& state, std::string name, double quieterDb)
{
    auto scenario = quieter_scenario(state, name, quieterDb);
    if (!scenario)
        return;
    sim::Scenario leakOnly = *scenario;
    leakOnly.noise.sensor_noise_db = -300.0;
    leakOnly.noise.hum.level_db = -300.0;
    sim::Scenario background = *scenario;
    background.leaks.clear();
    constexpr int kBlocks = 64;
    std::array<std::array<double, UNIT_SPECTRUM_BINS>, 2> leakPower{};
    std::array<std::array<double, UNIT_SPECTRUM_BINS>, 2> noisePower{};
    for (auto _ : state) {
        sim::LeakPhysics leak(leakOnly);
        sim::LeakPhysics noise(background);
        for (int b = 0; b < kBlocks; ++b) {
            const auto l = leak.NextBlocks();
            const auto n = noise.NextBlocks();
            for (int u = 0; u < 2; ++u) {
                const UnitSpectrum ls = UnitBlockSpectrum(l[u + 1]);
                const UnitSpectrum ns = UnitBlockSpectrum(n[u + 1]);
                for (int k = 0; k < UNIT_SPECTRUM_BINS; ++k) {
                    leakPower[u][k] += std::norm(ls[k]) / kBlocks;
                    noisePower[u][k] += std::norm(ns[k]) / kBlocks;
                }
            }
        }
    }
    std::array<double, UNIT_SPECTRUM_BINS> g2{};
    double sumG2 = 0, sumMl = 0, sumG = 0, peakG2 = 0;
    int above01 = 0, above001 = 0, lo = -1, hi = -1;
    for (int k = 1; k < UNIT_SPECTRUM_BINS; ++k) {
        const double l1 = leakPower[0][k], l2 = leakPower[1][k];
        const double n1 = noisePower[0][k], n2 = noisePower[1][k];
        const double d = (l1 + n1) * (l2 + n2);
        g2[k] = d > 0 ? l1 * l2 / d : 0.0;
        sumG2 += g2[k];
        sumMl += g2[k] / std::max(1e-9, 1.0 - g2[k]);
        sumG += std::sqrt(g2[k]);
        peakG2 = std::max(peakG2, g2[k]);
        above01 += g2[k] >= 0.1;
        if (g2[k] >= 0.01) {
            ++above001;
            lo = lo < 0 ? k : lo;
            hi = k;
        }
    }
    std::printf("[ why     ] %-16s -%2.0f dB: coherence per bin: largest %.3f, bins >= 0.1: %d, >= 0.01: %d "
                "(%.0f..%.0f Hz); sum g2 %.2f\n",
                name.c_str(), quieterDb, peakG2, above01, above001, lo / UNIT_BLOCK_SECONDS, hi / UNIT_BLOCK_SECONDS,
                sumG2);
    // Bands of 50 Hz: leak over background at each sensor, mean coherence.
    std::printf("[ why     ] %-16s -%2.0f dB: per 50 Hz, leak/background dB at Red, Blue; coherence:", name.c_str(),
                quieterDb);
    const int step = static_cast<int>(50.0 * UNIT_BLOCK_SECONDS);
    for (int k0 = 1; k0 + step <= 840; k0 += step) {
        double l1 = 0, l2 = 0, n1 = 0, n2 = 0, g = 0;
        for (int k = k0; k < k0 + step; ++k) {
            l1 += leakPower[0][k], l2 += leakPower[1][k], n1 += noisePower[0][k], n2 += noisePower[1][k], g += g2[k];
        }
        std::printf(" %.0f: %+.0f/%+.0f %.3f;", (k0 + step / 2) / UNIT_BLOCK_SECONDS, 10 * std::log10(l1 / n1),
                    10 * std::log10(l2 / n2), g / step);
    }
    std::printf("\n");
    for (int n : {10, 20, 40, 150}) {
        std::printf("[ why     ] %-16s -%2.0f dB: after %3d pairs peak/sigma: best weighting %.1f, SCOT %.1f\n",
                    name.c_str(), quieterDb, n, std::sqrt(2.0 * n * sumMl),
                    sumG / std::sqrt((UNIT_SPECTRUM_BINS - 1) / (2.0 * n)));
    }
    // The leak's own correlation shape under each weighting (zero phase, folded
    // as the engine folds it: a value from two half-sample points): its highest
    // lobe beyond the guard over its peak, r. The lead then cannot exceed
    // (1 - r) x peak / sigma, however good the weighting.
    std::vector<PipeSegment> lobePipe;
    for (const auto& s : scenario->segments) {
        PipeSegment seg{};
        seg.flLength = static_cast<float>(s.length_m);
        seg.flVelocity = static_cast<float>(sim::LeakPhysics::SegmentVelocity(s));
        seg.bInUse = 1;
        lobePipe.push_back(seg);
    }
    const int guard = static_cast<int>(PeakGuardForPipe(lobePipe));
    auto lobe = [&](bool best) {
        constexpr int kValues = 1200;
        std::vector<double> folded(2 * kValues + 1);
        for (int v = -kValues; v <= kValues; ++v) {
            double h[2] = {0, 0};
            for (int half = 0; half < 2; ++half) {
                const int m = 2 * v + half;
                for (int k = 1; k < UNIT_SPECTRUM_BINS; ++k) {
                    const double a = best ? g2[k] / std::max(1e-9, 1.0 - g2[k]) : std::sqrt(g2[k]);
                    h[half] += a * std::cos(2.0 * std::numbers::pi * k * m / (2.0 * UNIT_BLOCK_SAMPLES));
                }
            }
            folded[v + kValues] = std::hypot(h[0], h[1]);
        }
        double rival = 0;
        for (int i = 1; i + 1 < static_cast<int>(folded.size()); ++i) {
            if (std::abs(i - kValues) > guard && folded[i] >= folded[i - 1] && folded[i] >= folded[i + 1])
                rival = std::max(rival, folded[i]);
        }
        return folded[kValues] > 0 ? rival / folded[kValues] : 1.0;
    };
    const double lobeBest = lobe(true);
    const double lobeScot = lobe(false);
    std::printf("[ why     ] %-16s -%2.0f dB: highest lobe beyond the guard over the peak: best weighting %.2f, "
                "SCOT %.2f\n",
                name.c_str(), quieterDb, lobeBest, lobeScot);
    for (int n : {10, 40, 150}) {
        std::printf("[ why     ] %-16s -%2.0f dB: after %3d pairs the lead can reach at most: best weighting %.1f, "
                    "SCOT %.1f\n",
                    name.c_str(), quieterDb, n, (1 - lobeBest) * std::sqrt(2.0 * n * sumMl),
                    (1 - lobeScot) * sumG / std::sqrt((UNIT_SPECTRUM_BINS - 1) / (2.0 * n)));
    }
    std::vector<PipeSegment> pipe;
    for (const auto& s : scenario->segments) {
        PipeSegment seg{};
        seg.flLength = static_cast<float>(s.length_m);
        seg.flVelocity = static_cast<float>(sim::LeakPhysics::SegmentVelocity(s));
        seg.bInUse = 1;
        pipe.push_back(seg);
        std::printf("[ why     ] %-16s segment %s %.0f m at %.0f m/s\n", name.c_str(), s.material.c_str(), s.length_m,
                    seg.flVelocity);
    }
    sim::LeakPhysics physics(*scenario);
    const double delay = *physics.ArrivalDifference(1, 2, 0);
    const double tolerance = std::max(kTrustedMetres, 0.01 * GetTotalPipeLength(pipe));
    const LeakPosition at = CalculateLeakPosition(pipe, static_cast<float>(-delay));
    const LeakPosition later =
        CalculateLeakPosition(pipe, static_cast<float>(-delay + CORRELATION_STEP_SECONDS));
    const double metresPerValue = std::abs(later.flDistanceFromSensor1 - at.flDistanceFromSensor1);
    std::printf("[ why     ] %-16s delay %.2f ms (%.3f blocks); at the leak a value is %.3f m, the tolerance %.2f m "
                "is %.0f values either side; the confidence's guard %u values\n",
                name.c_str(), 1000 * delay, delay / UNIT_BLOCK_SECONDS, metresPerValue, tolerance,
                tolerance / metresPerValue, PeakGuardForPipe(pipe));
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
        for (double quieter : {30.0, 40.0}) {
            const std::string label = std::string("WhyNotTrusted/") + name + "/-" +
                                      std::to_string(static_cast<int>(quieter)) + "dB";
            benchmark::RegisterBenchmark(label.c_str(), BM_WhyNotTrusted, name, quieter)
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
}

const bool registered = (Register(), true);

}  // namespace
}  // namespace vex2
