// Regression analysis of velocity: points (time delay, pipe length) from several
// saved results of one noise source, with one sensor fixed and the other moved,
// lie on a line whose slope is the velocity of sound and whose value at t = 0 is
// twice the distance from the fixed sensor to the source. This holds the set of
// points, the least-squares fit and the ".krf" point-set file.
//
// Used by the regression screen on the screens' thread. Save and load do their
// file work inside the call; a failure leaves the set unchanged and its message
// id in nLastError for the caller to show (stop style).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "pipes/pipe_segment.h"
#include "pipes/pipes_messages.h"

namespace vex2 {

inline constexpr int MAX_REGRESSION_ENTRIES = 10;

#pragma pack(push, 1)
// One point, 593 bytes; also the slot layout of the ".krf" file (little-endian):
//   0 flTimeDelay (float, s)   4 flPipeLength (float, m)   8 bIncluded   9 nDetectionRange
//   10 DateText[13]  23 TimeText[13]  36 Title[60]  96 Comment[3][60]  276 UserReference[60]
//      (bytes 10..335 are the first 326 bytes of the results file's document record)
//   336 FileName[257]  file name without folder and extension, trimmed, UTF-8
// Packed: copy a float member out before taking a reference to it.
struct RegressionEntry {
    float flTimeDelay;
    float flPipeLength;
    std::uint8_t bIncluded;
    std::uint8_t nDetectionRange;
    char DateText[13];
    char TimeText[13];
    char Title[60];
    char Comment[3][60];
    char UserReference[60];
    char FileName[257];
};

// A PipeSegment as the ".krf" header packs it: 15 bytes, no padding.
struct PackedPipeSegment {
    std::int16_t nMaterialIndex;
    float flLength;
    float flDiameter;
    float flVelocity;
    std::uint8_t bInUse;
};

// ".krf" header, 27 bytes, followed by all 10 slots (unused ones too).
struct KrfHeader {
    std::uint32_t nMagic;        // 0xBEDABABE
    std::uint16_t nVersion;      // 1
    std::uint16_t nSlots;        // 10
    std::uint16_t nSlotSize;     // 593
    std::uint8_t nEntryCount;
    std::uint8_t nFixedSensor;   // 0 base unit, 1 Red, 2 Blue, 3 Yellow
    PackedPipeSegment ReferenceSegment;
};
#pragma pack(pop)

static_assert(sizeof(RegressionEntry) == 593);
static_assert(offsetof(RegressionEntry, DateText) == 10);
static_assert(offsetof(RegressionEntry, Title) == 36);
static_assert(offsetof(RegressionEntry, Comment) == 96);
static_assert(offsetof(RegressionEntry, UserReference) == 276);
static_assert(offsetof(RegressionEntry, FileName) == 336);
static_assert(sizeof(PackedPipeSegment) == 15);
static_assert(sizeof(KrfHeader) == 27);
static_assert(offsetof(KrfHeader, nEntryCount) == 10);
static_assert(offsetof(KrfHeader, ReferenceSegment) == 12);

inline constexpr std::uint32_t KRF_MAGIC = 0xBEDABABE;
inline constexpr std::uint16_t KRF_VERSION = 1;
inline constexpr std::size_t KRF_FILE_SIZE = sizeof(KrfHeader) + MAX_REGRESSION_ENTRIES * sizeof(RegressionEntry);
inline constexpr std::size_t DOCUMENT_DETAILS_BYTES = 326;

class RegressionDataSet {
public:
    RegressionEntry Entries[MAX_REGRESSION_ENTRIES]{};
    int nEntryCount = 0;
    int nFixedSensor = 0;
    PipeSegment ReferenceSegment{};
    // Fit results
    float flMeanDelay = 0;
    float flMeanLength = 0;
    float flSumOfSquares = 0;
    float flSumOfProducts = 0;
    float flSlope = 0;       // the velocity, m/s
    float flIntercept = 0;   // twice the distance to the fixed sensor, m
    std::uint32_t nLastError = 0;

