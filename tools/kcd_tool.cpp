/*
 * Parses one command line and carries out info, recorrelate, export, coherence or correlate on
 * results files and captures. After parsing, RunKcdtool calls a run_ function, which loads or
 * builds a DocumentRecord, has the correlation engine work on it where needed, and writes text,
 * JSON, CSV or PNG. Filter options have to be put into the record before the engine runs.
 * Recorrelate gives the engine a private copy, while CorrelateCapture lets it fill the caller's
 * record so that it can be saved. The flag for folding negative values is application-wide and is
 * put back after each run. Errors travel as optional texts and end as an exit status.
 */
#include "kcd_tool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "comms/data_block_record.h"
#include "correlation/correlation.h"
#include "platform/file_replace.h"
#include "files/results_document.h"
#include "files/text_field.h"
#include "wav_input.h"

namespace vex2::tools {

namespace {

using nlohmann::json;

// ---------------------------------------------------------------- small helpers

struct CombinationInfo {
    // The sum of 1 << unit over both units: Red and Yellow are units 1 and 3, so 2 + 8 = 10.
    std::int32_t value;
    const char* name;
    const char* sensor1;  // the unit at the start of segment 1
    const char* sensor2;
    int unitA;            // the two units, lower first (0 base, 1 Red, 2 Blue, 3 Yellow)
    int unitB;
};

// In the interface pairs the coloured unit is sensor 1 although Base is the lower unit:
// RED_INTERFACE has sensors Red, Base but units 0, 1. Leak distances follow the sensor order; the
// order in which blocks are fed to the engine follows the units.
constexpr CombinationInfo kCombinations[] = {
    {3, "RED_INTERFACE", "Red", "Base", 0, 1},    {5, "BLUE_INTERFACE", "Blue", "Base", 0, 2},
    {6, "RED_BLUE", "Red", "Blue", 1, 2},         {9, "YELLOW_INTERFACE", "Yellow", "Base", 0, 3},
    {10, "RED_YELLOW", "Red", "Yellow", 1, 3},    {12, "BLUE_YELLOW", "Blue", "Yellow", 2, 3},
};

const CombinationInfo* find_combination(std::int32_t value)
{
    for (const auto& c : kCombinations)
        if (c.value == value)
            return &c;
    return nullptr;
}

// Takes the name or the decimal number, both compared as exact text: "RED_BLUE" and "6" match,
// "red_blue" and "06" do not.
const CombinationInfo* find_combination(const std::string& text)
{
    for (const auto& c : kCombinations)
        if (text == c.name || text == std::to_string(c.value))
            return &c;
    return nullptr;
}

const char* sensor_type_name(std::int32_t type)
{
    switch (type) {
    case SENSOR_TYPE_NOT_CHOSEN: return "not chosen";
    case SENSOR_TYPE_ACCELEROMETER: return "accelerometer";
    case SENSOR_TYPE_HYDROPHONE: return "hydrophone";
    default: return "unknown";
    }
}

double depth_seconds(std::int32_t depth)
{
    return depth >= 0 && depth <= 2 ? (2 * depth + 1) * 0.8388608 : 0.0;
}

// A number in full: no trailing text, finite.
std::optional<double> parse_number(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    // strtod stops at the first character it cannot use, so comparing end with the end of the text
    // rejects "12abc" and "12 ". A number too large comes back as infinity and fails isfinite, as
    // do the words inf and nan.
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Filter frequencies as the instrument accepts them.
std::optional<float> parse_frequency(const std::string& text)
{
    // Zero is accepted and means no cut-off; 1220 passes, 1220.5 and -1 do not. The range is
    // checked on the double, before it is narrowed to float.
    const auto v = parse_number(text);
    if (!v || *v < 0 || *v > 1220)
        return std::nullopt;
    return static_cast<float>(*v);
}

// Reads a whole file of at most limit bytes. On false, error holds the text for the user and bytes
// must not be used. The size is checked before the buffer grows, so an oversized file costs no
// memory.
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::size_t limit, std::string& error)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = path + ": is a folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened for reading";
        return false;
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = path + ": " + ec.message();
        return false;
    }
    if (size > limit) {
        error = path + ": larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Only bad() counts as a read error. A file that shrank after file_size sets eof and fail
    // instead, and is kept at the length gcount reports.
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

// Besides giving JSON a value it can express, the null makes is_number() false, which
// print_info_text tests before it formats a figure.
json number_or_null(float v)
{
    return std::isfinite(v) ? json(v) : json(nullptr);
}

// The index comes from the record, so it is checked against the table before use; one outside
// 0..MAX_MATERIALS - 1 gives an empty name.
std::string material_name(const DocumentRecord& record, int index)
{
    if (index < 0 || index >= MAX_MATERIALS)
        return "";
    return GetTextField(record.Materials[index].chMaterialName);
}

std::string format_fixed(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- filters

std::optional<std::string> ApplyFilterOptions(const FilterOptions& options, FilterInfo& filters)
{
    // Changes go to a copy and reach filters only after the checks have passed, so a refused set
    // leaves the caller's record as it was.
    FilterInfo f = filters;
    // Clearing comes before the other options, so --no-filter with --low 200 leaves just the low
    // cut-off, in whichever order they were typed.
    if (options.clear)
        f = FilterInfo{};
    if (options.low)
        f.flLowCutoff = *options.low;
    if (options.high)
        f.flHighCutoff = *options.high;
    // Given bands replace the file's whole set: the slots are zeroed first, so a single --notch
    // 49-51 leaves just that band. The count is checked before that because the copy below indexes
    // a fixed array.
    if (options.notchesGiven) {
        if (options.notches.size() > MAX_NOTCH_FILTERS)
            return "at most " + std::to_string(MAX_NOTCH_FILTERS) + " notch bands";
        for (auto& band : f.Notch)
            band = NotchBand{0, 0};
        for (std::size_t i = 0; i < options.notches.size(); ++i)
            f.Notch[i] = options.notches[i];
    }
    if (options.autoFilter)
        f.bAutoFilter = *options.autoFilter ? 1 : 0;

    // A high cut-off of 0 means none, so low 300 with high 0 passes, while low 300 with high 200
    // is refused.
    if (f.flHighCutoff > 0 && f.flLowCutoff > f.flHighCutoff)
        return "the high cut-off (" + format_fixed(f.flHighCutoff, 0) + " Hz) is below the low cut-off (" +
               format_fixed(f.flLowCutoff, 0) + " Hz)";
    // Bands that came with the file are checked too. {0, 0} is an unused slot and {0, 60} a band
    // from zero; {50, 0} lacks its upper edge and {60, 50} is the wrong way round.
    for (const auto& band : f.Notch) {
        if (band.flNotchLow > 0 && !(band.flNotchHigh > 0))
            return "a notch band has no upper edge";
        if (band.flNotchHigh > 0 && band.flNotchLow > band.flNotchHigh)
            return "a notch band's lower edge is above its upper edge";
    }
    filters = f;
    return std::nullopt;
}

// A slot whose upper edge is 0 is unused and is left out, so the notch list can be shorter than
// the array.
json DescribeFilters(const FilterInfo& filters)
{
    json notches = json::array();
    for (const auto& band : filters.Notch)
        if (band.flNotchHigh > 0)
            notches.push_back({{"low_hz", number_or_null(band.flNotchLow)}, {"high_hz", number_or_null(band.flNotchHigh)}});
    return {{"low_hz", number_or_null(filters.flLowCutoff)},
            {"high_hz", number_or_null(filters.flHighCutoff)},
            {"notches", notches},
            {"auto", filters.bAutoFilter != 0}};
}

// ---------------------------------------------------------------- info

json DescribeDocument(const std::string& path, const DocumentRecord& record, const ResultsFileInfo& info)
{
    // Null when the file holds a value outside the table; the fields below then read "unknown" or
    // empty, and the raw number is still reported.
    const CombinationInfo* combination = find_combination(record.SensorCombination);
    json segments = json::array();
    const std::span<const PipeSegment> pipe(record.Pipe);
    const int used = GetPipeSegmentCount(pipe);
    for (int i = 0; i < used && i < MAX_PIPE_SEGMENTS; ++i) {
        const PipeSegment& s = record.Pipe[i];
        segments.push_back({{"material_index", s.nMaterialIndex},
                            {"material", material_name(record, s.nMaterialIndex)},
                            {"length_m", number_or_null(s.flLength)},
                            {"diameter_mm", number_or_null(s.flDiameter)},
                            {"velocity_mps", number_or_null(s.flVelocity)}});
    }
    // The path is made valid UTF-8 because dump() throws on a string that is not, and a file name
    // may hold other bytes.
    return {
        {"file", SanitiseUtf8(path)},
        {"version", info.Version},
        {"form", info.OlderForm ? "older" : "current"},
        {"title", GetTextField(record.Title)},
        {"comments", {GetTextField(record.Comment1), GetTextField(record.Comment2), GetTextField(record.Comment3)}},
        {"reference", GetTextField(record.UserReference)},
        {"date", GetTextField(record.DateText)},
        {"time", GetTextField(record.TimeText)},
        {"elapsed", GetTextField(record.ElapsedTimeText)},
        {"sensor_combination", record.SensorCombination},
        {"sensor_combination_name", combination ? combination->name : "unknown"},
        {"sensor1", combination ? combination->sensor1 : ""},
        {"sensor2", combination ? combination->sensor2 : ""},
        {"sensor_type", record.m_nSensorType},
        {"sensor_type_name", sensor_type_name(record.m_nSensorType)},
        {"depth", record.m_nDetectionRange},
        {"depth_seconds", depth_seconds(record.m_nDetectionRange)},
        {"pair_count", record.SyncPairBlockCount},
        {"pipe",
         {{"segments", segments},
          {"total_length_m", number_or_null(GetTotalPipeLength(pipe))},
          {"total_delay_s", number_or_null(GetTotalPipeDelay(pipe))}}},
        {"filters", DescribeFilters(record.Filters)},
    };
}

namespace {

// Reads back the JSON built by DescribeDocument, so a key renamed or given another type there has
// to be changed here as well.
void print_info_text(const json& d, std::ostream& out)
{
    out << "File:               " << d["file"].get<std::string>() << " (version " << d["version"].get<int>() << ", "
        << d["form"].get<std::string>() << " form)\n";
    out << "Title:              " << d["title"].get<std::string>() << "\n";
    for (std::size_t i = 0; i < 3; ++i)
        out << "Comment " << i + 1 << ":          " << d["comments"][i].get<std::string>() << "\n";
    out << "Reference:          " << d["reference"].get<std::string>() << "\n";
    out << "Date, time:         " << d["date"].get<std::string>() << " " << d["time"].get<std::string>() << "\n";
    out << "Elapsed time:       " << d["elapsed"].get<std::string>() << "\n";
    out << "Sensor combination: " << d["sensor_combination_name"].get<std::string>() << " ("
        << d["sensor_combination"].get<int>() << ")\n";
    out << "Sensor type:        " << d["sensor_type_name"].get<std::string>() << "\n";
    out << "Depth:              " << d["depth"].get<int>() << " (" << format_fixed(d["depth_seconds"].get<double>(), 1)
        << " s)\n";
    out << "Block pairs:        " << d["pair_count"].get<std::uint32_t>() << "\n";
    const auto& segments = d["pipe"]["segments"];
    out << "Pipe:               " << segments.size() << " segment(s)";
    if (!segments.empty() && d["pipe"]["total_length_m"].is_number())
        out << ", " << format_fixed(d["pipe"]["total_length_m"].get<double>(), 2) << " m";
    out << "\n";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        auto num = [&](const char* key, int decimals) {
            return s[key].is_number() ? format_fixed(s[key].get<double>(), decimals) : std::string("?");
        };
        out << "  " << i + 1 << ". " << s["material"].get<std::string>() << " (" << s["material_index"].get<int>()
            << "): " << num("length_m", 2) << " m, " << num("diameter_mm", 0) << " mm, " << num("velocity_mps", 0)
            << " m/s\n";
    }
    const auto& f = d["filters"];
    // A cut-off of 0 or null prints as open, so a notch of {0, 60} reads "open-60 Hz".
    auto hz = [](const json& v) {
        return v.is_number() && v.get<double>() > 0 ? format_fixed(v.get<double>(), 0) + " Hz" : std::string("open");
    };
    out << "Filters:            " << (f["auto"].get<bool>() ? "automatic, " : "") << "low " << hz(f["low_hz"])
        << ", high " << hz(f["high_hz"]);
    for (const auto& n : f["notches"])
        out << ", notch " << hz(n["low_hz"]) << "-" << hz(n["high_hz"]);
    out << "\n";
}

}  // namespace

// ---------------------------------------------------------------- recorrelation

namespace {

// Copies what the callers need out of the engine, which is gone once they return. The record must
// be the one the engine worked on, since the pair count, the depth and the pipe come from it.
void take_result(const CCorrelation& engine, const DocumentRecord& record, CorrelationOutcome& outcome)
{
    const CorrelationResult& r = engine.Result();
    outcome.Pairs = record.SyncPairBlockCount;
    outcome.Depth = record.m_nDetectionRange;
    outcome.TimeDelay = r.TimeDelay;
    outcome.SNR = r.SNR;
    outcome.PeakColumn = r.PeakColumn;
    outcome.GraphHeights = r.GraphHeights;
    outcome.GraphValues = r.GraphValues;
    outcome.GraphPoints = r.GraphPoints;
    const std::span<const PipeSegment> pipe(record.Pipe);
    // Cleared so that an outcome used before does not keep an old leak when this record has no
    // pipe. Without segments there is no length or delay to place a leak by.
    outcome.Leak.reset();
    outcome.OutOfBracket = false;
    if (GetPipeSegmentCount(pipe) > 0) {
        outcome.Leak = CalculateLeakPosition(pipe, r.TimeDelay);
        outcome.OutOfBracket = IsLeakOutOfBracket(GetTotalPipeDelay(pipe), r.TimeDelay);
    }
    outcome.Confidence = engine.Confidence();
}

// Restores the application-wide flag whatever happens.
class FlipScope {
public:
    explicit FlipScope(bool flip) : saved_(CCorrelation::GetFlipNegativeCorrelations())
    {
        CCorrelation::SetFlipNegativeCorrelations(flip);
    }
    // Runs on each way out of the scope, early error returns and exceptions included, so a later
    // correlation in the same process finds the flag as it was.
    ~FlipScope() { CCorrelation::SetFlipNegativeCorrelations(saved_); }

private:
    bool saved_;
};

std::optional<std::string> check_depth(const DocumentRecord& record)
{
    if (record.m_nDetectionRange < 0 || record.m_nDetectionRange > 2)
        return "the depth " + std::to_string(record.m_nDetectionRange) + " is not 0, 1 or 2";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Recorrelate(const DocumentRecord& record, bool flip, CorrelationOutcome& outcome,
                                       SpectralWeighting weighting)
{
    if (auto error = check_depth(record))
        return error;
    // SetDocument gets a pointer through which the record could be changed, so the engine works on
    // a heap copy and the caller's record stays as it is. document is declared before engine and
    // so is destroyed after it, which keeps the engine's pointer good to the end.
    auto document = std::make_unique<DocumentRecord>(record);
    auto engine = std::make_unique<CCorrelation>();
    const FlipScope flipScope(flip);
    engine->SetDocument(document.get());
    engine->SetSensorCombination(document->SensorCombination);
    if (weighting != SpectralWeighting::Plain)
        engine->SetSpectralWeighting(weighting);
    if (!engine->ReCorrelate())
        return "too few block pairs (" + std::to_string(record.SyncPairBlockCount) + ") for depth " +
               std::to_string(record.m_nDetectionRange);
    take_result(*engine, *document, outcome);
    return std::nullopt;
}

// Uses the engine to load the record's sums and reads the coherence from them. When an error text
// is returned, only the pair count in outcome has been set.
std::optional<std::string> FileCoherence(const DocumentRecord& record, CoherenceOutcome& outcome)
{
    auto document = std::make_unique<DocumentRecord>(record);
    auto engine = std::make_unique<CCorrelation>();
    engine->SetDocument(document.get());
    engine->SetSensorCombination(document->SensorCombination);
    // The sums are loaded whatever the depth; the result is not needed here.
    (void)engine->ReCorrelate();
    outcome.Pairs = engine->CoherencePairs();
    // With a single pair the magnitude-squared coherence is 1 in each bin whatever the signals
    // are, so it would say nothing.
    if (outcome.Pairs < 2)
        return "the coherence needs at least 2 block pairs (the file has " + std::to_string(outcome.Pairs) + ")";
    outcome.Values = engine->Coherence();
    outcome.Band = SuggestBand(outcome.Values, outcome.Pairs);
    return std::nullopt;
}

// Expects an outcome that FileCoherence accepted: Pairs is then at least 2 and the divisions below
// are by a nonzero count. The bias at 20 pairs is 0.05.
json DescribeCoherence(const CoherenceOutcome& o)
{
    json band = nullptr;
    if (o.Band.Found)
        band = {{"low_hz", o.Band.LowHz}, {"high_hz", o.Band.HighHz}, {"low_bin", o.Band.LowBin},
                {"high_bin", o.Band.HighBin}};
    std::vector<double> values(o.Values.begin(), o.Values.end());
    // The threshold rises for short runs: 3 / Pairs is 0.15 at 20 pairs and 0.3 at 10, and the
    // larger of that and the fixed limit is reported.
    return {{"pairs", o.Pairs},
            {"bias", 1.0 / o.Pairs},
            {"bin_hz", 1.0 / 0.8388608},
            {"threshold", std::max<double>(SUGGESTED_BAND_COHERENCE, 3.0 / o.Pairs)},
            {"suggested_band", band},
            {"coherence", values}};
}

// Writes one row per spectrum bin. Bin k lies at k / 0.8388608 Hz, so the frequency of bin 10 is
// written as 11.921.
std::string CoherenceCsv(const CoherenceOutcome& o)
{
    std::string csv = "bin,frequency_hz,coherence\n";
    char line[64];
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        std::snprintf(line, sizeof line, "%d,%.3f,%.6f\n", k, k / 0.8388608, static_cast<double>(o.Values[k]));
        csv += line;
    }
    return csv;
}

// Draws bars with the coherence from 0 to 1 upwards and the frequency across; those inside the
// suggested band are darker. Pixel coordinates are inclusive and offset by margin, with the axis
// one row below the bars.
Image DrawCoherence(const CoherenceOutcome& o)
{
    constexpr int margin = 10;
    constexpr int width = 2 * COHERENCE_COLUMNS;
    constexpr int height = 156;
    constexpr Rgb background{255, 255, 255}, axis{128, 128, 128}, pale{214, 238, 214}, deep{150, 214, 150};
    Image image(width + 2 * margin, height + 2 * margin, background);
    const int bottom = margin + height - 1;
    image.FillRect(margin, bottom + 1, margin + width - 1, bottom + 1, axis);
    image.FillRect(margin, margin + height / 2, margin + width - 1, margin + height / 2, Rgb{235, 235, 235});
    const auto columns = CoherenceColumns(o.Values);
    // Columns of the filter screen: two pixels per column, 1220 Hz across.
    auto column_of = [](float hz) { return static_cast<int>(hz * 0.412295073f + 0.5f); };
    // With no band, from lies past the last pixel column and to before the first, so the test in
    // the loop is false for each x and the bars stay pale. A band edge at 1220 Hz falls on column
    // 503.
    const int from = o.Band.Found ? column_of(o.Band.LowHz) : width;
    const int to = o.Band.Found ? column_of(o.Band.HighHz) : -1;
    for (int x = 0; x < width; ++x) {
        // x / 2 gives each coherence column two pixels. The clamp keeps a value above 1 from being
        // drawn past the top. A coherence of 0.5 becomes 0.5 * 155 + 0.5 = 78 rows.
        const float c = std::clamp(columns[x / 2], 0.0f, 1.0f);
        const int h = static_cast<int>(c * (height - 1) + 0.5f);
        // With h = 0 the line would start at bottom + 1, on the axis and below its own end, so
        // nothing is drawn.
        if (h > 0)
            image.VerticalLine(margin + x, bottom - h + 1, bottom, x >= from && x <= to ? deep : pale);
    }
    return image;
}

// leak is null when no pipe was defined. A leak outside the sensors still has its distances and is
// marked by out_of_bracket.
json DescribeOutcome(const CorrelationOutcome& o)
{
    json leak = nullptr;
    if (o.Leak)
        leak = {{"from_sensor1_m", number_or_null(o.Leak->flDistanceFromSensor1)},
                {"from_sensor2_m", number_or_null(o.Leak->flDistanceFromSensor2)},
                {"out_of_bracket", o.OutOfBracket}};
    return {{"pairs", o.Pairs},
            {"depth", o.Depth},
            {"time_delay_s", number_or_null(o.TimeDelay)},
            {"snr", o.SNR},
            {"peak_column", o.PeakColumn},
            {"leak", leak},
            {"confidence", DescribeConfidence(o.Confidence)},
            {"graph_heights", o.GraphHeights}};
}

// Also used for each pair of a three-station file. For a capture, pairs holds the whole run's
// count, which CorrelateCapture puts in place of the engine's own.
json DescribeConfidence(const CorrelationConfidence& c)
{
    return {{"level", ConfidenceLevelName(c.level)},
            {"pairs", c.pairs},
            {"time_delay_s", number_or_null(c.delay)},
            {"peak_ratio", c.peakRatio},
            {"independent_lags", c.lags},
            {"false_alarm", c.falseAlarm},
            {"significance", c.significance},
            {"lead", c.lead},
            {"guard_values", c.guard},
            {"line_share", c.lineShare},
            {"lines", c.lines},
            {"peak_at_zero", c.peakAtZero},
            {"weighting", SpectralWeightingName(c.weighting)},
            {"windowed_sums", c.windowed},
            {"corroborated", c.corroborated}};
}

namespace {

// Shows the delay, held in seconds, as milliseconds, and the line share, held as a fraction, as a
// percentage: 0.002 s prints as 2.00 ms and 0.25 as 25 %.
void print_outcome_text(const CorrelationOutcome& o, std::ostream& out)
{
    out << "Block pairs:  " << o.Pairs << " (depth " << o.Depth << ")\n";
    out << "Time delay:   " << format_fixed(o.TimeDelay * 1000.0, 2) << " ms\n";
    out << "SNR:          " << o.SNR << "\n";
    out << "Peak column:  " << o.PeakColumn << " of " << GRAPH_COLUMNS << "\n";
    if (o.Leak) {
        out << "Leak:         " << format_fixed(o.Leak->flDistanceFromSensor1, 1) << " m from sensor 1, "
            << format_fixed(o.Leak->flDistanceFromSensor2, 1) << " m from sensor 2"
            << (o.OutOfBracket ? " (outside the sensors)" : "") << "\n";
    } else {
        out << "Leak:         no pipe defined\n";
    }
    out << "Confidence:   " << ConfidenceLevelName(o.Confidence.level) << " (significance "
        << format_fixed(o.Confidence.significance, 1) << ", lead " << format_fixed(o.Confidence.lead, 1)
        << ", lines " << format_fixed(100.0 * o.Confidence.lineShare, 0) << " %)\n";
}

}  // namespace

// ---------------------------------------------------------------- export

std::string GraphCsv(const CorrelationOutcome& o)
{
    std::ostringstream csv;
    csv << "column,time_s,value\n";
    for (int i = 0; i < GRAPH_COLUMNS; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%d,%.7f,%.9g\n", i, static_cast<double>(o.GraphPoints[i].Time),
                      static_cast<double>(o.GraphValues[i]));
        csv << line;
    }
    return csv.str();
}

// Stacks the correlation graph over a bar for the pipe. Both have the same width, but the graph's
// axis is time and the bar's is distance, so the cursor above and the leak marker below need not
// line up.
Image DrawGraph(const CorrelationOutcome& o, const DocumentRecord& record)
{
    constexpr int margin = 10;
    constexpr int graphTop = margin;
    constexpr int graphBottom = graphTop + GRAPH_HEIGHT;  // baseline row
    constexpr int pipeTop = graphBottom + 20;
    constexpr int pipeBottom = pipeTop + 10;
    constexpr Rgb background{255, 255, 255}, axis{128, 128, 128}, trace{0, 64, 192}, cursor{220, 0, 0},
        pipeColour{96, 96, 96}, joint{255, 255, 255}, sensor1{200, 0, 0}, sensor2{0, 0, 200};
    Image image(GRAPH_COLUMNS + 2 * margin, pipeBottom + margin, background);

    image.FillRect(margin, graphBottom, margin + GRAPH_COLUMNS - 1, graphBottom, axis);
    image.VerticalLine(margin + GRAPH_COLUMNS / 2, graphTop, graphBottom, axis);  // zero lag
    // The cursor sits on the peak, under the trace so that the peak stays visible.
    const int peak = static_cast<int>(std::min<std::uint32_t>(o.PeakColumn, GRAPH_COLUMNS - 1));
    image.VerticalLine(margin + peak, graphTop, graphBottom, cursor);
    for (int i = 0; i < GRAPH_COLUMNS; ++i) {
        // Pixel rows grow downwards, so the height is taken off the baseline; a value above
        // GRAPH_HEIGHT is drawn at the top row.
        const int h = static_cast<int>(std::min<std::uint32_t>(o.GraphHeights[i], GRAPH_HEIGHT));
        const int y = graphBottom - h;
        if (i > 0) {
            const int hp = static_cast<int>(std::min<std::uint32_t>(o.GraphHeights[i - 1], GRAPH_HEIGHT));
            image.Line(margin + i - 1, graphBottom - hp, margin + i, y, trace);
        } else {
            image.Set(margin, y, trace);
        }
    }

    // The pipe from sensor 1 (left) to sensor 2 (right), segments in proportion.
    const std::span<const PipeSegment> pipe(record.Pipe);
    const int used = GetPipeSegmentCount(pipe);
    const float total = GetTotalPipeLength(pipe);
    image.FillRect(margin, pipeTop, margin + GRAPH_COLUMNS - 1, pipeBottom, pipeColour);
    // along / total needs a total that is above zero and finite; otherwise the bar is drawn
    // without joints or leak marker.
    if (used > 0 && total > 0 && std::isfinite(total)) {
        float along = 0;
        // Joints lie between segments, so the last segment gets none: lengths of 30, 20 and 50 m
        // give lines at 0.3 and 0.5 of the width.
        for (int i = 0; i + 1 < used && i < MAX_PIPE_SEGMENTS; ++i) {
            along += record.Pipe[i].flLength;
            const double x = margin + (GRAPH_COLUMNS - 1) * std::clamp(along / total, 0.0f, 1.0f);
            image.VerticalLine(static_cast<int>(x), pipeTop, pipeBottom, joint);
        }
        if (o.Leak && std::isfinite(o.Leak->flDistanceFromSensor1)) {
            // A leak outside the sensors is clamped to the nearer end, so its marker stays on the
            // bar.
            const double f = std::clamp(o.Leak->flDistanceFromSensor1 / total, 0.0f, 1.0f);
            const int x = margin + static_cast<int>((GRAPH_COLUMNS - 1) * f);
            image.FillRect(x - 1, pipeTop - 6, x + 1, pipeBottom + 6, cursor);
        }
    }
    // The sensor blocks are drawn last and lie over the ends of the bar, where they cover part of
    // a marker.
    image.FillRect(margin - 4, pipeTop - 3, margin, pipeBottom + 3, sensor1);
    image.FillRect(margin + GRAPH_COLUMNS - 1, pipeTop - 3, margin + GRAPH_COLUMNS + 3, pipeBottom + 3, sensor2);
    return image;
}

// ---------------------------------------------------------------- capture

std::optional<std::string> CorrelateCapture(std::span<const std::uint8_t> capture, DocumentRecord& record,
                                            bool flip, CaptureRun& run, CorrelationOutcome& outcome,
                                            SpectralWeighting weighting)
{
    // Replays recorded replies through the engine as if they came from a live run. The engine
    // fills the caller's record, so unlike Recorrelate this changes record, and run_correlate can
    // save it afterwards.
    if (auto error = check_depth(record))
        return error;
    const CombinationInfo* combination = find_combination(record.SensorCombination);
    if (!combination)
        return "the sensor combination " + std::to_string(record.SensorCombination) + " is not a pair";

    namespace reply = data_block_reply;
    run = {};
    // A capture of 6000 bytes with replies of 2808 bytes gives 2 replies and 384 trailing bytes,
    // which are counted but not used.
    run.Replies = capture.size() / reply::kSize;
    run.TrailingBytes = capture.size() % reply::kSize;
    if (run.Replies == 0)
        return "the capture holds no whole data-block reply (" + std::to_string(reply::kSize) + " bytes each)";

    auto engine = std::make_unique<CCorrelation>();
    const FlipScope flipScope(flip);
    engine->SetDocument(&record);
    engine->SetSensorCombination(record.SensorCombination);
    engine->SetSpectralWeighting(weighting);
    engine->StartRun();

    std::array<DataBlockRecord, 4> blocks{};
    std::array<bool, 4> received{};
    for (std::size_t n = 0; n < run.Replies; ++n) {
        const auto bytes = capture.subspan(n * reply::kSize, reply::kSize);
        // A wrong type ends the run with an error, because replies are found by their position
        // alone and one out of step would put the rest out of step too. The message counts replies
        // from 1.
        if (bytes[reply::kType] != 7)
            return "reply " + std::to_string(n + 1) + " is not a data-block reply (type " +
                   std::to_string(bytes[reply::kType]) + ")";
        // The comms layer passes on only blocks with a sensor and without a reset.
        if (bytes[reply::kSensorStatus] != 1 || (bytes[reply::kFlags] & reply::kResetFlag) || bytes[reply::kSource] > 3) {
            // Skipping is not an error; the reply is only counted. The test on the source also
            // keeps the index into the four slots in range.
            ++run.Skipped;
            continue;
        }
        DataBlockRecord block;
        block.source = bytes[reply::kSource];
        block.sensor_status = bytes[reply::kSensorStatus];
        block.battery_level = bytes[reply::kBatteryLevel];
        block.block_number = ReadBigEndian16(bytes, reply::kBlockNumber);
        // The byte is read as signed: 0xFE has to become -2 and not 254.
        block.gain_exponent = static_cast<std::int8_t>(bytes[reply::kGainExponent]);
        block.block_size = static_cast<std::uint16_t>(DataBlockRecord::kSampleBytes);
        std::memcpy(block.samples.data(), bytes.data() + reply::kSamples, DataBlockRecord::kSampleBytes);
        // A second block from a unit whose partner has not yet delivered replaces the first: Red,
        // Red, Blue pairs the second Red block with the Blue one.
        blocks[block.source] = block;
        received[block.source] = true;

        // Pairs as the hand-held forms them: both units delivered, lower unit first.
        if (received[combination->unitA] && received[combination->unitB]) {
            // Clears the marks of all units, so a block is used in at most one pair and the next
            // pair needs new blocks from both.
            received = {};
            bool result = engine->ProcessNewDataBlockRecord(blocks[combination->unitA]);
            // The call stands to the left of || so that it is made even when the first block
            // already gave a result; the other way round, the second block would then never reach
            // the engine.
            result = engine->ProcessNewDataBlockRecord(blocks[combination->unitB]) || result;
            run.NewResults += result ? 1 : 0;
            // From 20 pairs on, the engine is told that sampling has restarted. Its own pair count
            // therefore does not cover the whole run, and the confidence is given the record's
            // count at the end.
            if (engine->GetBlockPairsSinceSync() >= 20) {
                engine->SensorsResynchronised();
                ++run.Resynchronisations;
            }
        }
    }
    engine->StopRun();
    if (record.SyncPairBlockCount == 0)
        return "no pair of blocks could be correlated";
    // Depth d needs at least d + 1 pairs, so depth 2 is refused with 2 pairs and accepted with 3.
    // check_depth has already ruled out a negative depth, which the cast would turn into a huge
    // number.
    if (record.SyncPairBlockCount <= static_cast<std::uint32_t>(record.m_nDetectionRange))
        return "too few block pairs (" + std::to_string(record.SyncPairBlockCount) + ") for depth " +
               std::to_string(record.m_nDetectionRange);
    take_result(*engine, record, outcome);
    // The engine counts pairs since the last restart of sampling; the sums hold them all.
    outcome.Confidence.pairs = record.SyncPairBlockCount;
    return std::nullopt;
}

// ---------------------------------------------------------------- command line

std::string UsageText()
{
    // The limits in this text, such as 1220 Hz, 5 notch bands and the pair numbers, are written
    // out by hand. A change to parse_frequency, MAX_NOTCH_FILTERS or kCombinations has to be made
    // here as well.
    return R"(kcdtool - results files of the leak-noise correlator

Usage: kcdtool info FILE.kcd|FILE.kc3 [--json]
  or:  kcdtool recorrelate FILE.kcd|FILE.kc3 [FILTERS] [--json]
  or:  kcdtool export FILE.kcd [--csv OUT.csv] [--png OUT.png] [FILTERS]
  or:  kcdtool coherence FILE.kcd [--json] [--csv OUT.csv] [--png OUT.png]
  or:  kcdtool correlate --blocks CAPTURE --combination C --depth D [--pipe LENGTH:VELOCITY]... [FILTERS] [--json] [--save OUT.kcd]
  or:  kcdtool correlate --wav A.wav B.wav | --wav AB.wav [--combination C] [--depth D] [--pipe LENGTH:VELOCITY]... [FILTERS] [--json] [--save OUT.kcd]
  or:  kcdtool report FILE.kcd|FILE.kc3 --pdf OUT.pdf [--lang zh|en]
  or:  kcdtool --help | --version

FILTERS (on top of the file's own filters; frequencies 0..1220 Hz):
  --low HZ          low cut-off (0 = none)
  --high HZ         high cut-off (0 = none)
  --notch LO-HI     a notch band; repeat for up to 5 (replaces the file's bands)
  --no-filter       start from no filter at all
  --auto, --no-auto the automatic filter flag
  --flip, --no-flip fold negative correlation values to positive (default --flip)
  --weighting W     plain (default), phat or scot: the weighting of the sums
                    (recorrelate and export of a .kcd; correlate: of the run)

coherence gives the magnitude-squared coherence of the file's sums per bin
(1.19 Hz apart; its bias over N pairs is about 1/N) and the band it suggests.

C is a pair: RED_BLUE (6), RED_YELLOW (10), BLUE_YELLOW (12), RED_INTERFACE (3),
BLUE_INTERFACE (5) or YELLOW_INTERFACE (9). D is the depth 0, 1 or 2.
CAPTURE is a file of 2808-byte data-block replies (basesim --record).
--wav takes recordings instead (any format and rate libsndfile reads): two
one-channel files or one two-channel file, the first (channel) heard by sensor 1.
They are resampled to the outstations' 4882.8125 Hz, cut to the shorter, cut
into blocks of 0.8388608 s and coded as the outstations code them; C defaults
to RED_BLUE and D to 0.

report writes a one-page PDF of the file's result for the office, in Chinese
(zh, the default) or English (en), with the instrument's own words.

Exit status: 0 done, 1 a file that cannot be used, 2 a command line that cannot be understood.
)";
}

namespace {

// Holds what was typed, before it is checked against the command. An empty string or list and an
// unset optional mean not given, which lets a command tell a default from a choice and demand an
// option it needs.
struct CommandLine {
    std::string command;
    std::vector<std::string> positional;
    bool json = false;
    FilterOptions filters;
    std::string csv, png, save, blocks;
    std::vector<std::string> wav;
    std::optional<std::int32_t> combination;
    std::optional<std::int32_t> depth;
    std::vector<PipeSegment> pipe;
    std::optional<SpectralWeighting> weighting;
};

// Returns an error text, or nothing when the line was understood.
std::optional<std::string> parse_command_line(const std::vector<std::string>& args, CommandLine& cl)
{
    if (args.empty())
        return "no command given";
    // The command is stored unchecked and the options are parsed the same way for all commands.
    // RunKcdtool rejects an unknown command only afterwards, so a bad option is reported first.
    // When a single-valued option is repeated, the last one counts.
    cl.command = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i past the value so that the loop does not read it again. a still refers to the
        // option's own element, so messages name the option and not its value.
        auto value = [&](std::string& out) -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return a + " needs a value";
            out = args[++i];
            return std::nullopt;
        };
        std::string v;
        if (a == "--json") {
            cl.json = true;
        } else if (a == "--low" || a == "--high") {
            if (auto e = value(v))
                return e;
            const auto hz = parse_frequency(v);
            if (!hz)
                return a + ": '" + v + "' is not a frequency from 0 to 1220 Hz";
            (a == "--low" ? cl.filters.low : cl.filters.high) = *hz;
        } else if (a == "--notch") {
            if (auto e = value(v))
                return e;
            // The search starts at index 1 so that a leading minus is not taken as the separator:
            // "-5-100" splits into -5 and 100, and -5 is then refused. Without a dash both edges
            // stay unset.
            const auto dash = v.find('-', 1);
            const auto lo = dash == std::string::npos ? std::nullopt : parse_frequency(v.substr(0, dash));
            const auto hi = dash == std::string::npos ? std::nullopt : parse_frequency(v.substr(dash + 1));
            if (!lo || !hi)
                return "--notch: '" + v + "' is not LO-HI with frequencies from 0 to 1220 Hz";
            cl.filters.notchesGiven = true;
            cl.filters.notches.push_back(NotchBand{*lo, *hi});
        } else if (a == "--weighting") {
            if (auto e = value(v))
                return e;
            SpectralWeighting w = SpectralWeighting::Plain;
            if (!ParseSpectralWeighting(v.c_str(), w))
                return "--weighting: '" + v + "' is not plain, phat or scot";
            cl.weighting = w;
        } else if (a == "--no-filter") {
            cl.filters.clear = true;
        } else if (a == "--auto" || a == "--no-auto") {
            cl.filters.autoFilter = a == "--auto";
        } else if (a == "--flip" || a == "--no-flip") {
            cl.filters.flip = a == "--flip";
        } else if (a == "--csv" || a == "--png" || a == "--save" || a == "--blocks") {
            if (auto e = value(v))
                return e;
            (a == "--csv" ? cl.csv : a == "--png" ? cl.png : a == "--save" ? cl.save : cl.blocks) = v;
        } else if (a == "--wav") {
            // One or two files follow.
            while (i + 1 < args.size() && cl.wav.size() < 2 && (args[i + 1].empty() || args[i + 1][0] != '-'))
                cl.wav.push_back(args[++i]);
            // The loop above stops at an argument with a leading dash or once two files are held.
            // In --wav A.wav B.wav C.wav, C.wav is left as a positional argument, which
            // run_correlate refuses.
            if (cl.wav.empty())
                return a + " needs a value";
        } else if (a == "--combination") {
            if (auto e = value(v))
                return e;
            const CombinationInfo* c = find_combination(v);
            if (!c)
                return "--combination: '" + v + "' is not a sensor pair";
            cl.combination = c->value;
        } else if (a == "--depth") {
            if (auto e = value(v))
                return e;
            if (v != "0" && v != "1" && v != "2")
                return "--depth: '" + v + "' is not 0, 1 or 2";
            cl.depth = v[0] - '0';
        } else if (a == "--pipe") {
            if (auto e = value(v))
                return e;
            const auto colon = v.find(':');
            // "100:1200" is 100 m at 1200 m/s. parse_number must use up the whole of each part, so
            // "100:1200:5" is refused. The limits below also keep out zero and negative figures.
            const auto length = colon == std::string::npos ? std::nullopt : parse_number(v.substr(0, colon));
            const auto velocity = colon == std::string::npos ? std::nullopt : parse_number(v.substr(colon + 1));
            if (!length || !velocity || *length < 0.1 || *velocity < 1.0 || *length > 1e6 || *velocity > 1e5)
                return "--pipe: '" + v + "' is not LENGTH:VELOCITY (at least 0.1 m and 1 m/s)";
            // run_correlate copies these segments into the record's fixed Pipe array without a
            // check of its own, so the limit has to hold here.
            if (cl.pipe.size() == MAX_PIPE_SEGMENTS)
                return "--pipe: at most 10 segments";
            PipeSegment s{};
            s.flLength = static_cast<float>(*length);
            s.flVelocity = static_cast<float>(*velocity);
            s.bInUse = 1;
            cl.pipe.push_back(s);
        } else if (a.size() > 1 && a[0] == '-') {
            // A dash on its own is not treated as an option and goes on as a positional argument.
            return "unknown option " + a;
        } else {
            cl.positional.push_back(a);
        }
    }
    return std::nullopt;
}

}  // namespace

// Returns the record, or null with the reason already on err, so callers then need only return an
// exit status.
std::unique_ptr<DocumentRecord> LoadDocument(const std::string& path, ResultsFileInfo& info, std::ostream& err)
{
    auto record = std::make_unique<DocumentRecord>();
    ResultsFileStatus status = LoadResultsFile(path, *record, &info);
    // Refused as the instrument refuses it: a depth or material beyond its
    // tables, or values no run could have written, would be read out of bounds
    // or turn every figure into nonsense.
    std::optional<std::string> damaged;
    // Only a file that loaded is examined for damage. The assignment inside the condition keeps
    // the returned text for the message below.
    if (status == ResultsFileStatus::Ok && (damaged = FindDamagedField(*record)))
        status = ResultsFileStatus::Damaged;
    if (status == ResultsFileStatus::Ok)
        return record;
    err << "kcdtool: " << path << ": " << DescribeResultsFileStatus(status);
    if (damaged)
        err << " (" << *damaged << ")";
    if (status == ResultsFileStatus::WrongVersion)
        err << " (version " << info.Version << ")";
    if (status == ResultsFileStatus::TooShort || status == ResultsFileStatus::WrongLength)
        err << " (" << info.FileBytes << " bytes; expected " << RESULTS_FILE_OLD_SIZE << " or " << RESULTS_FILE_SIZE
            << ")";
    err << "\n";
    return nullptr;
}

namespace {

bool write_output(const std::string& path, std::span<const std::uint8_t> bytes, std::ostream& err)
{
    if (const std::error_code ec = platform::WriteFileReplacing(path, bytes)) {
        err << "kcdtool: " << path << ": cannot be written: " << ec.message() << "\n";
        return false;
    }
    return true;
}

// Puts the local date and time into the record just before it is saved. localtime_r fills the
// struct passed to it and not a shared one.
void stamp_now(DocumentRecord& record)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    char time[16];
    // The C locale's month names, as the instrument's files carry them.
    std::strftime(date, sizeof date, "%d %b %Y", &local);
    std::strftime(time, sizeof time, "%H:%M", &local);
    SetTextField(record.DateText, date, true);
    SetTextField(record.TimeText, time, true);
}

int run_info(const CommandLine& cl, std::ostream& out, std::ostream& err)
{
    if (cl.positional.size() != 1) {
        err << "kcdtool info: give exactly one results file\n";
        return EXIT_USAGE;
    }
    if (IsThreeStationPath(cl.positional[0]))
        return RunThreeStationInfo(cl.positional[0], cl.json, out, err);
    ResultsFileInfo info;
    const auto record = LoadDocument(cl.positional[0], info, err);
    if (!record)
        return EXIT_REFUSED;
    const json d = DescribeDocument(cl.positional[0], *record, info);
    if (cl.json)
        out << d.dump(2) << "\n";
    else
        print_info_text(d, out);
    return EXIT_OK;
}

// Both commands share loading, filters and recorrelation and part only at the output. The checks
// on the number of files, the outputs asked for and the kind of file come before anything is read,
// so these mistakes give EXIT_USAGE even when the file is bad too.
int run_recorrelate_or_export(const CommandLine& cl, std::ostream& out, std::ostream& err)
{
    const bool exporting = cl.command == "export";
    if (cl.positional.size() != 1) {
        err << "kcdtool " << cl.command << ": give exactly one results file\n";
        return EXIT_USAGE;
    }
    if (exporting && cl.csv.empty() && cl.png.empty()) {
        err << "kcdtool export: give --csv OUT and/or --png OUT\n";
        return EXIT_USAGE;
    }
    if (IsThreeStationPath(cl.positional[0])) {
        if (exporting) {
            err << "kcdtool export: a three-station file has three graphs; use recorrelate\n";
            return EXIT_USAGE;
        }
        if (cl.weighting) {
            err << "kcdtool recorrelate: --weighting is for two-station files\n";
            return EXIT_USAGE;
        }
        return RunThreeStationRecorrelate(cl.positional[0], cl.filters, cl.json, out, err);
    }
    ResultsFileInfo info;
    auto record = LoadDocument(cl.positional[0], info, err);
    if (!record)
        return EXIT_REFUSED;
    // Changes only the record in memory. Recorrelate and DescribeFilters then both see the filters
    // in use, and the results file stays as it is.
    if (auto error = ApplyFilterOptions(cl.filters, record->Filters)) {
        err << "kcdtool: " << *error << "\n";
        return EXIT_USAGE;
    }
    CorrelationOutcome outcome;
    if (auto error = Recorrelate(*record, cl.filters.flip, outcome, cl.weighting.value_or(SpectralWeighting::Plain))) {
        err << "kcdtool: " << cl.positional[0] << ": " << *error << "\n";
        return EXIT_REFUSED;
    }
    if (exporting) {
        // The outputs are written one after the other, so a CSV already written remains if the PNG
        // then fails.
        if (!cl.csv.empty()) {
            const std::string csv = GraphCsv(outcome);
            if (!write_output(cl.csv, std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()), err))
                return EXIT_REFUSED;
        }
        if (!cl.png.empty() && !write_output(cl.png, EncodePng(DrawGraph(outcome, *record)), err))
            return EXIT_REFUSED;
        return EXIT_OK;
    }
    if (cl.json) {
        json j = DescribeOutcome(outcome);
        j["file"] = SanitiseUtf8(cl.positional[0]);
        j["filters"] = DescribeFilters(record->Filters);
        j["flip"] = cl.filters.flip;
        if (cl.weighting)
            j["weighting"] = SpectralWeightingName(*cl.weighting);
        out << j.dump(2) << "\n";
    } else {
        if (cl.weighting)
            out << "Weighting:    " << SpectralWeightingName(*cl.weighting) << "\n";
        print_outcome_text(outcome, out);
    }
    return EXIT_OK;
}

