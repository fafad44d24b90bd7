#include "correlation/noise_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <numbers>

namespace vex2 {
namespace {

TEST(NoiseSynthTest, UnitSpectrumUsesTheConjugateKernel) {
    // x_n = sin(2 pi 5 n / N): the usual forward DFT gives -i N/2 at bin 5, the
    // units' kernel e^(+2 pi i k n / N) gives +i N/2. The sign decides which side
    // of zero lag a leak lands on.
    UnitBlock x;
    for (int n = 0; n < UNIT_BLOCK_SAMPLES; ++n) {
        x[n] = std::sin(2.0 * std::numbers::pi * 5 * n / UNIT_BLOCK_SAMPLES) +
               0.5 * std::cos(2.0 * std::numbers::pi * 700 * n / UNIT_BLOCK_SAMPLES) + 0.25;
    }
    const UnitSpectrum s = UnitBlockSpectrum(x);
    EXPECT_NEAR(s[5].imag(), UNIT_BLOCK_SAMPLES / 2.0, 1e-6);
    EXPECT_NEAR(s[5].real(), 0.0, 1e-6);
    EXPECT_NEAR(s[700].real(), UNIT_BLOCK_SAMPLES / 4.0, 1e-6);
    EXPECT_NEAR(s[0].real(), UNIT_BLOCK_SAMPLES / 4.0, 1e-6);
    EXPECT_NEAR(std::abs(s[6]), 0.0, 1e-6);
}

TEST(NoiseSynthTest, SignalsAreContinuousAndDelayedCopies) {
    NoiseSynth synth(3);
    const int early = synth.AddSensor({0.0, 1.0, 0.0, 1});
    const int late = synth.AddSensor({10 / UNIT_SAMPLE_RATE, 2.0, 0.0, 2});
    // Block 1 starts where block 0 ends: the same stream, sample by sample.
    UnitBlock b0, b1;
    synth.Sensor(early).FillBlock(0, b0);
    synth.Sensor(early).FillBlock(1, b1);
    EXPECT_EQ(b1[0], synth.Sensor(early).Sample(UNIT_BLOCK_SAMPLES));
    EXPECT_EQ(b0[UNIT_BLOCK_SAMPLES - 1], synth.Sensor(early).Sample(UNIT_BLOCK_SAMPLES - 1));
    // A delay of ten samples with gain 2: the later sensor hears sample n - 10.
    for (int n = 0; n < 50; ++n) {
        EXPECT_DOUBLE_EQ(synth.Sensor(late).Sample(n + 10), 2.0 * synth.Sensor(early).Sample(n));
    }
    // Unit variance, zero mean (loosely).
    double sum = 0.0, squares = 0.0;
    for (double v : b0) {
        sum += v;
        squares += v * v;
    }
    EXPECT_NEAR(sum / UNIT_BLOCK_SAMPLES, 0.0, 0.05);
    EXPECT_NEAR(squares / UNIT_BLOCK_SAMPLES, 1.0, 0.1);
}

TEST(NoiseSynthTest, CodedBlocksDecodeToTheScaledSpectrum) {
    NoiseSynth synth(8);
    const int s = synth.AddSensor({0.0, 1.0, 0.3, 9});
    UnitBlock x;
    synth.Sensor(s).FillBlock(4, x);
    const UnitSpectrum spectrum = UnitBlockSpectrum(x);
    const CodedSpectrum coded = CodeUnitSpectrum(spectrum);
    ASSERT_TRUE(coded.ok);
    EXPECT_LE(coded.bytes, SPECTRUM_CODED_BYTES);

    SpectrumValues values;
    const auto r = SpectrumCodec::Decode(coded.samples, values);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.Bins(), 1023);
    EXPECT_EQ(values, coded.coded);
    // Decoded and scaled back, the block is the spectrum with a little coding
    // noise: quantisation and the rare value moved off the unrepresentable pattern.
    const double q = std::ldexp(1.0, -coded.gain_exponent);
    double signal = 0.0;
    double noise = 0.0;
    for (int k = 1; k < 1023; ++k) {
        const std::complex<double> got(values[2 * k] * q, values[2 * k + 1] * q);
        signal += std::norm(spectrum[k]);
        noise += std::norm(got - spectrum[k]);
    }
    std::cout << "coding noise " << 10.0 * std::log10(noise / signal) << " dB below the block\n";
    EXPECT_LT(noise, 0.01 * signal);

    const SynthBlock block = synth.MakeBlock(s, 4, 2, 17);
    EXPECT_EQ(block.source, 2);
    EXPECT_EQ(block.block_number, 17);
    EXPECT_EQ(block.gain_exponent, coded.gain_exponent);
    EXPECT_EQ(block.samples, coded.samples);
}

}  // namespace
}  // namespace vex2
