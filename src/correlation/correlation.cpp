/*
 * Turns the spectrum blocks of two sensors into a correlation, its peak and a confidence in that
 * peak. ProcessNewDataBlock decodes a block into its sensor's ring of three spectra; when both
 * rings stand at the same position, CorrelateNewBlockPair adds the pair's products to five running
 * sums, one per block lag from -2 to 2, kept both plain and Hann-windowed.
 * ComputeSegmentsAndResult then masks, weights and transforms the sums the depth asks for and has
 * the result analysed and judged. StartRun clears the state for a run, StopRun hands the plain
 * sums and the quietest pair to the document, and ReCorrelate repeats the last stage from there
 * without new blocks.
 */
#include "correlation/correlation.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/trace.h"

namespace vex2 {

using platform::Trace;
using platform::TraceF;

namespace {

constexpr std::uint32_t kUnitBaseMask = 1;
constexpr std::uint32_t kUnitRedMask = 2;
constexpr float kBinsPerHertz = 0.8388608f;

// Cut-off frequencies come from files and typed text: NaN reads as 0 and
// values beyond any bin saturate instead of overflowing the conversion.
std::int32_t HertzToBin(float hertz) {
    // Truncated towards zero: 100 Hz is 83.89 and becomes bin 83. The negated test below also
    // catches NaN, for which both comparisons are false.
    const float bin = hertz * kBinsPerHertz;
    if (!(bin > -1.0e9f && bin < 1.0e9f)) {
        return bin > 0.0f ? 1000000000 : (bin < 0.0f ? -1000000000 : 0);
    }
    return static_cast<std::int32_t>(bin);
}

// |c| in double precision (no hypot: the sums are far from overflowing a double).
inline double Magnitude(const ComplexBin& c) {
    const double re = c.re;
    const double im = c.im;
    return std::sqrt(re * re + im * im);
}

// S2 x conj(S1), single precision.
inline void Cross(const SpectrumBuffer& s1, const SpectrumBuffer& s2, SpectrumBuffer& out) {
    // The phase of a product is sensor 2's less sensor 1's: s1 = 1 with s2 = i gives +1 in the
    // imaginary part. Swapping the arguments would mirror the delay axis.
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        out[k].re = s1[k].re * s2[k].re + s1[k].im * s2[k].im;
        out[k].im = s1[k].re * s2[k].im - s1[k].im * s2[k].re;
    }
}

inline void AddCross(const SpectrumBuffer& s1, const SpectrumBuffer& s2, SpectrumBuffer& sum) {
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        sum[k].re += s1[k].re * s2[k].re + s1[k].im * s2[k].im;
        sum[k].im += s1[k].re * s2[k].im - s1[k].im * s2[k].re;
    }
}

// The segments n pairs at depth d have: the middle one, then its neighbours
// as the pairs allow.
template <class Compute>
void for_each_segment(std::uint32_t n, int d, Compute compute) {
    compute(2);
    // A lag of one block needs two pairs and a lag of two needs three, the same limits under which
    // CorrelateNewBlockPair fills the outer sums. At depth 2 with n = 2, segments 2, 1 and 3 are
    // computed and 0 and 4 are left untouched.
    if (n > 1 && d > 0) {
        compute(1);
        compute(3);
    }
    if (n > 2 && d > 1) {
        compute(0);
        compute(4);
    }
}

}  // namespace

// A mask byte of 255 passes its bin and 0 stops it, so nothing is filtered until a mask is built
// from a document.
CCorrelation::CCorrelation() : m_AutoFilterWindow(MakeAutoFilterWindow()) { m_FilterMask.fill(255); }

// The application logs "CCorrelation::SetSensorCombination" where it decides the pair.
void CCorrelation::SetSensorCombination(std::int32_t combination) { m_SensorCombination = combination; }

// Number of block lags on each side of the middle segment. The document's value is passed on as it
// is; code that picks segments by it tests it against 0..MAX_DEPTH first.
int CCorrelation::Depth() const { return m_pDocument ? m_pDocument->m_nDetectionRange : 0; }

// Sources 0 and 1 have a fixed side; 2 and 3 take the side their partner leaves free. With
// combination 6, source 1 fills sensor 2's area and source 2 sensor 1's; with neither the base nor
// the red bit set, source 2 goes to sensor 2 and source 3 to sensor 1.
SensorData& CCorrelation::AreaFor(std::uint8_t source) {
    const auto c = static_cast<std::uint32_t>(m_SensorCombination);
    switch (source) {
        case 0: return m_Sensor1Data;
        case 1: return m_Sensor2Data;
        case 2: return (c & kUnitRedMask) ? m_Sensor1Data : m_Sensor2Data;
        case 3: return (c & kUnitBaseMask) ? m_Sensor2Data : m_Sensor1Data;
        default: return m_Sensor2Data;
    }
}

