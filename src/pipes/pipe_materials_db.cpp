/*
 * Holds the pipe materials and hydrophone filter tables in memory and keeps them in two binary
 * files. InitialiseAtStartUp loads those files or, if either is unusable, rebuilds the tables from
 * the factory text files and the material names. The destructor writes the tables back while the
 * save flag is set, and a rebuild that fails on its sources clears that flag. The free functions
 * at the end check and edit plain tables, relying on defined materials and used diameters being
 * packed at the front.
 */
#include "pipes/pipe_materials_db.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "pipes/factory_text.h"
#include "platform/file_replace.h"
#include "platform/trace.h"

namespace vex2 {

// The database files are byte images of the tables in the file's little-endian order.
static_assert(std::endian::native == std::endian::little);

using platform::Trace;
using platform::TraceF;

namespace {

// The position is the material number used in the factory text files, so entries must not be
// reordered. The numbered names count from one: the entry numbered 12 is at index 11.
constexpr const char* FACTORY_NAMES[MAX_MATERIALS] = {
    "石棉水泥", "铜", "球墨铸铁", "HDPE", "铸铁", "LDPE", "铅", "MDPE", "PVC", "RCCP", "钢",
    "材质 12", "材质 13", "材质 14", "材质 15", "材质 16", "材质 17", "材质 18", "材质 19", "材质 20",
};

// Reads exactly `size` bytes from the start of `path` into `out`; `out` is
// untouched unless the whole image was there.
bool read_image(const std::filesystem::path& path, void* out, std::size_t size)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string buffer(size, '\0');
    in.read(buffer.data(), static_cast<std::streamsize>(size));
    // Only a file that is too short fails here; bytes beyond size are not looked at.
    if (static_cast<std::size_t>(in.gcount()) != size)
        return false;
    std::memcpy(out, buffer.data(), size);
    return true;
}

std::string path_text(const std::optional<std::filesystem::path>& path)
{
    return path ? path->string() : std::string();
}

// Length of the valid UTF-8 sequence at s[0..n), or 0.
std::size_t utf8_sequence(const unsigned char* s, std::size_t n)
{
    // Reads s[0] without a check, so n must be at least 1. The lead byte gives the length and the
    // top bits, and each following byte adds six more: E9 93 9C starts with 9, becomes 0x253 and
    // ends as 0x94DC, a sequence of length 3.
    const unsigned char c = s[0];
    std::size_t len;
    std::uint32_t cp;
    // NUL counts as a valid sequence of one byte, so callers that end at NUL have to test for it
    // themselves.
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (len > n)
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Each code point has one valid length, so C0 80, a two-byte form of 0, is refused. Surrogates
    // and values above 0x10FFFF are not characters in UTF-8 either.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

}  // namespace

std::optional<std::string> FactoryMaterialName(std::uint32_t stringId)
{
    if (stringId < FACTORY_MATERIAL_NAME_FIRST_ID || stringId >= FACTORY_MATERIAL_NAME_FIRST_ID + MAX_MATERIALS)
        return std::nullopt;
    return std::string(FACTORY_NAMES[stringId - FACTORY_MATERIAL_NAME_FIRST_ID]);
}

void StoreMaterialName(MaterialRecord& record, std::string_view name)
{
    std::size_t len = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    while (len < name.size()) {
        // The name ends at the first malformed sequence or NUL, and whatever follows is dropped.
        std::size_t step = utf8_sequence(bytes + len, name.size() - len);
        if (step == 0 || bytes[len] == 0)
            break;
        // Cuts between whole characters and keeps one byte for the terminator. With three-byte
        // characters 16 fit in 48 bytes; a 17th would need 51, above the limit of 49.
        if (len + step > MATERIAL_NAME_BYTES - 1)
            break;
        len += step;
    }
    // Clearing all 50 bytes supplies the terminator and removes the tail of a longer earlier name
    // from the saved image. It happens before the copy, so name must not point into this record.
    std::memset(record.chMaterialName, 0, sizeof(record.chMaterialName));
    std::memcpy(record.chMaterialName, name.data(), len);
}

std::string MaterialNameText(const MaterialRecord& record)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(record.chMaterialName);
    std::size_t n = 0;
    while (n < MATERIAL_NAME_BYTES && bytes[n] != 0)
        ++n;
    std::string text;
    for (std::size_t i = 0; i < n;) {
        const std::size_t step = utf8_sequence(bytes + i, n - i);
        if (step == 0) {
            // These three bytes are U+FFFD, the replacement character. Moving on by a single byte
            // lets valid text after a damaged one still be read.
            text += "\xEF\xBF\xBD";
            ++i;
        } else {
            text.append(record.chMaterialName + i, step);
            i += step;
        }
    }
    return text;
}

