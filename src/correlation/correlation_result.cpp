/*
 * Reduces a whole correlation to the 450-column graph, its time delay and SNR, scales two spectra
 * to pixel heights, and keeps the zoom window and suppressed range. Both are stored as fractions
 * of the whole correlation, so they hold at any depth. `SetZoom` and `SetPeakSuppression` only
 * change this state; the graph follows at the next `Analyse`. `SetZoom` in turn reads the
 * `GraphPoints` that an earlier `Analyse` with two-station outputs filled in.
 */
#include "correlation/correlation_result.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vex2 {

namespace {

// Correlation values can be negative, so the searches start from `lowest()`; `min()` is the
// smallest positive double. Also marks a column in which no value was read.
constexpr double kLowest = std::numeric_limits<double>::lowest();
// The time span of one block as the graph's time axis has always used it.
constexpr float kBlockSpanSeconds = 0.8388609886f;

// Pixel heights from values that may come from a damaged file: NaN, infinities
// and negatives draw nothing, and nothing draws above the graph.
std::uint32_t ToHeight(double pixels, std::uint32_t limit) {
    // Written as a negated comparison so that NaN, which fails every ordering, ends up here too.
    if (!(pixels > 0.0)) {
        return 0;
    }
    // Must come before the cast: converting a double that does not fit the integer type is
    // undefined.
    if (pixels >= static_cast<double>(limit)) {
        return limit;
    }
    return static_cast<std::uint32_t>(pixels);
}

// Truncates towards zero with NaN and negatives as 0. The cap at 1e12 lies far above any index
// here and keeps the cast defined.
std::int64_t TruncateIndex(double x) {
    if (!(x > 0.0)) {
        return 0;
    }
    if (x > 1e12) {
        return static_cast<std::int64_t>(1e12);
    }
    return static_cast<std::int64_t>(x);
}

}  // namespace

