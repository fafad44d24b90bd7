// CPipeMaterialsDB: the materials database. For each of up to 20 materials a name,
// velocities of sound by internal diameter and default filter bands; beside it the
// hydrophone default-filter table. Kept in the flash folder as "Database2.bin" and
// "DatabaseHyd2.bin" (byte images of the two tables, always read and written
// together) and rebuilt on demand from the factory files "filters.fd",
// "filtrhyd.fd" and "mlist.fd".
//
// Owned by the application; created by the main menu's initialisation
// (InitialiseAtStartUp) and destroyed at exit, when it saves itself if its save
// flag is set. Used on the screens' thread only; no locking. All file work happens
// inside the calls below.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pipes/material_record.h"
#include "pipes/pipe_segment.h"
#include "pipes/pipes_messages.h"
#include "platform/flash_folder.h"

namespace vex2 {

inline constexpr std::uint32_t FACTORY_MATERIAL_NAME_FIRST_ID = 62080;

// Text of a string-table entry, or nothing when the entry does not exist.
using StringLookup = std::function<std::optional<std::string>(std::uint32_t stringId)>;

// The factory names 62080..62099 as this build's string table holds them; the
// fallback when no string table is handed in (tools, tests).
std::optional<std::string> FactoryMaterialName(std::uint32_t stringId);

// What GetDefaultFilter needs to know of the record it fills.
struct DefaultFilterContext {
    std::int32_t nSensorType = 0;          // 0 not chosen, 1 accelerometer, 2 hydrophone
    std::span<const PipeSegment> pipe;     // the two-station pipe
    bool bThreeStation = false;
    // Three-station: the first pipe segment of each pair record, in the order
    // Red-Blue, Red-Yellow, Blue-Yellow (null when the pair has none).
    std::array<const PipeSegment*, 3> pairFirstSegment{};
};

struct CutoffPair {
    float flLowCutoff = 0;
    float flHighCutoff = 0;
};

class CPipeMaterialsDB {
public:
    // `names` supplies string-table entries (FactoryMaterialName when empty);
    // `messages` may be null. Both tables start zeroed and the save flag clear.
    explicit CPipeMaterialsDB(platform::FlashFolder folder, StringLookup names = {},
                              IPipesMessageSink* messages = nullptr);
    // Saves both files when the save flag is set.
    virtual ~CPipeMaterialsDB();

    CPipeMaterialsDB(const CPipeMaterialsDB&) = delete;
    CPipeMaterialsDB& operator=(const CPipeMaterialsDB&) = delete;

    // Start-up: load the database files, else rebuild from the factory files;
    // afterwards the save flag is set unless the rebuild failed on the factory
    // files. Returns the flag.
    bool InitialiseAtStartUp();

    // True when both files were read whole (4800 and 4984 bytes). A table is
    // replaced only by a complete image; when the second file fails, the
    // materials table already holds the first file's image.
    bool LoadDatabaseFromDBFile();
    // Writes "Database2.bin", then "DatabaseHyd2.bin", each through a temporary
    // file and a rename, so a failed save leaves the earlier file intact. False when
    // either failed (the first failing stops: the second is then not written).
    bool SaveDatabaseToDBFile();
    // Rebuilds both tables from the factory files and saves them. On failure shows
    // 62124, 62125 or 62126 (stop style), returns false and clears the save flag:
    // nothing is saved, not even at exit. A failed save returns false too (the
    // tables are then complete in memory and the flag is kept).
    bool RestoreDefaultDatabase();
    bool RestoreDefaultFilterSettings();
    bool RestoreDefaultMaterialNames();
    bool RestoreDefaultDiameterVelocityTable();

    void SetSaveDBFlag(bool save);
    bool GetSaveDBFlag() const { return m_bSaveDB != 0; }

    // The name of material `index` (0..19) as valid UTF-8; out of range shows
    // 62122 (warning) and gives "".
    std::string GetMaterialName(int index) const;
    int GetNumberOfDefinedMaterials() const;

    // Velocity of sound for material `material` at diameter `diameterMm` from the
    // table; 0 when the material is out of range or has no diameters.
    float LookupVelocity(int material, float diameterMm) const;

    // Default cut-offs for material `material` and total pipe delay
    // `flTotalPipeDelay`; see filters.h for how the record is filled. Returns
    // false (and 0, 0) when there is no default: material out of range (62122
    // shown, warning) or an unknown sensor type. A hydrophone table without a
    // matching row gives true with 0, 0.
    bool GetDefaultFilter(int material, float flTotalPipeDelay, const DefaultFilterContext& context,
                          CutoffPair& result) const;

    // The two tables as the blocks that results files and editors copy whole.
    MaterialRecord* Materials() { return m_Materials; }
    const MaterialRecord* Materials() const { return m_Materials; }
    HydrophoneFilterRecord* HydrophoneFilters() { return m_HydrophoneFilters; }
    const HydrophoneFilterRecord* HydrophoneFilters() const { return m_HydrophoneFilters; }

    IPipesMessageSink* Messages() const { return m_pMessages; }
    const platform::FlashFolder& Folder() const { return m_Folder; }

    // The factory-file parsers, on text. Each changes only what its lines name.
    static void ParseFilterSettings(std::string_view text, MaterialTable& materials);
    static void ParseHydrophoneFilters(std::string_view text, HydrophoneFilterTable& rows);
    static void ParseDiameterVelocityTable(std::string_view text, MaterialTable& materials);

    static constexpr const char* DATABASE_FILE = "Database2.bin";
    static constexpr const char* HYDROPHONE_DATABASE_FILE = "DatabaseHyd2.bin";
    static constexpr const char* FILTERS_FILE = "filters.fd";
    static constexpr const char* HYDROPHONE_FILTERS_FILE = "filtrhyd.fd";
    static constexpr const char* MATERIAL_LIST_FILE = "mlist.fd";

private:
    platform::FlashFolder m_Folder;
    StringLookup m_Names;
    IPipesMessageSink* m_pMessages;
    std::uint8_t m_bSaveDB = 0;
    MaterialTable m_Materials{};
    HydrophoneFilterTable m_HydrophoneFilters{};
};

// Writes `name` into a 50-byte name field as UTF-8 with its NUL; a name too long
// is cut at a character boundary.
void StoreMaterialName(MaterialRecord& record, std::string_view name);
// The name field as valid UTF-8: bytes up to the first NUL (at most 50), with
// any invalid sequence replaced by U+FFFD.
std::string MaterialNameText(const MaterialRecord& record);

}  // namespace vex2
