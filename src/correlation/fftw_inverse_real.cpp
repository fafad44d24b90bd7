#include "correlation/fftw_inverse_real.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>

#include "platform/trace.h"

namespace vex2 {

namespace {

// `fftwf-wisdom -m -n rob8192` on the build machines (x86-64 with AVX); rerun
// and paste its output here after moving to another processor or FFTW.
constexpr const char* kWisdom =
    "(fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf\n"
    "  (fftwf_rdft_rank0_register 0 #x11bdd #x11bdd #x0 #xb2eb362e #x3352a39b #x20569a77 #xafa92c19)\n"
    "  (fftwf_codelet_r2cbIII_2 2 #x10bdd #x10bdd #x0 #xbdfe9d12 #x6da3cfd0 #x6e059b2a #x90742d5a)\n"
    "  (fftwf_codelet_hc2cbdftv_2_sse2 0 #x10bdd #x10bdd #x0 #x99129601 #x565cc48e #x0e3e5326 #xd444a242)\n"
    "  (fftwf_codelet_n2bv_64_avx 0 #x10bdd #x10bdd #x0 #x173bfad6 #xfe0ac75c #x930d4dd6 #x56064877)\n"
    "  (fftwf_dft_r2hc_register 0 #x11bdd #x11bdd #x0 #x64cd4e9a #x1c7e027c #x7cd53a71 #x6a9503c0)\n"
    "  (fftwf_rdft2_buffered_register 0 #x11bdd #x11bdd #x0 #x99129601 #x565cc48e #x0e3e5326 #xd444a242)\n"
    "  (fftwf_codelet_r2cb_2 2 #x10bdd #x10bdd #x0 #x6d932e30 #x4b13e8d1 #xfe57afa4 #x5ea0499f)\n"
    "  (fftwf_rdft2_nop_register 0 #x11bdd #x11bdd #x0 #x0739a675 #x06d8b5de #x372c7763 #x28336520)\n"
    "  (fftwf_codelet_t2bv_64_avx 0 #x10bdd #x10bdd #x0 #xb9da9e1a #xb5ad84a3 #xd98a6c23 #x906c1255)\n"
    ")\n";

constexpr std::size_t kComplexPoints = FftwInverseReal::kRealPoints / 2 + 1;

struct SharedPlan {
    fftwf_plan plan = nullptr;
    bool fromWisdom = false;
};

std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

const SharedPlan& Plan() {
    static const SharedPlan shared = [] {
        std::lock_guard<std::mutex> hold(PlannerLock());
        SharedPlan s;
        float* out = fftwf_alloc_real(FftwInverseReal::kRealPoints);
        fftwf_complex* in = fftwf_alloc_complex(kComplexPoints);
        const int n = static_cast<int>(FftwInverseReal::kRealPoints);
        if (fftwf_import_wisdom_from_string(kWisdom) != 0) {
            s.plan = fftwf_plan_dft_c2r_1d(n, in, out, FFTW_MEASURE | FFTW_WISDOM_ONLY);
            s.fromWisdom = s.plan != nullptr;
        }
        if (s.plan == nullptr) {
            s.plan = fftwf_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE);
        }
        platform::TraceF("FFTW plan for the correlation from %s", s.fromWisdom ? "built-in wisdom" : "an estimate");
        fftwf_free(in);
        fftwf_free(out);
        return s;
    }();
    return shared;
}

}  // namespace

FftwInverseReal::FftwInverseReal() {
    Plan();
    in_ = fftwf_alloc_complex(kComplexPoints);
    out_ = fftwf_alloc_real(kRealPoints);
    std::memset(out_, 0, sizeof(float) * kRealPoints);
}

FftwInverseReal::~FftwInverseReal() {
    fftwf_free(in_);
    fftwf_free(out_);
}

bool FftwInverseReal::PlanFromWisdom() { return Plan().fromWisdom; }

void FftwInverseReal::Transform(std::span<const ComplexBin, kInputBins> bins) {
    // FFTW sums X_0 + X_4096 (-1)^j + 2 Re(X_k e^(+i theta)) over k = 1..4095, so
    // X_k = (R_k - i I_k) / 2, with bin 0's imaginary part as the Nyquist term.
    // Halving is exact. The input is destroyed by each transform: the unused
    // bins are cleared every time.
    in_[0][0] = 0.5f * bins[0].re;
    in_[0][1] = 0.0f;
    for (std::size_t k = 1; k < kInputBins; ++k) {
        in_[k][0] = 0.5f * bins[k].re;
        in_[k][1] = -0.5f * bins[k].im;
    }
    std::memset(in_ + kInputBins, 0, sizeof(fftwf_complex) * (kComplexPoints - kInputBins));
    in_[kRealPoints / 2][0] = 0.5f * bins[0].im;
    fftwf_execute_dft_c2r(Plan().plan, in_, out_);
}

}  // namespace vex2
