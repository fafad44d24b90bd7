// The velocity of sound from a leak (or a tapped fitting) of known position: the
// arithmetic behind the velocity calculation screen, its check of the leak
// distance, storing the result in a material's diameter/velocity table, and the
// application's part before and after the screen.
//
// Called on the screens' thread. Nothing here touches flash: a stored velocity
// reaches "Database2.bin" when the database is next saved.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pipes/filter_info.h"
#include "pipes/material_record.h"
#include "pipes/pipe_segment.h"
#include "pipes/pipes_messages.h"

namespace vex2 {

class CPipeMaterialsDB;

inline constexpr int LEAK_IN_BRACKET = 0;
inline constexpr int LEAK_OUT_OF_BRACKET = 1;

// Before the screen: 0 when the calculation may start, else the message to show
// (warning): 63280 for a time delay under 0.01 s, 63283 unless exactly one
// segment is in use.
std::uint32_t CheckVelocityCalculationStart(float timeDelay, std::span<const PipeSegment> pipe);

struct CalculatedVelocity {
    bool bValid = false;       // false: 63280 is shown and the screen ends with cancel
    float flVelocity = 0;      // m/s
};
// v = |(L - 2 d) / t| with the leak between the sensors, else |L / t|; L and d in m.
CalculatedVelocity CalculateVelocityFromLeak(float pipeLengthMetres, bool leakInBracket, float leakDistanceMetres,
                                             float timeDelay);
// The shown figure ("%0.0f", or "%0.2f" per millisecond) in the settings' units.
std::string FormatCalculatedVelocity(float metresPerSecond, bool imperial, bool milliseconds);

struct LeakDistanceCheck {
    bool bPasses = false;
    float flDistance = 0;             // m; -1 for empty or unreadable text
    std::uint32_t messageId = 0;      // 63278 on failure (shown by the caller), 0 otherwise
    bool bTooCloseToCentre = false;   // 63282 was shown; the check still passes
};
// `distanceText` as typed (feet when imperial); `pipeLengthMetres` in m.
LeakDistanceCheck ValidateDistanceFromLeakToA(int radioSelection, float pipeLengthMetres,
                                              std::string_view distanceText, bool imperial,
                                              IPipesMessageSink* messages);

enum class StoreVelocityOutcome { Inserted, Replaced, TableFull };
// Puts (D, v) into the material's ascending table: replaces the velocity of an
// equal diameter, else inserts in order; a full table refuses a new diameter
// (62192 shown, warning).
StoreVelocityOutcome StoreVelocityInMaterial(MaterialRecord& material, float diameterMm, float velocity,
                                             IPipesMessageSink* messages);

// What the screen hands back on accept, in its display units.
struct VelocityCalcAccepted {
    float flPipeLength = 0;       // m, or ft when imperial
    float flPipeDiameter = 0;     // mm, or in when imperial
    float flVelocity = 0;         // as shown: m/s, ft/s, m/ms or ft/ms
    int nMaterialIndex = -1;
    bool bStoreVelocity = false;
    bool bImperial = false;
    bool bMilliseconds = false;
};

// After accept: converts to SI, stores (D, v) in the material when asked (in the
// database in memory only), recomputes the default filter, then makes the
// pipe's single segment material k, L, D, v. Material out of 0..19 shows 63284
// and changes nothing (false).
bool ApplyVelocityCalculation(CPipeMaterialsDB& db, const VelocityCalcAccepted& accepted, std::span<PipeSegment> pipe,
                              FilterInfo& filter, std::int32_t sensorType, IPipesMessageSink* messages);

}  // namespace vex2