// Nothing is loaded here; the tables are filled by InitialiseAtStartUp. An empty lookup is
// replaced by the built-in names, so m_Names can be called without a check.
CPipeMaterialsDB::CPipeMaterialsDB(platform::FlashFolder folder, StringLookup names, IPipesMessageSink* messages)
    : m_Folder(std::move(folder)), m_Names(std::move(names)), m_pMessages(messages)
{
    if (!m_Names)
        m_Names = FactoryMaterialName;
}

// Saves only while the flag is 1. The result is ignored, since nothing can act on a failure at
// this point.
CPipeMaterialsDB::~CPipeMaterialsDB()
{
    Trace("CPipeMaterialsDB::~CPipeMaterialsDB()");
    if (m_bSaveDB == 1) {
        Trace("Calling SaveDatabaseToDBFile");
        SaveDatabaseToDBFile();
    }
}

// The flag is set before loading because RestoreDefaultDatabase may clear it, and its final value
// is the result. A rebuild that worked but could not be saved still returns true, and the
// destructor tries the save again.
bool CPipeMaterialsDB::InitialiseAtStartUp()
{
    m_bSaveDB = 1;
    if (!LoadDatabaseFromDBFile())
        RestoreDefaultDatabase();
    // A rebuild that failed on the factory files has cleared the flag and it stays
    // clear, so the next start rebuilds again instead of loading a broken table.
    if (m_bSaveDB == 1)
        Trace("SetSaveDBFlag is set to ---------------------------------- true");
    return m_bSaveDB == 1;
}

// Setting the flag after a failed rebuild would let the destructor write the cleared or partial
// table to flash.
void CPipeMaterialsDB::SetSaveDBFlag(bool save)
{
    m_bSaveDB = save ? 1 : 0;
}

// Each image is read and checked in a temporary block before it replaces the member table. If the
// second file fails, m_Materials has already been replaced; InitialiseAtStartUp then calls for a
// rebuild, which zeroes that table first.
bool CPipeMaterialsDB::LoadDatabaseFromDBFile()
{
    const auto materialsPath = m_Folder.PathOf(DATABASE_FILE);
    const auto hydPath = m_Folder.PathOf(HYDROPHONE_DATABASE_FILE);
    if (!materialsPath || !hydPath)
        return false;
    std::error_code ec;
    // Serves the trace only; a missing file is turned down by read_image below.
    if (!std::filesystem::exists(*materialsPath, ec))
        Trace("File not exists  ");
    auto materials = std::make_unique<MaterialRecord[]>(MAX_MATERIALS);
    if (!read_image(*materialsPath, materials.get(), MATERIAL_TABLE_BYTES))
        return false;
    if (!IsSoundMaterialTable(std::span<const MaterialRecord, MAX_MATERIALS>(materials.get(), MAX_MATERIALS))) {
        TraceF("LoadDatabaseFromDBFile - %s is damaged", DATABASE_FILE);
        return false;
    }
    std::memcpy(m_Materials, materials.get(), MATERIAL_TABLE_BYTES);
    auto hydrophone = std::make_unique<HydrophoneFilterRecord[]>(MAX_HYDROPHONE_FILTERS);
    if (!read_image(*hydPath, hydrophone.get(), HYDROPHONE_TABLE_BYTES))
        return false;
    if (!IsSoundHydrophoneTable(
            std::span<const HydrophoneFilterRecord, MAX_HYDROPHONE_FILTERS>(hydrophone.get(), MAX_HYDROPHONE_FILTERS))) {
        TraceF("LoadDatabaseFromDBFile - %s is damaged", HYDROPHONE_DATABASE_FILE);
        return false;
    }
    std::memcpy(m_HydrophoneFilters, hydrophone.get(), HYDROPHONE_TABLE_BYTES);
    return true;
}