// Returns true when the block completes a pair and the correlation is computed and analysed. The
// first block of a pair returns false as well, so false is not an error by itself.
bool CCorrelation::ProcessNewDataBlock(const DataBlockView& block) {
    TraceF("ProcessNewDataBlock NewDataBlock.source %d", block.source);
    SensorData& area = AreaFor(block.source);
    // Codes 2..5 say the unit has no usable sensor signal.
    if (block.sensor_status >= 2 && block.sensor_status <= 5) {
        // Left before the ring moves: such a block takes no position and its number is not
        // remembered.
        return false;
    }
    if (m_pDocument == nullptr) {
        Trace("ProcessNewDataBlock - no document");
        return false;
    }
    if (m_BlockPairsSinceSync == 0 && block.block_number != 0) {
        TraceF("ProcessNewDataBlock - NewDataBlock.block_number != 0 Val = %d", block.block_number);
    }
    // Tested before the ring step, as a repeat that advanced the ring would put this sensor one
    // position ahead of the other. StartRun resets the remembered number; SensorsResynchronised
    // leaves it.
    if (block.block_number == area.LastBlockNumber) {
        Trace("ProcessNewDataBlock - log repeated block");
        return false;
    }
    area.LastBlockNumber = block.block_number;
    // After a start or a resynchronisation the positions run 1, 2, 0, 1. Three of them hold the
    // newest block and the two before it, as far back as the lag sums reach.
    area.LastBlockIdx = (area.LastBlockIdx + 1) % 3;
    const std::uint32_t idx = area.LastBlockIdx;
    SpectrumBuffer& buffer = area.Spectrum[idx];
    area.Power[idx] = 0.0;

    // An undecodable or refused block still takes its ring position, with no
    // bins, so the pairing of the two sensors stays in step.
    int g = 0;
    if (!GainExponentInRange(block.gain_exponent)) {
        TraceF("ProcessNewDataBlock - block %d gain exponent %d outside %d..%d: refused", block.block_number,
               block.gain_exponent, MIN_GAIN_EXPONENT, MAX_GAIN_EXPONENT);
    } else {
        const SpectrumDecodeResult decoded = SpectrumCodec::Decode(block.samples, m_Decoded);
        if (!decoded.ok()) {
            TraceF("ProcessNewDataBlock - block %d does not decode: %s", block.block_number,
                   ToString(decoded.status));
        }
        g = decoded.Bins();
    }
    // Samples are scaled by 2 to the minus gain exponent: with exponent 3 a sample of 40 becomes
    // 40 x 0.125 = 5. For a refused exponent g is 0 and the factor goes unused.
    const double q = std::ldexp(1.0, -block.gain_exponent);
    double power = 0.0;
    for (int k = 0; k < g; ++k) {
        const float re = static_cast<float>(m_Decoded[2 * k] * q);
        const float im = static_cast<float>(m_Decoded[2 * k + 1] * q);
        buffer[k] = {re, im};
        power += im * im + re * re;
    }
    for (int k = g; k < SPECTRUM_BINS; ++k) {
        buffer[k] = {0.0f, 0.0f};
    }
    // The mean is over the bins decoded, not over SPECTRUM_BINS. With none the power stays 0,
    // which keeps the pair out of the search for the quietest one.
    if (g > 0) {
        power /= g;
    }
    area.Power[idx] = power;
    // Written at the same ring position as the plain spectrum, so one index pairs both sets.
    HannWindow(buffer, (&area == &m_Sensor1Data ? m_Windowed1 : m_Windowed2)[idx]);

    bool result = false;
    // Reached only once a block has been stored: from 0 and 0, sensor 1's block gives 1 against 0
    // and waits, then sensor 2's gives 1 against 1 and completes the pair. Either sensor may come
    // first.
    if (m_Sensor1Data.LastBlockIdx == m_Sensor2Data.LastBlockIdx) {
        Trace("ProcessNewDataBlock - Sensor1Data.LastBlockIdx == Sensor2Data.LastBlockIdx");
        const std::uint32_t i = m_Sensor1Data.LastBlockIdx;
        const double m = m_Sensor1Data.Power[i] * m_Sensor2Data.Power[i];
        // "No quietest pair yet" is an empty smallest product rather than the
        // first pair of the run: a silent or undecodable first pair would
        // otherwise keep every later pair from ever being shown.
        if (m > 0.0 && (m_SmallestPowerProduct == 0.0 || m < m_SmallestPowerProduct)) {
            m_SmallestPowerProduct = m;
            // Copied out of the ring because its position is reused three blocks later; StopRun
            // and the spectrum display read the copy.
            m_Sensor1Data.Spectrum[QUIETEST_BUFFER] = m_Sensor1Data.Spectrum[i];
            m_Sensor2Data.Spectrum[QUIETEST_BUFFER] = m_Sensor2Data.Spectrum[i];
        }
        // Counts the pairs of the whole run, whereas m_BlockPairsSinceSync starts again at each
        // resynchronisation.
        ++m_pDocument->SyncPairBlockCount;
        TraceF("ProcessNewDataBlock - SyncPairBlockCount %u", m_pDocument->SyncPairBlockCount);
        result = CorrelateNewBlockPair();
    }
    TraceF("ProcessNewDataBlock - bResult %d", result ? 1 : 0);
    return result;
}

