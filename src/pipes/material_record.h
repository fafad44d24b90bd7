// The two tables of the materials database. Each table is a plain block that is
// copied whole into results files, into the editors' working copies and back,
// and written byte for byte to "Database2.bin" / "DatabaseHyd2.bin"; so these
// layouts are file formats (little-endian, IEEE-754 single floats).
//
// MaterialRecord, 240 bytes:
//   offset size    type    field
//   0      50      char    chMaterialName   UTF-8, NUL-terminated within the 50 bytes
//   50     2       -       padding, zero
//   52     20 x 4  float   flDiameter       mm; used entries first, ascending; unused 0
//   132    20 x 4  float   flVelocity       m/s, for the diameter at the same index
//   212    3 x 4   float   flLowCutoff      Hz per pipe-delay band; 0 = none
//   224    3 x 4   float   flHighCutoff     Hz per pipe-delay band; 0 = none
//   236    1       uint8   bDefined         1 when the material is defined
//   237    3       -       padding, zero
//
// HydrophoneFilterRecord, 28 bytes:
//   0 nMaterial, 4 nMinDiameter (mm, inclusive), 8 nMaxDiameter (mm, exclusive),
//   12 nMinLength (m, inclusive), 16 nMaxLength (m, exclusive)   all uint32
//   20 flLowCutoff, 24 flHighCutoff                               Hz, float
//
// Kept free of dependencies: the results-file record embeds these tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vex2 {

inline constexpr int MAX_MATERIALS = 20;
inline constexpr int MAX_DIAMETER_ENTRIES = 20;
inline constexpr int NUM_FILTER_BANDS = 3;
inline constexpr int MATERIAL_NAME_BYTES = 50;
inline constexpr int MAX_HYDROPHONE_FILTERS = 178;

struct MaterialRecord {
    char chMaterialName[MATERIAL_NAME_BYTES];
    std::uint8_t padding1[2];
    float flDiameter[MAX_DIAMETER_ENTRIES];
    float flVelocity[MAX_DIAMETER_ENTRIES];
    float flLowCutoff[NUM_FILTER_BANDS];
    float flHighCutoff[NUM_FILTER_BANDS];
    std::uint8_t bDefined;
    std::uint8_t padding2[3];
};

struct HydrophoneFilterRecord {
    std::uint32_t nMaterial;
    std::uint32_t nMinDiameter;
    std::uint32_t nMaxDiameter;
    std::uint32_t nMinLength;
    std::uint32_t nMaxLength;
    float flLowCutoff;
    float flHighCutoff;
};

static_assert(sizeof(float) == 4);
static_assert(sizeof(MaterialRecord) == 240);
static_assert(offsetof(MaterialRecord, chMaterialName) == 0);
static_assert(offsetof(MaterialRecord, flDiameter) == 52);
static_assert(offsetof(MaterialRecord, flVelocity) == 132);
static_assert(offsetof(MaterialRecord, flLowCutoff) == 212);
static_assert(offsetof(MaterialRecord, flHighCutoff) == 224);
static_assert(offsetof(MaterialRecord, bDefined) == 236);

static_assert(sizeof(HydrophoneFilterRecord) == 28);
static_assert(offsetof(HydrophoneFilterRecord, nMaterial) == 0);
static_assert(offsetof(HydrophoneFilterRecord, nMinDiameter) == 4);
static_assert(offsetof(HydrophoneFilterRecord, nMaxDiameter) == 8);
static_assert(offsetof(HydrophoneFilterRecord, nMinLength) == 12);
static_assert(offsetof(HydrophoneFilterRecord, nMaxLength) == 16);
static_assert(offsetof(HydrophoneFilterRecord, flLowCutoff) == 20);
static_assert(offsetof(HydrophoneFilterRecord, flHighCutoff) == 24);

// The whole tables as they are copied and stored.
using MaterialTable = MaterialRecord[MAX_MATERIALS];
using HydrophoneFilterTable = HydrophoneFilterRecord[MAX_HYDROPHONE_FILTERS];
inline constexpr std::size_t MATERIAL_TABLE_BYTES = 4800;
inline constexpr std::size_t HYDROPHONE_TABLE_BYTES = 4984;
static_assert(sizeof(MaterialTable) == MATERIAL_TABLE_BYTES);
static_assert(sizeof(HydrophoneFilterTable) == HYDROPHONE_TABLE_BYTES);

}  // namespace vex2