bool CPipeMaterialsDB::SaveDatabaseToDBFile()
{
    const auto materialsPath = m_Folder.PathOf(DATABASE_FILE);
    const auto hydPath = m_Folder.PathOf(HYDROPHONE_DATABASE_FILE);
    const std::string materialsText = path_text(materialsPath);
    const std::string hydText = path_text(hydPath);

    auto save = [](const std::string& shown, const std::optional<std::filesystem::path>& path, const void* data,
                   std::size_t size) {
        // A path that could not be formed is reported as an invalid argument, so it takes the same
        // traced failure route as a write error.
        std::error_code ec = path ? platform::WriteFileReplacing(
                                        *path, {static_cast<const std::uint8_t*>(data), size})
                                  : std::make_error_code(std::errc::invalid_argument);
        if (ec) {
            std::string why = ec.message();
            if (why.size() > 1024)
                why.resize(1024);
            TraceF("SaveDatabaseToDBFile file error %s", why.c_str());
            TraceF("SaveDatabaseToDBFile file after %s", shown.c_str());
            return false;
        }
        TraceF("SaveDatabaseToDBFile file after %s", shown.c_str());
        return true;
    };

    TraceF("SaveDatabaseToDBFile file %s", materialsText.c_str());
    // A failure here returns before the hydrophone file is touched.
    if (!save(materialsText, materialsPath, m_Materials, MATERIAL_TABLE_BYTES))
        return false;
    TraceF("SaveHydDatabaseToDBFile file %s", hydText.c_str());
    return save(hydText, hydPath, m_HydrophoneFilters, HYDROPHONE_TABLE_BYTES);
}

bool CPipeMaterialsDB::RestoreDefaultDatabase()
{
    // A rebuild that fails on the factory files leaves a cleared or partial table
    // in memory. Saving it at exit would replace a good database in flash (or a
    // missing one) with a broken one that later starts load without complaint; so
    // those failures clear the save flag.
    Trace("RestoreDefaultDatabase - memset start");
    // The parsers write only the entries they find. The rest must be 0, because
    // CountDefinedMaterials and CountListedEntries take the first unused entry as the end.
    std::memset(m_Materials, 0, sizeof(m_Materials));
    Trace("RestoreDefaultDatabase - memset end");
    if (!RestoreDefaultFilterSettings()) {
        Trace("RestoreDefaultDatabase - RestoreDefaultFilterSettings() == false");
        ShowPipesMessage(m_pMessages, pipe_msg::E_RESTORE_DEFAULT_FILTERS_ERROR, IPipesMessageSink::STOP);
        m_bSaveDB = 0;
        return false;
    }
    if (!RestoreDefaultMaterialNames()) {
        Trace("RestoreDefaultDatabase - E_RESTORE_DEFAULT_MAT_NAMES_ERROR");
        ShowPipesMessage(m_pMessages, pipe_msg::E_RESTORE_DEFAULT_MAT_NAMES_ERROR, IPipesMessageSink::STOP);
        m_bSaveDB = 0;
        return false;
    }
    if (!RestoreDefaultDiameterVelocityTable()) {
        Trace("RestoreDefaultDatabase - E_RESTORE_DEFAULT_DIA_VEL_ERROR");
        ShowPipesMessage(m_pMessages, pipe_msg::E_RESTORE_DEFAULT_DIA_VEL_ERROR, IPipesMessageSink::STOP);
        m_bSaveDB = 0;
        return false;
    }
    // The tables are complete at this point, so a failed write leaves the save flag alone and the
    // destructor can try again.
    if (!SaveDatabaseToDBFile())
        return false;
    Trace("RestoreDefaultDatabase - SaveDatabaseToDBFile() == true");
    return true;
}