// The three ring buffers are not cleared: the pair counter starts at 0, and CorrelateNewBlockPair
// reads an earlier position only once the counter shows it has been filled. The quietest copy is
// emptied, because a run whose pairs all have zero power would otherwise store the previous run's
// spectra.
void CCorrelation::StartRun() {
    for (auto& sum : m_AccumulatedCrossSpectrum) {
        sum.fill({0.0f, 0.0f});
    }
    for (auto& sum : m_WindowedSums) {
        sum.fill({0.0f, 0.0f});
    }
    m_WindowedAutoSums.Clear();
    for (SensorData* area : {&m_Sensor1Data, &m_Sensor2Data}) {
        area->Spectrum[QUIETEST_BUFFER].fill({0.0f, 0.0f});
        area->LastBlockNumber = NO_BLOCK_NUMBER;
        area->LastBlockIdx = 0;
    }
    m_BlockPairsSinceSync = 0;
    m_SmallestPowerProduct = 0.0;
    m_AutoSums.Clear();
    // From here the auto sums grow together with the cross sums, so their exact product serves
    // until ReCorrelate finds other sums in the document.
    m_bAutoSumsCurrent = true;
    m_Confidence = CorrelationConfidence{};
    if (m_pDocument != nullptr) {
        m_pDocument->SyncPairBlockCount = 0;
    }
    m_Result.ResetZoom();
    if (m_pDocument != nullptr) {
        BuildFilterMask(m_pDocument->Filters);
    } else {
        m_FilterMask.fill(255);
    }
    m_AutoFilterWindow = MakeAutoFilterWindow();
    ClearAutoFilterState();
}

// Only the plain sums and the quietest spectra go to the document; the windowed and auto sums stay
// in the engine, which is why ReCorrelate has to check whether they still belong to what the
// document holds.
void CCorrelation::StopRun() {
    if (m_pDocument != nullptr) {
        for (int k = 0; k < ACCUMULATOR_SLOTS; ++k) {
            std::memcpy(m_pDocument->Accumulators[k].Bins, m_AccumulatedCrossSpectrum[k].data(),
                        sizeof(m_pDocument->Accumulators[k].Bins));
        }
        std::memcpy(m_pDocument->Spectrum1, m_Sensor1Data.Spectrum[QUIETEST_BUFFER].data(),
                    sizeof(m_pDocument->Spectrum1));
        std::memcpy(m_pDocument->Spectrum2, m_Sensor2Data.Spectrum[QUIETEST_BUFFER].data(),
                    sizeof(m_pDocument->Spectrum2));
    }
    CalculateSpectrumDisplay();
}

// With the counter at 0, the next pair stays out of the one-block lag sums and the next two out of
// the two-block ones, so blocks from either side of the resynchronisation are not multiplied
// together. Both indices go to 0 together, otherwise a sensor one block ahead would stay ahead.
// The sums of the run are kept.
void CCorrelation::SensorsResynchronised() {
    m_BlockPairsSinceSync = 0;
    m_Sensor1Data.LastBlockIdx = 0;
    m_Sensor2Data.LastBlockIdx = 0;
}

void CCorrelation::ClearAutoFilterState() {
    m_AutoFilterCentreBin = 0;
    m_AutoFilterLargestSum = 0.0f;
    m_AutoFilterPairCount = 0;
    m_bAutoFilterLocked = 0;
}

// A cut-off of 0 or less is off. A low cut-off of 100 Hz clears bins 0..82 and a high one of 100
// Hz clears bin 83 and up, so the bin a frequency falls in belongs to the side above it.
void CCorrelation::BuildFilterMask(const FilterInfo& filters) {
    m_FilterMask.fill(255);
    if (filters.flLowCutoff > 0.0f) {
        const std::int32_t n = std::clamp(HertzToBin(filters.flLowCutoff), 0, SPECTRUM_BINS);
        std::fill(m_FilterMask.begin(), m_FilterMask.begin() + n, std::uint8_t{0});
    }
    if (filters.flHighCutoff > 0.0f) {
        const std::int32_t n = HertzToBin(filters.flHighCutoff);
        if (n < SPECTRUM_BINS) {
            std::fill(m_FilterMask.begin() + std::max(n, 0), m_FilterMask.end(), std::uint8_t{0});
        }
    }
    for (const NotchBand& band : filters.Notch) {
        if (!(band.flNotchHigh > 0.0f)) {
            continue;
        }
        // Taken as 16-bit signed numbers, as the units' firmware always has.
        const int a = static_cast<std::int16_t>(HertzToBin(band.flNotchLow));
        const int b = static_cast<std::int16_t>(HertzToBin(band.flNotchHigh));
        // The upper bin is not cleared, and edges falling in one bin clear nothing: 49 to 50 Hz
        // gives 41 and 41, while 50 to 51 Hz gives 41 and 42 and clears bin 41. A saturated upper
        // edge of 1000000000 wraps to -13824 and clears nothing either.
        if (a < b) {
            const int from = std::clamp(a, 0, SPECTRUM_BINS);
            const int to = std::clamp(b, 0, SPECTRUM_BINS);
            std::fill(m_FilterMask.begin() + from, m_FilterMask.begin() + to, std::uint8_t{0});
        }
    }
}

