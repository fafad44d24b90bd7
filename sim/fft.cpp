/*
 * Computes the transform in place from two tables built once per size. The constructor prepares
 * the bit-reversed index order and the twiddle factors; Transform reorders the data and then
 * merges blocks of 2, 4, 8 and so on up to the full length. It changes no member.
 */
#include "fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vex2::sim {

bool IsPowerOfTwo(std::size_t n)
{
    // Subtracting 1 flips the lowest set bit and those below it: 8 & 7 is 0, but 6 & 5 is 4.
    return n != 0 && (n & (n - 1)) == 0;
}

Fft::Fft(std::size_t size) : size_(size), reversed_(size), twiddle_(size / 2)
{
    if (!IsPowerOfTwo(size)) {
        throw std::invalid_argument("FFT size must be a power of two");
    }
    int bits = 0;
    while ((std::size_t{1} << bits) < size) {
        ++bits;
    }
    for (std::size_t i = 0; i < size; ++i) {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b) {
            // For size 8, index 1 (001) maps to 4 (100).
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        }
        reversed_[i] = r;
    }
    for (std::size_t k = 0; k < size / 2; ++k) {
        double phi = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
        twiddle_[k] = {std::cos(phi), std::sin(phi)};
    }
}

void Fft::Transform(std::vector<std::complex<double>>& data, int sign) const
{
    if (data.size() != size_) {
        throw std::invalid_argument("FFT input has the wrong length");
    }
    for (std::size_t i = 0; i < size_; ++i) {
        // Swaps a pair once; a second swap would undo it.
        if (i < reversed_[i]) {
            std::swap(data[i], data[reversed_[i]]);
        }
    }
    for (std::size_t len = 2; len <= size_; len <<= 1) {
        std::size_t half = len / 2;
        // Shorter stages stride through the same table: size 8 with len 4 uses entries 0 and 2.
        std::size_t step = size_ / len;
        for (std::size_t start = 0; start < size_; start += len) {
            for (std::size_t j = 0; j < half; ++j) {
                std::complex<double> w = twiddle_[j * step];
                if (sign > 0) {
                    w = std::conj(w);
                }
                std::complex<double> t = w * data[start + j + half];
                data[start + j + half] = data[start + j] - t;
                data[start + j] += t;
            }
        }
    }
}

}  // namespace vex2::sim
