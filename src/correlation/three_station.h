// The three-station calculation: Red, Blue and Yellow stand in a line; from the
// time delays of the pairs Red-Blue, Blue-Yellow, Red-Yellow and the distances
// between the units it finds the velocity of sound in the pipe itself and the
// leak's distances from the units of each pair.
//
// ThreeStationResult is part of the three-station results file: 112 bytes,
// packed, little-endian (this layout is only used on little-endian hosts):
//
//   offset size type        field
//   0      4    -           Header          not used here; kept as it is
//   4      20   PairResult  Pair[0]         Red-Blue
//   24     20   PairResult  Pair[1]         Blue-Yellow
//   44     20   PairResult  Pair[2]         Red-Yellow
//   64     4    float       Velocity        m/s
//   68     1    uint8       Valid           1 when the result can be drawn
//   69     1    uint8       LeakCase        0, 1 or 2
//   70     3    -           Zero
//   73     4    float       Pair2FarDistance   m (pair 2 distance - near distance)
//   77     4    float       Pair2NearDistance  m
//   81     4    float       Pair0FarDistance   m
//   85     4    float       Pair0NearDistance  m
//   89     4    float       Pair1FarDistance   m
//   93     4    float       Pair1NearDistance  m
//   97     15   -           Rest            0; the file keeps setup values in 97..108
//
//   PairResult: 0 int32 PairIndex, 4 float TimeDelay (s), 8 float Distance (m),
//               12 int32 DepthIndex (setup's, unused here), 16 float Ratio (s/m)
//
// Used on the screens' thread; plain data.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vex2 {

static_assert(std::endian::native == std::endian::little, "results files are copied as little-endian blocks");

#pragma pack(push, 1)
struct ThreeStationPairResult {
    std::int32_t PairIndex;
    float TimeDelay;
    float Distance;
    std::int32_t DepthIndex;
    float Ratio;
};

struct ThreeStationResult {
    std::uint8_t Header[4];
    ThreeStationPairResult Pair[3];
    float Velocity;
    std::uint8_t Valid;
    std::uint8_t LeakCase;
    std::uint8_t Zero[3];
    float Pair2FarDistance;
    float Pair2NearDistance;
    float Pair0FarDistance;
    float Pair0NearDistance;
    float Pair1FarDistance;
    float Pair1NearDistance;
    std::uint8_t Rest[15];
};
#pragma pack(pop)

static_assert(std::is_trivially_copyable_v<ThreeStationResult>);
static_assert(sizeof(ThreeStationPairResult) == 20);
static_assert(offsetof(ThreeStationPairResult, TimeDelay) == 4);
static_assert(offsetof(ThreeStationPairResult, Distance) == 8);
static_assert(offsetof(ThreeStationPairResult, DepthIndex) == 12);
static_assert(offsetof(ThreeStationPairResult, Ratio) == 16);
static_assert(sizeof(ThreeStationResult) == 112);
static_assert(offsetof(ThreeStationResult, Pair) == 4);
static_assert(offsetof(ThreeStationResult, Velocity) == 64);
static_assert(offsetof(ThreeStationResult, Valid) == 68);
static_assert(offsetof(ThreeStationResult, LeakCase) == 69);
static_assert(offsetof(ThreeStationResult, Zero) == 70);
static_assert(offsetof(ThreeStationResult, Pair2FarDistance) == 73);
static_assert(offsetof(ThreeStationResult, Pair2NearDistance) == 77);
static_assert(offsetof(ThreeStationResult, Pair0FarDistance) == 81);
static_assert(offsetof(ThreeStationResult, Pair0NearDistance) == 85);
static_assert(offsetof(ThreeStationResult, Pair1FarDistance) == 89);
static_assert(offsetof(ThreeStationResult, Pair1NearDistance) == 93);
static_assert(offsetof(ThreeStationResult, Rest) == 97);

inline constexpr float THREE_STATION_MIN_DISTANCE = 0.05f;  // m

// A new record: the three pair indices set, every other byte 0.
ThreeStationResult NewThreeStationResult();

// Stores the pair engines' delays (Red-Blue, Blue-Yellow, Red-Yellow) and computes.
void DoThreeStationCalculation(ThreeStationResult& result, float redBlueDelay, float blueYellowDelay,
                               float redYellowDelay);

// Computes velocity, distances, validity and leak case from the delays and
// distances already in the record. A distance of 0 or all delays 0 leave the
// velocity 0 or infinite as computed, but the result is never valid then.
void CalculateThreeStationResult(ThreeStationResult& result);

}  // namespace vex2
