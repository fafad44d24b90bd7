// CPipeMaterialsDB: the materials database. For each of up to 20 materials a name,
// velocities of sound by internal diameter and default filter bands; beside it the
// hydrophone default-filter table. Kept in the flash folder as "Database2.bin" and
// "DatabaseHyd2.bin" (byte images of the two tables, always read and written
// together) and rebuilt on demand from the factory files "filters.fd",
// "filtrhyd.fd" and "mlist.fd".
//
// Owned by the instrument, made empty; loaded by the start-up (CStartUp calls
// InitialiseAtStartUp) and destroyed at exit, when it saves itself if its save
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

    // True when both files were read whole (4800 and 4984 bytes) and hold
    // tables this program could have written (IsSoundMaterialTable,
    // IsSoundHydrophoneTable). A table is replaced only by a complete, sound
    // image; when the second file fails, the materials table already holds the
    // first file's image.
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

// Whether a table image read from flash is one this program could have written:
// defined flags 0 or 1, every name NUL-terminated inside its field, and every
// diameter, velocity and cut-off a finite number not below 0. A file of the
// right length that fails is damaged (a torn write, another program's file) and
// is treated as a short one: rebuilt from the factory files.
bool IsSoundMaterialTable(std::span<const MaterialRecord, MAX_MATERIALS> table);
bool IsSoundHydrophoneTable(std::span<const HydrophoneFilterRecord, MAX_HYDROPHONE_FILTERS> table);

// ---- The materials editor's operations, on a working copy of the table ----
// They keep the table's rules: materials in use contiguous from index 0, each
// material's entries contiguous from entry 0 in ascending diameter order.

// Materials 0..10, the eleven named factory materials, can be neither renamed
// nor deleted.
inline constexpr int LAST_PROTECTED_MATERIAL = 10;
inline bool IsProtectedMaterial(int index) { return index >= 0 && index <= LAST_PROTECTED_MATERIAL; }

// nNumberOfDefinedMaterials of a table: from index 0 while bDefined is 1.
int CountDefinedMaterials(const MaterialTable& table);
// Entries the editor lists for a material: from entry 0 while the diameter is
// at least 1.0 mm (a NaN stops the count too).
int CountListedEntries(const MaterialRecord& material);
// The listed material named exactly `name` (bytes compared), or -1.
int FindMaterialName(const MaterialTable& table, std::string_view name);
// A new material after the last listed one: its record cleared, then the name,
// defined, one entry of 100 mm at 1000 m/s. Its index, or -1 when 20 are listed.
int AddMaterial(MaterialTable& table, std::string_view name);
// Removes listed material `index`: the listed records after it move down one
// place and the last listed record is cleared. False when `index` is not listed.
bool DeleteMaterial(MaterialTable& table, int index);
// Puts (D mm, v m/s) in order among the listed entries: an equal diameter keeps
// its place and takes the new velocity, another is inserted before the first
// entry whose diameter is at least D. The entry's index, or -1 when 20 entries
// are listed (then nothing changes, not even an equal diameter's velocity).
int InsertDiameterVelocity(MaterialRecord& material, float diameterMm, float velocity);
// Removes listed entry `entry`: the entries after it move down one place and
// the last place is cleared. False when `entry` is not listed.
bool DeleteDiameterVelocity(MaterialRecord& material, int entry);

}  // namespace vex2
