// kcdtool on three-station files (".kc3"): the three pair documents, the result
// record the instrument stored, and the result computed again from the pairs'
// sums (with other filters when asked).
#include <cmath>
#include <cctype>
#include <cstring>
#include <memory>

#include "correlation/three_station.h"
#include "files/three_station_file.h"
#include "files/text_field.h"
#include "kcd_tool.h"

namespace vex2::tools {

namespace {

using nlohmann::json;

// Index order shared by Pairs, the result's Pair array and the three delays given to
// DoThreeStationCalculation: 0 is Red-Blue, 1 Blue-Yellow, 2 Red-Yellow. Reordering the names
// alone would label one pair's figures with another's name.
constexpr const char* kPairNames[3] = {"red_blue", "blue_yellow", "red_yellow"};

// JSON has no NaN or infinity, so a figure that is not finite becomes null, and print_text shows
// it as the word null.
json number_or_null(float v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Serves both the stored and the recomputed result, so the two have the same keys and print_text
// can print either one.
json describe_result(const ThreeStationResult& r)
{
    json pairs = json::object();
    for (int k = 0; k < 3; ++k)
        pairs[kPairNames[k]] = {{"time_delay_s", number_or_null(r.Pair[k].TimeDelay)},
                                {"distance_m", number_or_null(r.Pair[k].Distance)},
                                {"depth", r.Pair[k].DepthIndex},
                                {"ratio_s_per_m", number_or_null(r.Pair[k].Ratio)}};
    // For a result that is not valid, leak_case and leak_from_red_m are both null, so that a
    // reader of the JSON cannot take a leftover number for a position.
    const bool valid = r.Valid != 0;
    json j = {{"pairs", pairs},
              {"velocity_mps", number_or_null(r.Velocity)},
              {"valid", valid},
              {"leak_case", valid ? json(r.LeakCase) : json(nullptr)},
              {"red_yellow", {{"far_m", number_or_null(r.Pair2FarDistance)},
                              {"near_m", number_or_null(r.Pair2NearDistance)}}},
              {"red_blue", {{"far_m", number_or_null(r.Pair0FarDistance)},
                            {"near_m", number_or_null(r.Pair0NearDistance)}}},
              {"blue_yellow", {{"far_m", number_or_null(r.Pair1FarDistance)},
                               {"near_m", number_or_null(r.Pair1NearDistance)}}}};
    // Red-Yellow's far distance is the leak's distance from Red; only a valid
    // result has a leak.
    j["leak_from_red_m"] = valid ? number_or_null(r.Pair2FarDistance) : json(nullptr);
    return j;
}

// Reports the filters as they now stand in contents, while stored_result comes from the unchanged
// result bytes. After RunThreeStationRecorrelate has applied options, pair_documents therefore
// shows the filters used and stored_result the instrument's figures.
json describe_file(const std::string& path, const ThreeStationFileContents& contents)
{
    json pairs = json::array();
    for (int k = 0; k < 3; ++k) {
        const DocumentRecord& d = contents.Pairs[k];
        pairs.push_back({{"pair", kPairNames[k]},
                         {"sensor_combination", d.SensorCombination},
                         {"depth", d.m_nDetectionRange},
                         {"pairs", d.SyncPairBlockCount},
                         {"elapsed", GetTextField(d.ElapsedTimeText)},
                         {"filters", DescribeFilters(d.Filters)}});
    }
    return {{"file", path},
            {"kind", "three-station"},
            {"form", contents.OlderForm ? "older" : "current"},
            {"sensor_type", contents.Pairs[0].m_nSensorType},
            {"setup_velocities_mps",
             {{"lowest", number_or_null(contents.Setup.Lowest)},
              {"highest", number_or_null(contents.Setup.Highest)},
              {"mean", number_or_null(contents.Setup.Mean)}}},
            {"pair_documents", pairs},
            {"stored_result", describe_result(StoredThreeStationResult(contents))}};
}

// Prints from the finished JSON, so both forms of output take their figures from one source;
// resultKey picks stored_result or result. Numbers go through dump(), which copes with a null
// where get<float>() would throw.
void print_text(const json& j, const char* resultKey, std::ostream& out)
{
    out << "File:         " << j["file"].get<std::string>() << " (three-station, " << j["form"].get<std::string>()
        << " form)\n";
    const json& r = j[resultKey];
    for (const char* name : kPairNames) {
        const json& p = r["pairs"][name];
        out << "  " << name << ": distance " << p["distance_m"].dump() << " m, delay " << p["time_delay_s"].dump()
            << " s\n";
    }
    out << "Velocity:     " << r["velocity_mps"].dump() << " m/s\n";
    if (r["valid"].get<bool>())
        out << "Leak:         " << r["leak_from_red_m"].dump() << " m from Red (case " << r["leak_case"].dump()
            << ")\n";
    else
        out << "Leak:         outside the sensors (no position)\n";
}

}  // namespace

// On false the reason is already on err, so callers only return an exit status and must not use
// contents.
bool LoadThreeStation(const std::string& path, ThreeStationFileContents& contents, std::ostream& err)
{
    const ThreeStationFileStatus status = LoadThreeStationFile(path, contents);
    if (status != ThreeStationFileStatus::Ok) {
        err << "kcdtool: " << path << ": " << DescribeThreeStationFileStatus(status) << "\n";
        return false;
    }
    // Refused as the instrument refuses it: such fields would be read out of
    // bounds or turn every figure into nonsense.
    if (const auto damaged = FindDamagedThreeStationField(contents)) {
        err << "kcdtool: " << path << ": " << DescribeResultsFileStatus(ResultsFileStatus::Damaged) << " ("
            << *damaged << ")\n";
        return false;
    }
    return true;
}

ThreeStationResult StoredThreeStationResult(const ThreeStationFileContents& contents)
{
    ThreeStationResult r;
    static_assert(sizeof r == THREE_STATION_RESULT_BYTES);
    // Copying the bytes out avoids reading a byte buffer through a pointer to another type; the
    // size check above ties the struct to the record's length.
    std::memcpy(&r, contents.Result.data(), sizeof r);
    // Bytes 97.. hold the setup's velocities, not part of the calculation.
    std::memset(r.Rest, 0, sizeof r.Rest);
    return r;
}

bool IsThreeStationPath(const std::string& path)
{
    // Without this, size() - 4 would wrap round for a shorter name and substr would throw.
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    // tolower needs a value in the unsigned char range, hence the inner cast for bytes above 127.
    // "RUN.KC3" yields ".kc3" and matches.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".kc3";
}

int RunThreeStationInfo(const std::string& path, bool asJson, std::ostream& out, std::ostream& err)
{
    auto contents = std::make_unique<ThreeStationFileContents>();
    if (!LoadThreeStation(path, *contents, err))
        return EXIT_REFUSED;
    const json j = describe_file(path, *contents);
    if (asJson)
        out << j.dump(2) << "\n";
    else
        print_text(j, "stored_result", out);
    return EXIT_OK;
}

// Recorrelates the three pairs in turn and gives up at the first that fails, since the calculation
// takes all three delays. Nothing is written back to the file.
int RunThreeStationRecorrelate(const std::string& path, const FilterOptions& filters, bool asJson, std::ostream& out,
                               std::ostream& err)
{
    auto contents = std::make_unique<ThreeStationFileContents>();
    if (!LoadThreeStation(path, *contents, err))
        return EXIT_REFUSED;
    // The calculation is handed only this record and the three delays, so it starts from the
    // stored values and not from an empty record. It is a copy, so stored_result stays as it was.
    ThreeStationResult result = StoredThreeStationResult(*contents);
    float delays[3] = {};
    json pairs = json::array();
    for (int k = 0; k < 3; ++k) {
        DocumentRecord& d = contents->Pairs[k];
        // Changes the pair's filters in contents, which Recorrelate reads next and DescribeFilters
        // reports below.
        if (auto error = ApplyFilterOptions(filters, d.Filters)) {
            err << "kcdtool: " << *error << "\n";
            return EXIT_USAGE;
        }
        auto outcome = std::make_unique<CorrelationOutcome>();
        if (auto error = Recorrelate(d, filters.flip, *outcome)) {
            err << "kcdtool: " << path << ": " << kPairNames[k] << ": " << *error << "\n";
            return EXIT_REFUSED;
        }
        delays[k] = outcome->TimeDelay;
        pairs.push_back({{"pair", kPairNames[k]},
                         {"pairs", outcome->Pairs},
                         {"time_delay_s", number_or_null(outcome->TimeDelay)},
                         {"snr", outcome->SNR},
                         {"confidence", DescribeConfidence(outcome->Confidence)},
                         {"filters", DescribeFilters(d.Filters)}});
    }
    DoThreeStationCalculation(result, delays[0], delays[1], delays[2]);
    json j = describe_file(path, *contents);
    j["pair_results"] = pairs;
    j["result"] = describe_result(result);
    if (asJson)
        out << j.dump(2) << "\n";
    else
        print_text(j, "result", out);
    return EXIT_OK;
}

}  // namespace vex2::tools
