// Magnitude-squared coherence of a sensor pair and the filter band it suggests.
//
// Called by CCorrelation (on the screens' thread, after a pair or a
// recorrelation), by the filter settings screen and by kcdtool; pure functions
// of the sums they are given, no state.
//
// Estimate: coherence(k) = |sum of G12(k)|^2 / (sum of G11(k) x sum of G22(k)),
// the averaged cross-spectrum over the averaged auto-spectra, averaged over the
// block pairs of the run (Welch's estimate with one segment per block). It is
// averaged over pairs, not over neighbouring bins: a leak's delay turns the
// cross-spectrum's phase by 2 pi f tau, about 3 rad from one bin to the next at
// 0.4 s, so summing neighbours would cancel a real leak. With one pair it is
// identically 1; over N pairs of independent noise it is about 1/N (the bias),
// so a value means something only well above 1/N.
//
// A results file keeps the cross sums but no auto-spectra (its format is
// fixed). For a file the product of the auto sums is estimated from the sums of
// the blocks one apart (AccumulatedCrossSpectrum 1 and 3): blocks of different
// instants are independent, so E|sum of S1(a) conj S2(b)|^2 = pairs x G11 x G22.
// One of the two also holds the leak when its delay reaches into the next block,
// so one clearly louder than the other is left out; each is smoothed over
// neighbouring bins (the power, not the phase, so a delay does not cancel it).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "files/document_record.h"

namespace vex2 {

inline constexpr int COHERENCE_COLUMNS = 252;  // the filter screen's spectrum columns

using BinSpan = std::span<const ComplexBin, SPECTRUM_BINS>;
using BinValues = std::array<double, SPECTRUM_BINS>;
using CoherenceValues = std::array<float, SPECTRUM_BINS>;

// Sums of the two sensors' auto-spectra over the pairs of a run, kept beside
// the cross sums (same instants as AccumulatedCrossSpectrum 2).
struct AutoSpectrumSums {
    BinValues Sensor1{};
    BinValues Sensor2{};
    std::uint32_t Pairs = 0;

    void Clear();
    void Add(BinSpan s1, BinSpan s2);
    // sum G11 x sum G22 per bin.
    BinValues Product() const;
};

// sum G11 x sum G22 per bin for `pairs` pairs, estimated from the sums of
// blocks one apart (see above); the application resynchronises every
// `pairsPerSync` pairs and those sums skip the first pair after each. Zero
// everywhere when they hold no pair.
BinValues AutoProductFromLagSums(BinSpan lagBefore, BinSpan lagAfter, std::uint32_t pairs,
                                 std::uint32_t pairsPerSync = 20);

// |cross|^2 / product per bin, limited to 0..1; 0 where the product is not positive.
CoherenceValues MagnitudeSquaredCoherence(BinSpan cross, std::span<const double, SPECTRUM_BINS> autoProduct);

// The coherence as the filter screen's 252 columns (mean of each column's bins,
// the columns of the spectrum display).
std::array<float, COHERENCE_COLUMNS> CoherenceColumns(const CoherenceValues& coherence);

// The smallest coherence a suggested band keeps, set by measurement
// (bench/enhanced_correlation_bench.cpp, docs/performance.md): over 36
// scenarios at five leak levels the plain correlation with the band located
// the most leaks at 0.05; 0.1 lost one to two scenarios a level and 0.2 to 0.5
// more, as the band is found less often. Below about 60 pairs the floor of
// three times the bias (3/pairs) is the higher of the two.
inline constexpr float SUGGESTED_BAND_COHERENCE = 0.05f;
// Bins each side averaged before the threshold, so that single noisy bins
// neither split a band nor make one.
inline constexpr int SUGGESTED_BAND_SMOOTHING = 4;
// Narrower bands (about 14 Hz) are not offered: one coherent line, a hum
// harmonic, smoothed is 2 x 4 + 1 bins wide and is no band to filter to.
inline constexpr int SUGGESTED_BAND_MIN_BINS = 12;

struct SuggestedBand {
    bool Found = false;
    int LowBin = 0;   // first bin kept
    int HighBin = 0;  // last bin kept
    // Whole hertz for the filter settings, inside the band: with them the
    // filter mask passes bins LowBin..HighBin at most.
    float LowHz = 0.0f;
    float HighHz = 0.0f;
};

// The widest contiguous band whose smoothed coherence stays at or above the
// threshold, which is never below 3/pairs (three times the bias of noise).
// Nothing is suggested for fewer than 2 pairs (the coherence is then 1).
SuggestedBand SuggestBand(const CoherenceValues& coherence, std::uint32_t pairs,
                          float threshold = SUGGESTED_BAND_COHERENCE);

}  // namespace vex2
