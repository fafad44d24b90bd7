// The filter of a correlation: defaults from the pipe's materials, the factory
// presets ("PresetFilters.fd"), the filter choice list, and the checks of a record
// edited on the filter screen.
//
// Called on the screens' thread by the application, the filter screen and the
// correlation view; the functions change only the record they are handed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pipes/filter_info.h"
#include "pipes/pipe_materials_db.h"
#include "pipes/pipe_segment.h"
#include "pipes/pipes_messages.h"
#include "platform/flash_folder.h"

namespace vex2 {

inline constexpr int MAX_PRESET_FILTERS = 10;

// 20 materials x 10 presets "A".."J" of (low, high) cut-offs in Hz; 1600 bytes.
struct PresetFilterTable {
    CutoffPair Preset[MAX_MATERIALS][MAX_PRESET_FILTERS];
};
static_assert(sizeof(PresetFilterTable) == 1600);

inline constexpr const char* PRESET_FILTERS_FILE = "PresetFilters.fd";

// Clears the table and reads "PresetFilters.fd". When the file cannot be opened,
// shows 62199 (stop style), leaves the table empty and returns false.
bool LoadPresetFilters(const platform::FlashFolder& folder, PresetFilterTable& table, IPipesMessageSink* messages);
// The parser, on text: "%x, %f, %f" lines; a material's presets on consecutive
// lines from "A"; an eleventh or later line of one material is ignored.
void ParsePresetFilters(std::string_view text, PresetFilterTable& table);

// The record being filled and what decides its defaults.
struct FilterTarget {
    FilterInfo* filter = nullptr;          // the two-station record's filter
    std::span<const PipeSegment> pipe;     // the two-station record's pipe
    std::int32_t nSensorType = 0;
};

// Sets the record's cut-offs to the defaults of its pipe; notch bands and the
// automatic flag are kept. No segments gives 0, 0.
void ApplyDefaultFilter(const CPipeMaterialsDB& db, const FilterTarget& target);
bool IsPresetAvailable(const PresetFilterTable& table, std::span<const PipeSegment> pipe, int preset);
// Preset `preset` of the first segment's material; nothing happens without
// segments or on a pipe of several materials.
void ApplyPresetFilter(const PresetFilterTable& table, std::span<const PipeSegment> pipe, int preset,
                       FilterInfo& filter);
// Zeroes the whole record, then sets the two cut-offs.
void ClearFilter(FilterInfo& filter, float low, float high);

// String ids of the choice list's entries.
namespace filter_choice {
inline constexpr std::uint32_t NONE = 62401;
inline constexpr std::uint32_t DEFAULT = 62402;
inline constexpr std::uint32_t USER = 62403;
inline constexpr std::uint32_t PRESET_A = 62404;  // ..62413 for "J"
inline constexpr std::uint32_t METAL = 62416;
inline constexpr std::uint32_t NON_METAL = 62417;
}  // namespace filter_choice

// The entries of the filter choice list, as string ids, in order.
std::vector<std::uint32_t> BuildFilterChoiceList(const PresetFilterTable& table, std::span<const PipeSegment> pipe);
// The position shown as chosen when the list is filled.
int InitialFilterChoice(std::span<const PipeSegment> pipe, const FilterInfo& filter);
// Applies the entry at `position` to the target's record.
void ApplyFilterChoice(int position, const CPipeMaterialsDB& db, const PresetFilterTable& table,
                       const FilterTarget& target, const FilterInfo& userFilterInfo);

// Checks of the filter screen. `selectedNotch` is the selected band (0..4; -1
// none). A failure shows its message (warning) and the screen must end numeric
// entry (keypad mode KEYPAD_MODE_ASSERT, multi-tap mode 0).
bool CheckSelectedNotchFilter(const FilterInfo& filter, int selectedNotch, IPipesMessageSink* messages);
bool ValidateFilterInfo(const FilterInfo& filter, int selectedNotch, IPipesMessageSink* messages);
// Stores `edited` into `stored`: only the automatic flag in automatic mode,
// else the edited record when it passes the checks. On failure `stored` keeps
// its earlier content and false is returned.
bool StoreFilterInfo(FilterInfo& stored, const FilterInfo& edited, bool automatic, int selectedNotch,
                     IPipesMessageSink* messages);

int CountNotchBands(const FilterInfo& filter);

// What the view and the filter screen show for a record: a text, or (when
// `stringId` is not 0) a string-table entry.
struct ShownFilterText {
    std::string text;
    std::uint32_t stringId = 0;
};
struct ShownFilterValues {
    ShownFilterText automatic;
    ShownFilterText low;
    ShownFilterText high;
    ShownFilterText notch;
};
namespace filter_text {
inline constexpr std::uint32_t OPEN = 62300;
inline constexpr std::uint32_t ON = 62302;
inline constexpr std::uint32_t OFF = 62303;
inline constexpr std::uint32_t AUTO = 62418;
}  // namespace filter_text
ShownFilterValues GetShownFilterValues(const FilterInfo& filter);

// The cut-offs and the automatic flag of the record a screen shows (the
// two-station record or a three-station pair's); the Red-Blue pair's are
// traced, as field fault reports read them.
struct FilterDetails {
    float flLowCutoff = 0;
    float flHighCutoff = 0;
    bool bAutoFilter = false;
};
FilterDetails GetFilterDetails(const FilterInfo& record, std::int32_t sensorCombination);

}  // namespace vex2
