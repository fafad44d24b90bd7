/*
 * Builds repeatable sensor noise and packs it into coded blocks. MakeBlock draws 4096 samples from
 * one sensor, transforms them to 1024 bins, quantises and codes those, and copies the result into
 * a SynthBlock. Samples are computed from a seed and an index instead of a running generator, so
 * blocks can be made in any order, and sensors reading the same leak stream see the same noise at
 * different delays. The FFT tables are the only state shared between calls and are built on first
 * use.
 */
#include "correlation/noise_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vex2 {

namespace {

// Odd multipliers and xor-shifts can all be undone, so different inputs give different outputs;
// the arithmetic wraps modulo 2^64.
std::uint64_t SplitMix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Uniform in (0, 1].
double Unit(std::uint64_t bits) { return (static_cast<double>(bits >> 11) + 1.0) * (1.0 / 9007199254740992.0); }

struct FftTables {
    std::array<std::complex<double>, UNIT_BLOCK_SAMPLES / 2> twiddle;  // e^(+2 pi i m / 4096)
    std::array<std::uint16_t, UNIT_BLOCK_SAMPLES> reversed;
    FftTables() {
        for (int m = 0; m < UNIT_BLOCK_SAMPLES / 2; ++m) {
            twiddle[m] = std::polar(1.0, 2.0 * std::numbers::pi * m / UNIT_BLOCK_SAMPLES);
        }
        for (int k = 0; k < UNIT_BLOCK_SAMPLES; ++k) {
            int r = 0;
            // Twelve bits match the 4096 samples: index 1 maps to 2048 and 3 to 3072. Another
            // block length needs both the 12 and the 11 changed.
            for (int b = 0; b < 12; ++b) {
                r |= ((k >> b) & 1) << (11 - b);
            }
            reversed[k] = static_cast<std::uint16_t>(r);
        }
    }
};

const FftTables& Tables() {
    static const FftTables t;
    return t;
}

}  // namespace

