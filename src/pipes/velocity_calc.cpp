/*
 * Works out the speed of sound in a pipe from a leak of known position and carries an accepted
 * result into the program's data. CheckVelocityCalculationStart gates the calculation,
 * ValidateDistanceFromLeakToA checks the typed distance, and CalculateVelocityFromLeak and
 * FormatCalculatedVelocity produce the figure shown. ApplyVelocityCalculation turns the accepted
 * display values back into SI units, may store the velocity through StoreVelocityInMaterial, and
 * then rewrites the pipe segment.
 */
#include "pipes/velocity_calc.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pipes/factory_text.h"
#include "pipes/filters.h"
#include "pipes/pipe_materials_db.h"
#include "pipes/pipe_model.h"
#include "platform/trace.h"

namespace vex2 {

using platform::Trace;
using platform::TraceF;

std::uint32_t CheckVelocityCalculationStart(float timeDelay, std::span<const PipeSegment> pipe)
{
    Trace("CVEX2App OnVelocityCalculation - Start");
    // Negating the comparison also refuses a NaN delay, for which every comparison is false. The
    // sign is ignored: -0.5 s passes, 0.005 s does not.
    if (!(std::fabs(static_cast<double>(timeDelay)) >= 0.01))
        return pipe_msg::E_INVALID_TIME_DELAY;
    Trace("CVEX2App OnVelocityCalculation - Time delay OK");
    if (GetPipeSegmentCount(pipe) != 1)
        return pipe_msg::E_NOT_ONE_SEGMENT;
    return 0;
}

CalculatedVelocity CalculateVelocityFromLeak(float L, bool inBracket, float d, float t)
{
    if (!(std::fabs(static_cast<double>(t)) > 0.0))
        return {};
    // In the bracket the sound travels d to one sensor and L - d to the other, so the paths differ
    // by L - 2d. With L = 100, d = 30 and t = 0.04 that is 40 / 0.04 = 1000 m/s. Out of the
    // bracket the difference is the whole length L.
    const float numerator = inBracket ? L - 2.0f * d : L;
    // The sign only tells which sensor is nearer, so d = 70 gives the same speed as d = 30.
    return {true, std::fabs(numerator / t)};
}

std::string FormatCalculatedVelocity(float v, bool imperial, bool milliseconds)
{
    float shown = imperial ? MetresPerSecondToFeetPerSecond(v) : v;
    if (milliseconds)
        shown = PerSecondToPerMillisecond(shown);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, milliseconds ? "%0.2f" : "%0.0f", static_cast<double>(shown));
    return buffer;
}

LeakDistanceCheck ValidateDistanceFromLeakToA(int radioSelection, float TPL, std::string_view text, bool imperial,
                                              IPipesMessageSink* messages)
{
    Trace("CVelocityCalcPage ValidateDistanceFromLeakToA");
    LeakDistanceCheck check;
    // Out of the bracket the distance does not enter the formula, so the text is not even read.
    if (radioSelection != LEAK_IN_BRACKET) {
        check.bPasses = true;
        return check;
    }
    Trace("CVelocityCalcPage ValidateDistanceFromLeakToA - m_nRadioSelection == LEAK_IN_BRACKET");
    // Empty, unreadable (or infinite) text counts as -1, which the range check refuses.
    float distance = -1.0f;
    factory_text::ScanValue v;
    if (factory_text::Scan(text, "%f", &v, 1) == 1)
        distance = imperial ? FeetToMetres(v.f) : v.f;
    // A NaN would pass the range check, since both of its comparisons would be false.
    if (!std::isfinite(distance))
        distance = -1.0f;
    check.flDistance = distance;
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%3.3f", static_cast<double>(distance));
    std::snprintf(b, sizeof b, "%3.3f", static_cast<double>(TPL));
    TraceF("CVelocityCalcPage VDFLA - flTempDistance, TPL  %s,%s", a, b);
    if (distance < 0.0f || distance > TPL) {
        Trace("VelocityCalcPage - E_INVALID_DIST_BETWEEN_LEAK_AND_A");
        check.messageId = pipe_msg::E_INVALID_DIST_BETWEEN_LEAK_AND_A;
        return check;
    }
    // Near the middle L - 2d approaches zero and the result means little. For TPL = 100 the
    // warning covers distances between 40 and 60, ends excluded; on a pipe shorter than 20 m it
    // covers every distance that is in range.
    if (distance > TPL / 2.0f - 10.0f && distance < TPL / 2.0f + 10.0f) {
        Trace("VelocityCalcPage - E_LEAK_TOO_CLOSE_TO_CENTRE");
        ShowPipesMessage(messages, pipe_msg::E_LEAK_TOO_CLOSE_TO_CENTRE, IPipesMessageSink::WARNING);
        check.bTooCloseToCentre = true;
    }
    check.bPasses = true;
    return check;
}

