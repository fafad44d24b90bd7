#include "correlation/inverse_real_fft.h"

#include "correlation/fftw_inverse_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <numbers>
#include <random>
#include <vector>

namespace vex2 {
namespace {

constexpr int N = 8192;

// The defining sum in double precision, with an exact cosine/sine table.
std::vector<double> DirectSum(const std::array<ComplexBin, 1024>& bins) {
    static const auto table = [] {
        std::vector<double> c(N), s(N);
        for (int i = 0; i < N; ++i) {
            c[i] = std::cos(2.0 * std::numbers::pi * i / N);
            s[i] = std::sin(2.0 * std::numbers::pi * i / N);
        }
        return std::pair{c, s};
    }();
    std::vector<double> x(N);
    for (int j = 0; j < N; ++j) {
        double sum = 0.5 * bins[0].re + 0.5 * bins[0].im * ((j & 1) ? -1.0 : 1.0);
        for (int k = 1; k < 1024; ++k) {
            const int p = (j * k) & (N - 1);
            sum += bins[k].re * table.first[p] + bins[k].im * table.second[p];
        }
        x[j] = sum;
    }
    return x;
}

class InverseRealFftPathTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { InverseRealFft::AllowWideVectors(GetParam()); }
    void TearDown() override { InverseRealFft::AllowWideVectors(true); }
};

// Both the wide (AVX2) stages, where the processor has them, and the portable ones.
INSTANTIATE_TEST_SUITE_P(Stages, InverseRealFftPathTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Wide" : "Portable"; });

TEST_P(InverseRealFftPathTest, MatchesTheDefiningSum) {
    std::cout << (InverseRealFft::UsesWideVectors() ? "wide stages\n" : "portable stages\n");
    std::mt19937 rng(4242);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    InverseRealFft fft;
    std::array<float, N> out{};
    double worst = 0.0;
    // Random spectra, a spectrum with the Nyquist stand-in in bin 0, and one
    // concentrated at the top bin, where the twiddle recurrence has run longest.
    for (int trial = 0; trial < 6; ++trial) {
        std::array<ComplexBin, 1024> bins{};
        for (int k = 0; k < 1024; ++k) {
            const float level = trial == 5 ? (k > 1000 ? 1000.0f : 0.0f) : 1000.0f * std::exp(-k / 400.0f);
            bins[k] = {level * gauss(rng), level * gauss(rng)};
        }
        if (trial < 4) {
            bins[0] = {0.0f, 0.0f};  // as the decoder leaves it
        }
        fft.Transform(bins, out);
        const std::vector<double> x = DirectSum(bins);
        double peak = 0.0;
        double err = 0.0;
        for (int j = 0; j < N; ++j) {
            peak = std::max(peak, std::fabs(x[j]));
            err = std::max(err, std::fabs(out[j] - x[j]));
        }
        worst = std::max(worst, err / peak);
        EXPECT_LT(err / peak, 2e-6) << "trial " << trial;
    }
    std::cout << "largest error relative to the largest value: " << worst << "\n";
    RecordProperty("largest_relative_error", std::to_string(worst));
}

TEST_P(InverseRealFftPathTest, SingleBinsGiveTheirCosineAndSine) {
    // R_k = 1 gives cos(2 pi j k / N), I_k = 1 gives sin; bin 0 gives halves.
    InverseRealFft fft;
    std::array<float, N> out{};
    const struct {
        const char* why;
        int k;
        float re, im;
    } cases[] = {
        {"lowest bin, real part", 1, 1.0f, 0.0f},
        {"highest bin, imaginary part: sign of the sine", 1023, 0.0f, 1.0f},
        {"a middle bin, both parts", 300, 2.0f, -3.0f},
        {"bin 0: half the real part plus half the imaginary part alternating", 0, 4.0f, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::array<ComplexBin, 1024> bins{};
        bins[c.k] = {c.re, c.im};
        fft.Transform(bins, out);
        for (int j = 0; j < N; j += 37) {
            double expected;
            if (c.k == 0) {
                expected = 0.5 * c.re + 0.5 * c.im * ((j & 1) ? -1.0 : 1.0);
            } else {
                const double a = 2.0 * std::numbers::pi * j * c.k / N;
                expected = c.re * std::cos(a) + c.im * std::sin(a);
            }
            ASSERT_NEAR(out[j], expected, 2e-5) << "j = " << j;
        }
    }
}


// The engine's FFTW transform against the defining sum and against the own
// transform it replaced, on the same kinds of spectra (bin 0's Nyquist stand-in
// included: the sign and halving of each term are where a mapping goes wrong).
TEST(FftwInverseRealTest, MatchesTheDefiningSumAndTheOwnTransform) {
    std::cout << (FftwInverseReal::PlanFromWisdom() ? "plan from the built-in wisdom\n" : "estimated plan\n");
    std::mt19937 rng(99);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    FftwInverseReal fftw;
    InverseRealFft own;
    std::array<float, N> ownOut{};
    for (int trial = 0; trial < 6; ++trial) {
        std::array<ComplexBin, 1024> bins{};
        for (int k = 0; k < 1024; ++k) {
            const float level = trial == 5 ? (k > 1000 ? 1000.0f : 0.0f) : 1000.0f * std::exp(-k / 300.0f);
            bins[k] = {level * gauss(rng), level * gauss(rng)};
        }
        if (trial == 4) {
            bins = {};
            bins[0] = {0.0f, 3.0f};  // the Nyquist term alone: +-1.5
            bins[7] = {0.0f, 2.0f};  // a sine of bin 7
        }
        fftw.Transform(bins);
        own.Transform(bins, ownOut);
        const std::vector<double> x = DirectSum(bins);
        double peak = 0.0;
        double errSum = 0.0;
        double errOwn = 0.0;
        for (int j = 0; j < N; ++j) {
            peak = std::max(peak, std::fabs(x[j]));
            errSum = std::max(errSum, std::fabs(fftw.Values()[j] - x[j]));
            errOwn = std::max(errOwn, std::fabs(fftw.Values()[j] - static_cast<double>(ownOut[j])));
        }
        EXPECT_LT(errSum / peak, 2e-6) << "trial " << trial;
        EXPECT_LT(errOwn / peak, 4e-6) << "trial " << trial;
    }
}

}  // namespace
}  // namespace vex2
