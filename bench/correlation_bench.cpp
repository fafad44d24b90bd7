// The correlation engine's costs against its real-time budget: one block pair
// arrives every 0.8388608 s and must be decoded, paired and correlated well
// within it, on the screens' thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "correlation/correlation.h"
#include "correlation/inverse_real_fft.h"
#include "correlation/noise_synth.h"
#include "correlation/spectrum_codec.h"

#ifdef VEX2_HAVE_FFTW
#include <fftw3.h>
#endif

namespace vex2 {
namespace {

constexpr double kBlockSeconds = 0.8388608;

// A few pairs of realistic blocks: leak noise 0.1 s apart plus sensor noise.
const std::vector<SynthBlock>& Blocks() {
    static const std::vector<SynthBlock> blocks = [] {
        NoiseSynth synth(77);
        const int red = synth.AddSensor({0.05, 1.0, 0.5, 78});
        const int blue = synth.AddSensor({0.15, 1.0, 0.5, 79});
        std::vector<SynthBlock> b;
        for (int n = 0; n < 8; ++n) {
            b.push_back(synth.MakeBlock(red, n, 1, static_cast<std::uint16_t>(n)));
            b.push_back(synth.MakeBlock(blue, n, 2, static_cast<std::uint16_t>(n)));
        }
        return b;
    }();
    return blocks;
}

// Different blocks in turn: one block decoded over and over trains the branch
// predictor on its bits and reads several times faster than real traffic.
void BM_DecodeBlock(benchmark::State& state) {
    const auto& blocks = Blocks();
    std::size_t next = 0;
    SpectrumValues values;
    for (auto _ : state) {
        auto r = SpectrumCodec::Decode(blocks[next].samples, values);
        next = (next + 1) % blocks.size();
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_DecodeBlock);

// One pair completing per iteration: two blocks decoded and filed, sums, segments, analysis.
void ProcessPairs(benchmark::State& state, SpectralWeighting weighting, bool corroborate = true) {
    auto doc = std::make_unique<DocumentRecord>();
    *doc = {};
    doc->m_nDetectionRange = static_cast<std::int32_t>(state.range(0));
    auto engine = std::make_unique<CCorrelation>();
    engine->SetDocument(doc.get());
    engine->SetSpectralWeighting(weighting);
    engine->SetCoherenceCorroboration(corroborate);
    engine->StartRun();
    const auto& blocks = Blocks();
    std::vector<SynthBlock> work = blocks;
    std::uint16_t number = 0;
    std::size_t next = 0;
    // Past the first pairs, so that every iteration computes all segments of the depth.
    for (int warm = 0; warm < 3; ++warm) {
        for (int s = 0; s < 2; ++s) {
            work[next + s].block_number = number;
            engine->ProcessNewDataBlockRecord(work[next + s]);
        }
        ++number;
        next = (next + 2) % work.size();
    }
    for (auto _ : state) {
        work[next].block_number = number;
        work[next + 1].block_number = number;
        engine->ProcessNewDataBlockRecord(work[next]);
        bool made = engine->ProcessNewDataBlockRecord(work[next + 1]);
        benchmark::DoNotOptimize(made);
        ++number;
        next = (next + 2) % work.size();
    }
    // Time per pair as a fraction of the time one block covers.
    state.counters["budget_fraction"] = benchmark::Counter(
        kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_ProcessPair(benchmark::State& state) { ProcessPairs(state, SpectralWeighting::Plain); }
BENCHMARK(BM_ProcessPair)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
// SCOT: its segments, and those weighted by the coherence that corroborate it.
void BM_ProcessPairScot(benchmark::State& state) { ProcessPairs(state, SpectralWeighting::Scot); }
BENCHMARK(BM_ProcessPairScot)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
void BM_ProcessPairScotAlone(benchmark::State& state) { ProcessPairs(state, SpectralWeighting::Scot, false); }
BENCHMARK(BM_ProcessPairScotAlone)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ReCorrelate(benchmark::State& state) {
    auto doc = std::make_unique<DocumentRecord>();
    *doc = {};
    doc->m_nDetectionRange = static_cast<std::int32_t>(state.range(0));
    auto engine = std::make_unique<CCorrelation>();
    engine->SetDocument(doc.get());
    engine->StartRun();
    for (const auto& b : Blocks()) engine->ProcessNewDataBlockRecord(b);
    engine->StopRun();
    for (auto _ : state) {
        bool ok = engine->ReCorrelate();
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_ReCorrelate)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

std::array<ComplexBin, 1024> RandomBins() {
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::array<ComplexBin, 1024> bins{};
    for (int k = 1; k < 1024; ++k) bins[k] = {g(rng), g(rng)};
    return bins;
}

// The transform alone, leaving its result where the engine reads it.
void BM_InverseRealFft8192(benchmark::State& state) {
    const auto bins = RandomBins();
    InverseRealFft fft;
    for (auto _ : state) {
        fft.Transform(bins);
        benchmark::DoNotOptimize(fft.Even());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InverseRealFft8192);

// The same with the 8192 values written out in order, as FFTW gives them.
void BM_InverseRealFft8192Interleaved(benchmark::State& state) {
    const auto bins = RandomBins();
    InverseRealFft fft;
    std::vector<float> out(8192);
    for (auto _ : state) {
        fft.Transform(bins, std::span<float, 8192>(out.data(), 8192));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InverseRealFft8192Interleaved);

#ifdef VEX2_HAVE_FFTW
// FFTW's single-precision complex-to-real transform of the same size; the
// input is copied in each time because c2r destroys it, as the engine's masked
// copy would be.
void BM_FftwInverseReal8192(benchmark::State& state) {
    const auto bins = RandomBins();
    float* out = fftwf_alloc_real(8192);
    fftwf_complex* in = fftwf_alloc_complex(4097);
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(8192, in, out, FFTW_MEASURE);
    for (auto _ : state) {
        for (int k = 0; k < 1024; ++k) {
            in[k][0] = bins[k].re;
            in[k][1] = -bins[k].im;
        }
        std::memset(in + 1024, 0, sizeof(fftwf_complex) * (4097 - 1024));
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwInverseReal8192);
#endif

}  // namespace
}  // namespace vex2