int run_coherence(const CommandLine& cl, std::ostream& out, std::ostream& err)
{
    // The count is tested first and || stops there when it is not one, so the path test decides
    // only for a single name.
    if (cl.positional.size() != 1 || IsThreeStationPath(cl.positional.empty() ? "" : cl.positional[0])) {
        err << "kcdtool coherence: give exactly one two-station results file\n";
        return EXIT_USAGE;
    }
    ResultsFileInfo info;
    const auto record = LoadDocument(cl.positional[0], info, err);
    if (!record)
        return EXIT_REFUSED;
    auto outcome = std::make_unique<CoherenceOutcome>();
    if (auto error = FileCoherence(*record, *outcome)) {
        err << "kcdtool: " << cl.positional[0] << ": " << *error << "\n";
        return EXIT_REFUSED;
    }
    if (!cl.csv.empty()) {
        const std::string csv = CoherenceCsv(*outcome);
        if (!write_output(cl.csv, std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()), err))
            return EXIT_REFUSED;
    }
    if (!cl.png.empty() && !write_output(cl.png, EncodePng(DrawCoherence(*outcome)), err))
        return EXIT_REFUSED;
    if (cl.json) {
        json j = DescribeCoherence(*outcome);
        j["file"] = SanitiseUtf8(cl.positional[0]);
        out << j.dump(2) << "\n";
    } else if (cl.csv.empty() && cl.png.empty()) {
        // This text appears only when no other output was asked for; --json can be combined with
        // the two files.
        const SuggestedBand& band = outcome->Band;
        out << "Block pairs:  " << outcome->Pairs << " (bias of the coherence about "
            << format_fixed(1.0 / outcome->Pairs, 3) << ")\n";
        if (band.Found)
            out << "Suggested:    " << format_fixed(band.LowHz, 0) << " - " << format_fixed(band.HighHz, 0) << " Hz\n";
        else
            out << "Suggested:    none (the coherence stays below the threshold)\n";
    }
    return EXIT_OK;
}