bool CorrelationResult::Analyse(std::span<float> values, int depth, std::uint32_t pairs, bool twoStationOutputs) {
    const std::uint32_t N = CorrelationLength(depth);
    // A depth outside 0..2 gives N = 0 and leaves here before anything is written; so does a
    // buffer shorter than N.
    if (N == 0 || pairs <= static_cast<std::uint32_t>(depth) || values.size() < N) {
        return false;
    }
    // `e` is the number of values per column: 4096 / 450 = 9.10 at depth 0 and zoom 1. It is kept
    // at 1 or more so that column boundaries always advance.
    const std::uint32_t Z = std::max<std::uint32_t>(Zoom, 1);
    float e = static_cast<float>(N) / static_cast<float>(GRAPH_COLUMNS * Z);
    if (e < 1.0f) {
        e = 1.0f;
    }
    // First value of the zoom window; the indices below count from here, not from the start of the
    // correlation.
    const auto m = static_cast<std::uint32_t>(std::min<std::int64_t>(TruncateIndex(N * ZoomOffset), N - 1));
    // N is 2 depth + 1 blocks of 4096 values, so `u` is the whole time span and `t0` the time at
    // `m`, with zero lag in the middle: about -0.419 s for m = 0 at depth 0.
    const float u = static_cast<float>(2 * depth + 1) * kBlockSpanSeconds;
    const float t0 = (static_cast<float>(m) / static_cast<float>(N)) * u - u * 0.5f;

    const std::int64_t s =
        PeakSuppressionStart > ZoomOffset ? TruncateIndex((PeakSuppressionStart - ZoomOffset) * N) : 0;
    const std::int64_t t = PeakSuppressionEnd > ZoomOffset ? TruncateIndex((PeakSuppressionEnd - ZoomOffset) * N) : 0;

    double rawMax = kLowest;
    std::uint32_t rawIndex = 0;
    double columnMax = kLowest;
    double largest = kLowest;
    std::uint32_t peak = 0;
    double columnSum = 0.0;
    std::uint32_t i = 0;
    // Column i closes after the value past its boundary; worked out once per
    // column rather than for each of the up to 40960 values.
    auto boundary_of = [e](std::uint32_t column) {
        return column < GRAPH_COLUMNS ? static_cast<std::uint32_t>(static_cast<float>(column) * e)
                                      : std::numeric_limits<std::uint32_t>::max();
    };
    std::uint32_t boundary = boundary_of(0);
    const std::uint32_t count = N / Z;
    // The very last value of the correlation is never read.
    const std::uint32_t last = std::min(count, N - 1 - m);
    // Zeroed before the search so that a suppressed peak cannot win. Both ends stay: columns 100
    // to 110 at depth 0 and zoom 1 give s = 910 and t = 1001, and values 911 to 1000 are cleared.
    // The zeros remain in the caller's buffer, so switching suppression off does not bring the
    // values back.
    if (PeakSuppressionOn) {
        const std::int64_t from = std::max<std::int64_t>(s + 1, 0);
        const std::int64_t to = std::min<std::int64_t>(t, last);
        for (std::int64_t j = from; j < to; ++j) {
            values[m + static_cast<std::uint32_t>(j)] = 0.0f;
        }
    }
    // Column by column: column i takes the values up to and including the first
    // past its boundary. Inside a column the largest value and the first place
    // it occurs are kept without a branch per value (random data defeats the
    // predictor); the strict comparisons keep the first occurrence as before.
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t j = 0;
    // With e = 9.10 the boundaries are 0, 9, 18: column 0 takes values 0 and 1, column 1 takes 2
    // to 10, column 2 takes 11 to 19. After the last column closes there is no boundary, and the
    // remaining values form one chunk that still counts towards `rawMax`.
    while (j < last) {
        const bool closes = boundary != std::numeric_limits<std::uint32_t>::max();
        const std::uint64_t closeAt = closes ? std::max<std::uint64_t>(j, std::uint64_t{boundary} + 1) : last;
        const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(last, closeAt + 1));
        double chunkMax = kLowest;
        std::uint32_t chunkAt = kNone;
        for (std::uint32_t k = j; k < end; ++k) {
            const double v = values[m + k];
            const bool greater = v > chunkMax;
            chunkMax = greater ? v : chunkMax;
            chunkAt = greater ? k : chunkAt;
        }
        // Nothing was found if every value in the chunk is NaN, as NaN is never greater.
        if (chunkAt != kNone) {
            columnMax = chunkMax;
            if (chunkMax > rawMax) {
                rawMax = chunkMax;
                rawIndex = chunkAt;
            }
            if (twoStationOutputs) {
                GraphPoint& p = GraphPoints[std::min<std::uint32_t>(i, GRAPH_COLUMNS - 1)];
                p.SampleIndex = m + chunkAt;
                p.Time = static_cast<float>(chunkAt) * CORRELATION_STEP_SECONDS + t0;
            }
        }
        j = end;
        // A column cut short by `last` does not close here; it is completed after the loop.
        if (closes && end == closeAt + 1) {
            if (twoStationOutputs) {
                GraphPoints[i].Maximum = static_cast<float>(columnMax);
            }
            // `e` is the same for all columns, so it changes neither the graph's shape nor the
            // SNR, where it cancels out.
            GraphValues[i] = static_cast<float>(columnMax / e);
            if (GraphValues[i] > largest) {
                largest = GraphValues[i];
                peak = i;
            }
            columnSum += GraphValues[i];
            ++i;
            boundary = boundary_of(i);
            columnMax = kLowest;
        }
    }
    if (i < GRAPH_COLUMNS) {
        // An unfinished column with no value read at all shows nothing rather than -inf.
        GraphValues[i] = columnMax == kLowest ? 0.0f : static_cast<float>(columnMax / e);
        if (twoStationOutputs) {
            GraphPoints[i].Time = static_cast<float>(N - 1) * 0.0001024f;
        }
    }
    // `rawIndex` counts from `m`, which is 0 at zoom 1. A peak at 2058 with N / 2 = 2048 gives 10
    // steps, 2.048 ms. Zoomed analyses keep the earlier delay and SNR.
    if (Z == 1) {
        TimeDelay = static_cast<float>(static_cast<std::int32_t>(rawIndex) - static_cast<std::int32_t>(N / 2)) *
                    CORRELATION_STEP_SECONDS;
    }
    GraphScale = largest > 0.0 && std::isfinite(largest) ? GRAPH_HEIGHT / largest : 1.0;
    for (int k = 0; k < GRAPH_COLUMNS; ++k) {
        GraphHeights[k] = GraphValues[k] > 0.0f ? ToHeight(GraphValues[k] * GraphScale, GRAPH_HEIGHT) : 0u;
    }
    if (Z == 1) {
        // Largest column over the mean column: a largest of 12 with a sum of 1350 gives 4. A zero
        // sum is caught by the test below before the ratio is used.
        const double ratio = GRAPH_COLUMNS * largest / columnSum;
        // 1..99: a ratio below 1 (only possible with negative values) still reads 1.
        if (!(columnSum > 0.0) || !(ratio >= 1.0)) {
            SNR = 1;
        } else {
            SNR = ratio >= 99.0 ? 99u : static_cast<std::uint32_t>(ratio);
        }
    }
    if (twoStationOutputs) {
        PeakColumn = peak;
    }
    return true;
}

