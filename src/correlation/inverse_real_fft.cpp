#include "correlation/inverse_real_fft.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace vex2 {

namespace {

constexpr std::size_t M = InverseRealFft::kComplexPoints;  // 4096
constexpr int kLog2M = 12;

// Four floats handled as one; GCC and Clang map it onto the host's vector unit.
typedef float v4sf __attribute__((vector_size(16)));

inline v4sf Load(const float* p) {
    v4sf v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(float* p, v4sf v) { std::memcpy(p, &v, sizeof v); }

struct Tables {
    // Split step: w^k = e^(+2 pi i k / 8192), k = 0..4095.
    alignas(64) std::array<float, M> splitRe;
    alignas(64) std::array<float, M> splitIm;
    // Stage with half-size h (transforms of 2h points): e^(+2 pi i m / 2h),
    // m = 0..h-1, stored from index h (h = 1, 2, ..., 2048).
    alignas(64) std::array<float, M> stageRe;
    alignas(64) std::array<float, M> stageIm;
    std::array<std::uint16_t, M> bitReversed;

    Tables() {
        Recurrence(std::numbers::pi / static_cast<double>(M), M, splitRe.data(), splitIm.data());
        for (std::size_t h = 1; h < M; h <<= 1) {
            Recurrence(std::numbers::pi / static_cast<double>(h), h, stageRe.data() + h, stageIm.data() + h);
        }
        stageRe[0] = 1.0f;
        stageIm[0] = 0.0f;
        for (std::size_t k = 0; k < M; ++k) {
            std::uint32_t r = 0;
            for (int b = 0; b < kLog2M; ++b) {
                r |= ((static_cast<std::uint32_t>(k) >> b) & 1u) << (kLog2M - 1 - b);
            }
            bitReversed[k] = static_cast<std::uint16_t>(r);
        }
    }

    // w_m = e^(i phi m), m = 0..count-1, by the recurrence that keeps its error
    // growing only linearly: w <- w + w (cos phi - 1 + i sin phi).
    static void Recurrence(double phi, std::size_t count, float* re, float* im) {
        const double s = std::sin(0.5 * phi);
        const double cm1 = -2.0 * s * s;
        const double sn = std::sin(phi);
        double wr = 1.0;
        double wi = 0.0;
        for (std::size_t m = 0; m < count; ++m) {
            re[m] = static_cast<float>(wr);
            im[m] = static_cast<float>(wi);
            const double t = wr;
            wr = wr + (wr * cm1 - wi * sn);
            wi = wi + (wi * cm1 + t * sn);
        }
    }
};

const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

}  // namespace

InverseRealFft::InverseRealFft() { (void)GetTables(); }

void InverseRealFft::Transform(std::span<const ComplexBin, kInputBins> bins) {
    const Tables& t = GetTables();
    float* re = re_.data();
    float* im = im_.data();

    // Split step. With Y_k = R_k - i I_k (k = 1..1023), Y_0 = R_0 and Y_4096 = I_0,
    // the packed sequence z_n = x_2n + i x_2n+1 is the inverse complex DFT of
    // Z_k = ((Y_k + conj Y_(M-k)) + i w^k (Y_k - conj Y_(M-k))) / 2. Bins from
    // 1024 up are zero, so Z_k vanishes for k = 1024..3072.
    {
        const float r0 = bins[0].re;
        const float i0 = bins[0].im;
        const std::uint16_t p = t.bitReversed[0];
        re[p] = 0.5f * (r0 + i0);
        im[p] = 0.5f * (r0 - i0);
    }
    for (std::size_t k = 1; k < M; ++k) {
        // a = Y_k, b = conj(Y_(M-k))
        float ar = 0.0f;
        float ai = 0.0f;
        float br = 0.0f;
        float bi = 0.0f;
        if (k < kInputBins) {
            ar = bins[k].re;
            ai = -bins[k].im;
        }
        if (M - k < kInputBins) {
            br = bins[M - k].re;
            bi = bins[M - k].im;
        }
        const float sr = ar + br;
        const float si = ai + bi;
        const float dr = ar - br;
        const float di = ai - bi;
        const float wr = t.splitRe[k];
        const float wi = t.splitIm[k];
        // i w d = i (wr dr - wi di) - (wr di + wi dr)
        const float pr = -(wr * di + wi * dr);
        const float pi = wr * dr - wi * di;
        const std::uint16_t q = t.bitReversed[k];
        re[q] = 0.5f * (sr + pr);
        im[q] = 0.5f * (si + pi);
    }

    // Stages of 2 and 4 points together: a radix-4 butterfly with twiddles 1 and i.
    for (std::size_t b = 0; b < M; b += 4) {
        const float a0r = re[b] + re[b + 1];
        const float a0i = im[b] + im[b + 1];
        const float a1r = re[b] - re[b + 1];
        const float a1i = im[b] - im[b + 1];
        const float a2r = re[b + 2] + re[b + 3];
        const float a2i = im[b + 2] + im[b + 3];
        const float a3r = re[b + 2] - re[b + 3];
        const float a3i = im[b + 2] - im[b + 3];
        // a3 times e^(i pi / 2) = i
        const float c3r = -a3i;
        const float c3i = a3r;
        re[b] = a0r + a2r;
        im[b] = a0i + a2i;
        re[b + 2] = a0r - a2r;
        im[b + 2] = a0i - a2i;
        re[b + 1] = a1r + c3r;
        im[b + 1] = a1i + c3i;
        re[b + 3] = a1r - c3r;
        im[b + 3] = a1i - c3i;
    }

    for (std::size_t h = 4; h < M; h <<= 1) {
        const float* wre = t.stageRe.data() + h;
        const float* wim = t.stageIm.data() + h;
        for (std::size_t base = 0; base < M; base += 2 * h) {
            float* ar = re + base;
            float* ai = im + base;
            float* br = ar + h;
            float* bi = ai + h;
            for (std::size_t m = 0; m < h; m += 4) {
                const v4sf wr = Load(wre + m);
                const v4sf wi = Load(wim + m);
                const v4sf xr = Load(br + m);
                const v4sf xi = Load(bi + m);
                const v4sf tr = wr * xr - wi * xi;
                const v4sf ti = wr * xi + wi * xr;
                const v4sf ur = Load(ar + m);
                const v4sf ui = Load(ai + m);
                Store(ar + m, ur + tr);
                Store(ai + m, ui + ti);
                Store(br + m, ur - tr);
                Store(bi + m, ui - ti);
            }
        }
    }
}

void InverseRealFft::Transform(std::span<const ComplexBin, kInputBins> bins, std::span<float, kRealPoints> out) {
    Transform(bins);
    for (std::size_t n = 0; n < M; ++n) {
        out[2 * n] = re_[n];
        out[2 * n + 1] = im_[n];
    }
}

}  // namespace vex2
