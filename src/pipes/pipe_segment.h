// One segment of the pipe between the two sensors. The pipe is ten of these
// inside the document record and in results files, copied as one block, so
// this layout is a file format (little-endian):
//
//   offset size type     field
//   0      2    int16    nMaterialIndex   material in the materials database
//   2      2    -        padding
//   4      4    float    flLength         m
//   8      4    float    flDiameter       internal diameter, mm
//   12     4    float    flVelocity       velocity of sound, m/s
//   16     1    uint8    bInUse           1 when the segment is defined
//   17     3    -        padding
//
// Kept free of dependencies: the results-file record embeds it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vex2 {

inline constexpr int MAX_PIPE_SEGMENTS = 10;
inline constexpr int NO_PIPES_DEFINED = 0;

struct PipeSegment {
    std::int16_t nMaterialIndex;
    std::uint8_t padding1[2];
    float flLength;
    float flDiameter;
    float flVelocity;
    std::uint8_t bInUse;
    std::uint8_t padding2[3];
};

static_assert(sizeof(PipeSegment) == 20);
static_assert(offsetof(PipeSegment, nMaterialIndex) == 0);
static_assert(offsetof(PipeSegment, flLength) == 4);
static_assert(offsetof(PipeSegment, flDiameter) == 8);
static_assert(offsetof(PipeSegment, flVelocity) == 12);
static_assert(offsetof(PipeSegment, bInUse) == 16);
static_assert(sizeof(float) == 4);

}  // namespace vex2
