#include "correlation/coherence.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vex2 {

namespace {

constexpr double kBinsPerHertz = 0.8388608;
// Neighbours each side smoothed in the estimate for files: 2 x 17 bins give
// the product to about 17 %, and 10 Hz is narrower than a pipe's resonances.
constexpr int kLagSmoothing = 8;
// Over the 1023 bins the two sums of independent blocks differ by a few per
// cent; one that is 20 % above the other holds the leak.
constexpr double kLeakShare = 1.2;

double Power(const ComplexBin& c) {
    return static_cast<double>(c.re) * c.re + static_cast<double>(c.im) * c.im;
}

BinValues SmoothedPower(BinSpan bins) {
    BinValues power{};
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        power[k] = Power(bins[k]);
    }
    BinValues out{};
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        const int from = std::max(1, k - kLagSmoothing);  // bin 0 is always cleared
        const int to = std::min(SPECTRUM_BINS - 1, k + kLagSmoothing);
        double sum = 0.0;
        for (int j = from; j <= to; ++j) {
            sum += power[j];
        }
        out[k] = to >= from ? sum / (to - from + 1) : 0.0;
    }
    return out;
}

}  // namespace

void AutoSpectrumSums::Clear() {
    Sensor1.fill(0.0);
    Sensor2.fill(0.0);
    Pairs = 0;
}

void AutoSpectrumSums::Add(BinSpan s1, BinSpan s2) {
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        Sensor1[k] += Power(s1[k]);
        Sensor2[k] += Power(s2[k]);
    }
    ++Pairs;
}

BinValues AutoSpectrumSums::Product() const {
    BinValues p{};
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        p[k] = Sensor1[k] * Sensor2[k];
    }
    return p;
}

BinValues AutoProductFromLagSums(BinSpan lagBefore, BinSpan lagAfter, std::uint32_t pairs,
                                 std::uint32_t pairsPerSync) {
    BinValues product{};
    const std::uint32_t syncs = pairsPerSync > 0 ? (pairs + pairsPerSync - 1) / pairsPerSync : 1;
    if (pairs <= syncs) {
        return product;
    }
    const double lagPairs = static_cast<double>(pairs - syncs);
    const BinValues before = SmoothedPower(lagBefore);
    const BinValues after = SmoothedPower(lagAfter);
    // Per bin the smaller of two noisy estimates would be biased low; the
    // choice is made once, over the whole band, where the leak's share shows.
    const double totalBefore = std::accumulate(before.begin(), before.end(), 0.0);
    const double totalAfter = std::accumulate(after.begin(), after.end(), 0.0);
    double wBefore = 0.5;
    if (totalBefore > kLeakShare * totalAfter) {
        wBefore = 0.0;
    } else if (totalAfter > kLeakShare * totalBefore) {
        wBefore = 1.0;
    }
    const double n = static_cast<double>(pairs);
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        product[k] = n * n * (wBefore * before[k] + (1.0 - wBefore) * after[k]) / lagPairs;
    }
    return product;
}

CoherenceValues MagnitudeSquaredCoherence(BinSpan cross, std::span<const double, SPECTRUM_BINS> autoProduct) {
    CoherenceValues c{};
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        const double p = autoProduct[k];
        if (p > 0.0 && std::isfinite(p)) {
            const double v = Power(cross[k]) / p;
            c[k] = static_cast<float>(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0);
        }
    }
    return c;
}

std::array<float, COHERENCE_COLUMNS> CoherenceColumns(const CoherenceValues& coherence) {
    // The spectrum display's columns: a column closes after bin j > i x H.
    std::array<float, COHERENCE_COLUMNS> out{};
    const float h = static_cast<float>(SPECTRUM_BINS) / COHERENCE_COLUMNS;
    double sum = 0.0;
    int count = 0;
    int i = 0;
    for (int j = 0; j < SPECTRUM_BINS && i < COHERENCE_COLUMNS; ++j) {
        sum += coherence[j];
        ++count;
        if (j > static_cast<int>(i * h)) {
            out[i] = static_cast<float>(sum / count);
            sum = 0.0;
            count = 0;
            ++i;
        }
    }
    return out;
}

SuggestedBand SuggestBand(const CoherenceValues& coherence, std::uint32_t pairs, float threshold) {
    SuggestedBand band;
    if (pairs < 2) {
        return band;
    }
    const double floor = std::max<double>(threshold, 3.0 / pairs);
    int bestLow = 0;
    int bestWidth = 0;
    int runLow = -1;
    for (int k = 1; k <= SPECTRUM_BINS; ++k) {
        bool above = false;
        if (k < SPECTRUM_BINS) {
            const int from = std::max(1, k - SUGGESTED_BAND_SMOOTHING);
            const int to = std::min(SPECTRUM_BINS - 1, k + SUGGESTED_BAND_SMOOTHING);
            double sum = 0.0;
            for (int j = from; j <= to; ++j) {
                sum += coherence[j];
            }
            above = sum / (to - from + 1) >= floor;
        }
        if (above && runLow < 0) {
            runLow = k;
        } else if (!above && runLow >= 0) {
            if (k - runLow > bestWidth) {
                bestWidth = k - runLow;
                bestLow = runLow;
            }
            runLow = -1;
        }
    }
    if (bestWidth < SUGGESTED_BAND_MIN_BINS) {
        return band;
    }
    band.Found = true;
    band.LowBin = bestLow;
    band.HighBin = bestLow + bestWidth - 1;
    // The mask zeroes bins below trunc(L x 0.8388608) and from trunc(H x 0.8388608):
    // whole hertz rounded inwards keep the mask inside the band.
    band.LowHz = static_cast<float>(std::ceil(band.LowBin / kBinsPerHertz));
    band.HighHz = static_cast<float>(std::floor((band.HighBin + 1) / kBinsPerHertz));
    return band;
}

}  // namespace vex2