StoreVelocityOutcome StoreVelocityInMaterial(MaterialRecord& m, float D, float v, IPipesMessageSink* messages)
{
    // n counts the leading entries with a positive diameter; the first one that is not positive
    // ends the table.
    int n = 0;
    if (m.flDiameter[0] > 0.0f) {
        n = 1;
        while (n < MAX_DIAMETER_ENTRIES && m.flDiameter[n] > 0.0f)
            ++n;
    }
    // j becomes the first entry not smaller than D, or n when all are smaller. With 50, 100, 200
    // and D = 150, j is 2.
    int j = 0;
    if (D > m.flDiameter[0]) {
        j = n;
        for (int k = 1; k < n; ++k) {
            if (m.flDiameter[k] >= D) {
                j = k;
                break;
            }
        }
    }
    // The test j < n comes first because j can equal MAX_DIAMETER_ENTRIES, one past the arrays.
    if (j < n && D == m.flDiameter[j]) {
        m.flVelocity[j] = v;
        return StoreVelocityOutcome::Replaced;
    }
    if (n < MAX_DIAMETER_ENTRIES) {
        // Moving from the end down copies each entry before it is overwritten; n is a free slot
        // here.
        for (int k = n; k > j; --k) {
            m.flDiameter[k] = m.flDiameter[k - 1];
            m.flVelocity[k] = m.flVelocity[k - 1];
        }
        m.flDiameter[j] = D;
        m.flVelocity[j] = v;
        return StoreVelocityOutcome::Inserted;
    }
    ShowPipesMessage(messages, pipe_msg::E_MATERIAL_TABLE_FULL, IPipesMessageSink::WARNING);
    return StoreVelocityOutcome::TableFull;
}

bool ApplyVelocityCalculation(CPipeMaterialsDB& db, const VelocityCalcAccepted& accepted, std::span<PipeSegment> pipe,
                              FilterInfo& filter, std::int32_t sensorType, IPipesMessageSink* messages)
{
    const float L = accepted.bImperial ? FeetToMetres(accepted.flPipeLength) : accepted.flPipeLength;
    const float D = accepted.bImperial ? InchesToMillimetres(accepted.flPipeDiameter) : accepted.flPipeDiameter;
    float v = accepted.bImperial ? FeetPerSecondToMetresPerSecond(accepted.flVelocity) : accepted.flVelocity;
    if (accepted.bMilliseconds)
        v = PerMillisecondToPerSecond(v);
    const int k = accepted.nMaterialIndex;
    // Checked before anything is written, so a refusal leaves database, filter and pipe as they
    // were.
    if (k < 0 || k >= MAX_MATERIALS) {
        ShowPipesMessage(messages, pipe_msg::E_MATERIAL_INDEX_CORRUPT, IPipesMessageSink::WARNING);
        return false;
    }
    if (accepted.bStoreVelocity) {
        // Worked on a copy, as the screen's temporary database is, then copied back whole.
        MaterialTable temp;
        std::memcpy(temp, db.Materials(), sizeof temp);
        // The outcome is not used: with a full table the warning is shown and the segment still
        // receives v.
        StoreVelocityInMaterial(temp[k], D, v, messages);
        std::memcpy(db.Materials(), temp, sizeof temp);
        Trace("CVEX2App OnVelocityCalculation - Update the main database");
    }
    // Runs after the material update but before the segment is rewritten, so it is handed the new
    // table and the old segment.
    ApplyDefaultFilter(db, FilterTarget{&filter, pipe, sensorType});
    for (PipeSegment& s : pipe) {
        if (s.bInUse == 1) {
            s.nMaterialIndex = static_cast<std::int16_t>(k);
            s.flLength = L;
            s.flDiameter = D;
            s.flVelocity = v;
            break;
        }
    }
    return true;
}

}  // namespace vex2
