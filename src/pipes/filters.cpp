/*
 * Works out the cut-off frequencies of a correlation's filter and checks the record edited by the
 * user. A position in the choice list leads through ApplyFilterChoice to a cleared record, the
 * user's record, the defaults of the pipe's materials or a factory preset. Defaults come from the
 * materials database through GetDefaultFilter, presets from a table that LoadPresetFilters has to
 * fill first. Edited records pass through StoreFilterInfo, which validates them before they
 * replace the stored one.
 */
#include "pipes/filters.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pipes/factory_text.h"
#include "pipes/pipe_model.h"
#include "platform/trace.h"

namespace vex2 {

using platform::Trace;
using platform::TraceF;

namespace {

constexpr std::int32_t SENSOR_NOT_CHOSEN = 0;
constexpr std::int32_t SENSOR_ACCELEROMETER = 1;
constexpr std::int32_t SENSOR_HYDROPHONE = 2;

// Whole Hz, as the unsigned conversion does, but defined for any float.
std::uint32_t whole_hz(float value)
{
    // The negated test sends NaN down this branch too, together with zero and negative values.
    if (!(value > 0.0f))
        return 0;
    // This is 2 to the power 32, the first value that no longer fits; converting it would be
    // undefined. Below it the cast drops the fraction: 350.9 gives 350.
    if (value >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(value);
}

bool row_matches(const HydrophoneFilterRecord& row, std::uint32_t material, float diameter, float length)
{
    // Lower bounds are inclusive and upper bounds exclusive, so adjoining rows can share a limit:
    // of 100 to 200 and 200 to 300 mm, a diameter of 200 matches only the second.
    return row.nMaterial == material && diameter >= static_cast<float>(row.nMinDiameter) &&
           diameter < static_cast<float>(row.nMaxDiameter) && length >= static_cast<float>(row.nMinLength) &&
           length < static_cast<float>(row.nMaxLength);
}

// The last row matching; false when none does.
bool last_matching_row(const HydrophoneFilterRecord* rows, std::uint32_t material, float diameter, float length,
                       std::uint32_t& low, std::uint32_t& high)
{
    bool found = false;
    // The scan does not stop at a hit, so a later row overrides an earlier one. Without a match
    // low and high stay unset and must not be read.
    for (int r = 0; r < MAX_HYDROPHONE_FILTERS; ++r) {
        if (row_matches(rows[r], material, diameter, length)) {
            low = whole_hz(rows[r].flLowCutoff);
            high = whole_hz(rows[r].flHighCutoff);
            found = true;
        }
    }
    return found;
}

std::string format0(float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(value));
    return buffer;
}

}  // namespace

// Accelerometers read a delay band from the material's own record, hydrophones search the table of
// filter rows. True does not promise a filter: a hydrophone without a matching row returns true
// with the cleared result.
bool CPipeMaterialsDB::GetDefaultFilter(int material, float T, const DefaultFilterContext& context,
                                        CutoffPair& result) const
{
    result = {};
    // Converting NaN or a value outside the int range is undefined, so those are traced as 0; the
    // band choice still uses T itself.
    const float logged = std::isfinite(T) && std::fabs(T) < 2e9f ? T : 0.0f;
    TraceF("flTotalPipeDelay %d", static_cast<int>(logged));
    // A negative index is as wrong as one above 19 and would read outside the table.
    if (material < 0 || material >= MAX_MATERIALS) {
        ShowPipesMessage(m_pMessages, pipe_msg::E_MATERIAL_NAME_INDEX, IPipesMessageSink::WARNING);
        return false;
    }
    if (context.nSensorType == SENSOR_NOT_CHOSEN || context.nSensorType == SENSOR_ACCELEROMETER) {
        // A delay of 0.15 takes band 1 and one above 0.2 band 2, as does NaN, which fails both
        // comparisons. In double, 0.1f is slightly more than 0.1 and so falls in band 1.
        const double delay = T;
        const int band = delay <= 0.1 ? 0 : (delay <= 0.2 ? 1 : 2);
        result.flLowCutoff = m_Materials[material].flLowCutoff[band];
        result.flHighCutoff = m_Materials[material].flHighCutoff[band];
        return true;
    }
    if (context.nSensorType != SENSOR_HYDROPHONE)
        return false;

    bool any = false;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // Widens the range with each match: (20, 600) then (50, 900) gives (20, 900). Without the any
    // flag the starting 0 would win every comparison for the low cut-off.
    auto merge = [&](std::uint32_t l, std::uint32_t h) {
        if (!any || l < low)
            low = l;
        if (!any || h > high)
            high = h;
        any = true;
    };

    if (!context.bThreeStation) {
        // Each segment is looked up by its own material and diameter but with the length of the
        // whole pipe. The material argument matters here only for the range check above.
        const float L = GetTotalPipeLength(context.pipe);
        const int n = GetPipeSegmentCount(context.pipe);
        for (int i = 0; i < n; ++i) {
            const PipeSegment& s = context.pipe[i];
            std::uint32_t l, h;
            if (last_matching_row(m_HydrophoneFilters, static_cast<std::uint32_t>(static_cast<int>(s.nMaterialIndex)),
                                  s.flDiameter, L, l, h))
                merge(l, h);
        }
    } else {
        bool materialListed = false;
        for (const HydrophoneFilterRecord& row : m_HydrophoneFilters)
            materialListed = materialListed || row.nMaterial == static_cast<std::uint32_t>(material);
        // This segment's diameter is used for all pairs; only the length differs between lookups.
        // Without it the search is skipped and the result stays cleared.
        const PipeSegment* redBlue = context.pairFirstSegment[0];
        if (materialListed && redBlue) {
            for (const PipeSegment* pair : context.pairFirstSegment) {
                if (!pair)
                    continue;
                std::uint32_t l, h;
                if (last_matching_row(m_HydrophoneFilters, static_cast<std::uint32_t>(material), redBlue->flDiameter,
                                      pair->flLength, l, h))
                    merge(l, h);
            }
        }
    }
    if (any) {
        result.flLowCutoff = static_cast<float>(low);
        result.flHighCutoff = static_cast<float>(high);
    }
    return true;
}

void ParsePresetFilters(std::string_view text, PresetFilterTable& table)
{
    std::uint32_t previous = 0xFFFFFFFFu;
    int preset = 0;
    factory_text::ForEachLine(text, [&](std::string_view line) {
        factory_text::ScanValue v[3];
        // Lines that do not give three values are skipped without ending a material's run. The
        // index is hexadecimal: 13 in the file is material 19, and 14 is past the table.
        if (factory_text::Scan(line, "%x, %f, %f", v, 3) != 3)
            return;
        const std::uint32_t index = v[0].u;
        if (index >= MAX_MATERIALS)
            return;
        // Consecutive lines for material 3 fill Preset[3][0], Preset[3][1] and so on. If material
        // 3 returns after another one, counting restarts and overwrites its earlier presets.
        if (index != previous)
            preset = 0;
        previous = index;
        if (preset >= MAX_PRESET_FILTERS)
            return;
        table.Preset[index][preset] = {v[1].f, v[2].f};
        ++preset;
    });
}

bool LoadPresetFilters(const platform::FlashFolder& folder, PresetFilterTable& table, IPipesMessageSink* messages)
{
    table = {};
    const auto path = folder.PathOf(PRESET_FILTERS_FILE);
    const auto text = path ? factory_text::ReadTextFile(*path) : std::nullopt;
    if (!text) {
        ShowPipesMessage(messages, pipe_msg::E_PRESET_FILTERS_NOT_LOADED, IPipesMessageSink::STOP);
        return false;
    }
    ParsePresetFilters(*text, table);
    return true;
}

// For hydrophones GetDefaultFilter merges the segments itself, so its first answer is final. For
// accelerometers it handles one material per call, and the loop combines them into the widest
// range: (100, 800) and (50, 600) give (50, 800), but (100, 800) and (50, 0) give (50, 0).
void ApplyDefaultFilter(const CPipeMaterialsDB& db, const FilterTarget& target)
{
    if (!target.filter)
        return;
    float low = 0.0f;
    float high = 0.0f;
    const int n = GetPipeSegmentCount(target.pipe);
    if (n > 0) {
        const float T = GetTotalPipeDelay(target.pipe);
        DefaultFilterContext context;
        context.nSensorType = target.nSensorType;
        context.pipe = target.pipe;
        CutoffPair first;
        db.GetDefaultFilter(target.pipe[0].nMaterialIndex, T, context, first);
        low = first.flLowCutoff;
        high = first.flHighCutoff;
        if (target.nSensorType == SENSOR_NOT_CHOSEN || target.nSensorType == SENSOR_ACCELEROMETER) {
            for (int i = 1; i < n; ++i) {
                CutoffPair next;
                db.GetDefaultFilter(target.pipe[i].nMaterialIndex, T, context, next);
                if (next.flLowCutoff < low)
                    low = next.flLowCutoff;
                // A segment without a high cut-off removes it from the whole pipe.
                if (high != 0.0f) {
                    // Zero means no limit, so it is tested before the maximum, where it would lose
                    // to any other value. Once high is 0, the outer test keeps later segments from
                    // setting it again.
                    if (next.flHighCutoff == 0.0f)
                        high = 0.0f;
                    else if (next.flHighCutoff > high)
                        high = next.flHighCutoff;
                }
            }
        }
    }
    target.filter->flLowCutoff = low;
    target.filter->flHighCutoff = high;
}

bool IsPresetAvailable(const PresetFilterTable& table, std::span<const PipeSegment> pipe, int preset)
{
    Trace("IsPresetAvailable start");
    if (pipe.empty())
        return false;
    const int material = pipe[0].nMaterialIndex;
    if (material < 0 || material >= MAX_MATERIALS || preset < 0 || preset >= MAX_PRESET_FILTERS)
        return false;
    const CutoffPair& p = table.Preset[material][preset];
    return p.flLowCutoff > 0.0f || p.flHighCutoff > 0.0f;
}

void ApplyPresetFilter(const PresetFilterTable& table, std::span<const PipeSegment> pipe, int preset,
                       FilterInfo& filter)
{
    if (GetPipeSegmentCount(pipe) == 0 || IsMixedMaterialPipe(pipe))
        return;
    const int material = pipe[0].nMaterialIndex;
    CutoffPair p;
    if (material >= 0 && material < MAX_MATERIALS && preset >= 0 && preset < MAX_PRESET_FILTERS)
        p = table.Preset[material][preset];
    filter.flLowCutoff = p.flLowCutoff;
    filter.flHighCutoff = p.flHighCutoff;
}

void ClearFilter(FilterInfo& filter, float low, float high)
{
    std::memset(&filter, 0, sizeof filter);
    filter.flLowCutoff = low;
    filter.flHighCutoff = high;
}

// The order is a contract with ApplyFilterChoice, which receives only a position. Positions 0 and
// 1 mean the same in both lists, 2 and 3 depend on whether there is a pipe.
std::vector<std::uint32_t> BuildFilterChoiceList(const PresetFilterTable& table, std::span<const PipeSegment> pipe)
{
    if (GetPipeSegmentCount(pipe) == 0)
        return {filter_choice::NONE, filter_choice::USER, filter_choice::METAL, filter_choice::NON_METAL};
    std::vector<std::uint32_t> list{filter_choice::NONE, filter_choice::USER, filter_choice::DEFAULT};
    if (!IsMixedMaterialPipe(pipe)) {
        // Stopping at the first empty preset leaves no gaps, so preset k is at position 3 + k: the
        // third one is at position 5 with id 62406.
        for (int k = 0; k < MAX_PRESET_FILTERS && IsPresetAvailable(table, pipe, k); ++k)
            list.push_back(filter_choice::PRESET_A + k);
    }
    return list;
}

int InitialFilterChoice(std::span<const PipeSegment> pipe, const FilterInfo& filter)
{
    if (GetPipeSegmentCount(pipe) > 0)
        return 1;
    const bool anySet = filter.flLowCutoff > 0.0f || filter.flHighCutoff > 0.0f || filter.bAutoFilter != 0;
    return anySet ? 1 : 0;
}

void ApplyFilterChoice(int position, const CPipeMaterialsDB& db, const PresetFilterTable& table,
                       const FilterTarget& target, const FilterInfo& userFilterInfo)
{
    if (!target.filter)
        return;
    FilterInfo& filter = *target.filter;
    const bool withPipe = GetPipeSegmentCount(target.pipe) > 0;
    switch (position) {
    case 0:
        ClearFilter(filter, 0.0f, 0.0f);
        return;
    case 1:
        filter = userFilterInfo;
        return;
    // With a pipe this is the default entry, without one the metal entry: low cut-off 350 Hz, no
    // high one.
    case 2:
        if (withPipe)
            ApplyDefaultFilter(db, target);
        else
            ClearFilter(filter, 350.0f, 0.0f);
        return;
    case 3:
        if (withPipe)
            ApplyPresetFilter(table, target.pipe, 0, filter);
        else
            ClearFilter(filter, 20.0f, 0.0f);
        return;
    default:
        // Position 4 is preset 1 and position 12 is preset 9, the last. Other positions, and these
        // without a pipe, leave the record unchanged.
        if (withPipe && position >= 4 && position <= 12)
            ApplyPresetFilter(table, target.pipe, position - 3, filter);
        return;
    }
}

int CountNotchBands(const FilterInfo& filter)
{
    int n = 0;
    for (const NotchBand& band : filter.Notch)
        if (band.flNotchHigh > 0.0f)
            ++n;
    return n;
}

bool CheckSelectedNotchFilter(const FilterInfo& filter, int selected, IPipesMessageSink* messages)
{
    if (CountNotchBands(filter) == 0)
        return true;
    // No band selected: there is nothing to check.
    if (selected < 0 || selected >= MAX_NOTCH_FILTERS)
        return true;
    const NotchBand& band = filter.Notch[selected];
    TraceF("CheckSelectedNotchFilter-FilData[%d],%d", selected,
           std::isfinite(band.flNotchHigh) && std::fabs(band.flNotchHigh) < 2e9f ? static_cast<int>(band.flNotchHigh)
                                                                                 : 0);
    if (!(band.flNotchHigh > 0.0f)) {
        ShowPipesMessage(messages, pipe_msg::E_NOTCH_NO_HIGH, IPipesMessageSink::WARNING);
        return false;
    }
    if (band.flNotchLow > band.flNotchHigh) {
        ShowPipesMessage(messages, pipe_msg::E_NOTCH_LOW_ABOVE_HIGH, IPipesMessageSink::WARNING);
        return false;
    }
    return true;
}

bool ValidateFilterInfo(const FilterInfo& filter, int selected, IPipesMessageSink* messages)
{
    bool ok = true;
    // A high cut-off of 0 means none, so 350 with 0 passes while 600 with 200 fails.
    if (filter.flHighCutoff > 0.0f && filter.flLowCutoff > filter.flHighCutoff) {
        ShowPipesMessage(messages, pipe_msg::E_HIGH_BELOW_LOW, IPipesMessageSink::WARNING);
        ok = false;
    }
    // Called even when the cut-offs have failed, so one attempt can show both messages.
    const bool notchOk = CheckSelectedNotchFilter(filter, selected, messages);
    return ok && notchOk;
}

bool StoreFilterInfo(FilterInfo& stored, const FilterInfo& edited, bool automatic, int selected,
                     IPipesMessageSink* messages)
{
    // The stored record is zeroed before the checks, and this copy puts it back on failure. For
    // the same reason edited must not be the same object as stored.
    const FilterInfo before = stored;
    std::memset(&stored, 0, sizeof stored);
    if (automatic) {
        stored.bAutoFilter = 1;
        return true;
    }
    Trace("StoreFilterInfo-Calling ValidateFilterInfo");
    if (!ValidateFilterInfo(edited, selected, messages)) {
        stored = before;
        Trace("StoreFilterInfo-Failed to store");
        return false;
    }
    stored = edited;
    return true;
}

ShownFilterValues GetShownFilterValues(const FilterInfo& filter)
{
    ShownFilterValues shown;
    if (filter.bAutoFilter != 0) {
        shown.automatic.stringId = filter_text::ON;
        shown.low.stringId = filter_text::AUTO;
        shown.high.stringId = filter_text::AUTO;
        shown.notch.stringId = filter_text::OFF;
        return shown;
    }
    shown.automatic.stringId = filter_text::OFF;
    // Zero is shown as the open entry, anything else as rounded whole Hz: 349.6 becomes 350.
    auto cutoff = [](float value) {
        ShownFilterText t;
        if (value == 0.0f)
            t.stringId = filter_text::OPEN;
        else
            t.text = format0(value);
        return t;
    };
    shown.low = cutoff(filter.flLowCutoff);
    shown.high = cutoff(filter.flHighCutoff);
    shown.notch.stringId = CountNotchBands(filter) > 0 ? filter_text::ON : filter_text::OFF;
    return shown;
}

FilterDetails GetFilterDetails(const FilterInfo& record, std::int32_t sensorCombination)
{
    constexpr std::int32_t RED_BLUE = 6;
    if (sensorCombination == RED_BLUE) {
        TraceF("CVEX2App::GetFilterDetails flLowCutoff %d", static_cast<int>(record.flLowCutoff));
        TraceF("CVEX2App::GetFilterDetails flHighCutoff %d", static_cast<int>(record.flHighCutoff));
    }
    return FilterDetails{record.flLowCutoff, record.flHighCutoff, record.bAutoFilter != 0};
}

}  // namespace vex2
