// CCorrelation: one correlation engine for one pair of sensors. The application
// owns four (the two-station pair and the three pairs of a three-station run)
// and calls them on the screens' thread only; nothing here locks or allocates
// per block.
//
// A run: StartRun, then ProcessNewDataBlock for every block of the pair (true
// when the block completed a pair and a new result was analysed), with
// SensorsResynchronised whenever sampling is restarted, then StopRun, which
// stores the sums in the document. ReCorrelate rebuilds the result from a
// document alone (after opening a file or changing the filters).
//
// Sign: units file their spectra with the kernel e^(+2 pi i k n / N); with the
// cross-spectrum S2 x conj(S1) a leak nearer pipe sensor 1 (Sensor2Data here)
// gives a negative TimeDelay.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "correlation/coherence.h"
#include "correlation/correlation_confidence.h"
#include "correlation/correlation_result.h"
#include "correlation/fftw_inverse_real.h"
#include "correlation/spectral_weighting.h"
#include "correlation/spectrum_codec.h"
#include "files/document_record.h"

namespace vex2 {

inline constexpr int SPECTRUM_BUFFERS = 4;      // ring 0..2, 3 = quietest pair
inline constexpr int QUIETEST_BUFFER = 3;
inline constexpr std::uint32_t NO_BLOCK_NUMBER = 0xFFFF;

// The gain exponents e a block may carry; its bins are v * 2^-e with |v| <= 2^15.
// The engine multiplies two bins (power, cross-spectrum), adds 1023 such products
// in the inverse transform and, flipping negative correlations, squares those
// sums in single precision. For a pair of full-scale blocks the squares reach
// 2^(85 - 4e), below the largest float (2^128) only for e >= -10; their least,
// 2^(60 - 4e), is still a normal float (2^-126 and up) only for e <= 46. Inside
// the range no one block can make the sums or the graph infinite, or flush a
// full-scale signal to zero; outside it the gain byte is taken as damaged.
// (A run's sums still grow with its pairs, but real spectra are far from every
// bin at full scale.)
inline constexpr int MIN_GAIN_EXPONENT = -10;
inline constexpr int MAX_GAIN_EXPONENT = 46;
inline constexpr bool GainExponentInRange(int gain) {
    return gain >= MIN_GAIN_EXPONENT && gain <= MAX_GAIN_EXPONENT;
}

// The fields of one data block that the engine uses. `samples` is the coded
// spectrum, block_size bytes of it (never more than the record holds).
struct DataBlockView {
    std::uint8_t source = 0;
    std::uint8_t sensor_status = 0;
    std::uint8_t battery_level = 0;
    std::uint16_t block_number = 0;
    std::int8_t gain_exponent = 0;
    std::span<const std::uint8_t> samples;
};

// A view of any record with the data block's fields (DataBlockRecord of the
// comms layer) without this module depending on it.
template <class Record>
DataBlockView ViewOfDataBlock(const Record& r) {
    const std::size_t size = std::min<std::size_t>(r.block_size, std::size(r.samples));
    return DataBlockView{r.source,        r.sensor_status, r.battery_level, r.block_number,
                         r.gain_exponent, std::span<const std::uint8_t>(std::data(r.samples), size)};
}

using SpectrumBuffer = std::array<ComplexBin, SPECTRUM_BINS>;

struct SensorData {
    std::array<SpectrumBuffer, SPECTRUM_BUFFERS> Spectrum{};
    std::array<double, 3> Power{};  // mean bin power of each ring buffer
    std::uint32_t LastBlockIdx = 0;
    std::uint32_t LastBlockNumber = NO_BLOCK_NUMBER;
};

class CCorrelation {
public:
    CCorrelation();

    // The document the engine reads its depth, filters and pair count from and
    // stores its sums into. Must outlive its use; without one nothing correlates.
    void SetDocument(DocumentRecord* document) { m_pDocument = document; }
    DocumentRecord* GetDocument() const { return m_pDocument; }
    void SetSensorCombination(std::int32_t combination);
    std::int32_t GetSensorCombination() const { return m_SensorCombination; }
    // Three-station engines leave the two-station view's graph points alone.
    void SetThreeStationMode(bool on) { m_bThreeStationMode = on; }

    // Files one block. True when it completed a pair and a new result was made.
    // A block whose gain is outside the range keeps its place in the pairing
    // with no bins, as one that does not decode: nothing of it is summed.
    bool ProcessNewDataBlock(const DataBlockView& block);
    template <class Record>
    bool ProcessNewDataBlockRecord(const Record& record) {
        return ProcessNewDataBlock(ViewOfDataBlock(record));
    }

