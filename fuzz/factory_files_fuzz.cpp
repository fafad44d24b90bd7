// The factory text files ("mlist.fd", "filters.fd", "filtrhyd.fd",
// "PresetFilters.fd") come from the flash folder, where anyone can put anything.
// Every parser is fed the same bytes; then what they built is used the way the
// instrument uses it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pipes/filters.h"
#include "pipes/pipe_materials_db.h"
#include "pipes/pipe_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vex2::MaterialTable materials{};
    vex2::HydrophoneFilterTable rows{};
    vex2::PresetFilterTable presets{};
    vex2::CPipeMaterialsDB::ParseDiameterVelocityTable(text, materials);
    vex2::CPipeMaterialsDB::ParseFilterSettings(text, materials);
    vex2::CPipeMaterialsDB::ParseHydrophoneFilters(text, rows);
    vex2::ParsePresetFilters(text, presets);

    float sink = 0;
    for (const vex2::MaterialRecord& m : materials) {
        sink += vex2::LookupVelocity(m, 100.0f);
        sink += vex2::LookupVelocity(m, m.flDiameter[0] * 0.5f + m.flDiameter[1] * 0.5f);
    }
    volatile float keep = sink;
    (void)keep;
    return 0;
}
