// The engine's 8192-point inverse real transform, done by FFTW: the same sum as
// InverseRealFft (which stays as the tests' oracle),
//
//   x_j = R_0/2 + I_0/2 (-1)^j + sum_{k=1..1023} (R_k cos(2 pi j k / 8192) + I_k sin(2 pi j k / 8192)),
//
// written out as x_0..x_8191, at about half its cost.
//
// One plan serves the process. It is read from wisdom built into the program
// (measured on the build machines' kind of processor), so there is no
// measuring at start-up and the same plan, and so the same bits, every run;
// where that wisdom does not apply, FFTW's estimated plan is used, which is
// also the same every run. Planning happens once, under a lock; transforms of
// different objects may run at once.
#pragma once

#include <cstddef>
#include <span>

#include "files/document_record.h"

namespace vex2 {

class FftwInverseReal {
public:
    static constexpr std::size_t kRealPoints = 8192;
    static constexpr std::size_t kInputBins = 1024;

    FftwInverseReal();
    ~FftwInverseReal();
    FftwInverseReal(const FftwInverseReal&) = delete;
    FftwInverseReal& operator=(const FftwInverseReal&) = delete;

    void Transform(std::span<const ComplexBin, kInputBins> bins);
    // x_0..x_8191 of the last Transform.
    const float* Values() const { return out_; }

    // Whether the built-in wisdom gave the plan (false: FFTW's estimate).
    static bool PlanFromWisdom();

private:
    float (*in_)[2] = nullptr;  // 4097 complex points, FFTW-aligned
    float* out_ = nullptr;      // 8192 real points, FFTW-aligned
};

}  // namespace vex2
