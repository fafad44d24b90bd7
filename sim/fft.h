// A plain radix-2 complex FFT for the simulator's signal synthesis. Double
// precision; the length must be a power of two.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace vex2::sim {

class Fft {
public:
    explicit Fft(std::size_t size);

    std::size_t Size() const { return size_; }
    // In place. sign -1: X_k = sum x_n e^(-2 pi i k n / N); sign +1 the conjugate
    // kernel. No scaling either way.
    void Transform(std::vector<std::complex<double>>& data, int sign) const;

private:
    std::size_t size_;
    std::vector<std::size_t> reversed_;
    std::vector<std::complex<double>> twiddle_;  // e^(-2 pi i k / N), k < N/2
};

bool IsPowerOfTwo(std::size_t n);

}  // namespace vex2::sim