void CPipeMaterialsDB::ParseFilterSettings(std::string_view text, MaterialTable& materials)
{
    std::uint32_t previous = 0xFFFFFFFFu;
    int band = 0;
    factory_text::ForEachLine(text, [&](std::string_view line) {
        TraceF("RestoreDefaultFilterSettings - Read %.*s", static_cast<int>(line.size()), line.data());
        factory_text::ScanValue v[3];
        if (factory_text::Scan(line, "%x, %f, %f", v, 3) != 3)
            return;
        const std::uint32_t index = v[0].u;
        if (index >= MAX_MATERIALS)
            return;
        // Consecutive lines of one material fill bands 0, 1 and 2; a different material starts
        // again at 0. Lines with an index past the table return earlier and do not end the run.
        if (index != previous)
            band = 0;
        previous = index;
        // The record has three bands; further lines of one material are ignored.
        if (band >= NUM_FILTER_BANDS)
            return;
        MaterialRecord& m = materials[index];
        m.flLowCutoff[band] = v[1].f;
        m.flHighCutoff[band] = v[2].f;
        m.bDefined = 1;
        ++band;
    });
}

void CPipeMaterialsDB::ParseHydrophoneFilters(std::string_view text, HydrophoneFilterTable& rows)
{
    int filled = 0;
    factory_text::ForEachLine(text, [&](std::string_view line) {
        if (filled >= MAX_HYDROPHONE_FILTERS)
            return;
        if (line.size() >= 2 && line[0] == '/' && line[1] == '/')
            return;
        factory_text::ScanValue v[7];
        if (factory_text::Scan(line, "%u, %u, %u, %u, %u, %f, %f", v, 7) != 7)
            return;
        // The row is taken only after all seven values were read, so skipped lines leave no gaps.
        // File order is kept and matters: GetDefaultFilter lets the last matching row win.
        HydrophoneFilterRecord& r = rows[filled++];
        r.nMaterial = v[0].u;
        r.nMinDiameter = v[1].u;
        r.nMaxDiameter = v[2].u;
        r.nMinLength = v[3].u;
        r.nMaxLength = v[4].u;
        r.flLowCutoff = v[5].f;
        r.flHighCutoff = v[6].f;
    });
}

void CPipeMaterialsDB::ParseDiameterVelocityTable(std::string_view text, MaterialTable& materials)
{
    std::uint32_t previous = 0xFFFFFFFFu;
    int entry = 0;
    factory_text::ForEachLine(text, [&](std::string_view line) {
        TraceF("RestoreDefaultDiameterVelocityTable - Read %.*s", static_cast<int>(line.size()), line.data());
        factory_text::ScanValue v[3];
        // Expects a hexadecimal index and two quoted numbers, such as A "100" "1200" for material
        // 10.
        if (factory_text::Scan(line, "%x \"%f\" \"%f\"", v, 3) != 3)
            return;
        TraceF("RestoreDefaultDiameterVelocityTable - flDiameter : %f", static_cast<double>(v[1].f));
        const std::uint32_t index = v[0].u;
        if (index != previous)
            entry = 0;
        // Updated before the range check, unlike in ParseFilterSettings, so a line with an index
        // past the table ends the run: if material 3 follows it, its entries are filled from 0
        // again.
        previous = index;
        if (index >= MAX_MATERIALS || entry >= MAX_DIAMETER_ENTRIES)
            return;
        // Entries are stored in file order without sorting, so the file has to list diameters in
        // ascending order, as InsertDiameterVelocity expects.
        MaterialRecord& m = materials[index];
        m.flDiameter[entry] = v[1].f;
        m.flVelocity[entry] = v[2].f;
        m.bDefined = 1;
        ++entry;
    });
}

