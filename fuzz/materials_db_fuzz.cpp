// The materials database's two byte images ("Database2.bin" then
// "DatabaseHyd2.bin", back to back in the input, zero-padded). Read from flash
// they are taken only when sound; a results file's copy of the materials table
// is taken as it stands. Either way the tables are then used as the screens
// and the run use them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "pipes/pipe_materials_db.h"

namespace {

bool valid_utf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0 || i + n >= s.size() + (n == 0 ? 1 : 0))
            return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n + 1;
    }
    return true;
}

void use(vex2::CPipeMaterialsDB& db, bool sound, std::uint8_t pick)
{
    using namespace vex2;
    const int defined = db.GetNumberOfDefinedMaterials();
    if (defined < 0 || defined > MAX_MATERIALS)
        std::abort();
    for (int m = 0; m < MAX_MATERIALS; ++m) {
        const std::string name = db.GetMaterialName(m);
        if (name.size() >= 4 * MATERIAL_NAME_BYTES || !valid_utf8(name))
            std::abort();
        const int listed = CountListedEntries(db.Materials()[m]);
        if (listed < 0 || listed > MAX_DIAMETER_ENTRIES)
            std::abort();
        for (const float d : {0.0f, 1.0f, 100.0f, 150.5f, 1e6f, db.Materials()[m].flDiameter[pick % 20]}) {
            const float v = db.LookupVelocity(m, d);
            // A sound table holds finite velocities not below 0: so must its lookups.
            if (sound && !(std::isfinite(v) && v >= 0))
                std::abort();
        }
        PipeSegment pipe[MAX_PIPE_SEGMENTS]{};
        pipe[0] = PipeSegment{static_cast<std::int16_t>(m), {}, 100.0f, 150.0f, 1200.0f, 1, {}};
        for (const std::int32_t sensor : {1, 2}) {
            DefaultFilterContext context;
            context.nSensorType = sensor;
            context.pipe = pipe;
            CutoffPair cut;
            for (const float delay : {0.0f, 0.05f, 0.2f, 3.0f})
                (void)db.GetDefaultFilter(m, delay, context, cut);
        }
    }
    // The editor works on a copy of the table.
    MaterialTable copy;
    std::memcpy(copy, db.Materials(), MATERIAL_TABLE_BYTES);
    (void)FindMaterialName(copy, db.GetMaterialName(pick % MAX_MATERIALS));
    const int added = AddMaterial(copy, "Fuzz");
    if (added >= MAX_MATERIALS)
        std::abort();
    const int entry = InsertDiameterVelocity(copy[pick % MAX_MATERIALS], 123.0f, 1000.0f);
    if (entry >= MAX_DIAMETER_ENTRIES)
        std::abort();
    (void)DeleteDiameterVelocity(copy[pick % MAX_MATERIALS], 0);
    (void)DeleteMaterial(copy, pick % MAX_MATERIALS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vex2;
    static CPipeMaterialsDB db(platform::FlashFolder("/nonexistent/vex2-fuzz"));
    std::uint8_t image[MATERIAL_TABLE_BYTES + HYDROPHONE_TABLE_BYTES]{};
    std::memcpy(image, data, std::min(size, sizeof image));
    const std::uint8_t pick = size > 0 ? data[size - 1] : 0;

    MaterialTable materials;
    HydrophoneFilterTable hydrophones;
    std::memcpy(materials, image, MATERIAL_TABLE_BYTES);
    std::memcpy(hydrophones, image + MATERIAL_TABLE_BYTES, HYDROPHONE_TABLE_BYTES);

    const bool sound = IsSoundMaterialTable(std::span<const MaterialRecord, MAX_MATERIALS>(materials)) &&
                       IsSoundHydrophoneTable(std::span<const HydrophoneFilterRecord, MAX_HYDROPHONE_FILTERS>(hydrophones));
    std::memcpy(db.Materials(), materials, MATERIAL_TABLE_BYTES);
    std::memcpy(db.HydrophoneFilters(), hydrophones, HYDROPHONE_TABLE_BYTES);
    db.SetSaveDBFlag(false);
    use(db, sound, pick);
    return 0;
}
