#include "correlation/spectral_weighting.h"

#include <algorithm>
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
            scale = m > 0.0 ? 1.0 / m : 0.0;
        } else {
            const double p = autoProduct[k];
            scale = p > 0.0 && std::isfinite(p) ? 1.0 / std::sqrt(p) : 0.0;
        }
        b.re = static_cast<float>(b.re * scale);
        b.im = static_cast<float>(b.im * scale);
    }
}

}  // namespace vex2