std::array<float, 100> CCorrelation::MakeAutoFilterWindow() {
    std::array<float, 100> w{};
    const float sixth = 1.0f / 6.0f;
    const float twentyFourth = 1.0f / 24.0f;
    for (int j = 0; j < 100; ++j) {
        // Runs from 0 to 2.97 in steps of 0.03, so the weights fall from exactly 1 at the centre
        // to about 0.022 at 99 bins away, where the full exponential would give about 0.012.
        const float a = static_cast<float>(j) * 3.0f * 0.01f;
        const float b = a * a * 0.5f;
        const float c = b * b;
        // The power series of e^b up to b^4, so the weights follow e^(-a^2 / 2).
        const float d = c * c * twentyFourth + c * b * sixth + c * 0.5f + b + 1.0f;
        w[j] = 1.0f / d;
    }
    return w;
}

// Slides a three-bin power sum along the spectrum; store is a ring, so s covers bins i - 2 to i.
// The test i > 2 keeps bin 0 out. The bin recorded is the highest of the three: a loudest group of
// 99..101 gives 101. On a tie the lower group stays, and an all-zero sum leaves the centre at 0.
void CCorrelation::FindCentreBin() {
    const SpectrumBuffer& sum = m_AccumulatedCrossSpectrum[2];
    std::array<float, 3> store{};
    for (int i = 0; i < SPECTRUM_BINS; ++i) {
        store[i % 3] = sum[i].re * sum[i].re + sum[i].im * sum[i].im;
        if (i > 2) {
            const float s = store[0] + store[1] + store[2];
            if (s > m_AutoFilterLargestSum) {
                m_AutoFilterLargestSum = s;
                m_AutoFilterCentreBin = static_cast<std::uint16_t>(i);
            }
        }
    }
}

// Both loops multiply the centre bin, which changes nothing because its weight is exactly 1. Bins
// 100 or more above or below it become zero, except that bin 0 keeps its value.
void CCorrelation::ApplyAutoFilterWindow(SpectrumBuffer& work) const {
    const int m = m_AutoFilterCentreBin;
    const int weights = static_cast<int>(m_AutoFilterWindow.size());
    for (int k = m; k < SPECTRUM_BINS; ++k) {
        const float w = k - m < weights ? m_AutoFilterWindow[k - m] : 0.0f;
        work[k].re *= w;
        work[k].im *= w;
    }
    for (int k = m; k >= 1; --k) {
        const float w = m - k < weights ? m_AutoFilterWindow[m - k] : 0.0f;
        work[k].re *= w;
        work[k].im *= w;
    }
}

bool CCorrelation::CorrelateNewBlockPair() {
    Trace("CorrelateNewBlockPair - Started");
    if (m_pDocument == nullptr) {
        return false;
    }
    const std::uint32_t n = ++m_BlockPairsSinceSync;
    const std::uint32_t i = m_Sensor1Data.LastBlockIdx;
    const auto& s1 = m_Sensor1Data.Spectrum;
    const auto& s2 = m_Sensor2Data.Spectrum;

    Cross(s1[i], s2[i], m_Work);
    m_AutoSums.Add(s1[i], s2[i]);
    if (m_pDocument->Filters.bAutoFilter != 0 && Depth() == 0) {
        // The first eleven pairs are summed unweighted to give the search something to work on. At
        // the twelfth the count is 11: the centre is found from the eleven pairs summed so far and
        // locked, and from the thirteenth on each plain product is weighted around it. What is
        // already summed is not weighted afterwards.
        if (m_AutoFilterPairCount > 10 && m_bAutoFilterLocked == 0) {
            FindCentreBin();
            m_bAutoFilterLocked = 1;
        } else if (m_bAutoFilterLocked != 0) {
            ApplyAutoFilterWindow(m_Work);
        }
        ++m_AutoFilterPairCount;
    }
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        m_AccumulatedCrossSpectrum[2][k].re += m_Work[k].re;
        m_AccumulatedCrossSpectrum[2][k].im += m_Work[k].im;
    }
    if (n > 1) {
        // The previous ring position, 2 when i is 0. Slot 1 takes sensor 1's new block with sensor
        // 2's older one and slot 3 the reverse, so both directions of delay are covered.
        const std::uint32_t p = i == 0 ? 2 : i - 1;
        AddCross(s1[i], s2[p], m_AccumulatedCrossSpectrum[1]);
        AddCross(s1[p], s2[i], m_AccumulatedCrossSpectrum[3]);
    }
    if (n > 2) {
        // Two positions back is one forward in a ring of three: for i = 0 it is 1, filled just
        // before 2.
        const std::uint32_t p = (i + 1) % 3;
        AddCross(s1[i], s2[p], m_AccumulatedCrossSpectrum[0]);
        AddCross(s1[p], s2[i], m_AccumulatedCrossSpectrum[4]);
    }
    // The same sums of the windowed spectra, for PHAT and SCOT.
    const auto& w1 = m_Windowed1;
    const auto& w2 = m_Windowed2;
    Cross(w1[i], w2[i], m_Work);
    if (m_pDocument->Filters.bAutoFilter != 0 && Depth() == 0 && m_bAutoFilterLocked != 0) {
        ApplyAutoFilterWindow(m_Work);
    }
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        m_WindowedSums[2][k].re += m_Work[k].re;
        m_WindowedSums[2][k].im += m_Work[k].im;
    }
    m_WindowedAutoSums.Add(w1[i], w2[i]);
    if (n > 1) {
        const std::uint32_t p = i == 0 ? 2 : i - 1;
        AddCross(w1[i], w2[p], m_WindowedSums[1]);
        AddCross(w1[p], w2[i], m_WindowedSums[3]);
    }
    if (n > 2) {
        const std::uint32_t p = (i + 1) % 3;
        AddCross(w1[i], w2[p], m_WindowedSums[0]);
        AddCross(w1[p], w2[i], m_WindowedSums[4]);
    }
    Trace("CorrelateNewBlockPair - Ended");
    return ComputeSegmentsAndResult();
}

