// The office's report of a results file: what its one page says, put together
// from the file and its recorrelation in the instrument's own words (its string
// table, in the table's chosen language). Qt-free; report_page draws it.
//
// Called by kcdtool's report command (one thread, once per report); pure
// functions of what they are given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "correlation/coherence.h"
#include "correlation/correlation_confidence.h"
#include "correlation/correlation_result.h"
#include "correlation/three_station.h"
#include "device/string_table.h"
#include "files/document_record.h"
#include "files/three_station_file.h"
#include "kcd_tool.h"

namespace vex2::tools {

// The report's own words (tools/report_strings.tsv), beside the instrument's.
namespace report_text {
inline constexpr std::uint32_t BLOCK_PAIRS = 67000;
inline constexpr std::uint32_t COHERENCE = 67001;
inline constexpr std::uint32_t SUGGESTED_BAND = 67002;
inline constexpr std::uint32_t CONFIDENCE = 67003;
inline constexpr std::uint32_t FREQUENCY = 67004;
inline constexpr std::uint32_t NONE = 67005;
inline constexpr std::uint32_t MADE_BY = 67007;
}  // namespace report_text

enum class ReportColour : std::uint8_t { Red, Blue, Yellow, Base, Leak };

struct ReportLine {
    std::string label;
    std::string value;
    bool confidence = false;  // drawn in the level's colour
};

// A correlation graph as the hand-held draws it (columns of 0..GRAPH_HEIGHT).
struct ReportGraph {
    std::string caption;  // the pair of a three-station file; empty for a .kcd
    std::array<std::uint32_t, GRAPH_COLUMNS> heights{};
    std::uint32_t peakColumn = 0;
    std::string peakText;              // the peak's delay, "-40.0 ms"
    std::string firstText, lastText;   // the delays at the graph's two ends
    std::string axisLabel;             // "Delay (ms)"
};

// The filter over the instrument's band, and a .kcd's coherence under it.
struct ReportBand {
    float lowHz = 0;   // 0: none
    float highHz = 0;  // 0: none
    std::vector<std::array<float, 2>> notches;
    std::optional<std::array<float, COHERENCE_COLUMNS>> coherence;  // 0..1
    std::optional<std::array<float, 2>> suggested;                  // Hz
    std::string axisLabel;                                          // "Frequency (Hz)"
    std::string coherenceLabel;
};

struct ReportUnit {
    std::string name;
    ReportColour colour = ReportColour::Red;
    float at = 0;  // m from the pipe's start
};

struct ReportSegment {
    float from = 0, to = 0;  // m
    std::string material;
    std::string details;  // "60.0 m, 150 mm, 1000 m/s"
};

struct ReportPipe {
    float length = 0;  // m; 0: nothing to draw but `note`
    std::vector<ReportSegment> segments;
    std::vector<ReportUnit> units;
    std::optional<float> leakAt;        // m from the start, drawn only inside the pipe
    std::string toLeak, fromLeak;       // the distances either side of the leak, "29.9 m"
    std::string note;                   // "Leak outside the sensors", "No pipe sections defined."
};

struct ReportPage {
    std::string heading;  // "Correlation result"
    std::string mode;     // "Two-station" / "Three-station"
    std::string fileName;
    std::string title;
    std::vector<ReportLine> header;   // file name, date, time, elapsed, notes, reference, sensors
    std::vector<ReportGraph> graphs;  // one, or one per pair
    std::optional<ReportBand> band;
    ReportPipe pipe;
    std::vector<ReportLine> results;  // position, delay, velocity, pairs, SNR, confidence, coherence
    // A three-station file's pairs: a header row, then one row per pair.
    std::vector<std::vector<std::string>> pairTable;
    ConfidenceLevel confidence = ConfidenceLevel::None;
    std::string footer;
};

// The instrument's table and the report's own words, in one table.
// An error text when either does not load.
std::optional<std::string> LoadReportTexts(StringTable& table, const std::string& instrumentTexts,
                                           const std::string& reportTexts);

// `fileName` is shown as given. `coherence` is the file's (nothing with fewer
// than two pairs).
ReportPage MakeTwoStationReport(const std::string& fileName, const DocumentRecord& record,
                                const CorrelationOutcome& outcome, const CoherenceOutcome* coherence,
                                const StringTable& texts);
// `outcomes` in file order (Red-Blue, Blue-Yellow, Red-Yellow); `result` the
// calculation from their delays.
ReportPage MakeThreeStationReport(const std::string& fileName, const ThreeStationFileContents& contents,
                                  const std::array<CorrelationOutcome, 3>& outcomes, const ThreeStationResult& result,
                                  const StringTable& texts);

}  // namespace vex2::tools
