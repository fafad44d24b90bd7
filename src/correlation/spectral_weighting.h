// Weightings of the accumulated cross-spectrum before its inverse transform:
// plain (none, the instrument's own correlation), PHAT and SCOT.
//
// Called by CCorrelation on the screens' thread for every segment it computes.
//  - PHAT divides each bin by its magnitude: only the phase is kept, so every
//    band counts alike and a pure delay becomes a single sharp peak; a loud
//    resonance or hum line no longer widens the peak or outweighs the leak.
//  - SCOT divides each bin by sqrt(sum G11 x sum G22): the result is the
//    coherence's amplitude with its phase, so bands where the sensors agree
//    count and bands of one sensor's own noise do not.
// Both are computed from the sums the engine keeps (the results file keeps the
// cross sums; SCOT's auto-spectra come as coherence.h says).
#pragma once

#include <cstdint>
#include <span>

#include "files/document_record.h"

namespace vex2 {

enum class SpectralWeighting : std::uint8_t { Plain = 0, Phat = 1, Scot = 2 };
inline constexpr int SPECTRAL_WEIGHTINGS = 3;

// "plain", "PHAT", "SCOT": for the trace and kcdtool.
const char* SpectralWeightingName(SpectralWeighting weighting);
// Parses the names above (case ignored); false for anything else.
bool ParseSpectralWeighting(const char* text, SpectralWeighting& out);

// Weights `bins` in place. Bins with nothing to divide by (a zero bin for PHAT,
// a product that is not positive for SCOT) become 0. Plain leaves them alone.
void WeightSpectrum(SpectralWeighting weighting, std::span<ComplexBin, SPECTRUM_BINS> bins,
                    std::span<const double, SPECTRUM_BINS> autoProduct);

// SCOT keeps every bin at the same weight, so a leak heard in a few dozen bins
// is drowned by the independent noise of the other thousand. Scales SCOT's
// auto product so that each bin is weighted, beyond SCOT, by g / (1 - g^2)
// (the maximum-likelihood weighting), g^2 the coherence of `cross` over
// `autoProduct` after `pairs` pairs, less the 1 / pairs that independent noise
// gives, smoothed over COHERENCE_SMOOTHING_BINS either side of the bin (one bin
// of a few pairs says nothing; the smoothing keeps the phase, which the
// weights do not touch), and never below the spread that estimate has under
// independent noise (1 / pairs over the square root of the bins averaged), so
// no bin is silenced by a chance estimate. Bins where mask is 0 neither count
// nor change. Below MIN_COHERENCE_WEIGHTING_PAIRS pairs nothing changes.
inline constexpr int COHERENCE_SMOOTHING_BINS = 16;
inline constexpr std::uint32_t MIN_COHERENCE_WEIGHTING_PAIRS = 3;
void WeightProductByCoherence(std::span<const ComplexBin, SPECTRUM_BINS> cross, std::uint32_t pairs,
                              std::span<const std::uint8_t, SPECTRUM_BINS> mask,
                              std::span<double, SPECTRUM_BINS> autoProduct);

}  // namespace vex2