// The window is applied as a three-bin sum in frequency, half the bin less a quarter of each
// neighbour: a line of 1 in one bin becomes 0.5 there and -0.25 on either side. The two buffers
// must differ, since in[k - 1] is still read after out[k - 1] is written.
void CCorrelation::HannWindow(const SpectrumBuffer& in, SpectrumBuffer& out) {
    // Below bin 0 lies the conjugate of bin 1, as for any real signal: the real parts add up to 2
    // x 0.25 = 0.5 and the imaginary parts cancel.
    out[0].re = 0.5f * in[0].re - 0.5f * in[1].re;
    out[0].im = 0.5f * in[0].im;
    for (int k = 1; k < SPECTRUM_BINS - 1; ++k) {
        out[k].re = 0.5f * in[k].re - 0.25f * (in[k - 1].re + in[k + 1].re);
        out[k].im = 0.5f * in[k].im - 0.25f * (in[k - 1].im + in[k + 1].im);
    }
    // The last bin's upper neighbour is not in the buffer, so it is emptied rather than half
    // computed.
    out[SPECTRUM_BINS - 1] = {0.0f, 0.0f};
}

// Chooses PHAT's and SCOT's sums and bins. A line common to both sensors leaks
// into every bin of the units' unwindowed blocks with one phase difference, so
// whitening the plain sums makes a peak at zero delay whatever the leak; the
// windowed sums confine each line to a few bins, which are then left out.
void CCorrelation::PrepareWhitening() {
    // The windowed sums exist only for pairs taken live, so they count while the auto sums are
    // current and both cover the same number of pairs. Otherwise even a request for windowed sums
    // falls back to the plain ones.
    const bool windowedHere = m_bAutoSumsCurrent && m_WindowedAutoSums.Pairs == m_AutoSums.Pairs;
    bool windowed = false;
    if (m_WhitenedSource == WhitenedSums::Windowed) {
        windowed = windowedHere;
    } else if (m_WhitenedSource == WhitenedSums::Auto && windowedHere) {
        BinValues cross{};
        for (int b = 0; b < SPECTRUM_BINS; ++b) {
            const ComplexBin& c = m_AccumulatedCrossSpectrum[2][b];
            cross[b] = Magnitude(c);
        }
        windowed = FindLines(cross, m_FilterMask).share >= WINDOWED_LINE_SHARE;
    }
    m_bWhitenedWindowed = windowed;
    m_WhitenedMask = m_FilterMask;
    if (m_bExcludeLines) {
        // Lines are sought in the sums about to be whitened, as windowing changes how many bins a
        // line covers.
        const SpectrumBuffer& sum = windowed ? m_WindowedSums[2] : m_AccumulatedCrossSpectrum[2];
        BinValues cross{};
        for (int b = 0; b < SPECTRUM_BINS; ++b) {
            cross[b] = Magnitude(sum[b]);
        }
        std::array<std::uint8_t, SPECTRUM_BINS> lineBins{};
        FindLines(cross, m_FilterMask, &lineBins);
        for (int b = 0; b < SPECTRUM_BINS; ++b) {
            if (lineBins[b] != 0) {
                m_WhitenedMask[b] = 0;
            }
        }
    }
    if (m_Weighting == SpectralWeighting::Scot) {
        // The product must come from the same kind of sums as the cross-spectrum it normalises,
        // since windowing changes the power in each bin.
        m_AutoProduct = windowed ? m_WindowedAutoSums.Product() : AutoSpectrumProduct();
        if (m_bCoherenceWeighting) {
            WeightProductByCoherence(windowed ? m_WindowedSums[2] : m_AccumulatedCrossSpectrum[2],
                                     windowed ? m_WindowedAutoSums.Pairs : CoherencePairs(), m_WhitenedMask,
                                     m_AutoProduct);
        }
    }
}

