// How far the crew can believe the peak a correlation shows: a confidence
// beside the specified SNR (which stays as it is).
//
// Levels:
//  - none:         no result to judge (too few pairs, no peak);
//  - unsure:       the peak may be chance: it does not stand far enough above
//                  what the same correlation of independent noise gives;
//  - interference: the peak sits at (about) zero delay while the spectra are
//                  dominated by narrow lines common to both sensors ("possible
//                  pump or electrical interference"): a line present at both
//                  sensors puts a peak at zero delay whatever the leak;
//  - trusted:      the peak stands far above chance, and is not interference.
//
// Computed by CCorrelation (on the screens' thread) whenever it analyses a new
// result at zoom 1 (a new pair, ReCorrelate, a weighting or filter change, a
// peak suppression); zooming does not change it. Pure functions of what they are
// given, so kcdtool computes the same from a file's sums.
#pragma once

#include <array>
#include <cstdint>
#include <span>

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
    // Share of the band's cross-spectrum in narrow lines (0..1), and the lines found.
    double lineShare = 0.0;
    std::uint32_t lines = 0;
    bool peakAtZero = false;      // |delay| within ZERO_DELAY_SECONDS
};

// Thresholds (set by measurement, bench/enhanced_correlation_bench.cpp and
// docs/performance.md).
inline constexpr double TRUSTED_SIGNIFICANCE = 4.0;
inline constexpr double INTERFERENCE_LINE_SHARE = 0.5;
inline constexpr double ZERO_DELAY_SECONDS = 0.001;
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

// The peak's significance: `whole` is the whole correlation (N values of the
// depth), `peakIndex` the peak's value in it, `bandBins` the bins the weighted
// cross-spectrum effectively spans (its bandwidth, for the independent lags).
void AssessPeak(std::span<const float> whole, std::uint32_t peakIndex, double bandBins, CorrelationConfidence& out);

// Level from the figures (pairs, significance, lineShare, peakAtZero).
ConfidenceLevel ConfidenceLevelOf(const CorrelationConfidence& c, int depth);

}  // namespace vex2