bool CPipeMaterialsDB::RestoreDefaultFilterSettings()
{
    const auto filters = m_Folder.PathOf(FILTERS_FILE);
    const auto text = filters ? factory_text::ReadTextFile(*filters) : std::nullopt;
    if (!text)
        return false;
    ParseFilterSettings(*text, m_Materials);

    const auto hyd = m_Folder.PathOf(HYDROPHONE_FILTERS_FILE);
    const auto hydText = hyd ? factory_text::ReadTextFile(*hyd) : std::nullopt;
    if (!hydText)
        return false;
    ParseHydrophoneFilters(*hydText, m_HydrophoneFilters);
    return true;
}

bool CPipeMaterialsDB::RestoreDefaultMaterialNames()
{
    bool allLoaded = true;
    for (int i = 0; i < MAX_MATERIALS; ++i) {
        // A missing name does not stop the loop, so every missing id is traced before the failure
        // is returned.
        const auto name = m_Names(FACTORY_MATERIAL_NAME_FIRST_ID + i);
        if (!name) {
            const std::string id = std::to_string(FACTORY_MATERIAL_NAME_FIRST_ID + i);
            TraceF("RestoreDefaultMaterialNames string not extracted - %s", id.c_str());
            allLoaded = false;
            continue;
        }
        StoreMaterialName(m_Materials[i], *name);
    }
    return allLoaded;
}

bool CPipeMaterialsDB::RestoreDefaultDiameterVelocityTable()
{
    Trace("RestoreDefaultDiameterVelocityTable - Start");
    const auto path = m_Folder.PathOf(MATERIAL_LIST_FILE);
    const auto text = path ? factory_text::ReadTextFile(*path) : std::nullopt;
    if (!text) {
        Trace("RestoreDefaultDiameterVelocityTable - End");
        return false;
    }
    Trace("RestoreDefaultDiameterVelocityTable - File open success");
    ParseDiameterVelocityTable(*text, m_Materials);
    Trace("RestoreDefaultDiameterVelocityTable - File open Close");
    Trace("RestoreDefaultDiameterVelocityTable - End");
    return true;
}

std::string CPipeMaterialsDB::GetMaterialName(int index) const
{
    if (index < 0 || index >= MAX_MATERIALS) {
        ShowPipesMessage(m_pMessages, pipe_msg::E_MATERIAL_NAME_INDEX, IPipesMessageSink::WARNING);
        return {};
    }
    return MaterialNameText(m_Materials[index]);
}

int CPipeMaterialsDB::GetNumberOfDefinedMaterials() const { return CountDefinedMaterials(m_Materials); }

namespace {
// NaN and infinities fail the first test, negative values the second.
bool sound_value(float v) { return std::isfinite(v) && v >= 0.0f; }
}  // namespace

bool IsSoundMaterialTable(std::span<const MaterialRecord, MAX_MATERIALS> table)
{
    for (const MaterialRecord& m : table) {
        if (m.bDefined > 1)
            return false;
        // The name must end within its 50 bytes.
        if (std::memchr(m.chMaterialName, 0, sizeof m.chMaterialName) == nullptr)
            return false;
        for (int i = 0; i < MAX_DIAMETER_ENTRIES; ++i)
            if (!sound_value(m.flDiameter[i]) || !sound_value(m.flVelocity[i]))
                return false;
        for (int b = 0; b < NUM_FILTER_BANDS; ++b)
            if (!sound_value(m.flLowCutoff[b]) || !sound_value(m.flHighCutoff[b]))
                return false;
    }
    return true;
}

// Only the floats are checked, since every bit pattern is a valid unsigned integer.
bool IsSoundHydrophoneTable(std::span<const HydrophoneFilterRecord, MAX_HYDROPHONE_FILTERS> table)
{
    for (const HydrophoneFilterRecord& r : table)
        if (!sound_value(r.flLowCutoff) || !sound_value(r.flHighCutoff))
            return false;
    return true;
}