    // Writes the header and all 10 slots through a temporary file and a rename.
    // 62376: the file cannot be created; 62377: it cannot be written.
    bool SaveDataFile(const std::filesystem::path& path);
    // 62378: cannot be opened; 62379: header or slots short, an entry count
    // above 10, a fixed sensor above 3, or an entry in use whose delay or
    // length is not a finite number or whose detection range is above 2 (the fit
    // and the plot would turn it into nonsense); 62381: version above 1. Magic,
    // slot count and slot size are not checked. On failure the set is unchanged.
    bool LoadDataFile(const std::filesystem::path& path);
    // The same on bytes (the file's whole content).
    bool LoadData(std::span<const std::uint8_t> bytes);

    int IncludedCount() const;
    // Least squares over the included entries. False (and results zeroed) with
    // fewer than two.
    bool CalculateRegression();
    // Appends an entry; false when 10 are loaded.
    bool AddEntry(const RegressionEntry& entry);
    // Key 2 on entry `index`: an excluded entry is included again, an included one
    // removed from the list.
    void DeleteOrRestore(int index);
    // Key 4: an empty list.
    void Clear();
};

// The pipe check of a results file to be added: 0, or 62358 (no segment), 62359
// (segments differ in material or diameter), 62360 (differs from the reference
// segment of the entries already loaded).
std::uint32_t CheckRegressionPipe(std::span<const PipeSegment> pipe, bool entriesExist,
                                  const PipeSegment& referenceSegment);
// The first segment in use (what becomes the reference segment).
PipeSegment FirstSegmentInUse(std::span<const PipeSegment> pipe);

// An entry for a correlated results file: `documentHead` is the first 326 bytes
// of its document record, `file` its path (folder and extension are dropped, the
// name trimmed of blanks and cut to fit at a UTF-8 character boundary).
RegressionEntry MakeRegressionEntry(float timeDelay, std::span<const PipeSegment> pipe, int detectionRange,
                                    std::span<const std::uint8_t> documentHead, const std::filesystem::path& file);

// The plot's scales, from the entries loaded.
struct RegressionPlotScale {
    float flDelaySpan = 0.8f;        // s: 0.8, 2.5 or 4.2 by the largest detection range
    float flLengthRange = 200.0f;    // m: next multiple of 100 above the longest pipe, at least 200
    int nDelayTickMs = 50;           // 50, 125 or 300
    int nDelayEndLabelMs = 400;      // 400, 1300 or 2100 (shown as - and +)
    float flLengthTick = 50.0f;      // 50 (range below 500), 100 (below 1000), else range / 10
};
RegressionPlotScale GetRegressionPlotScale(const RegressionDataSet& set);

// The fitted line across the plot, from t = -span/2 to +span/2, with an end that
// leaves 0 < L < range moved along the line onto L = 0 or L = range (with slope 0
// onto the first entry's delay). Nothing with fewer than two included entries.
struct RegressionLine {
    float flDelay1, flLength1, flDelay2, flLength2;
};
std::optional<RegressionLine> GetRegressionLine(const RegressionDataSet& set, const RegressionPlotScale& scale);

// Where the plot draws: the column of delay `t` (s) in an area `areaWidth`
// pixels wide with `margin` pixels each side (t = 0 in the middle), and the row
// of length `L` (m) between `top` and `bottom`. Nothing for a value that is not
// finite; far-off values are held a screen's width outside the area, so a
// painter never meets a coordinate it cannot draw.
std::optional<int> RegressionPlotColumn(float t, float delaySpan, int areaWidth, int margin);
std::optional<int> RegressionPlotRow(float L, float lengthRange, int top, int bottom);

// Texts of the result fields and of the current entry ("%f", "%0.2f").
std::string FormatRegressionVelocity(float slope, bool imperial, bool milliseconds);
std::string FormatRegressionDistance(float intercept, bool imperial);
std::string FormatEntryDelay(float timeDelay, bool milliseconds);
std::string FormatEntryLength(float pipeLength, bool imperial);
// The entry's file name as text (bounded by its field).
std::string EntryFileName(const RegressionEntry& entry);

}  // namespace vex2
