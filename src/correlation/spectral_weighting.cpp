/*
 * Sets how strongly each bin of a cross-spectrum counts, by scaling magnitudes and leaving phases
 * alone. WeightProductByCoherence alters the auto-product in place, and WeightSpectrum later
 * divides by its square root, so the coherence step has to come first, with the cross-spectrum
 * still unweighted and a fresh product. Only the SCOT weighting reads that product. The name
 * functions convert between the enumeration and its text.
 */
#include "correlation/spectral_weighting.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>

namespace vex2 {

const char* SpectralWeightingName(SpectralWeighting weighting) {
    switch (weighting) {
        case SpectralWeighting::Phat: return "PHAT";
        case SpectralWeighting::Scot: return "SCOT";
        case SpectralWeighting::Plain: break;
    }
    return "plain";
}

// The whole text must match, ignoring case; on failure out is left untouched. The loop relies on
// the enumerators running from 0 without gaps.
bool ParseSpectralWeighting(const char* text, SpectralWeighting& out) {
    if (text == nullptr) {
        return false;
    }
    const std::string_view t(text);
    for (int w = 0; w < SPECTRAL_WEIGHTINGS; ++w) {
        const std::string_view name = SpectralWeightingName(static_cast<SpectralWeighting>(w));
        if (t.size() == name.size() &&
            std::equal(t.begin(), t.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            out = static_cast<SpectralWeighting>(w);
            return true;
        }
    }
    return false;
}

void WeightSpectrum(SpectralWeighting weighting, std::span<ComplexBin, SPECTRUM_BINS> bins,
                    std::span<const double, SPECTRUM_BINS> autoProduct) {
    if (weighting == SpectralWeighting::Plain) {
        return;
    }
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        ComplexBin& b = bins[k];
        double scale = 0.0;
        if (weighting == SpectralWeighting::Phat) {
            const double m = std::hypot(static_cast<double>(b.re), static_cast<double>(b.im));
            // 3 + 4i becomes 0.6 + 0.8i; an empty bin stays zero instead of dividing by zero.
            scale = m > 0.0 ? 1.0 / m : 0.0;
        } else {
            const double p = autoProduct[k];
            // With p = 100, 3 + 4i becomes 0.3 + 0.4i. A bin without a usable product is silenced.
            scale = p > 0.0 && std::isfinite(p) ? 1.0 / std::sqrt(p) : 0.0;
        }
        b.re = static_cast<float>(b.re * scale);
        b.im = static_cast<float>(b.im * scale);
    }
}

void WeightProductByCoherence(std::span<const ComplexBin, SPECTRUM_BINS> cross, std::uint32_t pairs,
                              std::span<const std::uint8_t, SPECTRUM_BINS> mask,
                              std::span<double, SPECTRUM_BINS> autoProduct) {
    if (pairs < MIN_COHERENCE_WEIGHTING_PAIRS) {
        return;
    }
    const double bias = 1.0 / pairs;
    std::array<double, SPECTRUM_BINS> excess{};
    std::array<std::uint8_t, SPECTRUM_BINS> counted{};
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        const double p = autoProduct[k];
        if (mask[k] == 0 || !(p > 0.0) || !std::isfinite(p)) {
            continue;
        }
        const double re = cross[k].re;
        const double im = cross[k].im;
        const double g2 = std::min(1.0, (re * re + im * im) / p);
        // Independent noise still shows a squared coherence of about 1 / pairs, so that level is
        // mapped to 0 and 1 stays 1: with bias 0.01, 0.505 becomes 0.5. Negative results are kept
        // so that chance deviations cancel in the average.
        excess[k] = (g2 - bias) / (1.0 - bias);
        counted[k] = 1;
    }
    // Running sums over the window.
    constexpr int h = COHERENCE_SMOOTHING_BINS;
    double sum = 0.0;
    int n = 0;
    // Loads bins 0..h-1 only; the main loop adds bin k + h before use, so bin 0 sees 0..h.
    for (int k = 0; k < std::min(h, SPECTRUM_BINS); ++k) {
        sum += excess[k];
        n += counted[k];
    }
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        if (k + h < SPECTRUM_BINS) {
            sum += excess[k + h];
            n += counted[k + h];
        }
        if (k - h - 1 >= 0) {
            sum -= excess[k - h - 1];
            n -= counted[k - h - 1];
        }
        // Skipped only after the window has moved, or the sums would go wrong for later bins.
        if (counted[k] == 0) {
            continue;
        }
        // No bin drops below what the smoothed estimate can tell from none (its
        // spread under independent noise, bias / sqrt(n)): a weak leak's bins
        // then outweigh the rest without a wrong estimate silencing them.
        const double floor = n > 0 ? bias / std::sqrt(static_cast<double>(n)) : bias;
        // The 0.9 cap keeps 1 - g2 away from zero and w below about 9.5.
        const double g2 = std::clamp(n > 0 ? sum / n : 0.0, floor, 0.9);
        const double w = std::sqrt(g2) / (1.0 - g2);
        // Dividing by w squared multiplies the later 1 / sqrt(p) by w: g2 = 0.5 gives w = 1.414,
        // so the product halves.
        autoProduct[k] = autoProduct[k] / (w * w);
    }
}

}  // namespace vex2
