// The filter of one correlation: which frequencies take part. Part of the
// document record and of results files, so this layout is a file format
// (little-endian):
//
//   offset size   type        field
//   0      4      float       flLowCutoff    Hz, 0 = none
//   4      4      float       flHighCutoff   Hz, 0 = none
//   8      5 x 8  NotchBand   Notch[5]       {flNotchLow, flNotchHigh} Hz; a band is in
//                                            use when flNotchHigh > 0, used bands first
//   48     1      uint8       bAutoFilter    1 = automatic filter
//   49     7      -           reserved, zero
//
// Kept free of dependencies: the results-file record embeds it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vex2 {

inline constexpr int MAX_NOTCH_FILTERS = 5;

struct NotchBand {
    float flNotchLow;
    float flNotchHigh;
};

struct FilterInfo {
    float flLowCutoff;
    float flHighCutoff;
    NotchBand Notch[MAX_NOTCH_FILTERS];
    std::uint8_t bAutoFilter;
    std::uint8_t reserved[7];
};

static_assert(sizeof(NotchBand) == 8);
static_assert(sizeof(FilterInfo) == 56);
static_assert(offsetof(FilterInfo, flLowCutoff) == 0);
static_assert(offsetof(FilterInfo, flHighCutoff) == 4);
static_assert(offsetof(FilterInfo, Notch) == 8);
static_assert(offsetof(FilterInfo, bAutoFilter) == 48);

}  // namespace vex2