// Works on a copy in m_Masked, so the sums stay intact for the next pair or another weighting.
void CCorrelation::ComputeSegment(int k) {
    const bool plain = m_Weighting == SpectralWeighting::Plain;
    const SpectrumBuffer& sum = !plain && m_bWhitenedWindowed ? m_WindowedSums[k] : m_AccumulatedCrossSpectrum[k];
    const std::array<std::uint8_t, SPECTRUM_BINS>& mask = plain ? m_FilterMask : m_WhitenedMask;
    for (int b = 0; b < SPECTRUM_BINS; ++b) {
        m_Masked[b] = mask[b] != 0 ? sum[b] : ComplexBin{0.0f, 0.0f};
    }
    WeightSpectrum(m_Weighting, m_Masked, m_AutoProduct);
    if (k == 2) {
        double sum = 0.0;
        double squares = 0.0;
        for (int b = 0; b < SPECTRUM_BINS; ++b) {
            const double m = Magnitude(m_Masked[b]);
            sum += m;
            squares += m * m;
        }
        // Effective number of bins, the squared sum of magnitudes over the sum of their squares:
        // 100 equal bins give 100, a single one gives 1. Taken after masking and weighting, for
        // JudgePeak to use; an empty or non-finite spectrum gives 0.
        m_BandBins = squares > 0.0 && std::isfinite(squares) ? sum * sum / squares : 0.0;
    }
    m_Fft.Transform(m_Masked);
    float* segment = m_CorrelationSegments.data() + k * SEGMENT_VALUES;
    constexpr int half = SEGMENT_VALUES / 2;
    // Halves swapped so that zero lag sits at index 2048: value v goes to v + 2048
    // for the first half and to v - 2048 for the second. A value is made of the
    // transform's points 2v and 2v + 1.
    for (int part = 0; part < 2; ++part) {
        const float* __restrict x = m_Fft.Values() + part * SEGMENT_VALUES;
        float* __restrict out = segment + (1 - part) * half;
        if (s_bFlipNegativeCorrelations) {
            // A float square root equals the double one rounded to float: the
            // double's 53 bits leave no double-rounding error for a 24-bit result.
            for (int v = 0; v < half; ++v) {
                out[v] = std::sqrt(x[2 * v] * x[2 * v] + x[2 * v + 1] * x[2 * v + 1]);
            }
        } else {
            // Here values keep their sign, so the peak search in CorroborateWithCoherence compares
            // absolute values.
            for (int v = 0; v < half; ++v) {
                out[v] = x[2 * v];
            }
        }
    }
}

bool CCorrelation::ComputeSegmentsAndResult() {
    const int d = Depth();
    const std::uint32_t n = m_BlockPairsSinceSync;
    if (d < 0 || d > MAX_DEPTH) {
        TraceF("CCorrelation - correlation depth %d is not 0, 1 or 2", d);
        return false;
    }
    if (m_Weighting != SpectralWeighting::Plain) {
        TraceF("CCorrelation - weighting %s", SpectralWeightingName(m_Weighting));
        // Must run before any segment is computed: it sets the mask, the choice of sums and the
        // product that ComputeSegment reads.
        PrepareWhitening();
    } else {
        m_bWhitenedWindowed = false;
    }
    // -1 stands for no corroborating peak; without the reset, AssessConfidence could raise this
    // result on a peak from an earlier pass.
    m_CorroboratedPeak = -1;
    // Not with lines kept in the whitened bins (benchmarks of the whitening as it
    // was): their leakage is coherent in every bin, and the weighting trusts it.
    if (m_Weighting == SpectralWeighting::Scot && m_bCoherenceCorroboration && !m_bCoherenceWeighting &&
        m_bExcludeLines) {
        CorroborateWithCoherence();
    }
    // Has to follow the corroboration, which leaves its own segments and m_BandBins behind; this
    // pass replaces both.
    for_each_segment(n, d, [this](int segment) { ComputeSegment(segment); });
    return AnalyseCorrelation();
}

