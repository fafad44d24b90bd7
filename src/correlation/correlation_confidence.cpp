#include "correlation/correlation_confidence.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vex2 {

namespace {

// Values either side of the peak left out of the spread: a plain correlation's
// peak of a narrow leak band is tens of values wide.
constexpr std::uint32_t kPeakGuard = 64;
// Median of |N(0, s)| = 0.6745 s.
constexpr double kHalfNormalMedian = 0.6744897501960817;

// log10 of erfc(x) for x >= 0, also where erfc underflows.
double Log10Erfc(double x) {
    if (x < 20.0) {
        const double e = std::erfc(x);
        if (e > 0.0) {
            return std::log10(e);
        }
    }
    // erfc(x) ~ e^(-x^2) / (x sqrt(pi)) (1 - 1/(2x^2))
    return (-x * x - std::log(x * std::sqrt(std::numbers::pi)) + std::log1p(-0.5 / (x * x))) / std::log(10.0);
}

}  // namespace

const char* ConfidenceLevelName(ConfidenceLevel level) {
    switch (level) {
        case ConfidenceLevel::Unsure: return "unsure";
        case ConfidenceLevel::Interference: return "interference";
        case ConfidenceLevel::Trusted: return "trusted";
        case ConfidenceLevel::None: break;
    }
    return "none";
}

LineSearch FindLines(std::span<const double, SPECTRUM_BINS> power, std::span<const std::uint8_t, SPECTRUM_BINS> mask,
                     std::array<std::uint8_t, SPECTRUM_BINS>* lineBins) {
    LineSearch out;
    std::array<std::uint8_t, SPECTRUM_BINS> inLine{};
    double total = 0.0;
    for (int k = 1; k < SPECTRUM_BINS; ++k) {
        if (mask[k] != 0 && std::isfinite(power[k])) {
            total += power[k];
        }
    }
    std::array<double, 2 * LINE_NEIGHBOURHOOD + 1> near{};
    for (int k = 1; k < SPECTRUM_BINS; ++k) {
        const double p = power[k];
        if (!(p > 0.0) || !std::isfinite(p)) {
            continue;
        }
        // A local maximum only.
        if ((k > 1 && power[k - 1] > p) || (k + 1 < SPECTRUM_BINS && power[k + 1] > p)) {
            continue;
        }
        // p >= ratio x the median of the neighbourhood exactly when more than
        // half of it lies at or below p / ratio: counted first, the median
        // itself is found only for the few lines.
        int n = 0;
        int below = 0;
        const double limit = p / LINE_POWER_RATIO;
        for (int j = std::max(1, k - LINE_NEIGHBOURHOOD); j <= std::min(SPECTRUM_BINS - 1, k + LINE_NEIGHBOURHOOD); ++j) {
            if (std::abs(j - k) > LINE_HALF_WIDTH) {
                near[n++] = power[j];
                below += power[j] <= limit ? 1 : 0;
            }
        }
        if (n == 0 || below < n / 2 + 1) {
            continue;
        }
        std::nth_element(near.begin(), near.begin() + n / 2, near.begin() + n);
        const double median = near[n / 2];
        if (p >= LINE_POWER_RATIO * median) {
            ++out.lines;
            // The line and its skirts: out to where they sink to the floor.
            const double edge = LINE_EDGE_RATIO * median;
            int lo = std::max(1, k - LINE_HALF_WIDTH);
            int hi = std::min(SPECTRUM_BINS - 1, k + LINE_HALF_WIDTH);
            while (lo > 1 && k - lo < LINE_MAX_HALF_WIDTH && power[lo - 1] > edge) {
                --lo;
            }
            while (hi < SPECTRUM_BINS - 1 && hi - k < LINE_MAX_HALF_WIDTH && power[hi + 1] > edge) {
                ++hi;
            }
            for (int j = lo; j <= hi; ++j) {
                inLine[j] = 1;
            }
        }
    }
    double lined = 0.0;
    for (int k = 1; k < SPECTRUM_BINS; ++k) {
        if (inLine[k] != 0 && mask[k] != 0 && std::isfinite(power[k])) {
            lined += power[k];
        }
    }
    out.share = total > 0.0 ? std::clamp(lined / total, 0.0, 1.0) : 0.0;
    if (lineBins != nullptr) {
        *lineBins = inLine;
    }
    return out;
}

