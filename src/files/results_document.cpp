#include "files/results_document.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "platform/trace.h"

namespace vex2 {

namespace {

// Far beyond any pipe, pipe bore, speed of sound or frequency the instrument
// measures, and far enough below the float range that sums and products of a
// few of them stay finite.
constexpr float kMaxLengthMetres = 1e6f;
constexpr float kMaxDiameterMillimetres = 1e5f;
constexpr float kMaxVelocity = 1e5f;
constexpr float kMaxFrequency = 1e5f;
// The engine squares and sums these in single precision: from about 1e19 on a
// file's sums turn the graph into infinities (sums of 1e20 were seen to).
constexpr float kMaxSpectrumValue = 1e15f;

bool within(float value, float low, float high) { return std::isfinite(value) && value >= low && value <= high; }

bool sound_bins(const ComplexBin* bins, int count)
{
    for (int k = 0; k < count; ++k)
        if (!within(bins[k].re, -kMaxSpectrumValue, kMaxSpectrumValue) ||
            !within(bins[k].im, -kMaxSpectrumValue, kMaxSpectrumValue))
            return false;
    return true;
}

}  // namespace

std::optional<std::string> FindDamagedField(const DocumentRecord& record)
{
    for (int i = 0; i < MAX_PIPE_SEGMENTS; ++i) {
        const PipeSegment& s = record.Pipe[i];
        if (!s.bInUse)
            continue;
        const std::string segment = "pipe segment " + std::to_string(i + 1);
        if (s.nMaterialIndex < 0 || s.nMaterialIndex >= MAX_MATERIALS)
            return segment + ": material " + std::to_string(s.nMaterialIndex);
        // Strictly positive: a zero length or speed divides the pipe's delay by zero.
        if (!within(s.flLength, 0.0f, kMaxLengthMetres) || s.flLength <= 0.0f)
            return segment + ": length";
        // 0 is written: a three-station run's pipes carry no bore.
        if (!within(s.flDiameter, 0.0f, kMaxDiameterMillimetres))
            return segment + ": diameter";
        if (!within(s.flVelocity, 1.0f, kMaxVelocity))
            return segment + ": velocity";
    }
    const FilterInfo& f = record.Filters;
    if (!within(f.flLowCutoff, 0.0f, kMaxFrequency) || !within(f.flHighCutoff, 0.0f, kMaxFrequency))
        return std::string("filter cut-off");
    for (const NotchBand& n : f.Notch)
        if (!within(n.flNotchLow, 0.0f, kMaxFrequency) || !within(n.flNotchHigh, 0.0f, kMaxFrequency))
            return std::string("notch filter");
    if (record.m_nDetectionRange < 0 || record.m_nDetectionRange > 2)
        return "depth " + std::to_string(record.m_nDetectionRange);
    if (!sound_bins(record.Spectrum1, SPECTRUM_BINS) || !sound_bins(record.Spectrum2, SPECTRUM_BINS))
        return std::string("quietest spectra");
    for (const AccumulatorSlot& slot : record.Accumulators)
        if (!sound_bins(slot.Bins, SPECTRUM_BINS))
            return std::string("accumulated cross-spectra");
    if (!IsSoundMaterialTable(std::span<const MaterialRecord, MAX_MATERIALS>(record.Materials, MAX_MATERIALS)))
        return std::string("materials copy");
    return std::nullopt;
}

ResultsFileStatus OpenResultsDocument(const std::filesystem::path& path, DocumentRecord& record,
                                      IMaterialsTables* database, FilterInfo& userFilterInfo)
{
    auto loaded = std::make_unique<DocumentRecord>();
    ResultsFileInfo info;
    const ResultsFileStatus status = LoadResultsFile(path, *loaded, &info);
    if (status != ResultsFileStatus::Ok) {
        platform::TraceF("OpenResultsDocument %s refused: %s", path.c_str(),
                         DescribeResultsFileStatus(status));
        return status;
    }
    // Checked before anything is copied: a refused file changes nothing.
    if (const auto damaged = FindDamagedField(*loaded)) {
        platform::TraceF("OpenResultsDocument %s refused: %s", path.c_str(), damaged->c_str());
        return ResultsFileStatus::Damaged;
    }
    if (database) {
        platform::Trace("SetSaveDBFlag is set to false");
        database->SetSaveDBFlag(false);
        std::memcpy(database->MaterialsTable().data(), loaded->Materials, MATERIAL_TABLE_BYTES);
    }
    record = *loaded;
    userFilterInfo = record.Filters;
    return ResultsFileStatus::Ok;
}

ResultsFileStatus SaveResultsDocument(const std::filesystem::path& path, DocumentRecord& record,
                                      IMaterialsTables* database, const platform::RenameFunction& rename)
{
    platform::TraceF("File name %s", path.c_str());
    platform::TraceF("File name1 %s", path.c_str());
    if (database) {
        std::memcpy(record.Materials, database->MaterialsTable().data(), MATERIAL_TABLE_BYTES);
        std::memcpy(record.HydrophoneFilters, database->HydrophoneFilterTable().data(),
                    HYDROPHONE_TABLE_BYTES);
    }
    platform::Trace("Saving file before");
    platform::Trace("SerializeDoc befroe");
    const ResultsFileStatus status = SaveResultsFile(path, record, rename);
    if (status == ResultsFileStatus::CannotCreate)
        platform::Trace("File pointer NULL");
    platform::Trace("SerializeDoc after");
    return status;
}

}  // namespace vex2
