/*
 * Checks how a correlation becomes a displayable result: 450 graph columns, the time delay, the
 * SNR, the zoom window, peak suppression and the spectrum curves. The tests build a vector of
 * correlation values with known peaks, run Analyse on it and compare the outcome with hand-worked
 * numbers. State carries over between calls on one result: the zoom or suppression set before
 * Analyse decides what it shows, and the graph points it leaves tell SetZoom where a cursor column
 * lies. The last test instead compares Analyse with a slow reference walk over seeded random
 * values.
 */
#include "correlation/correlation_result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace vex2 {
namespace {

// Gives every column the same maximum, so that a test only has to raise single values. The length
// grows as 4096 x (2 x depth + 1): 4096, 12288 and 20480 values for depths 0, 1 and 2.
std::vector<float> Flat(int depth, float level = 1.0f) {
    return std::vector<float>(CorrelationLength(depth), level);
}

TEST(CorrelationResultTest, ColumnsCollectTheirValuesAtDepthZero) {
    // e = 4096 / 450 = 9.1022: column 0 holds values 0 and 1, column 1 values 2..10.
    const struct {
        const char* why;
        int index;
        int column;
    } cases[] = {
        {"value 0 is in column 0", 0, 0},        {"value 1 closes column 0", 1, 0},
        {"value 2 opens column 1", 2, 1},        {"value 10 closes column 1", 10, 1},
        {"value 11 opens column 2", 11, 2},      {"value 4087 closes the last column", 4087, 449},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto v = Flat(0, 0.0f);
        // A column shows its largest value divided by e, so a value equal to e comes out as 1.0
        // and, as the graph's highest, is drawn at the full 135 pixels.
        v[c.index] = 9.1022f;
        CorrelationResult r;
        ASSERT_TRUE(r.Analyse(v, 0, 1, true));
        for (int col = 0; col < GRAPH_COLUMNS; ++col) {
            EXPECT_NEAR(r.GraphValues[col], col == c.column ? 1.0f : 0.0f, 1e-5) << "column " << col;
        }
        EXPECT_EQ(r.PeakColumn, static_cast<std::uint32_t>(c.column));
        EXPECT_EQ(r.GraphHeights[c.column], 135u);
        // Value 4087 closes column 449, but the walk runs on to value 4094 and files these
        // leftovers under the last point, so its SampleIndex no longer tells where the peak was.
        if (c.column < GRAPH_COLUMNS - 1) {
            // (Values after the last column still move the last graph point.)
            EXPECT_EQ(r.GraphPoints[c.column].SampleIndex, static_cast<std::uint32_t>(c.index));
        }
    }
}

TEST(CorrelationResultTest, TheLastValueIsNeverRead) {
    auto v = Flat(0, 1.0f);
    // The largest value sits at the index the walk stops short of. If it were read, the delay
    // would come from 4095 instead of 100.
    v[4095] = 1000.0f;
    v[100] = 2.0f;
    CorrelationResult r;
    ASSERT_TRUE(r.Analyse(v, 0, 1, true));
    EXPECT_FLOAT_EQ(r.TimeDelay, (100 - 2048) * 0.0002048f);
    EXPECT_LT(r.GraphValues[449], 1.0f);
}

TEST(CorrelationResultTest, TimeDelayIsTheStrongestPointFromZeroLag) {
    const struct {
        const char* why;
        int depth;
        std::vector<int> peaks;  // equal peaks: the first wins
        float delay;
    } cases[] = {
        {"peak at zero lag", 0, {2048}, 0.0f},
        {"100 values after zero lag", 0, {2148}, 0.02048f},
        {"100 values before zero lag: leak nearer sensor 1", 0, {1948}, -0.02048f},
        {"two equal peaks: the first", 0, {1948, 2148}, -0.02048f},
        {"depth 1: zero lag at 6144", 1, {6144 + 5000}, 5000 * 0.0002048f},
        {"depth 2: zero lag at 10240", 2, {10240 - 9000}, -9000 * 0.0002048f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto v = Flat(c.depth);
        for (int p : c.peaks) v[p] = 50.0f;
        CorrelationResult r;
        // The number of pairs must exceed the depth, so depth + 1 is the smallest count that is
        // accepted.
        ASSERT_TRUE(r.Analyse(v, c.depth, c.depth + 1, true));
        EXPECT_FLOAT_EQ(r.TimeDelay, c.delay);
    }
}

TEST(CorrelationResultTest, SnrIsTheHighestColumnOverTheMeanColumn) {
    const struct {
        const char* why;
        float peak;  // one column's value, all others 1
        std::uint32_t snr;
    } cases[] = {
        {"flat graph", 1.0f, 1},
        {"450 x 20 / 469 = 19.19", 20.0f, 19},
        {"far above 99 is limited", 1e6f, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto v = Flat(0, 9.1022f);  // every column 1.0
        // Raises a single column to c.peak. With 20 the mean column is (449 + 20) / 450, and 20
        // over that is 19.19, cut to 19; with 1e6 the ratio would be about 450, so the limit of 99
        // applies.
        v[2000] = c.peak * 9.1022f;
        CorrelationResult r;
        ASSERT_TRUE(r.Analyse(v, 0, 1, true));
        EXPECT_EQ(r.SNR, c.snr);
    }
    // An all-zero correlation has a mean and a maximum of zero, so neither can serve as a divisor:
    // the SNR falls back to 1, the scale to 1.0, and the heights stay 0.
    CorrelationResult zero;
    auto zeros = Flat(0, 0.0f);
    ASSERT_TRUE(zero.Analyse(zeros, 0, 1, true));
    EXPECT_EQ(zero.SNR, 1u);
    EXPECT_EQ(zero.GraphScale, 1.0);
    for (auto h : zero.GraphHeights) EXPECT_EQ(h, 0u);
}

TEST(CorrelationResultTest, TooFewPairsForTheDepthChangeNothing) {
    CorrelationResult r;
    auto v = Flat(2);
    v[3000] = 10.0f;
    ASSERT_TRUE(r.Analyse(v, 2, 3, true));
    const CorrelationResult before = r;
    auto w = Flat(2);
    w[12000] = 10.0f;
    // Two pairs are not above depth 2, so the call must fail before it touches the graph or the
    // delay of the earlier analysis; w has its peak elsewhere so that a partial update would show.
    EXPECT_FALSE(r.Analyse(w, 2, 2, true));
    EXPECT_EQ(r.GraphValues, before.GraphValues);
    EXPECT_EQ(r.TimeDelay, before.TimeDelay);
    // Nine pairs would be plenty, so it is the depth alone that is refused here.
    EXPECT_FALSE(r.Analyse(w, 3, 9, true));  // no such depth
}

TEST(CorrelationResultTest, CanZoomWhileEachColumnKeepsAValue) {
    const struct {
        const char* why;
        int depth;
        std::uint32_t current, zoom;
        bool can;
    } cases[] = {
        {"depth 0, zoom 4: 4096 / 1800 >= 1", 0, 1, 4, true},
        {"depth 0, zoom 10: 4096 / 4500 < 1", 0, 1, 10, false},
        {"depth 0, zoom 9: 4096 / 4050 >= 1", 0, 1, 9, true},
        {"depth 2, zoom 45", 2, 1, 45, true},
        {"depth 2, zoom 46", 2, 1, 46, false},
        {"below the present zoom", 0, 3, 2, false},
        {"zoom 0", 0, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CorrelationResult r;
        // Set directly, since CanZoom also depends on the present zoom: a smaller factor than the
        // current one is refused even where the values would suffice.
        r.Zoom = c.current;
        EXPECT_EQ(r.CanZoom(c.zoom, c.depth), c.can);
    }
}

// The window is 1 / zoom wide and centred on the cursor's value, then pushed back inside the
// correlation. For cursor 440 at zoom 4 a centred window would start near 0.976 - 0.125 = 0.851,
// beyond the last possible start 1 - 1/4 = 0.75, so it starts at 0.75 and the cursor lands in
// column 406 of the new view.
TEST(CorrelationResultTest, SetZoomPlacesTheWindowAroundTheCursor) {
    const struct {
        const char* why;
        std::uint32_t cursor, zoom;
        std::uint32_t column;
        double offset;
        int position;
        std::uint32_t zoomAfter;
    } cases[] = {
        {"cursor in the middle: centred", 225, 2, 225, 0.5 - 0.25, ZOOM_WINDOW_CENTRED, 2},
        {"cursor near the start (value 82 of 4096): window at the start", 10, 2, 18, 0.0, ZOOM_WINDOW_START, 2},
        {"cursor near the end (value 3996): window at the end", 440, 4, 406, 0.75, ZOOM_WINDOW_END, 4},
        {"too deep: whole view, cursor 225", 100, 10, 225, 0.0, ZOOM_WINDOW_WHOLE, 1},
        {"zoom 1 keeps the cursor column", 300, 1, 300, 0.0, ZOOM_WINDOW_WHOLE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CorrelationResult r;
        auto flat = Flat(0);
        ASSERT_TRUE(r.Analyse(flat, 0, 1, true));  // graph points at each column's first value
        const std::uint32_t column = r.SetZoom(c.cursor, c.zoom, 0);
        EXPECT_EQ(column, c.column);
        EXPECT_NEAR(r.ZoomOffset, c.offset, 0.01);
        EXPECT_EQ(r.WindowPosition, c.position);
        EXPECT_EQ(r.Zoom, c.zoomAfter);
    }
}

TEST(CorrelationResultTest, ZoomedAnalysisShowsTheWindowAndKeepsDelayAndSnr) {
    auto v = Flat(0);
    v[2100] = 40.0f;
    CorrelationResult r;
    ASSERT_TRUE(r.Analyse(v, 0, 1, true));
    const float delay = r.TimeDelay;
    const std::uint32_t snr = r.SNR;
    r.SetZoom(r.PeakColumn, 4, 0);
    ASSERT_TRUE(r.Analyse(v, 0, 1, true));
    // The window's start is a fraction of the whole correlation. All values near it are equal and
    // the first of equals is kept, so column 0 must point exactly at this value.
    const auto first = static_cast<std::uint32_t>(4096 * r.ZoomOffset);
    EXPECT_EQ(r.GraphPoints[0].SampleIndex, first);
    EXPECT_EQ(r.GraphPoints[r.PeakColumn].SampleIndex, 2100u);
    EXPECT_NEAR(r.GraphPoints[r.PeakColumn].Time, (2100 - 2048) * 0.0002048f, 1e-6);
    // A zoomed pass sees only part of the values, so the delay and SNR of the whole correlation
    // must survive it.
    EXPECT_EQ(r.TimeDelay, delay);
    EXPECT_EQ(r.SNR, snr);
    // Zooming out returns straight to the whole correlation.
    EXPECT_EQ(r.SetZoom(100, 2, 0), 225u);
    EXPECT_EQ(r.Zoom, 1u);
}

TEST(CorrelationResultTest, PeakSuppressionZeroesItsRangeOnlyAtZoomOne) {
    auto v = Flat(0);
    v[2048] = 50.0f;
    v[3000] = 20.0f;
    CorrelationResult r;
    // 200 / 450 x 4096 = 1820.4 and 250 / 450 x 4096 = 2275.6, both cut to whole numbers. With
    // both ends excluded, values 1821 to 2274 become zero, which removes the peak at 2048 and
    // leaves the one at 3000 to give the delay.
    r.SetPeakSuppression(200, 250);  // fractions 0.444..0.556: values 1820..2275
    EXPECT_EQ(r.PeakSuppressionOn, 1);
    ASSERT_TRUE(r.Analyse(v, 0, 1, true));
    EXPECT_FLOAT_EQ(r.TimeDelay, (3000 - 2048) * 0.0002048f);
    // Analyse writes the zeros into the caller's vector, so a caller that needs the unsuppressed
    // values must keep a copy.
    EXPECT_EQ(v[2048], 0.0f);  // in the segment itself
    EXPECT_EQ(v[1820], 1.0f);  // the range is open at both ends
    EXPECT_EQ(v[1821], 0.0f);
    EXPECT_EQ(v[2275], 1.0f);

    // Columns 0, 0 leave an empty range.
    r.SetPeakSuppression(0, 0);
    auto w = Flat(0);
    w[5] = 9.0f;
    ASSERT_TRUE(r.Analyse(w, 0, 1, true));
    EXPECT_EQ(w[5], 9.0f);

    // Set while zoomed: cleared.
    r.SetZoom(225, 2, 0);
    r.SetPeakSuppression(100, 200);
    EXPECT_EQ(r.PeakSuppressionOn, 0);
    EXPECT_EQ(r.PeakSuppressionStart, 0.0);
    EXPECT_EQ(r.PeakSuppressionEnd, 0.0);
}

TEST(CorrelationResultTest, UnfinishedLastColumnTakesItsPartialMaximum) {
    // Zoom 9 at depth 0: 455 values, e = 1.0114; value 454 closes column 448 and
    // column 449 is left without a value: it shows 0, not the lowest number.
    auto v = Flat(0);
    CorrelationResult r;
    r.SetZoom(0, 9, 0);  // window at the start
    // With e = 1.0114 column 448 has its boundary at 453, so value 454 is the one that closes it,
    // and it is also the last value of the window.
    v[454] = 7.0f;
    ASSERT_TRUE(r.Analyse(v, 0, 1, true));
    EXPECT_NEAR(r.GraphValues[448], 7.0f / 1.0114f, 1e-3);
    EXPECT_EQ(r.GraphValues[449], 0.0f);
    EXPECT_FLOAT_EQ(r.GraphPoints[449].Time, 4095 * 0.0001024f);
}

TEST(CorrelationResultTest, ThreeStationModeLeavesTheViewOutputsAlone) {
    auto v = Flat(0);
    v[3000] = 30.0f;
    CorrelationResult r;
    ASSERT_TRUE(r.Analyse(v, 0, 1, false));
    EXPECT_EQ(r.PeakColumn, 0u);
    EXPECT_EQ(r.GraphPoints[100].SampleIndex, 0u);
    // Value 3000 falls in column 330, which covers values 2996 to 3004.
    EXPECT_EQ(r.GraphHeights[330], 135u);  // the graph itself is made
    EXPECT_FLOAT_EQ(r.TimeDelay, 952 * 0.0002048f);
}

TEST(CorrelationResultTest, SpectrumCurvesShareAScaleUnlessOneIsFarQuieter) {
    const struct {
        const char* why;
        float level1, level2;
        std::uint32_t top1, top2;
    } cases[] = {
        {"equal levels", 3.0f, 3.0f, 155, 155},
        {"sensor 1 at 2%: drawn 7.75 pixels high", 0.02f, 1.0f, 7, 155},
        {"sensor 2 at 10%: common scale", 10.0f, 1.0f, 155, 15},
        {"silent sensor draws nothing", 0.0f, 1.0f, 0, 155},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::array<ComplexBin, SPECTRUM_BINS> s1{}, s2{};
        for (int k = 0; k < SPECTRUM_BINS; ++k) {
            // The parts 0.6 and 0.8 give a magnitude of exactly level1, so the test also covers
            // the imaginary part.
            s1[k] = {c.level1 * 0.6f, c.level1 * 0.8f};
            s2[k] = {c.level2, 0.0f};
        }
        CorrelationResult r;
        r.CalculateSpectrumDisplay(s1, s2);
        // Heights are cut, not rounded. On the common scale 2% would be 3.1 pixels; the quiet
        // curve is instead drawn at 5% of 155, which is 7.75 and so 7, while 10% stays on the
        // common scale at 15.5 and so 15.
        EXPECT_EQ(*std::max_element(r.SpectrumHeights1.begin(), r.SpectrumHeights1.end()), c.top1);
        EXPECT_EQ(*std::max_element(r.SpectrumHeights2.begin(), r.SpectrumHeights2.end()), c.top2);
    }
}


// The analysis walks its columns with branch-free maxima; this is the plain walk,
// one value at a time, that it must agree with exactly.
struct PlainWalk {
    std::array<float, GRAPH_COLUMNS> values{};
    std::array<GraphPoint, GRAPH_COLUMNS> points{};
    // Counted from the start of the zoom window, not of the correlation; the two agree only when
    // the window starts at value 0.
    std::uint32_t rawIndex = 0;
    std::uint32_t peak = 0;
};

PlainWalk WalkOneByOne(const CorrelationResult& r, std::vector<float> v, int depth) {
    constexpr double kLowest = std::numeric_limits<double>::lowest();
    PlainWalk w;
    const std::uint32_t N = CorrelationLength(depth);
    const std::uint32_t Z = std::max<std::uint32_t>(r.Zoom, 1);
    // Values per column, held at 1 or more so that column boundaries never advance by less than
    // one value.
    const float e = std::max(1.0f, static_cast<float>(N) / static_cast<float>(GRAPH_COLUMNS * Z));
    // Converting a double that is out of the integer's range is undefined, so large values are
    // capped first; negative values and NaN fail the comparison and become 0.
    auto index = [](double x) { return x > 0.0 ? static_cast<std::int64_t>(std::min(x, 1e12)) : std::int64_t{0}; };
    const auto m = static_cast<std::uint32_t>(std::min<std::int64_t>(index(N * r.ZoomOffset), N - 1));
    const float u = static_cast<float>(2 * depth + 1) * 0.8388609886f;
    // Time of the window's first value, with zero lag in the middle of the span u. At offset 0
    // this is -u / 2, about -0.419 s for depth 0.
    const float t0 = (static_cast<float>(m) / static_cast<float>(N)) * u - u * 0.5f;
    // Moves the suppression range from fractions of the whole correlation to positions in the
    // window; an end that lies before the window becomes 0.
    const std::int64_t s = r.PeakSuppressionStart > r.ZoomOffset ? index((r.PeakSuppressionStart - r.ZoomOffset) * N) : 0;
    const std::int64_t t = r.PeakSuppressionEnd > r.ZoomOffset ? index((r.PeakSuppressionEnd - r.ZoomOffset) * N) : 0;
    double rawMax = kLowest;
    double columnMax = kLowest;
    double largest = kLowest;
    std::uint32_t i = 0;
    for (std::uint32_t j = 0; j < N / Z && m + j < N - 1; ++j) {
        float x = v[m + j];
        if (r.PeakSuppressionOn && s < j && j < t) {
            x = 0.0f;
        }
        // The strict comparison keeps the first of equal values and lets a NaN pass without ever
        // becoming the maximum.
        if (x > rawMax) {
            rawMax = x;
            w.rawIndex = j;
        }
        if (x > columnMax) {
            columnMax = x;
            GraphPoint& p = w.points[std::min<std::uint32_t>(i, GRAPH_COLUMNS - 1)];
            p.SampleIndex = m + j;
            p.Time = static_cast<float>(j) * CORRELATION_STEP_SECONDS + t0;
        }
        // Once all columns are closed the boundary can no longer be passed, which keeps i from
        // indexing beyond the arrays below.
        const std::uint32_t boundary = i < GRAPH_COLUMNS ? static_cast<std::uint32_t>(static_cast<float>(i) * e)
                                                         : std::numeric_limits<std::uint32_t>::max();
        // The closing value still belongs to the column, having been compared above. At e = 9.1022
        // column 1 has boundary 9 and closes at value 10.
        if (j > boundary) {
            w.points[i].Maximum = static_cast<float>(columnMax);
            w.values[i] = static_cast<float>(columnMax / e);
            if (w.values[i] > largest) {
                largest = w.values[i];
                w.peak = i;
            }
            ++i;
            columnMax = kLowest;
        }
    }
    if (i < GRAPH_COLUMNS) {
        // Reached when the window ends before the last column closes. It takes the maximum so far,
        // or 0 if nothing was recorded, and is not considered for the peak column.
        w.values[i] = columnMax == kLowest ? 0.0f : static_cast<float>(columnMax / e);
        w.points[i].Time = static_cast<float>(N - 1) * 0.0001024f;
    }
    return w;
}

TEST(CorrelationResultTest, ColumnWalkAgreesWithTheOneByOneWalkOnAnyValues) {
    // The fixed seed repeats the same trials on each run, so a reported trial number can be
    // reproduced.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 120; ++trial) {
        const int depth = trial % 3;
        const std::uint32_t N = CorrelationLength(depth);
        std::vector<float> v(N);
        // Coarse levels make ties; a few NaNs and negatives as a damaged file has.
        std::uniform_int_distribution<int> level(0, trial % 2 == 0 ? 7 : 100000);
        for (float& x : v) {
            x = static_cast<float>(level(rng)) - (trial % 5 == 0 ? 50000.0f : 0.0f);
        }
        if (trial % 7 == 0) {
            for (int k = 0; k < 20; ++k) {
                v[rng() % N] = std::numeric_limits<float>::quiet_NaN();
            }
        }
        CorrelationResult r;
        r.Zoom = 1u << (trial % 4);
        // The offset stays below 1 - 1 / Zoom, so the window never reaches past the end of the
        // correlation.
        r.ZoomOffset = r.Zoom == 1 ? 0.0 : std::uniform_real_distribution<double>(0.0, 1.0 - 1.0 / r.Zoom)(rng);
        // The same remainder picks the depth, so suppression is on exactly in the depth 1 trials.
        r.PeakSuppressionOn = trial % 3 == 1;
        r.PeakSuppressionStart = r.ZoomOffset + 0.1;
        // Relative to the window start, so at zoom 8, where the window is 0.125 wide, the range
        // begins inside it and is cut off by its end.
        r.PeakSuppressionEnd = r.ZoomOffset + 0.3;
        const PlainWalk expected = WalkOneByOne(r, v, depth);
        ASSERT_TRUE(r.Analyse(v, depth, 5, true)) << trial;
        for (int c = 0; c < GRAPH_COLUMNS; ++c) {
            // NaN is unequal to itself, so two NaNs need their own test to count as agreement.
            const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
            ASSERT_TRUE(same(r.GraphValues[c], expected.values[c])) << "trial " << trial << " column " << c;
            ASSERT_EQ(r.GraphPoints[c].SampleIndex, expected.points[c].SampleIndex) << trial << " " << c;
            ASSERT_EQ(r.GraphPoints[c].Time, expected.points[c].Time) << trial << " " << c;
            ASSERT_TRUE(same(r.GraphPoints[c].Maximum, expected.points[c].Maximum)) << trial << " " << c;
        }
        EXPECT_EQ(r.PeakColumn, expected.peak) << trial;
        // Only an analysis of the whole correlation sets the delay, so zoomed trials have none to
        // compare. The casts to signed keep a peak before zero lag negative instead of wrapping.
        if (r.Zoom == 1) {
            EXPECT_EQ(r.TimeDelay, (static_cast<float>(static_cast<std::int32_t>(expected.rawIndex) -
                                                        static_cast<std::int32_t>(N / 2)) *
                                    CORRELATION_STEP_SECONDS))
                << trial;
        }
    }
}

}  // namespace
}  // namespace vex2
