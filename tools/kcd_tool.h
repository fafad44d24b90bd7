// kcdtool: results files on a PC. Describes a ".kcd" file, recomputes its
// correlation from the stored sums with other filters, exports the graph (CSV,
// PNG) and correlates a capture of data-block replies into a new result.
//
// Single-threaded; every function reads its inputs and writes its outputs, and
// refuses bad input with a message instead of failing part-way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "correlation/coherence.h"
#include "correlation/correlation_result.h"
#include "correlation/correlation_confidence.h"
#include "correlation/three_station.h"
#include "correlation/spectral_weighting.h"
#include "files/document_record.h"
#include "files/results_file.h"
#include "files/three_station_file.h"
#include "pipes/pipe_model.h"
#include "png_writer.h"

namespace vex2::tools {

// Exit statuses.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_REFUSED = 1;  // a file or capture that cannot be used
inline constexpr int EXIT_USAGE = 2;    // a command line that cannot be understood

// Runs one command line (without the program name).
int RunKcdtool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string UsageText();

// Three-station files (".kc3", any case): info gives the stored result and the
// pair documents; recorrelate computes every pair again from its sums (with
// the filter options applied to all three) and the result from those delays.
bool IsThreeStationPath(const std::string& path);
// A results file, refused (nothing returned) as the instrument refuses it, with
// one "kcdtool: PATH: reason" line on `err`.
std::unique_ptr<DocumentRecord> LoadDocument(const std::string& path, ResultsFileInfo& info, std::ostream& err);
bool LoadThreeStation(const std::string& path, ThreeStationFileContents& contents, std::ostream& err);
// The result record the instrument stored, without the setup's bytes.
ThreeStationResult StoredThreeStationResult(const ThreeStationFileContents& contents);

int RunThreeStationInfo(const std::string& path, bool asJson, std::ostream& out, std::ostream& err);

// What a command line says about the filters, on top of the file's own.
struct FilterOptions {
    std::optional<float> low;
    std::optional<float> high;
    bool notchesGiven = false;  // any --notch replaces all of the file's bands
    std::vector<NotchBand> notches;
    bool clear = false;         // --no-filter: start from no filter at all
    std::optional<bool> autoFilter;
    bool flip = true;           // FlipNegativeCorrelations
};

int RunThreeStationRecorrelate(const std::string& path, const FilterOptions& filters, bool asJson,
                               std::ostream& out, std::ostream& err);

// Applies `options` to `filters`; an error text when the result is not a filter
// the instrument accepts (high below low, a notch without upper edge or with its
// edges the wrong way round, more than five notches).
std::optional<std::string> ApplyFilterOptions(const FilterOptions& options, FilterInfo& filters);

// The result of correlating a document's sums.
struct CorrelationOutcome {
    std::uint32_t Pairs = 0;
    std::int32_t Depth = 0;
    float TimeDelay = 0;
    std::uint32_t SNR = 0;
    std::uint32_t PeakColumn = 0;
    std::array<std::uint32_t, GRAPH_COLUMNS> GraphHeights{};
    std::array<float, GRAPH_COLUMNS> GraphValues{};
    std::array<GraphPoint, GRAPH_COLUMNS> GraphPoints{};
    std::optional<LeakPosition> Leak;  // only with a pipe
    bool OutOfBracket = false;
    CorrelationConfidence Confidence;  // the engine's, for the peak shown
};

// ReCorrelate on a copy of `record`; an error text when it cannot give a result.
std::optional<std::string> Recorrelate(const DocumentRecord& record, bool flip, CorrelationOutcome& outcome,
                                       SpectralWeighting weighting = SpectralWeighting::Plain);

// The coherence of a file's sums (estimated from them, as the instrument does
// for an opened file) and the band it suggests.
struct CoherenceOutcome {
    std::uint32_t Pairs = 0;
    CoherenceValues Values{};
    SuggestedBand Band;
};
// An error text when the file's sums hold fewer than two pairs.
std::optional<std::string> FileCoherence(const DocumentRecord& record, CoherenceOutcome& outcome);
nlohmann::json DescribeCoherence(const CoherenceOutcome& outcome);
// "bin,frequency_hz,coherence" and one line per bin.
std::string CoherenceCsv(const CoherenceOutcome& outcome);
// The coherence as the filter screen draws it (0..100 %), the band deeper.
Image DrawCoherence(const CoherenceOutcome& outcome);

nlohmann::json DescribeDocument(const std::string& path, const DocumentRecord& record, const ResultsFileInfo& info);
nlohmann::json DescribeFilters(const FilterInfo& filters);
nlohmann::json DescribeOutcome(const CorrelationOutcome& outcome);
// The JSON key "confidence": level (trusted, unsure, interference, none) and the figures behind it.
nlohmann::json DescribeConfidence(const CorrelationConfidence& confidence);

// "column,time_s,value" and one line per graph column.
std::string GraphCsv(const CorrelationOutcome& outcome);
// The graph as the hand-held draws it, the cursor at the peak, the pipe below.
Image DrawGraph(const CorrelationOutcome& outcome, const DocumentRecord& record);

// A capture of data-block replies (2808 bytes each, wire layout), correlated.
struct CaptureRun {
    std::size_t Replies = 0;
    std::size_t Skipped = 0;        // replies the hand-held would not accept (no sensor, reset)
    std::size_t TrailingBytes = 0;  // a cut-off last reply, ignored
    std::uint32_t NewResults = 0;
    std::uint32_t Resynchronisations = 0;
};
// The outcome is the live engine's after the last pair, with `weighting` chosen
// from the start: what the instrument shows at the end of the run, including
// PHAT's and SCOT's whitening of the run's Hann-windowed sums, which the saved
// file cannot hold (a recorrelation of it whitens the plain sums).
std::optional<std::string> CorrelateCapture(std::span<const std::uint8_t> capture, DocumentRecord& record,
                                            bool flip, CaptureRun& run, CorrelationOutcome& outcome,
                                            SpectralWeighting weighting = SpectralWeighting::Plain);

}  // namespace vex2::tools