// The segments of the coherence-weighted SCOT, judged at their highest value;
// then SCOT's own product back for the segments shown.
void CCorrelation::CorroborateWithCoherence() {
    const int d = Depth();
    const std::uint32_t n = m_BlockPairsSinceSync;
    m_FlatProduct = m_AutoProduct;
    WeightProductByCoherence(m_bWhitenedWindowed ? m_WindowedSums[2] : m_AccumulatedCrossSpectrum[2],
                             m_bWhitenedWindowed ? m_WindowedAutoSums.Pairs : CoherencePairs(), m_WhitenedMask,
                             m_AutoProduct);
    for_each_segment(n, d, [this](int segment) { ComputeSegment(segment); });
    // Put back before the early return below, so that each way out leaves SCOT's own product in
    // place.
    m_AutoProduct = m_FlatProduct;
    const std::span<const float> whole = WholeCorrelation();
    // Segments d blocks away are computed only with more than d pairs. With fewer, the span
    // includes parts this pass did not write, so no peak is judged.
    if (whole.empty() || n <= static_cast<std::uint32_t>(d)) {
        return;
    }
    std::int64_t peak = 0;
    for (std::size_t j = 1; j < whole.size(); ++j) {
        if (std::abs(whole[j]) > std::abs(whole[static_cast<std::size_t>(peak)])) {
            peak = static_cast<std::int64_t>(j);
        }
    }
    CorrelationConfidence c;
    c.pairs = n;
    // Zero lag is the middle value: at depth 0 a peak at 2148 lies 2148 - 2048 = 100 steps after
    // it. Set before JudgePeak, which reads the delay for peakAtZero.
    c.delay = static_cast<float>(static_cast<double>(peak - static_cast<std::int64_t>(whole.size() / 2)) *
                                 CORRELATION_STEP_SECONDS);
    JudgePeak(whole, peak, c);
    if (ConfidenceLevelOf(c, d) == ConfidenceLevel::Trusted) {
        m_CorroboratedPeak = peak;
    }
}

// Depth 0 starts at segment 2, depth 1 at segment 1 and depth 2 at segment 0, so zero lag stays in
// the centre. A depth out of range gives an empty span.
std::span<const float> CCorrelation::WholeCorrelation() const {
    const int d = Depth();
    if (d < 0 || d > MAX_DEPTH) {
        return {};
    }
    return std::span<const float>(m_CorrelationSegments).subspan((2 - d) * SEGMENT_VALUES, CorrelationLength(d));
}

bool CCorrelation::AnalyseCorrelation() {
    const int d = Depth();
    if (d < 0 || d > MAX_DEPTH) {
        return false;
    }
    std::span<float> whole = std::span<float>(m_CorrelationSegments).subspan((2 - d) * SEGMENT_VALUES,
                                                                           CorrelationLength(d));
    const bool analysed = m_Result.Analyse(whole, d, m_BlockPairsSinceSync, !m_bThreeStationMode);
    // While zoomed in, m_Confidence keeps its earlier judgement.
    if (analysed && m_Result.Zoom <= 1) {
        AssessConfidence();
    }
    return analysed;
}

// Fills in the measurements and leaves the level to the caller, which must have set c.delay. A
// peak index outside the span skips AssessPeak, but the line search still runs, on the plain sums
// whatever the weighting.
void CCorrelation::JudgePeak(std::span<const float> whole, std::int64_t peak, CorrelationConfidence& c) {
    const bool windowed = m_Weighting != SpectralWeighting::Plain && m_bWhitenedWindowed;
    if (windowed) {
        // Judged with the noise made even along the lags (the graph stays as it is).
        std::copy(whole.begin(), whole.end(), m_Equalised.begin());
        const std::span<float> equalised(m_Equalised.data(), whole.size());
        EqualiseWindowedNoise(equalised);
        whole = equalised;
    }
    const auto n = static_cast<std::int64_t>(whole.size());
    if (n > 0 && peak >= 0 && peak < n) {
        const std::uint32_t guard = m_pDocument != nullptr ? PeakGuardForPipe(m_pDocument->Pipe) : DEFAULT_PEAK_GUARD;
        AssessPeak(whole, static_cast<std::uint32_t>(peak), m_BandBins, guard, m_PeakScratch, c);
    }
    BinValues cross{};
    const SpectrumBuffer& sum = m_AccumulatedCrossSpectrum[2];
    for (int b = 0; b < SPECTRUM_BINS; ++b) {
        cross[b] = Magnitude(sum[b]);
    }
    const LineSearch lines = FindLines(cross, m_FilterMask);
    c.lineShare = lines.share;
    c.lines = lines.lines;
    c.peakAtZero = std::abs(c.delay) <= ZERO_DELAY_SECONDS;
    c.weighting = m_Weighting;
    c.windowed = windowed;
}

void CCorrelation::AssessConfidence() {
    const int d = Depth();
    CorrelationConfidence c;
    c.pairs = m_BlockPairsSinceSync;
    c.delay = m_Result.TimeDelay;
    const std::span<const float> whole = WholeCorrelation();
    const auto n = static_cast<std::int64_t>(whole.size());
    // Turns the delay back into an index, rounding to the nearest step because the stored delay is
    // only a float.
    const std::int64_t peak = n / 2 + std::lround(static_cast<double>(m_Result.TimeDelay) / CORRELATION_STEP_SECONDS);
    JudgePeak(whole, peak, c);
    c.level = ConfidenceLevelOf(c, d);
    // Within half the tolerance: the shown position is then no further from the
    // leak than the corroborating one by more than that.
    if (c.level == ConfidenceLevel::Unsure && m_CorroboratedPeak >= 0 &&
        2 * std::abs(m_CorroboratedPeak - peak) <= static_cast<std::int64_t>(c.guard)) {
        // Only an Unsure result is raised. With a guard of 20 the two peaks may lie at most 10
        // values apart.
        c.level = ConfidenceLevel::Trusted;
        c.corroborated = true;
    }
    m_Confidence = c;
}