double NoiseStream::Sample(std::int64_t n) const {
    // Box-Muller from two uniforms that depend only on (seed, n).
    const std::uint64_t key = SplitMix64(seed_ ^ SplitMix64(static_cast<std::uint64_t>(n)));
    // Unit never returns 0, so the logarithm stays finite; its smallest value, 2^-53, limits a
    // sample to about 8.6 times the rms.
    const double u1 = Unit(SplitMix64(key));
    const double u2 = Unit(SplitMix64(key + 1));
    return rms_ * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

double NoiseStream::SampleAt(double t) const {
    // floor, not truncation, keeps negative times right: t = -0.25 gives n = -1 and frac = 0.75,
    // so sample 0 gets the larger weight.
    const double f = std::floor(t);
    const auto n = static_cast<std::int64_t>(f);
    const double frac = t - f;
    if (frac == 0.0) {
        return Sample(n);
    }
    return (1.0 - frac) * Sample(n) + frac * Sample(n + 1);
}

// Only the address of the leak stream is kept, so the stream must outlive this object and stay
// where it is.
SensorSignal::SensorSignal(const NoiseStream& leak, const SensorSignalParams& params)
    : leak_(&leak),
      params_(params),
      // Rounded once here: inside Sample, n - delay * rate may become one fused
      // multiply-add (gcc's default on arm64), which keeps the product's
      // rounding error, so a delay of whole samples would land a hair off
      // them and be interpolated.
      delaySamples_(params.delaySeconds * UNIT_SAMPLE_RATE),
      own_(params.ownNoiseSeed, params.ownNoiseRms) {}

double SensorSignal::Sample(std::int64_t n) const {
    // A delay of 0.001 s is 4.8828125 samples, so sample 10 reads the leak at 5.1171875, between
    // its samples 5 and 6.
    const double t = static_cast<double>(n) - delaySamples_;
    double v = params_.leakGain * leak_->SampleAt(t);
    if (params_.ownNoiseRms > 0.0) {
        v += own_.Sample(n);
    }
    return v;
}

void SensorSignal::FillBlock(std::int64_t blockIndex, std::span<double, UNIT_BLOCK_SAMPLES> out) const {
    const std::int64_t first = blockIndex * UNIT_BLOCK_SAMPLES;
    for (int n = 0; n < UNIT_BLOCK_SAMPLES; ++n) {
        out[n] = Sample(first + n);
    }
}

UnitSpectrum UnitBlockSpectrum(std::span<const double, UNIT_BLOCK_SAMPLES> samples) {
    const FftTables& t = Tables();
    std::vector<std::complex<double>> a(UNIT_BLOCK_SAMPLES);
    for (int n = 0; n < UNIT_BLOCK_SAMPLES; ++n) {
        a[t.reversed[n]] = samples[n];
    }
    for (int h = 1; h < UNIT_BLOCK_SAMPLES; h <<= 1) {
        // The one twiddle table serves all stages by striding: at h = 2 the stride is 1024, so m =
        // 1 picks e^(i pi / 2) = i.
        const int stride = UNIT_BLOCK_SAMPLES / (2 * h);
        for (int base = 0; base < UNIT_BLOCK_SAMPLES; base += 2 * h) {
            for (int m = 0; m < h; ++m) {
                const std::complex<double> w = t.twiddle[m * stride];
                const std::complex<double> x = w * a[base + m + h];
                // The difference has to be stored first, because the next line overwrites a[base +
                // m].
                a[base + m + h] = a[base + m] - x;
                a[base + m] += x;
            }
        }
    }
    UnitSpectrum out;
    std::copy_n(a.begin(), UNIT_SPECTRUM_BINS, out.begin());
    return out;
}

CodedSpectrum CodeUnitSpectrum(const UnitSpectrum& spectrum) {
    CodedSpectrum result;
    double largest = 0.0;
    // Bin 0 has no say in the gain, so a large offset is clamped below instead of costing the
    // other bins resolution.
    for (int k = 1; k < UNIT_SPECTRUM_BINS; ++k) {
        largest = std::max({largest, std::fabs(spectrum[k].real()), std::fabs(spectrum[k].imag())});
    }
    int gain = 0;
    if (largest > 0.0 && std::isfinite(largest)) {
        // A largest part of 1000 gives floor(log2(32.767)) = 5, which scales it to 32000.
        gain = static_cast<int>(std::clamp(std::floor(std::log2(32767.0 / largest)), -128.0, 127.0));
    }
    std::array<std::int16_t, SPECTRUM_VALUES> values{};
    // A stream that does not fit is retried with the values halved; if no gain down to -128 works,
    // ok stays false.
    for (; gain >= -128; --gain) {
        const double scale = std::ldexp(1.0, gain);
        for (int k = 0; k < UNIT_SPECTRUM_BINS; ++k) {
            const auto q = [&](double x) {
                const double r = std::round(x * scale);
                // NaN fails r == r and becomes 0, since converting it to an integer is undefined.
                return r == r ? static_cast<std::int16_t>(std::clamp(r, -32767.0, 32767.0)) : std::int16_t{0};
            };
            values[2 * k] = q(spectrum[k].real());
            values[2 * k + 1] = q(spectrum[k].imag());
        }
        const auto coded = SpectrumCodec::Encode(values, result.samples);
        if (coded.fits) {
            result.gain_exponent = static_cast<std::int8_t>(gain);
            result.bytes = coded.bytes;
            result.coded = coded.coded;
            result.ok = true;
            return result;
        }
    }
    return result;
}

// The sensors point at leak_, not at one another, so growing past the four reserved places only
// invalidates references obtained from Sensor().
NoiseSynth::NoiseSynth(std::uint64_t seed, double leakRms) : leak_(seed, leakRms) { sensors_.reserve(4); }

int NoiseSynth::AddSensor(const SensorSignalParams& params) {
    sensors_.emplace_back(leak_, params);
    return static_cast<int>(sensors_.size()) - 1;
}

// blockIndex selects the samples, while blockNumber is just the label stored in the block. An
// index that AddSensor did not return throws std::out_of_range.
SynthBlock NoiseSynth::MakeBlock(int sensor, std::int64_t blockIndex, std::uint8_t source,
                                 std::uint16_t blockNumber) const {
    UnitBlock samples;
    sensors_.at(sensor).FillBlock(blockIndex, samples);
    const CodedSpectrum coded = CodeUnitSpectrum(UnitBlockSpectrum(samples));
    SynthBlock block;
    block.source = source;
    block.block_number = blockNumber;
    block.gain_exponent = coded.gain_exponent;
    block.samples = coded.samples;
    return block;
}

}  // namespace vex2
