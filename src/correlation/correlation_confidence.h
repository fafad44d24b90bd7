// How far the crew can believe the peak a correlation shows: a confidence
// beside the SNR (which stays as it is).
//
// Levels:
//  - none:         no result to judge (too few pairs, no peak);
//  - unsure:       the peak may be chance, or a rival beyond the position
//                  tolerance stands close enough for noise to swap them;
//  - interference: "possible pump or electrical interference": the peak at
//                  (about) zero delay while narrow lines common to both
//                  sensors carry the cross-spectrum; such a line leaks into
//                  every bin of the units' unwindowed blocks with one phase
//                  difference, which whitening turns into a peak at zero;
//  - trusted:      the peak stands far above chance and far above any rival,
//                  and is none of the above. PHAT or SCOT of plain sums (a
//                  file's) dominated by lines are never trusted.
// The thresholds were set on bench/enhanced_correlation_bench.cpp so that no
// setting showed trusted outside the position tolerance at any pair
// (docs/performance.md).
//
// Computed by CCorrelation (on the screens' thread) whenever it analyses a new
// result at zoom 1 (a new pair, ReCorrelate, a weighting or filter change, a
// peak suppression); zooming does not change it. Pure functions of what they are
// given, so kcdtool computes the same from a file's sums.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "correlation/spectral_weighting.h"
#include "files/document_record.h"

namespace vex2 {

enum class ConfidenceLevel : std::uint8_t { None = 0, Unsure = 1, Interference = 2, Trusted = 3 };

// "none", "unsure", "interference", "trusted".
const char* ConfidenceLevelName(ConfidenceLevel level);

struct CorrelationConfidence {
    ConfidenceLevel level = ConfidenceLevel::None;
    // The figures behind it.
    std::uint32_t pairs = 0;
    float delay = 0.0f;           // s, the peak judged (the result's TimeDelay)
    // The peak over the median of the correlation away from it.
    double peakRatio = 0.0;
    // Independent lags the correlation holds (its length and bandwidth).
    double lags = 0.0;
    // Chance that `lags` lags of independent noise give a peak as high, and
    // -log10 of it (0 = no evidence; 3 = one in a thousand).
    double falseAlarm = 1.0;
    double significance = 0.0;
    // The peak's lead over the highest rival more than `guard` values away
    // (a local maximum: another lobe or peak), in the noise's standard
    // deviation; a rival that noise could lift above the peak makes it unsure.
    double lead = 0.0;
    std::uint32_t guard = 0;
    // Share of the band's cross-spectrum in narrow lines (0..1), and the lines found.
    double lineShare = 0.0;
    std::uint32_t lines = 0;
    bool peakAtZero = false;      // |delay| within ZERO_DELAY_SECONDS
    // The correlation judged: its weighting, and whether PHAT or SCOT took the
    // Hann-windowed sums of a live run (false: the plain sums, as from a file).
    SpectralWeighting weighting = SpectralWeighting::Plain;
    bool windowed = false;
    // SCOT only: trusted because SCOT weighted by the measured coherence
    // (spectral_weighting.h) trusts its own peak within half the guard of this one,
    // while this correlation's own lead fell short.
    bool corroborated = false;
};

// Thresholds (set by measurement, bench/enhanced_correlation_bench.cpp and
// docs/performance.md).
inline constexpr double TRUSTED_SIGNIFICANCE = 4.0;
inline constexpr double TRUSTED_LEAD = 4.0;
// PHAT and SCOT take the windowed sums of a live run (CCorrelation) when lines
// hold this share of the same-block cross-spectrum.
inline constexpr double WINDOWED_LINE_SHARE = 0.05;
// Rivals nearer the peak than this many values do not count when no pipe
// gives the position tolerance (0.5 m at 1200 m/s is about 4 values).
inline constexpr std::uint32_t DEFAULT_PEAK_GUARD = 4;
// The classic symptom: the peak within ZERO_DELAY_SECONDS of zero while lines
// hold INTERFERENCE_LINE_SHARE of the cross-spectrum.
inline constexpr double INTERFERENCE_LINE_SHARE = 0.5;
inline constexpr double ZERO_DELAY_SECONDS = 0.002;
// PHAT and SCOT of the plain sums (a file's) while lines hold LINE_DOMINANCE of
// the cross-spectrum: the lines' leakage into every bin decides the whitened
// correlation, whose peak then lies anywhere within LEAKAGE_DELAY_SECONDS of
// zero (each line's leakage has its own phase). Never trusted there:
// interference within that span, unsure outside it.
inline constexpr double LINE_DOMINANCE = 0.8;
inline constexpr double LEAKAGE_DELAY_SECONDS = 0.015;
// A local maximum is a line when it stands LINE_POWER_RATIO above the median of
// the LINE_NEIGHBOURHOOD bins either side (power); the line holds it, two bins
// either side, and its skirts out to where they sink below LINE_EDGE_RATIO
// times that median (at most LINE_MAX_HALF_WIDTH bins either side).
inline constexpr double LINE_POWER_RATIO = 100.0;
inline constexpr double LINE_EDGE_RATIO = 4.0;
inline constexpr int LINE_NEIGHBOURHOOD = 24;
inline constexpr int LINE_HALF_WIDTH = 2;
inline constexpr int LINE_MAX_HALF_WIDTH = 16;

// Narrow lines in a spectrum given as per-bin power (bins where mask is 0 are
// left out): marks each line's bins in `lineBins` (if given) and returns the
// share of the masked power they hold.
struct LineSearch {
    double share = 0.0;
    std::uint32_t lines = 0;
};
LineSearch FindLines(std::span<const double, SPECTRUM_BINS> power, std::span<const std::uint8_t, SPECTRUM_BINS> mask,
                     std::array<std::uint8_t, SPECTRUM_BINS>* lineBins = nullptr);

// The peak's significance and lead: `whole` is the whole correlation (N values
// of the depth), `peakIndex` the peak's value in it, `bandBins` the bins the
// weighted cross-spectrum effectively spans (its bandwidth, for the independent
// lags), `guard` the values either side within the position tolerance.
// `scratch` holds a quarter of `whole` or more (nothing is allocated).
void AssessPeak(std::span<const float> whole, std::uint32_t peakIndex, double bandBins, std::uint32_t guard,
                std::span<float> scratch, CorrelationConfidence& out);

// Divides each value of a whole correlation made from Hann-windowed sums by the
// noise's standard deviation there, relative to its largest: the windowed
// blocks leave less noise towards each segment's ends (by the circular
// autocorrelation Q of the squared window: Q(half a block) / Q(0) = 3 / 35), so
// the median would understate the noise at the middle of a segment.
void EqualiseWindowedNoise(std::span<float> whole);

// Values either side of a peak within max(0.5 m, 1 % of the pipe's length) at
// the pipe's fastest velocity; DEFAULT_PEAK_GUARD without a pipe.
std::uint32_t PeakGuardForPipe(std::span<const PipeSegment> pipe);

// Level from the figures (pairs, significance, lead, lineShare, peakAtZero).
ConfidenceLevel ConfidenceLevelOf(const CorrelationConfidence& c, int depth);

}  // namespace vex2
