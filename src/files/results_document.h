// Opening and saving the current two-station document: the file half of the
// application's OnDocOpen and SaveDocument. The application keeps the document
// (record, path, named flag) and shows the messages; these functions do the file
// work and what opening does to the materials database and the user filter.
//
// Called on the screens' thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "files/document_record.h"
#include "files/results_file.h"
#include "pipes/pipe_materials_db.h"

namespace vex2 {

// What the results files need of the materials database: its two tables as
// whole blocks and its save flag. The application adapts CPipeMaterialsDB to it.
class IMaterialsTables {
public:
    virtual ~IMaterialsTables() = default;
    virtual std::span<MaterialRecord, MAX_MATERIALS> MaterialsTable() = 0;
    virtual std::span<HydrophoneFilterRecord, MAX_HYDROPHONE_FILTERS> HydrophoneFilterTable() = 0;
    virtual void SetSaveDBFlag(bool save) = 0;
};

// CPipeMaterialsDB as the results files see it.
class PipeMaterialsTables final : public IMaterialsTables {
public:
    explicit PipeMaterialsTables(CPipeMaterialsDB& database) : m_Database(database) {}
    std::span<MaterialRecord, MAX_MATERIALS> MaterialsTable() override
    {
        return std::span<MaterialRecord, MAX_MATERIALS>(m_Database.Materials(), MAX_MATERIALS);
    }
    std::span<HydrophoneFilterRecord, MAX_HYDROPHONE_FILTERS> HydrophoneFilterTable() override
    {
        return std::span<HydrophoneFilterRecord, MAX_HYDROPHONE_FILTERS>(m_Database.HydrophoneFilters(),
                                                                         MAX_HYDROPHONE_FILTERS);
    }
    void SetSaveDBFlag(bool save) override { m_Database.SetSaveDBFlag(save); }

private:
    CPipeMaterialsDB& m_Database;
};

// The first field of `record` that no run of this program could have written
// and that the engine, the view or the pipe bar would turn into nonsense or an
// out-of-range index: a segment in use with a material outside the table, a
// length or velocity that is not a positive finite number within reason or a
// diameter that is not a finite number of at least 0, a cut-off or notch that is not a finite frequency, a depth other
// than 0..2, a spectrum or sum that is not finite or beyond 1e15 in size (the
// engine's single precision overflows), or a materials copy that is
// not a sound table. Nothing when the record is sound. Segments not in use,
// texts and the pair count are read safely whatever they hold.
std::optional<std::string> FindDamagedField(const DocumentRecord& record);

// Opens `path` into `record`. Every refusal (cannot open, wrong version, wrong
// length, a damaged field) leaves `record`, the database and `userFilterInfo` untouched. On
// success: the database's save flag is cleared (the file's materials copy must
// never reach flash through this load), the file's materials copy replaces the
// database's materials table (its hydrophone table stays), and the record's
// filters become `userFilterInfo`. `database` may be null (no database yet).
ResultsFileStatus OpenResultsDocument(const std::filesystem::path& path, DocumentRecord& record,
                                      IMaterialsTables* database, FilterInfo& userFilterInfo);

// Refreshes the record's copies of both tables from `database` (when there is
// one) and writes the file through a temporary file; on failure the previous
// file at `path` is unchanged.
ResultsFileStatus SaveResultsDocument(const std::filesystem::path& path, DocumentRecord& record,
                                      IMaterialsTables* database, const platform::RenameFunction& rename = {});

}  // namespace vex2