void CorrelationResult::CalculateSpectrumDisplay(std::span<const ComplexBin, SPECTRUM_BINS> sensor1,
                                                 std::span<const ComplexBin, SPECTRUM_BINS> sensor2) {
    std::array<float, SPECTRUM_COLUMNS> columns1{};
    std::array<float, SPECTRUM_COLUMNS> columns2{};
    const float H = static_cast<float>(SPECTRUM_BINS) / static_cast<float>(SPECTRUM_COLUMNS);
    double sum1 = 0.0;
    double sum2 = 0.0;
    double largest1 = 0.0;
    double largest2 = 0.0;
    std::uint32_t i = 0;
    for (std::uint32_t j = 0; j < SPECTRUM_BINS; ++j) {
        const auto& a = sensor1[j];
        const auto& b = sensor2[j];
        sum1 += static_cast<float>(std::sqrt(static_cast<double>(a.re) * a.re + static_cast<double>(a.im) * a.im));
        sum2 += static_cast<float>(std::sqrt(static_cast<double>(b.re) * b.re + static_cast<double>(b.im) * b.im));
        // Same closing rule as the graph, but columns hold the sum of the magnitudes. Bins after
        // the last column closes are not drawn.
        if (i < SPECTRUM_COLUMNS && j > static_cast<std::uint32_t>(static_cast<float>(i) * H)) {
            columns1[i] = static_cast<float>(sum1);
            columns2[i] = static_cast<float>(sum2);
            if (columns1[i] > largest1) {
                largest1 = columns1[i];
            }
            if (columns2[i] > largest2) {
                largest2 = columns2[i];
            }
            sum1 = 0.0;
            sum2 = 0.0;
            ++i;
        }
    }
    // Keeps the divisions below defined for a silent or damaged channel.
    if (!(largest1 > 0.0) || !std::isfinite(largest1)) {
        largest1 = 1.0;
    }
    if (!(largest2 > 0.0) || !std::isfinite(largest2)) {
        largest2 = 1.0;
    }
    const double larger = std::max(largest1, largest2);
    // One scale for both curves keeps their heights comparable; the louder one reaches the full
    // height.
    const double common = SPECTRUM_HEIGHT / larger;
    double scale1 = common;
    double scale2 = common;
    // A much quieter channel is drawn at 5% of the height so that it stays visible.
    if (largest1 < 0.05 * larger) {
        // With peaks of 1 and 100 the common scale would give the quiet curve 1 pixel; this gives
        // 7.75, drawn as 7.
        scale1 = SPECTRUM_HEIGHT * 0.05 / largest1;
    } else if (largest2 < 0.05 * larger) {
        scale2 = SPECTRUM_HEIGHT * 0.05 / largest2;
    }
    for (int k = 0; k < SPECTRUM_COLUMNS; ++k) {
        SpectrumHeights1[k] = ToHeight(columns1[k] * scale1, SPECTRUM_HEIGHT);
        SpectrumHeights2[k] = ToHeight(columns2[k] * scale2, SPECTRUM_HEIGHT);
    }
}