int run_correlate(const CommandLine& cl, std::ostream& out, std::ostream& err)
{
    const bool wav = !cl.wav.empty();
    // The two emptiness tests are equal when neither or both of --blocks and --wav were given, so
    // exactly one is required. With --blocks the pair and the depth must be given as well; with
    // --wav they have defaults.
    if (!cl.positional.empty() || cl.blocks.empty() == !wav || (!wav && (!cl.combination || !cl.depth))) {
        err << "kcdtool correlate: give --blocks CAPTURE --combination C --depth D, or --wav A.wav B.wav\n";
        return EXIT_USAGE;
    }
    // 6 is RED_BLUE in kCombinations, the default for --wav. With --blocks the check above has
    // made sure that the option is present.
    const std::int32_t combination = cl.combination.value_or(6);
    auto record = std::make_unique<DocumentRecord>();
    // Sets each byte to zero, padding included, before the record's own set-up, as the record may
    // later be saved to a file.
    std::memset(record.get(), 0, sizeof *record);
    InitialiseDocumentRecord(*record, combination);
    record->m_nDetectionRange = cl.depth.value_or(0);
    for (std::size_t i = 0; i < cl.pipe.size(); ++i)
        record->Pipe[i] = cl.pipe[i];
    if (auto error = ApplyFilterOptions(cl.filters, record->Filters)) {
        err << "kcdtool: " << *error << "\n";
        return EXIT_USAGE;
    }

    std::vector<std::uint8_t> capture;
    std::string error;
    // A long capture is fine; a bound keeps a wrong file from eating the memory.
    constexpr std::size_t maxCapture = std::size_t{1} << 30;
    WavInput wavInput;
    // Tells a failure caused by the command line from one in a recording, since the two give
    // different exit statuses.
    bool wavUsage = false;
    // Both branches leave the same kind of bytes in capture, a row of data-block replies, so
    // CorrelateCapture treats recordings and captures alike.
    if (wav) {
        if (auto failure = BuildWavCapture(cl.wav, combination, capture, wavInput, wavUsage)) {
            err << "kcdtool: " << *failure << "\n";
            return wavUsage ? EXIT_USAGE : EXIT_REFUSED;
        }
    } else if (!read_file(cl.blocks, capture, maxCapture, error)) {
        err << "kcdtool: " << error << "\n";
        return EXIT_REFUSED;
    }
    const std::string source = wav ? cl.wav.front() + (cl.wav.size() > 1 ? ", " + cl.wav.back() : "") : cl.blocks;
    CaptureRun run;
    CorrelationOutcome outcome;
    const SpectralWeighting weighting = cl.weighting.value_or(SpectralWeighting::Plain);
    if (auto failure = CorrelateCapture(capture, *record, cl.filters.flip, run, outcome, weighting)) {
        err << "kcdtool: " << source << ": " << *failure << "\n";
        return EXIT_REFUSED;
    }
    if (run.TrailingBytes)
        err << "kcdtool: " << cl.blocks << ": ignored a cut-off last reply of " << run.TrailingBytes << " bytes\n";

    // Saving comes before any result is printed, so a failed save ends the command with an error
    // and without figures on out.
    if (!cl.save.empty()) {
        stamp_now(*record);
        // The run's length as blocks of 0.8388608 s, in the view's "%H:%M:%S".
        const long seconds = std::lround(record->SyncPairBlockCount * 0.8388608);
        char elapsed[16];
        // 100 pairs last 83.9 s, rounded to 84 and written as 00:01:24. Hours are taken modulo
        // 100, which keeps each part at two digits and the text within the buffer.
        std::snprintf(elapsed, sizeof elapsed, "%02ld:%02ld:%02ld", (seconds / 3600) % 100, (seconds / 60) % 60,
                      seconds % 60);
        SetTextField(record->ElapsedTimeText, elapsed);
        const ResultsFileStatus status = SaveResultsFile(cl.save, *record);
        if (status != ResultsFileStatus::Ok) {
            err << "kcdtool: " << cl.save << ": " << DescribeResultsFileStatus(status) << "\n";
            return EXIT_REFUSED;
        }
    }
    if (cl.json) {
        json j = DescribeOutcome(outcome);
        j["capture"] = {{"file", SanitiseUtf8(source)},
                        {"replies", run.Replies},
                        {"skipped", run.Skipped},
                        {"trailing_bytes", run.TrailingBytes},
                        {"new_results", run.NewResults},
                        {"resynchronisations", run.Resynchronisations}};
        j["sensor_combination"] = combination;
        j["weighting"] = SpectralWeightingName(weighting);
        if (wav)
            j["input"] = DescribeWavInput(wavInput);
        j["filters"] = DescribeFilters(record->Filters);
        j["flip"] = cl.filters.flip;
        out << j.dump(2) << "\n";
    } else {
        if (wav)
            PrintWavInput(wavInput, out);
        out << "Replies:      " << run.Replies << " (" << run.Skipped << " skipped)\n";
        if (cl.weighting)
            out << "Weighting:    " << SpectralWeightingName(weighting) << "\n";
        print_outcome_text(outcome, out);
    }
    return EXIT_OK;
}

}  // namespace

// Returns the exit status; what the user sees goes to out or err. Help is looked for before
// parsing, so it works even when followed by options that would not parse.
int RunKcdtool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        out << UsageText();
        return EXIT_OK;
    }
    CommandLine cl;
    if (auto error = parse_command_line(args, cl)) {
        err << "kcdtool: " << *error << "\n" << "Try 'kcdtool --help'.\n";
        return EXIT_USAGE;
    }
    // Command code can throw, for example when memory runs out or the JSON library meets invalid
    // text. Here that becomes a message and EXIT_REFUSED and does not end the program.
    try {
        if (cl.command == "info")
            return run_info(cl, out, err);
        if (cl.command == "recorrelate" || cl.command == "export")
            return run_recorrelate_or_export(cl, out, err);
        if (cl.command == "correlate")
            return run_correlate(cl, out, err);
        if (cl.command == "coherence")
            return run_coherence(cl, out, err);
    } catch (const std::exception& e) {
        err << "kcdtool: " << e.what() << "\n";
        return EXIT_REFUSED;
    }
    err << "kcdtool: unknown command '" << cl.command << "'\nTry 'kcdtool --help'.\n";
    return EXIT_USAGE;
}

}  // namespace vex2::tools