void CCorrelation::CalculateSpectrumDisplay() {
    m_Result.CalculateSpectrumDisplay(m_Sensor1Data.Spectrum[QUIETEST_BUFFER],
                                      m_Sensor2Data.Spectrum[QUIETEST_BUFFER]);
}

// Repeats masking, weighting and transforms on the document's sums. The auto filter is not applied
// again: its weights went into the products before they were summed, so switching it here does not
// alter them.
bool CCorrelation::ReCorrelate() {
    Trace("ReCorrelate - Started");
    if (m_pDocument == nullptr) {
        Trace("ReCorrelate - Completed with errors");
        return false;
    }
    ClearAutoFilterState();
    BuildFilterMask(m_pDocument->Filters);
    // The stored sums span the run's resynchronisations, so the whole run's count decides which
    // segments can be computed.
    m_BlockPairsSinceSync = m_pDocument->SyncPairBlockCount;
    // The run's auto sums still serve when the document holds the sums this
    // engine stored (a filter change after a run); a file's sums have none.
    m_bAutoSumsCurrent = m_bAutoSumsCurrent && m_AutoSums.Pairs > 0 &&
                         m_AutoSums.Pairs == m_pDocument->SyncPairBlockCount &&
                         std::memcmp(m_pDocument->Accumulators[2].Bins, m_AccumulatedCrossSpectrum[2].data(),
                                     sizeof(m_pDocument->Accumulators[2].Bins)) == 0;
    // Overwrites the engine's sums, so it must come after the comparison above. From here on the
    // two match, which is why that test also includes the flag's old value: once other sums are
    // loaded it stays false until StartRun.
    for (int k = 0; k < ACCUMULATOR_SLOTS; ++k) {
        std::memcpy(m_AccumulatedCrossSpectrum[k].data(), m_pDocument->Accumulators[k].Bins,
                    sizeof(m_pDocument->Accumulators[k].Bins));
    }
    const bool result = ComputeSegmentsAndResult();
    std::memcpy(m_Sensor1Data.Spectrum[QUIETEST_BUFFER].data(), m_pDocument->Spectrum1,
                sizeof(m_pDocument->Spectrum1));
    std::memcpy(m_Sensor2Data.Spectrum[QUIETEST_BUFFER].data(), m_pDocument->Spectrum2,
                sizeof(m_pDocument->Spectrum2));
    CalculateSpectrumDisplay();
    Trace(result ? "ReCorrelate - Completed without errors" : "ReCorrelate - Completed with errors");
    return result;
}

// Takes effect at the next pair or ReCorrelate; segments already computed stay as they are.
void CCorrelation::SetSpectralWeighting(SpectralWeighting weighting) {
    TraceF("CCorrelation::SetSpectralWeighting - %s", SpectralWeightingName(weighting));
    m_Weighting = weighting;
}

BinValues CCorrelation::AutoSpectrumProduct() const {
    if (m_bAutoSumsCurrent) {
        return m_AutoSums.Product();
    }
    // Estimated from the one-block lag sums when the auto sums do not belong to the cross sums.
    // With 100 pairs and the default 20 per resynchronisation, 5 are skipped and 95 count.
    return AutoProductFromLagSums(m_AccumulatedCrossSpectrum[1], m_AccumulatedCrossSpectrum[3], CoherencePairs());
}

// Counts the whole run, as the sums do; m_BlockPairsSinceSync would be too small after a
// resynchronisation.
std::uint32_t CCorrelation::CoherencePairs() const {
    if (m_bAutoSumsCurrent) {
        return m_AutoSums.Pairs;
    }
    return m_pDocument != nullptr ? m_pDocument->SyncPairBlockCount : 0;
}

// Taken from the plain sums without the filter mask, so bins the cut-offs and notches stop have a
// coherence too.
CoherenceValues CCorrelation::Coherence() const {
    const BinValues product = AutoSpectrumProduct();
    return MagnitudeSquaredCoherence(m_AccumulatedCrossSpectrum[2], product);
}

std::uint32_t CCorrelation::SetZoom(std::uint32_t cursorColumn, std::uint32_t zoom) {
    return m_Result.SetZoom(cursorColumn, zoom, Depth());
}

bool CCorrelation::CanZoom(std::uint32_t zoom) const { return m_Result.CanZoom(zoom, Depth()); }

void CCorrelation::SetPeakSuppression(std::uint32_t firstColumn, std::uint32_t lastColumn) {
    m_Result.SetPeakSuppression(firstColumn, lastColumn);
}

}  // namespace vex2