bool CorrelationResult::CanZoom(std::uint32_t zoom, int depth) const {
    const std::uint32_t N = CorrelationLength(depth);
    // `zoom >= 1` comes first to guard the division. At least one value per column must remain, so
    // the deepest zoom at depth 0 is 9 (4096 / 4050), while 10 is refused.
    return zoom >= 1 && N / (static_cast<std::uint64_t>(zoom) * GRAPH_COLUMNS) >= 1 && zoom >= Zoom;
}

void CorrelationResult::ResetZoom() {
    Zoom = 1;
    ZoomOffset = 0.0;
}

std::uint32_t CorrelationResult::SetZoom(std::uint32_t cursorColumn, std::uint32_t zoom, int depth) {
    const std::uint32_t N = CorrelationLength(depth);
    const std::uint32_t P = std::min<std::uint32_t>(cursorColumn, GRAPH_COLUMNS - 1);
    const std::uint32_t Zc = Zoom;
    if (zoom == 0 || N / (static_cast<std::uint64_t>(zoom) * GRAPH_COLUMNS) < 1 || zoom < Zc) {
        Zoom = 1;
        ZoomOffset = 0.0;
        CursorFraction = 0.5;
        WindowPosition = ZOOM_WINDOW_WHOLE;
        return GRAPH_COLUMNS / 2;
    }
    // `F` is the cursor as a fraction of the whole correlation. From zoom 1 it is taken from the
    // column's largest value, so the window centres on the peak itself and not on the column's
    // edge.
    double F;
    if (zoom == 1) {
        F = static_cast<double>(P) / GRAPH_COLUMNS;
    } else if (Zc == 1) {
        F = static_cast<double>(static_cast<float>(GraphPoints[P].SampleIndex) / static_cast<float>(N)) + ZoomOffset;
    } else {
        F = (static_cast<double>(P) / GRAPH_COLUMNS) / Zc + ZoomOffset;
    }
    CursorSample = GraphPoints[P].SampleIndex;
    // Half the window's width. The window is centred on F unless it would pass either end. At zoom
    // 4, h = 0.125: F = 0.95 gives offset 0.75 and column 360; F = 0.05 gives offset 0 and column
    // 90.
    const double h = 1.0 / (2.0 * zoom);
    std::uint32_t column;
    if (F > h && F + h > 1.0) {
        ZoomOffset = 1.0 - 2.0 * h;
        WindowPosition = ZOOM_WINDOW_END;
        column = static_cast<std::uint32_t>(TruncateIndex((F - ZoomOffset) * GRAPH_COLUMNS * zoom + 0.5));
    } else if (F > h) {
        ZoomOffset = F - h;
        WindowPosition = ZOOM_WINDOW_CENTRED;
        column = GRAPH_COLUMNS / 2;
    } else {
        ZoomOffset = 0.0;
        WindowPosition = ZOOM_WINDOW_START;
        column = static_cast<std::uint32_t>(TruncateIndex(GRAPH_COLUMNS * zoom * F + 0.5));
    }
    Zoom = zoom;
    CursorFraction = F;
    // At zoom 1 the branches above leave the offset at 0 but a start or end code, which is
    // replaced here.
    if (zoom == 1) {
        WindowPosition = ZOOM_WINDOW_WHOLE;
    }
    return column;
}

void CorrelationResult::SetPeakSuppression(std::uint32_t firstColumn, std::uint32_t lastColumn) {
    // A column is a fraction of the whole correlation only at zoom 1. Stored that way, the range
    // stays in place when the view is zoomed later, as `Analyse` subtracts `ZoomOffset`.
    if (Zoom == 1) {
        PeakSuppressionStart = static_cast<double>(firstColumn) / GRAPH_COLUMNS;
        PeakSuppressionEnd = static_cast<double>(lastColumn) / GRAPH_COLUMNS;
        PeakSuppressionOn = 1;
    } else {
        PeakSuppressionStart = 0.0;
        PeakSuppressionEnd = 0.0;
        PeakSuppressionOn = 0;
    }
}

}  // namespace vex2
