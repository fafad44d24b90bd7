// The 8192-point inverse real transform that turns an accumulated cross-spectrum
// (1024 bins, 1.1920929 Hz apart) into one correlation segment:
//
//   x_j = R_0/2 + I_0/2 (-1)^j + sum_{k=1..1023} (R_k cos(2 pi j k / 8192) + I_k sin(2 pi j k / 8192))
//
// for j = 0..8191, no 1/N factor. Bin 0's imaginary part stands in for the
// Nyquist term. Computed as a split step that packs the half spectrum into 4096
// complex points followed by an in-place radix-2 complex FFT (bit-reversed input),
// single-precision data, twiddle factors generated once by the double-precision
// recurrence w <- w + w (cos phi - 1 + i sin phi), cos phi - 1 = -2 sin^2(phi / 2).
//
// One object per user; not thread-safe (it owns its work buffers, so nothing is
// allocated per transform). The tables are shared and built on first use.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "files/document_record.h"

namespace vex2 {

class InverseRealFft {
public:
    static constexpr std::size_t kRealPoints = 8192;
    static constexpr std::size_t kComplexPoints = kRealPoints / 2;
    static constexpr std::size_t kInputBins = 1024;

    InverseRealFft();

    // Transforms `bins`; the result stays in the object: x_{2n} = Even()[n],
    // x_{2n+1} = Odd()[n], n = 0..4095.
    void Transform(std::span<const ComplexBin, kInputBins> bins);
    const float* Even() const { return re_.data(); }
    const float* Odd() const { return im_.data(); }

    // The same, written out as x_0..x_8191.
    void Transform(std::span<const ComplexBin, kInputBins> bins, std::span<float, kRealPoints> out);

    // AVX2 stages are used when the processor has them; tests switch them off
    // to check the portable stages on the same machine. Not for concurrent use.
    static void AllowWideVectors(bool allow);
    static bool UsesWideVectors();

private:
    alignas(64) std::array<float, kComplexPoints> re_{};
    alignas(64) std::array<float, kComplexPoints> im_{};
};

}  // namespace vex2