    // Run start: clears sums, quietest spectra, pairing and automatic filter
    // state, sets zoom 1, builds the filter mask from the document.
    void StartRun();
    // Run stop: sums and quietest spectra into the document, then the spectrum display.
    void StopRun();
    // After sampling was restarted: the next two blocks land in ring position 1
    // together; block numbers stay, so a repeat is still ignored.
    void SensorsResynchronised();

    bool CorrelateNewBlockPair();
    // Rebuilds the result from the document's sums; false when its pair count
    // does not exceed its depth (the previous result stays).
    bool ReCorrelate();
    // Analysis of the present segments, e.g. after SetZoom.
    bool AnalyseCorrelation();
    void CalculateSpectrumDisplay();

    std::uint32_t SetZoom(std::uint32_t cursorColumn, std::uint32_t zoom);
    bool CanZoom(std::uint32_t zoom) const;
    void SetPeakSuppression(std::uint32_t firstColumn, std::uint32_t lastColumn);

    const CorrelationResult& Result() const { return m_Result; }
    // How far the shown peak can be believed (correlation_confidence.h): made
    // with every result analysed at zoom 1, left alone by zooming.
    const CorrelationConfidence& Confidence() const { return m_Confidence; }

    // The weighting of the sums before their inverse transform; plain unless
    // the correlation view's option chooses another. Takes effect at the next
    // pair or ReCorrelate.
    void SetSpectralWeighting(SpectralWeighting weighting);
    SpectralWeighting GetSpectralWeighting() const { return m_Weighting; }
    // Where PHAT and SCOT take their sums from. Auto: the Hann-windowed sums of
    // this run when narrow lines carry the cross-spectrum (see below), else the
    // plain sums; Plain / Windowed: always those (benchmarks and tests). Lines
    // found in the sums are left out of the whitened bins unless turned off.
    enum class WhitenedSums : std::uint8_t { Auto = 0, Plain = 1, Windowed = 2 };
    void SetWhitenedSums(WhitenedSums source) { m_WhitenedSource = source; }
    void SetExcludeLines(bool on) { m_bExcludeLines = on; }
    // SCOT weighted by the measured coherence (WeightProductByCoherence). Off:
    // measured on the benchmarks it trusts more runs and sooner, never wrongly,
    // but loses one located run of the 36 scenarios (docs/performance.md).
    void SetCoherenceWeighting(bool on) { m_bCoherenceWeighting = on; }
    // SCOT's confidence: when its own lead falls short, the same sums are also
    // correlated weighted by the coherence (not shown), and a peak that
    // correlation trusts, within half the guard of the shown one, is trusted
    // (CorrelationConfidence::corroborated). The graph and the peak shown stay
    // SCOT's. On unless a benchmark or test measures SCOT without it.
    void SetCoherenceCorroboration(bool on) { m_bCoherenceCorroboration = on; }
    // Whether the last whitened result used the windowed sums, and the bins
    // it left out as lines.
    bool WhitenedFromWindowedSums() const { return m_bWhitenedWindowed; }
    const std::array<std::uint8_t, SPECTRUM_BINS>& WhitenedMask() const { return m_WhitenedMask; }
    // The Hann window as a three-tap convolution of a spectrum with the units'
    // kernel: Xw[k] = X[k] / 2 - (X[k-1] + X[k+1]) / 4, X[-1] = conj X[1]; the
    // last bin, whose upper neighbour the units do not send, is 0.
    static void HannWindow(const SpectrumBuffer& in, SpectrumBuffer& out);

    // Coherence of the present sums (coherence.h): from this run's auto sums
    // when the cross sums are still theirs, else estimated from the sums alone
    // (a document opened from a file). Pairs: those the sums hold.
    CoherenceValues Coherence() const;
    std::uint32_t CoherencePairs() const;
    // sum G11 x sum G22 per bin, as Coherence uses it.
    BinValues AutoSpectrumProduct() const;
    std::uint32_t GetBlockPairsSinceSync() const { return m_BlockPairsSinceSync; }
    int Depth() const;

    // Application-wide, on at start-up; the service menu changes it.
    static bool GetFlipNegativeCorrelations() { return s_bFlipNegativeCorrelations; }
    static void SetFlipNegativeCorrelations(bool on) { s_bFlipNegativeCorrelations = on; }