void AssessPeak(std::span<const float> whole, std::uint32_t peakIndex, double bandBins, std::uint32_t guard,
                std::span<float> scratch, CorrelationConfidence& out) {
    out.peakRatio = 0.0;
    out.lags = 0.0;
    out.falseAlarm = 1.0;
    out.significance = 0.0;
    out.lead = 0.0;
    out.guard = guard;
    const std::size_t n = whole.size();
    const std::size_t exclude = std::max<std::size_t>(kPeakGuard, 2 * static_cast<std::size_t>(guard));
    if (n < 4 * exclude || peakIndex >= n) {
        return;
    }
    // The median from every fourth value: the values are four times
    // oversampled, and a quarter of them costs a quarter of the time.
    std::size_t rest = 0;
    double rival = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t d = j > peakIndex ? j - peakIndex : peakIndex - j;
        const float v = std::abs(whole[j]);
        if (d > exclude && j % 4 == 0 && rest < scratch.size()) {
            scratch[rest++] = v;
        }
        if (d > guard && j > 0 && j + 1 < n && v >= std::abs(whole[j - 1]) && v >= std::abs(whole[j + 1]) &&
            v > rival) {
            rival = v;
        }
    }
    if (rest == 0) {
        return;
    }
    std::nth_element(scratch.begin(), scratch.begin() + rest / 2, scratch.begin() + rest);
    const double median = scratch[rest / 2];
    const double peak = std::abs(whole[peakIndex]);
    if (!(median > 0.0) || !std::isfinite(peak) || !std::isfinite(median)) {
        return;
    }
    out.peakRatio = peak / median;
    const double sigma = median / kHalfNormalMedian;
    out.lead = std::max(0.0, (peak - rival) / sigma);
    // The values are about |a Gaussian| under independent noise; a band of B
    // bins over the correlation's span holds about 2 B independent values per block span.
    const double blocks = static_cast<double>(n) / 4096.0;
    out.lags = std::max(1.0, 2.0 * std::clamp(bandBins, 1.0, static_cast<double>(SPECTRUM_BINS)) * blocks);
    const double z = out.peakRatio * kHalfNormalMedian;
    const double log10One = Log10Erfc(z / std::sqrt(2.0));  // P(|x| > z sigma)
    // P(max of L > peak) = 1 - (1 - p)^L, ~ L p when small.
    const double log10Any = std::log10(out.lags) + log10One;
    if (log10Any < -1.0) {
        out.falseAlarm = std::pow(10.0, log10Any);
        out.significance = -log10Any;
    } else {
        const double p = std::pow(10.0, log10One);
        out.falseAlarm = 1.0 - std::pow(1.0 - std::min(p, 1.0), out.lags);
        out.significance = out.falseAlarm > 0.0 ? -std::log10(out.falseAlarm) : 0.0;
    }
    out.significance = std::clamp(out.significance, 0.0, 99.0);
}

void EqualiseWindowedNoise(std::span<float> whole) {
    // The squared Hann window is 3/8 - cos(t) / 2 + cos(2 t) / 8; its circular
    // autocorrelation at a lag of phi = 2 pi tau / N, over N:
    // 9/64 + (1/4 cos phi + 1/64 cos 2 phi) / 2.
    constexpr std::size_t segment = 4096;
    static const std::vector<float> scale = [] {
        constexpr double kQ0 = 35.0 / 128.0;
        std::vector<float> out(segment);
        for (std::size_t v = 0; v < segment; ++v) {
            const double phi = 2.0 * std::numbers::pi * (static_cast<double>(v) - 2048.0) / segment;
            const double q = 9.0 / 64.0 + 0.5 * (0.25 * std::cos(phi) + std::cos(2.0 * phi) / 64.0);
            out[v] = static_cast<float>(1.0 / std::sqrt(q / kQ0));
        }
        return out;
    }();
    for (std::size_t j = 0; j < whole.size(); ++j) {
        whole[j] *= scale[j % segment];
    }
}

std::uint32_t PeakGuardForPipe(std::span<const PipeSegment> pipe) {
    double length = 0.0;
    double fastest = 0.0;
    for (const PipeSegment& s : pipe) {
        if (s.bInUse == 1 && s.flLength > 0.0f && s.flVelocity > 0.0f && std::isfinite(s.flLength) &&
            std::isfinite(s.flVelocity)) {
            length += s.flLength;
            fastest = std::max<double>(fastest, s.flVelocity);
        }
    }
    if (!(length > 0.0) || !(fastest > 0.0)) {
        return DEFAULT_PEAK_GUARD;
    }
    const double tolerance = std::max(0.5, 0.01 * length);
    // A leak moved by x changes the delay by 2 x / v.
    const double values = 2.0 * tolerance / fastest / 0.0002048;
    return static_cast<std::uint32_t>(std::clamp(values, 1.0, 4096.0));
}

ConfidenceLevel ConfidenceLevelOf(const CorrelationConfidence& c, int depth) {
    if (c.pairs <= static_cast<std::uint32_t>(std::max(depth, 0)) || !(c.peakRatio > 0.0)) {
        return ConfidenceLevel::None;
    }
    if (c.peakAtZero && c.lineShare >= INTERFERENCE_LINE_SHARE) {
        return ConfidenceLevel::Interference;
    }
    if (c.weighting != SpectralWeighting::Plain && !c.windowed && c.lineShare >= LINE_DOMINANCE) {
        return std::abs(c.delay) <= LEAKAGE_DELAY_SECONDS ? ConfidenceLevel::Interference : ConfidenceLevel::Unsure;
    }
    return c.significance >= TRUSTED_SIGNIFICANCE && c.lead >= TRUSTED_LEAD ? ConfidenceLevel::Trusted
                                                                            : ConfidenceLevel::Unsure;
}

}  // namespace vex2
