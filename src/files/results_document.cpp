#include "files/results_document.h"

#include <cstring>
#include <memory>

#include "platform/trace.h"

namespace vex2 {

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
