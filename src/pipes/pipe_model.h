// The pipe between the two sensors as up to ten segments end to end, and what is
// derived from it: total travel time and length, velocity from the materials
// table, the correlation depth that suits it, where along it a measured time delay
// puts the leak, the unit conversions and display formats of pipe quantities, and
// the checks of entered values.
//
// Plain arithmetic on the caller's segments; called on the screens' thread by the
// application, the pipe screens and the correlation view. All single precision
// where the instrument is, in the instrument's order of operations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pipes/material_record.h"
#include "pipes/pipe_segment.h"

namespace vex2 {

class CPipeMaterialsDB;

// Full time span of the correlation graph per depth (0, 1, 2), in s.
inline constexpr float DEPTH_SPAN_SECONDS[3] = {0.838860989f, 2.51658297f, 4.19430494f};
// Half those spans: the limits of 1.1 x total delay that choose the depth.
inline constexpr float DEPTH_LIMIT_SECONDS[3] = {0.419430494f, 1.25829148f, 2.09715247f};

// nPipeSegmentCount: the segments whose bInUse is 1, counted over all records.
// Every computation below walks the first that many records in order.
int GetPipeSegmentCount(std::span<const PipeSegment> pipe);
// flTotalPipeDelay: sum of length / velocity over the segments in use, in s.
float GetTotalPipeDelay(std::span<const PipeSegment> pipe);
float GetTotalPipeLength(std::span<const PipeSegment> pipe);
bool IsMixedMaterialPipe(std::span<const PipeSegment> pipe);

// The table walk of CPipeMaterialsDB::LookupVelocity on one material record.
// A material without diameters gives 0.
float LookupVelocity(const MaterialRecord& material, float diameterMm);
// Velocity for the segment screen: the table's value (at least 1.0) for a
// defined material, else 1.0.
float GetVelocity(const CPipeMaterialsDB& db, float diameterMm, int material);

struct LeakPosition {
    float flDistanceFromSensor1 = 0;  // m
    float flDistanceFromSensor2 = 0;  // m
};

// Leak position for time delay `timeDelay` (s; negative = nearer sensor 1).
LeakPosition CalculateLeakPosition(std::span<const PipeSegment> pipe, float timeDelay);
// True when a leak at `timeDelay` lies outside the sensors (never with T = 0).
bool IsLeakOutOfBracket(float flTotalPipeDelay, float timeDelay);

struct BracketBoundaries {
    int nLeft = 0;   // lowest in-bracket column
    int nRight = 0;  // highest in-bracket column
};

// The in-bracket columns of a graph area spanning columns [left, right) at depth
// `depth` (any depth other than 0..2 spans nothing, so the whole area is in).
BracketBoundaries CalculateOutOfBracketBoundaries(float flTotalPipeDelay, int depth, int left, int right);
// Before any result both boundaries are the whole graph.
BracketBoundaries InitialBracketBoundaries(int left, int right);
// Distances shown for the cursor at `column`, whose time delay is `timeDelay`.
// Nothing without segments.
std::optional<LeakPosition> DistancesAtCursor(std::span<const PipeSegment> pipe, const BracketBoundaries& bounds,
                                              int column, float timeDelay);

// Depth (0..2) for a pipe of total delay T: from 1.1 x T; beyond the longest
// depth `currentDepth` is kept.
int DetectionRangeForPipe(float flTotalPipeDelay, int currentDepth);

// Unit conversions: exact factors, in double precision, stored back as float.
float MetresToFeet(float metres);
float FeetToMetres(float feet);
float MillimetresToInches(float mm);
float InchesToMillimetres(float inches);
float MetresPerSecondToFeetPerSecond(float v);
float FeetPerSecondToMetresPerSecond(float v);
float PerSecondToPerMillisecond(float v);
float PerMillisecondToPerSecond(float v);
float SecondsToMilliseconds(float t);
// The segment screen's imperial figures, rounded to 0.001 ft and 0.001 in.
double RoundedFeetForDisplay(float metres);
double RoundedInchesForDisplay(float mm);

// Unit text ids of the string table.
namespace unit_text {
inline constexpr std::uint32_t METRES = 62393;
inline constexpr std::uint32_t FEET = 62394;
inline constexpr std::uint32_t MILLIMETRES = 62432;
inline constexpr std::uint32_t INCHES = 62433;
inline constexpr std::uint32_t METRES_PER_SECOND = 62434;
inline constexpr std::uint32_t METRES_PER_MILLISECOND = 62435;
inline constexpr std::uint32_t FEET_PER_SECOND = 62430;
inline constexpr std::uint32_t FEET_PER_MILLISECOND = 62431;
inline constexpr std::uint32_t MIXED = 62332;
}  // namespace unit_text

// A value formatted for display and the string id of its unit text.
struct ShownQuantity {
    std::string text;
    std::uint32_t unitId = 0;
};

// Values are SI; `imperial` and `milliseconds` are the units settings.
ShownQuantity FormatSegmentLength(float metres, bool imperial);
ShownQuantity FormatSegmentDiameter(float mm, bool imperial);
ShownQuantity FormatVelocity(float metresPerSecond, bool imperial, bool milliseconds);
// "%.1f " (note the blank) followed by the unit text.
ShownQuantity FormatLeakDistance(float metres, bool imperial);

// The pipe's material for the view: "" without segments, the name of its one
// material, or string 62332 "mixed" (then `text` is empty and `unitId` the id).
ShownQuantity PipeMaterialName(const CPipeMaterialsDB& db, std::span<const PipeSegment> pipe);

struct PipeDetails {
    float flLength = 0;
    float flDiameter = 0;
    float flVelocity = 0;
    std::string materialName;
};
// Segment `index` (0..9) of the pipe; nothing for 10 or more.
std::optional<PipeDetails> GetPipeDetails(const CPipeMaterialsDB& db, std::span<const PipeSegment> pipe,
                                          int index);

// One value typed on the segment screen, converted to SI units first.
struct EnteredValueCheck {
    bool bAccepted = false;
    float flValue = 0;              // SI: mm, m or m/s
    std::uint32_t messageId = 0;    // shown (warning) when not accepted
};
EnteredValueCheck ValidateDiameter(float entered, bool imperial);
EnteredValueCheck ValidateLength(float entered, bool imperial);
EnteredValueCheck ValidateVelocity(float entered, bool imperial, bool milliseconds);

}  // namespace vex2
