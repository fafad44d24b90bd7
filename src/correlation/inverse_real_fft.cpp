#include "correlation/inverse_real_fft.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace vex2 {

namespace {

constexpr std::size_t M = InverseRealFft::kComplexPoints;  // 4096
constexpr int kLog2M = 12;

// Four (eight) floats handled as one; GCC and Clang map them onto the host's
// vector unit. The eight-float helpers are only ever inlined into code built for
// AVX, so the ABI note about passing them by value does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wunknown-warning-option"
#endif
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float v4sf __attribute__((vector_size(16)));
typedef float v8sf __attribute__((vector_size(32)));

template <class V>
inline __attribute__((always_inline)) V LoadV(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
inline __attribute__((always_inline)) void StoreV(float* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

std::atomic<bool> g_allowWide{true};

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

// The butterflies of every stage that builds transforms of 2h points, h >= 8,
// in vectors of W floats (W = 4 or 8).
template <class V, std::size_t W>
inline __attribute__((always_inline)) void WideStages(float* re, float* im, const Tables& t) {
    for (std::size_t h = 8; h < M; h <<= 1) {
        const float* wre = t.stageRe.data() + h;
        const float* wim = t.stageIm.data() + h;
        for (std::size_t base = 0; base < M; base += 2 * h) {
            float* ar = re + base;
            float* ai = im + base;
            float* br = ar + h;
            float* bi = ai + h;
            for (std::size_t m = 0; m < h; m += W) {
                const V wr = LoadV<V>(wre + m);
                const V wi = LoadV<V>(wim + m);
                const V xr = LoadV<V>(br + m);
                const V xi = LoadV<V>(bi + m);
                const V tr = wr * xr - wi * xi;
                const V ti = wr * xi + wi * xr;
                const V ur = LoadV<V>(ar + m);
                const V ui = LoadV<V>(ai + m);
                StoreV(ar + m, ur + tr);
                StoreV(ai + m, ui + ti);
                StoreV(br + m, ur - tr);
                StoreV(bi + m, ui - ti);
            }
        }
    }
}

// Stages of 2 and 4 points together (a radix-4 butterfly with twiddles 1 and i),
// then the stage of 8 points.
inline __attribute__((always_inline)) void NarrowStages(float* re, float* im, const Tables& t) {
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
    const v4sf wr = LoadV<v4sf>(t.stageRe.data() + 4);
    const v4sf wi = LoadV<v4sf>(t.stageIm.data() + 4);
    for (std::size_t base = 0; base < M; base += 8) {
        const v4sf xr = LoadV<v4sf>(re + base + 4);
        const v4sf xi = LoadV<v4sf>(im + base + 4);
        const v4sf tr = wr * xr - wi * xi;
        const v4sf ti = wr * xi + wi * xr;
        const v4sf ur = LoadV<v4sf>(re + base);
        const v4sf ui = LoadV<v4sf>(im + base);
        StoreV(re + base, ur + tr);
        StoreV(im + base, ui + ti);
        StoreV(re + base + 4, ur - tr);
        StoreV(im + base + 4, ui - ti);
    }
}

void StagesGeneric(float* re, float* im) {
    const Tables& t = GetTables();
    NarrowStages(re, im, t);
    WideStages<v4sf, 4>(re, im, t);
}

#if defined(__x86_64__) || defined(__i386__)
// Eight floats at a time where the processor has them; chosen once at run time.
__attribute__((target("avx2,fma"))) void StagesAvx2(float* re, float* im) {
    const Tables& t = GetTables();
    NarrowStages(re, im, t);
    WideStages<v8sf, 8>(re, im, t);
}

bool HasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return avx2;
}

void Stages(float* re, float* im) {
    if (g_allowWide.load(std::memory_order_relaxed) && HasAvx2()) {
        StagesAvx2(re, im);
    } else {
        StagesGeneric(re, im);
    }
}
#else
bool HasAvx2() { return false; }
void Stages(float* re, float* im) { StagesGeneric(re, im); }
#endif

}  // namespace

InverseRealFft::InverseRealFft() { (void)GetTables(); }

void InverseRealFft::AllowWideVectors(bool allow) { g_allowWide.store(allow); }

bool InverseRealFft::UsesWideVectors() { return g_allowWide.load() && HasAvx2(); }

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
    // k = 1..1023: only Y_k, Z_k = Y_k (1 + i w^k) / 2.
    for (std::size_t k = 1; k < kInputBins; ++k) {
        const float ar = bins[k].re;
        const float ai = -bins[k].im;
        const float cr = 1.0f - t.splitIm[k];
        const float ci = t.splitRe[k];
        const std::uint16_t q = t.bitReversed[k];
        re[q] = 0.5f * (ar * cr - ai * ci);
        im[q] = 0.5f * (ar * ci + ai * cr);
    }
    for (std::size_t k = kInputBins; k <= M - kInputBins; ++k) {
        const std::uint16_t q = t.bitReversed[k];
        re[q] = 0.0f;
        im[q] = 0.0f;
    }
    // k = 3073..4095: only conj Y_(M-k), Z_k = conj(Y_(M-k)) (1 - i w^k) / 2.
    for (std::size_t k = M - kInputBins + 1; k < M; ++k) {
        const float br = bins[M - k].re;
        const float bi = bins[M - k].im;
        const float cr = 1.0f + t.splitIm[k];
        const float ci = -t.splitRe[k];
        const std::uint16_t q = t.bitReversed[k];
        re[q] = 0.5f * (br * cr - bi * ci);
        im[q] = 0.5f * (br * ci + bi * cr);
    }

    Stages(re, im);
}

void InverseRealFft::Transform(std::span<const ComplexBin, kInputBins> bins, std::span<float, kRealPoints> out) {
    Transform(bins);
    for (std::size_t n = 0; n < M; ++n) {
        out[2 * n] = re_[n];
        out[2 * n + 1] = im_[n];
    }
}

}  // namespace vex2
