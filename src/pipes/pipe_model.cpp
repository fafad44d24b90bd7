/*
 * Turns a pipe, held as a row of segments, into delays, leak distances, screen columns and display
 * text. Most pipe functions start from the count of segments in use and then index from 0, so
 * those segments must be contiguous from the front. Length over velocity, summed, gives the total
 * delay on which leak position, bracket columns and detection range rest. Values are kept in
 * metres, millimetres and metres per second; imperial units appear only when text is formatted or
 * an entry is checked.
 */
#include "pipes/pipe_model.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "pipes/pipe_materials_db.h"
#include "pipes/pipes_messages.h"
#include "platform/trace.h"

namespace vex2 {

namespace {

// A float to int toward zero without the undefined behaviour of an out-of-range
// cast (a pipe of a corrupt results file can give an infinite delay).
int truncate_to_int(float value)
{
    // NaN fails both range tests below and would otherwise reach the cast.
    if (std::isnan(value))
        return 0;
    // The literal rounds to 2147483648.0f, the first float too large for an int, so >= is needed
    // here.
    if (value >= 2147483647.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

std::string format(const char* fmt, double value)
{
    // Callers pass values of float range: at most 39 digits before the point, which fits.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, value);
    return buffer;
}

float by(float value, double factor)
{
    return static_cast<float>(static_cast<double>(value) * factor);
}

constexpr double M_TO_FT = 3.28084;
// The reciprocal of M_TO_FT, so a value converted to feet and back returns to itself within float
// rounding.
constexpr double FT_TO_M = 0.3047999902464003;
constexpr double MM_TO_IN = 0.03937;
constexpr double IN_TO_MM = 25.4000508001016;

}  // namespace

int GetPipeSegmentCount(std::span<const PipeSegment> pipe)
{
    int n = 0;
    for (const PipeSegment& s : pipe)
        if (s.bInUse == 1)
            ++n;
    return n;
}

// Divides by each velocity in use, so a zero velocity makes the total infinite or NaN.
float GetTotalPipeDelay(std::span<const PipeSegment> pipe)
{
    const int n = GetPipeSegmentCount(pipe);
    float total = 0.0f;
    for (int i = 0; i < n; ++i)
        total += pipe[i].flLength / pipe[i].flVelocity;
    return total;
}

float GetTotalPipeLength(std::span<const PipeSegment> pipe)
{
    const int n = GetPipeSegmentCount(pipe);
    float total = 0.0f;
    for (int i = 0; i < n; ++i)
        total += pipe[i].flLength;
    return total;
}

bool IsMixedMaterialPipe(std::span<const PipeSegment> pipe)
{
    const int n = GetPipeSegmentCount(pipe);
    for (int i = 1; i < n; ++i)
        if (pipe[i].nMaterialIndex != pipe[0].nMaterialIndex)
            return true;
    return false;
}

// An exact diameter match wins; otherwise the ends clamp and the middle is interpolated linearly.
// Because n serves as the index limit, entries must be contiguous from 0 and ascending.
float LookupVelocity(const MaterialRecord& m, float D)
{
    int n = 0;
    for (int i = 0; i < MAX_DIAMETER_ENTRIES; ++i) {
        if (m.flDiameter[i] > 0.0f) {
            ++n;
            if (m.flDiameter[i] == D)
                return m.flVelocity[i];
        }
    }
    if (n == 0)
        return 0.0f;
    if (D <= m.flDiameter[0])
        return m.flVelocity[0];
    if (D >= m.flDiameter[n - 1])
        return m.flVelocity[n - 1];
    for (int k = 0; k <= n - 2; ++k) {
        if (m.flDiameter[k] < D && D < m.flDiameter[k + 1]) {
            // With 100 mm at 1000 m/s and 200 mm at 1200 m/s, D = 150 gives fraction 0.5 and 1100
            // m/s.
            const float fraction = (D - m.flDiameter[k]) / (m.flDiameter[k + 1] - m.flDiameter[k]);
            return fraction * (m.flVelocity[k + 1] - m.flVelocity[k]) + m.flVelocity[k];
        }
    }
    return 0.0f;
}

float CPipeMaterialsDB::LookupVelocity(int material, float diameterMm) const
{
    if (material < 0 || material >= MAX_MATERIALS)
        return 0.0f;
    // The qualifier is needed because the member's own name hides the free function.
    return vex2::LookupVelocity(m_Materials[material], diameterMm);
}

float GetVelocity(const CPipeMaterialsDB& db, float diameterMm, int material)
{
    platform::Trace("CEnterPipeSegmentDlg - GetVelocity");
    float velocity = 1.0f;
    if (material >= 0 && material < db.GetNumberOfDefinedMaterials()) {
        velocity = db.LookupVelocity(material, diameterMm);
        // Written as a negation so that NaN also becomes 1; the result is used as a divisor in the
        // delay sums.
        if (!(velocity >= 1.0f))
            velocity = 1.0f;
    }
    platform::TraceF("CEnterPipeSegmentDlg - GetVelocity %d", truncate_to_int(velocity));
    return velocity;
}

// The travel time from sensor 1 is f = (T + t) / 2; the code finds the segment where f falls and
// adds the part travelled in it. Take 100 m at 1000 m/s, then 50 m at 500 m/s: T = 0.2, and t =
// 0.1 gives f = 0.15. The first segment uses 0.1 s, so d = 0.05 * 500 + 100 = 125 m, leaving 25 m
// to sensor 2.
LeakPosition CalculateLeakPosition(std::span<const PipeSegment> pipe, float t)
{
    LeakPosition result;
    const int n = GetPipeSegmentCount(pipe);
    const float L = GetTotalPipeLength(pipe);
    const float T = GetTotalPipeDelay(pipe);
    float d = 0.0f;
    // An empty pipe has L = 0 and stops here, so pipe[j] is not read without a segment.
    if (!(static_cast<double>(L) < 0.01)) {
        const float f = (T + t) * 0.5f;
        int j = 0;
        if (f >= 0.0f) {
            float g = 0.0f;
            for (int i = 0; i < n; ++i) {
                g += pipe[i].flLength / pipe[i].flVelocity;
                ++j;
                if (g > f)
                    break;
            }
            // j counted the segment that passed f; stepping back makes it that segment's index, or
            // the last one's when f is beyond the end.
            if (j > 0)
                --j;
        }
        float G = 0.0f;
        float S = 0.0f;
        for (int i = 0; i < j; ++i) {
            G += pipe[i].flLength / pipe[i].flVelocity;
            S += pipe[i].flLength;
        }
        d = (f - G) * pipe[j].flVelocity + S;
    }
    result.flDistanceFromSensor1 = d;
    result.flDistanceFromSensor2 = L - d;
    if (result.flDistanceFromSensor1 < 0.0f)
        result.flDistanceFromSensor1 = 0.0f;
    if (result.flDistanceFromSensor2 < 0.0f)
        result.flDistanceFromSensor2 = 0.0f;
    else if (result.flDistanceFromSensor2 > L)
        result.flDistanceFromSensor2 = L;
    return result;
}

// Without the T > 0 test, a pipe with no delay would count every t as out of bracket.
bool IsLeakOutOfBracket(float T, float t)
{
    return T > 0.0f && std::fabs(static_cast<double>(t)) >= static_cast<double>(T);
}

BracketBoundaries CalculateOutOfBracketBoundaries(float T, int depth, int a, int b)
{
    platform::Trace("CalculateOutOfBracketBoundaries - Start");
    float s = 0.0f;
    if (depth >= 0 && depth <= 2)
        s = DEPTH_SPAN_SECONDS[depth] / static_cast<float>(b - a);
    // k is the number of columns from the centre to where the delay equals T. At 0.002 s per
    // column, T = 0.2 gives k = 100, so a centre of 250 gives 150 and 350. An unknown depth leaves
    // s at 0, and a positive T then spreads the bounds to the full a..b-1.
    const float k = T / s;
    const int m = (a + b) / 2;
    BracketBoundaries bounds{truncate_to_int(-k + static_cast<float>(m)),
                             truncate_to_int(static_cast<float>(m) + k)};
    if (bounds.nLeft < a)
        bounds.nLeft = a;
    if (bounds.nRight > b - 1)
        bounds.nRight = b - 1;
    platform::Trace("CalculateOutOfBracketBoundaries - End");
    return bounds;
}

BracketBoundaries InitialBracketBoundaries(int a, int b)
{
    return {a, b - 1};
}

std::optional<LeakPosition> DistancesAtCursor(std::span<const PipeSegment> pipe, const BracketBoundaries& bounds,
                                              int column, float timeDelay)
{
    if (GetPipeSegmentCount(pipe) == 0)
        return std::nullopt;
    const float L = GetTotalPipeLength(pipe);
    // On or beyond a boundary the cursor is pinned to a pipe end; only columns strictly between
    // use the delay.
    if (column <= bounds.nLeft)
        return LeakPosition{0.0f, L};
    if (column >= bounds.nRight)
        return LeakPosition{L, 0.0f};
    return CalculateLeakPosition(pipe, timeDelay);
}

// Picks the first range whose limit exceeds the delay plus 10 percent; a delay too long for all
// three keeps the current range.
int DetectionRangeForPipe(float T, int currentDepth)
{
    const float a = 1.1f * T;
    if (a < DEPTH_LIMIT_SECONDS[0])
        return 0;
    if (a < DEPTH_LIMIT_SECONDS[1])
        return 1;
    if (a < DEPTH_LIMIT_SECONDS[2])
        return 2;
    return currentDepth;
}

float MetresToFeet(float v) { return by(v, M_TO_FT); }
float FeetToMetres(float v) { return by(v, FT_TO_M); }
float MillimetresToInches(float v) { return by(v, MM_TO_IN); }
float InchesToMillimetres(float v) { return by(v, IN_TO_MM); }
float MetresPerSecondToFeetPerSecond(float v) { return by(v, M_TO_FT); }
float FeetPerSecondToMetresPerSecond(float v) { return by(v, FT_TO_M); }
float PerSecondToPerMillisecond(float v) { return by(v, 0.001); }
float PerMillisecondToPerSecond(float v) { return by(v, 1000.0); }
float SecondsToMilliseconds(float t) { return by(t, 1000.0); }

double RoundedFeetForDisplay(float metres)
{
    // Rounds to thousandths of a foot: 10 m gives 32808.4, floored after adding 0.5 to 32808,
    // hence 32.808.
    return std::floor(static_cast<double>(metres) * 3280.84 + 0.5) * 0.001;
}

double RoundedInchesForDisplay(float mm)
{
    return std::floor(static_cast<double>(mm) * 39.37 + 0.5) * 0.001;
}

ShownQuantity FormatSegmentLength(float metres, bool imperial)
{
    if (imperial)
        return {format("%0.1f", MetresToFeet(metres)), unit_text::FEET};
    return {format("%0.2f", metres), unit_text::METRES};
}

ShownQuantity FormatSegmentDiameter(float mm, bool imperial)
{
    if (imperial)
        return {format("%0.1f", MillimetresToInches(mm)), unit_text::INCHES};
    return {format("%0.0f", mm), unit_text::MILLIMETRES};
}

ShownQuantity FormatVelocity(float v, bool imperial, bool milliseconds)
{
    // Feet are applied before the millisecond scaling: 1000 m/s shows as 3281 per second or 3.28
    // per millisecond.
    const float shown = imperial ? MetresPerSecondToFeetPerSecond(v) : v;
    if (milliseconds)
        return {format("%0.2f", PerSecondToPerMillisecond(shown)),
                imperial ? unit_text::FEET_PER_MILLISECOND : unit_text::METRES_PER_MILLISECOND};
    return {format("%0.0f", shown), imperial ? unit_text::FEET_PER_SECOND : unit_text::METRES_PER_SECOND};
}

ShownQuantity FormatLeakDistance(float metres, bool imperial)
{
    if (imperial)
        return {format("%.1f ", MetresToFeet(metres)), unit_text::FEET};
    return {format("%.1f ", metres), unit_text::METRES};
}

ShownQuantity PipeMaterialName(const CPipeMaterialsDB& db, std::span<const PipeSegment> pipe)
{
    if (GetPipeSegmentCount(pipe) == 0)
        return {};
    // A mixed pipe returns empty text with a string id; a single material returns its name with id
    // 0.
    if (IsMixedMaterialPipe(pipe))
        return {std::string(), unit_text::MIXED};
    return {db.GetMaterialName(pipe[0].nMaterialIndex), 0};
}

std::optional<PipeDetails> GetPipeDetails(const CPipeMaterialsDB& db, std::span<const PipeSegment> pipe, int index)
{
    // Checks the slot's position only, not bInUse, so an unused slot returns its stored values.
    if (index < 0 || index >= MAX_PIPE_SEGMENTS || static_cast<std::size_t>(index) >= pipe.size())
        return std::nullopt;
    const PipeSegment& s = pipe[index];
    return PipeDetails{s.flLength, s.flDiameter, s.flVelocity, db.GetMaterialName(s.nMaterialIndex)};
}

EnteredValueCheck ValidateDiameter(float entered, bool imperial)
{
    // The limit applies after conversion: 0.03 in is 0.762 mm and refused, 0.04 in is 1.016 mm and
    // accepted. The metric value is returned either way.
    const float mm = imperial ? InchesToMillimetres(entered) : entered;
    if (std::isfinite(mm) && mm >= 1.0f)
        return {true, mm, 0};
    return {false, mm, imperial ? pipe_msg::E_INVALID_DIAMETER_IMPERIAL : pipe_msg::E_INVALID_DIAMETER_METRIC};
}

EnteredValueCheck ValidateLength(float entered, bool imperial)
{
    const float m = imperial ? FeetToMetres(entered) : entered;
    // Compared as double, 0.1f is slightly above 0.1, so an entry of exactly 0.1 m passes.
    if (std::isfinite(m) && static_cast<double>(m) >= 0.1)
        return {true, m, 0};
    return {false, m, imperial ? pipe_msg::E_INVALID_LENGTH_IMPERIAL : pipe_msg::E_INVALID_LENGTH_METRIC};
}

EnteredValueCheck ValidateVelocity(float entered, bool imperial, bool milliseconds)
{
    // Both conversions may apply: 4 ft/ms becomes 1.2192, then 1219.2 m/s.
    float v = imperial ? FeetPerSecondToMetresPerSecond(entered) : entered;
    if (milliseconds)
        v = PerMillisecondToPerSecond(v);
    if (std::isfinite(v) && v >= 1.0f)
        return {true, v, 0};
    return {false, v, imperial ? pipe_msg::E_INVALID_VELOCITY_IMPERIAL : pipe_msg::E_INVALID_VELOCITY_METRIC};
}

}  // namespace vex2
