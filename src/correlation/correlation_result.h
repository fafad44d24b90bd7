// What a correlation engine offers the screens: the 450-column graph, the time
// delay of the strongest point, the SNR, the two spectrum curves of the filter
// screen, the zoom window and the peak suppression.
//
// Owned by one CCorrelation and changed only by its analysis, spectrum display,
// SetZoom and SetPeakSuppression, on the screens' thread. The screens read it
// between calls (CCorrelation::Result()).
//
// Time base: correlation values are 204.8 us apart; at depth d the whole
// correlation has N = 8192 d + 4096 values, zero lag at N / 2.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "files/document_record.h"

namespace vex2 {

inline constexpr int GRAPH_COLUMNS = 450;
inline constexpr int GRAPH_HEIGHT = 135;
inline constexpr int SPECTRUM_COLUMNS = 252;
inline constexpr int SPECTRUM_HEIGHT = 155;
inline constexpr int SEGMENT_VALUES = 4096;
inline constexpr int MAX_DEPTH = DETECTION_RANGE_LONG;
inline constexpr float CORRELATION_STEP_SECONDS = 0.0002048f;

// Window position codes the zoom leaves for the view.
inline constexpr int ZOOM_WINDOW_WHOLE = 0;
inline constexpr int ZOOM_WINDOW_CENTRED = 1;
inline constexpr int ZOOM_WINDOW_START = 2;
inline constexpr int ZOOM_WINDOW_END = 3;

struct GraphPoint {
    std::uint32_t SampleIndex = 0;  // in the whole correlation
    float Time = 0.0f;              // s, 0 = zero lag
    float Maximum = 0.0f;           // the column's largest value
};

// Values in the whole correlation at depth d (0..2); 0 for any other depth.
inline std::uint32_t CorrelationLength(int depth) {
    return depth >= 0 && depth <= MAX_DEPTH ? static_cast<std::uint32_t>(8192 * depth + 4096) : 0u;
}

struct CorrelationResult {
    std::array<float, GRAPH_COLUMNS> GraphValues{};
    std::array<std::uint32_t, GRAPH_COLUMNS> GraphHeights{};
    std::uint32_t GraphLength = GRAPH_COLUMNS;
    std::uint32_t GraphHeight = GRAPH_HEIGHT;
    double GraphScale = 1.0;
    float TimeDelay = 0.0f;
    std::uint32_t SNR = 1;
    std::uint32_t SpectrumLength = SPECTRUM_COLUMNS;
    std::uint32_t SpectrumHeight = SPECTRUM_HEIGHT;
    std::array<std::uint32_t, SPECTRUM_COLUMNS> SpectrumHeights1{};
    std::array<std::uint32_t, SPECTRUM_COLUMNS> SpectrumHeights2{};
    std::uint32_t Zoom = 1;
    double ZoomOffset = 0.0;
    double CursorFraction = 0.5;
    double PeakSuppressionStart = 0.0;
    double PeakSuppressionEnd = 0.0;
    std::uint8_t PeakSuppressionOn = 0;

    // Two-station view outputs (left alone in three-station mode).
    std::array<GraphPoint, GRAPH_COLUMNS> GraphPoints{};
    std::uint32_t PeakColumn = 0;
    std::uint32_t CursorSample = 0;
    int WindowPosition = ZOOM_WINDOW_WHOLE;

    // Reduces the whole correlation (`values`: the N values of `depth`, end to
    // end) to the graph, TimeDelay and SNR. Values inside an active peak
    // suppression range are set to 0 in `values` itself. Returns false, changing
    // nothing, when `pairs` does not exceed the depth or the depth is not 0..2.
    bool Analyse(std::span<float> values, int depth, std::uint32_t pairs, bool twoStationOutputs);

    // The two spectrum curves from the quietest pair's spectra.
    void CalculateSpectrumDisplay(std::span<const ComplexBin, SPECTRUM_BINS> sensor1,
                                  std::span<const ComplexBin, SPECTRUM_BINS> sensor2);

    // Zoom `zoom` around cursor column `cursorColumn` (0..449); returns the new
    // cursor column. A zoom that is too deep or that zooms out resets to the whole view.
    std::uint32_t SetZoom(std::uint32_t cursorColumn, std::uint32_t zoom, int depth);
    bool CanZoom(std::uint32_t zoom, int depth) const;
    // Only at zoom 1; at any other zoom it clears the suppression.
    void SetPeakSuppression(std::uint32_t firstColumn, std::uint32_t lastColumn);
    void ResetZoom();
};

}  // namespace vex2