    // Read access for the screens, the application and tests.
    const SensorData& Sensor1Data() const { return m_Sensor1Data; }
    const SensorData& Sensor2Data() const { return m_Sensor2Data; }
    const SpectrumBuffer& AccumulatedCrossSpectrum(int k) const { return m_AccumulatedCrossSpectrum[k]; }
    const std::array<std::uint8_t, SPECTRUM_BINS>& FilterMask() const { return m_FilterMask; }
    const std::array<float, 100>& AutoFilterWindow() const { return m_AutoFilterWindow; }
    std::uint16_t AutoFilterCentreBin() const { return m_AutoFilterCentreBin; }
    bool AutoFilterLocked() const { return m_bAutoFilterLocked != 0; }
    // Segments 2 - d .. 2 + d end to end form the whole correlation of depth d.
    std::span<const float> CorrelationSegments() const { return m_CorrelationSegments; }
    std::span<const float> WholeCorrelation() const;

    void BuildFilterMask(const FilterInfo& filters);
    static std::array<float, 100> MakeAutoFilterWindow();

private:
    SensorData& AreaFor(std::uint8_t source);
    void ClearAutoFilterState();
    void FindCentreBin();
    void ApplyAutoFilterWindow(SpectrumBuffer& work) const;
    void ComputeSegment(int k);
    void PrepareWhitening();
    bool ComputeSegmentsAndResult();
    void CorroborateWithCoherence();
    // Judges `whole` at `peak` (the equalisation of windowed sums included).
    void JudgePeak(std::span<const float> whole, std::int64_t peak, CorrelationConfidence& c);
    void AssessConfidence();

    DocumentRecord* m_pDocument = nullptr;
    std::int32_t m_SensorCombination = 6;  // Red and Blue
    bool m_bThreeStationMode = false;

    SensorData m_Sensor1Data;
    SensorData m_Sensor2Data;
    std::uint32_t m_BlockPairsSinceSync = 0;
    double m_SmallestPowerProduct = 0.0;

    std::array<SpectrumBuffer, 5> m_AccumulatedCrossSpectrum{};
    SpectrumBuffer m_Work{};
    SpectrumBuffer m_Masked{};
    std::array<std::uint8_t, SPECTRUM_BINS> m_FilterMask{};
    std::array<float, 100> m_AutoFilterWindow{};
    std::uint16_t m_AutoFilterCentreBin = 0;
    float m_AutoFilterLargestSum = 0.0f;
    std::uint16_t m_AutoFilterPairCount = 0;
    std::uint8_t m_bAutoFilterLocked = 0;

    SpectralWeighting m_Weighting = SpectralWeighting::Plain;
    AutoSpectrumSums m_AutoSums;
    // The auto sums belong to the cross sums now held (false after a
    // recorrelation from a document whose sums are not this run's).
    bool m_bAutoSumsCurrent = true;
    BinValues m_AutoProduct{};

    std::array<float, 5 * SEGMENT_VALUES> m_CorrelationSegments{};
    SpectrumValues m_Decoded{};
    FftwInverseReal m_Fft;
    CorrelationResult m_Result;
    CorrelationConfidence m_Confidence;
    // The Hann-windowed spectra of the ring and their sums (the plain sums'
    // slots): this run's only, never stored in a document.
    std::array<SpectrumBuffer, 3> m_Windowed1{};
    std::array<SpectrumBuffer, 3> m_Windowed2{};
    std::array<SpectrumBuffer, 5> m_WindowedSums{};
    AutoSpectrumSums m_WindowedAutoSums;
    WhitenedSums m_WhitenedSource = WhitenedSums::Auto;
    bool m_bExcludeLines = true;
    bool m_bCoherenceWeighting = false;
    bool m_bCoherenceCorroboration = true;
    // The coherence-weighted SCOT's peak (an index of the whole correlation)
    // when it is trusted, else -1; from the last ComputeSegmentsAndResult.
    std::int64_t m_CorroboratedPeak = -1;
    BinValues m_FlatProduct{};
    bool m_bWhitenedWindowed = false;
    std::array<std::uint8_t, SPECTRUM_BINS> m_WhitenedMask{};
    std::array<float, 5 * SEGMENT_VALUES> m_Equalised{};
    std::array<float, 5 * SEGMENT_VALUES / 4 + 1> m_PeakScratch{};
    // Bins the weighted cross-spectrum of the same-block sum spans (its
    // participation ratio), from the last ComputeSegment(2).
    double m_BandBins = 0.0;

    static inline bool s_bFlipNegativeCorrelations = true;
};

}  // namespace vex2