// Counts up to the first undefined record, so a material after a gap would not be listed. The
// count is also the index of the next free slot, which AddMaterial uses.
int CountDefinedMaterials(const MaterialTable& table)
{
    int n = 0;
    while (n < MAX_MATERIALS && table[n].bDefined == 1)
        ++n;
    return n;
}

// The first diameter below 1 mm ends the list, which covers the zeros of unused entries.
int CountListedEntries(const MaterialRecord& material)
{
    int n = 0;
    while (n < MAX_DIAMETER_ENTRIES && material.flDiameter[n] >= 1.0f)
        ++n;
    return n;
}

// Compares the displayed text exactly, including case, and returns the first match among the
// listed materials.
int FindMaterialName(const MaterialTable& table, std::string_view name)
{
    const int listed = CountDefinedMaterials(table);
    for (int i = 0; i < listed; ++i)
        if (MaterialNameText(table[i]) == name)
            return i;
    return -1;
}

// Returns the new index, or -1 when all 20 slots are taken. The slot is reset first, so its
// cut-offs are 0, meaning none, and it starts with one entry: 100 mm at 1000 m/s. Duplicate names
// are not looked for.
int AddMaterial(MaterialTable& table, std::string_view name)
{
    const int index = CountDefinedMaterials(table);
    if (index >= MAX_MATERIALS)
        return -1;
    MaterialRecord& m = table[index];
    m = MaterialRecord{};
    StoreMaterialName(m, name);
    m.bDefined = 1;
    m.flDiameter[0] = 100.0f;
    m.flVelocity[0] = 1000.0f;
    return index;
}

// Closes the gap to keep the table packed: with 5 listed, deleting 2 moves 3 to 2 and 4 to 3 and
// clears slot 4. Indices above the deleted one therefore change their meaning for whoever holds
// them.
bool DeleteMaterial(MaterialTable& table, int index)
{
    const int listed = CountDefinedMaterials(table);
    if (index < 0 || index >= listed)
        return false;
    for (int i = index; i + 1 < listed; ++i)
        table[i] = table[i + 1];
    table[listed - 1] = MaterialRecord{};
    return true;
}

// Keeps diameters ascending and returns the entry used, or -1 when the list is full. With 100, 200
// and 300 listed, 250 goes to entry 2 and moves 300 to 3, while 400 is appended at 3. A diameter
// of 200 is already there, so only its velocity is replaced.
int InsertDiameterVelocity(MaterialRecord& material, float diameterMm, float velocity)
{
    const int n = CountListedEntries(material);
    if (n >= MAX_DIAMETER_ENTRIES)
        return -1;
    int j = n;
    if (!(diameterMm > material.flDiameter[0])) {
        j = 0;
    } else {
        for (int k = 1; k < n; ++k) {
            if (material.flDiameter[k] >= diameterMm) {
                j = k;
                break;
            }
        }
    }
    if (material.flDiameter[j] != diameterMm) {
        // Runs from the end so that no entry is overwritten before it is moved. The full-list
        // check above keeps index n inside the arrays.
        for (int k = n; k > j; --k) {
            material.flDiameter[k] = material.flDiameter[k - 1];
            material.flVelocity[k] = material.flVelocity[k - 1];
        }
    }
    material.flDiameter[j] = diameterMm;
    material.flVelocity[j] = velocity;
    return j;
}

bool DeleteDiameterVelocity(MaterialRecord& material, int entry)
{
    if (entry < 0 || entry >= CountListedEntries(material))
        return false;
    // Moves the unused zeros along with the used entries, so the freed place ends up behind the
    // list.
    for (int k = entry; k + 1 < MAX_DIAMETER_ENTRIES; ++k) {
        material.flDiameter[k] = material.flDiameter[k + 1];
        material.flVelocity[k] = material.flVelocity[k + 1];
    }
    material.flDiameter[MAX_DIAMETER_ENTRIES - 1] = 0.0f;
    material.flVelocity[MAX_DIAMETER_ENTRIES - 1] = 0.0f;
    return true;
}

}  // namespace vex2
