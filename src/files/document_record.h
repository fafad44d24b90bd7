// The record of one two-station correlation: file information, pipe, filters,
// the run's accumulated cross-spectra, the quietest block spectra and copies of
// the materials tables. It is the body of a ".kcd" results file and, in its first
// 78588 bytes, each pair document of a ".kc3" file; so this layout is a file
// format, copied as one block (little-endian, IEEE-754 single floats):
//
//   offset size        type                     field
//   0      13          char (UTF-8)             DateText        "%d %b %Y", NUL-terminated
//   13     13          char (UTF-8)             TimeText        "%H:%M", NUL-terminated
//   26     60          char (UTF-8)             Title           NUL-terminated when shorter
//   86     60          char (UTF-8)             Comment1        as Title
//   146    60          char (UTF-8)             Comment2        as Title
//   206    60          char (UTF-8)             Comment3        as Title
//   266    60          char (UTF-8)             UserReference   as Title
//   326    2           -                        Unused          0
//   328    10 x 20     PipeSegment              Pipe
//   528    56          FilterInfo               Filters
//   584    4           uint32                   SyncPairBlockCount   block pairs accumulated
//   588    4           int32                    m_nDetectionRange    depth 0, 1, 2
//   592    4           int32                    SensorCombination    unit mask of the pair
//   596    8           char (UTF-8)             ElapsedTimeText  no terminator when 8 bytes long
//   604    1024 x 8    ComplexBin               Spectrum1       quietest spectrum of Sensor1Data
//   8796   1024 x 8    ComplexBin               Spectrum2       quietest spectrum of Sensor2Data
//   16988  5 x 11360   AccumulatorSlot          Accumulators    slot k = AccumulatedCrossSpectrum k
//   73788  4800        MaterialRecord[20]       Materials       materials table at save time
//   78588  4984        HydrophoneFilterRecord[178] HydrophoneFilters  hydrophone table at save time
//   83572  4           int32                    m_nSensorType   0, SENSOR_TYPE_ACCELEROMETER, _HYDROPHONE
//
// The older form of the record stops at 78588 (no hydrophone copy, no sensor type).
//
// Used on the screens' thread only; plain data, no invariants beyond the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "pipes/filter_info.h"
#include "pipes/material_record.h"
#include "pipes/pipe_segment.h"

namespace vex2 {

inline constexpr std::size_t DOCUMENT_RECORD_SIZE = 83576;
// The record without its hydrophone table copy and sensor type: the older .kcd
// form and the pair documents of a .kc3 file.
inline constexpr std::size_t DOCUMENT_RECORD_OLD_SIZE = 78588;

inline constexpr int SPECTRUM_BINS = 1024;
inline constexpr int ACCUMULATOR_SLOTS = 5;

inline constexpr std::size_t DATE_TEXT_BYTES = 13;
inline constexpr std::size_t TIME_TEXT_BYTES = 13;
inline constexpr std::size_t INFO_TEXT_BYTES = 60;
inline constexpr std::size_t ELAPSED_TEXT_BYTES = 8;

inline constexpr std::int32_t SENSOR_TYPE_NOT_CHOSEN = 0;
inline constexpr std::int32_t SENSOR_TYPE_ACCELEROMETER = 1;
inline constexpr std::int32_t SENSOR_TYPE_HYDROPHONE = 2;

inline constexpr std::int32_t DETECTION_RANGE_STANDARD = 0;
inline constexpr std::int32_t DETECTION_RANGE_MEDIUM = 1;
inline constexpr std::int32_t DETECTION_RANGE_LONG = 2;

struct ComplexBin {
    float re;
    float im;
};

// One accumulated cross-spectrum; the tail of the slot is never used.
struct AccumulatorSlot {
    ComplexBin Bins[SPECTRUM_BINS];
    std::uint8_t Unused[3168];
};

struct DocumentRecord {
    char DateText[DATE_TEXT_BYTES];
    char TimeText[TIME_TEXT_BYTES];
    char Title[INFO_TEXT_BYTES];
    char Comment1[INFO_TEXT_BYTES];
    char Comment2[INFO_TEXT_BYTES];
    char Comment3[INFO_TEXT_BYTES];
    char UserReference[INFO_TEXT_BYTES];
    std::uint8_t Unused[2];
    PipeSegment Pipe[MAX_PIPE_SEGMENTS];
    FilterInfo Filters;
    std::uint32_t SyncPairBlockCount;
    std::int32_t m_nDetectionRange;
    std::int32_t SensorCombination;
    char ElapsedTimeText[ELAPSED_TEXT_BYTES];
    ComplexBin Spectrum1[SPECTRUM_BINS];
    ComplexBin Spectrum2[SPECTRUM_BINS];
    AccumulatorSlot Accumulators[ACCUMULATOR_SLOTS];
    MaterialRecord Materials[MAX_MATERIALS];
    HydrophoneFilterRecord HydrophoneFilters[MAX_HYDROPHONE_FILTERS];
    std::int32_t m_nSensorType;
};

static_assert(std::is_trivially_copyable_v<DocumentRecord>);
static_assert(std::is_standard_layout_v<DocumentRecord>);
static_assert(sizeof(ComplexBin) == 8);
static_assert(sizeof(AccumulatorSlot) == 11360);
static_assert(sizeof(DocumentRecord) == DOCUMENT_RECORD_SIZE);
static_assert(offsetof(DocumentRecord, DateText) == 0);
static_assert(offsetof(DocumentRecord, TimeText) == 13);
static_assert(offsetof(DocumentRecord, Title) == 26);
static_assert(offsetof(DocumentRecord, Comment1) == 86);
static_assert(offsetof(DocumentRecord, Comment2) == 146);
static_assert(offsetof(DocumentRecord, Comment3) == 206);
static_assert(offsetof(DocumentRecord, UserReference) == 266);
static_assert(offsetof(DocumentRecord, Unused) == 326);
static_assert(offsetof(DocumentRecord, Pipe) == 328);
static_assert(offsetof(DocumentRecord, Filters) == 528);
static_assert(offsetof(DocumentRecord, SyncPairBlockCount) == 584);
static_assert(offsetof(DocumentRecord, m_nDetectionRange) == 588);
static_assert(offsetof(DocumentRecord, SensorCombination) == 592);
static_assert(offsetof(DocumentRecord, ElapsedTimeText) == 596);
static_assert(offsetof(DocumentRecord, Spectrum1) == 604);
static_assert(offsetof(DocumentRecord, Spectrum2) == 8796);
static_assert(offsetof(DocumentRecord, Accumulators) == 16988);
static_assert(offsetof(DocumentRecord, Materials) == 73788);
static_assert(offsetof(DocumentRecord, HydrophoneFilters) == DOCUMENT_RECORD_OLD_SIZE);
static_assert(offsetof(DocumentRecord, m_nSensorType) == 83572);

}  // namespace vex2
