// Synthetic sensor noise for a leak of known position, coded exactly as the
// units send it. For tests, benchmarks and basesim's leak physics.
//
// Time base of a unit: a block is 4096 samples at 4882.8125 Hz (0.8388608 s,
// 204.8 us per sample, the spacing of the correlation values); the unit keeps
// bins 0..1023 (1.1920929 Hz apart, 0 to about 1220 Hz) of
//   X_k = sum_n x_n e^(+2 pi i k n / 4096),
// the conjugate of the usual forward transform (the correlation engine relies on it).
//
// Pieces:
//  - NoiseStream: Gaussian white noise whose sample n is a pure function of
//    (seed, n), so a signal is continuous across blocks and can be read at any delay;
//  - SensorSignal: one sensor's continuous signal, the leak noise arriving
//    later by its travel time, scaled, plus the sensor's own noise;
//  - UnitBlockSpectrum: the unit's spectrum of one block;
//  - CodeUnitSpectrum: 16-bit quantisation with a gain exponent and the coding;
//  - NoiseSynth: a leak and two or three sensors, block by block.
//
// All const member functions may be called from any thread.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "correlation/spectrum_codec.h"

namespace vex2 {

inline constexpr double UNIT_SAMPLE_RATE = 4882.8125;  // Hz
inline constexpr int UNIT_BLOCK_SAMPLES = 4096;
inline constexpr int UNIT_SPECTRUM_BINS = 1024;
inline constexpr double UNIT_BLOCK_SECONDS = UNIT_BLOCK_SAMPLES / UNIT_SAMPLE_RATE;  // 0.8388608

using UnitBlock = std::array<double, UNIT_BLOCK_SAMPLES>;
using UnitSpectrum = std::array<std::complex<double>, UNIT_SPECTRUM_BINS>;

class NoiseStream {
public:
    explicit NoiseStream(std::uint64_t seed, double rms = 1.0) : seed_(seed), rms_(rms) {}
    // Sample n (any n, negative too); the same n always gives the same value.
    double Sample(std::int64_t n) const;
    // Linear interpolation between samples, for delays that are not whole samples.
    double SampleAt(double t) const;

private:
    std::uint64_t seed_;
    double rms_;
};

struct SensorSignalParams {
    double delaySeconds = 0.0;  // travel time from the leak
    double leakGain = 1.0;      // attenuation of the leak noise on the way
    double ownNoiseRms = 0.0;   // the sensor's independent noise
    std::uint64_t ownNoiseSeed = 1;
};

class SensorSignal {
public:
    SensorSignal(const NoiseStream& leak, const SensorSignalParams& params);
    double Sample(std::int64_t n) const;
    // Samples blockIndex * 4096 .. + 4095.
    void FillBlock(std::int64_t blockIndex, std::span<double, UNIT_BLOCK_SAMPLES> out) const;
    const SensorSignalParams& Params() const { return params_; }

private:
    const NoiseStream* leak_;
    SensorSignalParams params_;
    double delaySamples_;
    NoiseStream own_;
};

// Bins 0..1023 of sum_n x_n e^(+2 pi i k n / 4096).
UnitSpectrum UnitBlockSpectrum(std::span<const double, UNIT_BLOCK_SAMPLES> samples);

struct CodedSpectrum {
    std::array<std::uint8_t, SPECTRUM_CODED_BYTES> samples{};
    std::int8_t gain_exponent = 0;
    std::size_t bytes = 0;
    SpectrumValues coded{};  // what the decoder reads back
    bool ok = false;         // false: it could not be made to fit at any gain
};

// Values round(X * 2^G) (real, imaginary per bin), with the largest gain
// exponent G at which the 16-bit values are not clipped and the stream fits
// the 2800 bytes.
CodedSpectrum CodeUnitSpectrum(const UnitSpectrum& spectrum);

// One block as a unit delivers it; field names as in the data block record so
// that CCorrelation::ProcessNewDataBlockRecord takes it directly.
struct SynthBlock {
    std::uint8_t source = 0;
    std::uint8_t sensor_status = 1;
    std::uint8_t battery_level = 100;
    std::uint16_t block_number = 0;
    std::int8_t gain_exponent = 0;
    std::uint16_t block_size = SPECTRUM_CODED_BYTES;
    std::array<std::uint8_t, SPECTRUM_CODED_BYTES> samples{};
};

class NoiseSynth {
public:
    explicit NoiseSynth(std::uint64_t seed, double leakRms = 1.0);
    NoiseSynth(const NoiseSynth&) = delete;
    NoiseSynth& operator=(const NoiseSynth&) = delete;

    // Returns the sensor's index.
    int AddSensor(const SensorSignalParams& params);
    const SensorSignal& Sensor(int index) const { return sensors_.at(index); }
    int SensorCount() const { return static_cast<int>(sensors_.size()); }

    SynthBlock MakeBlock(int sensor, std::int64_t blockIndex, std::uint8_t source, std::uint16_t blockNumber) const;

private:
    NoiseStream leak_;
    std::vector<SensorSignal> sensors_;
};

}  // namespace vex2
