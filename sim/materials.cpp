#include "materials.h"

#include <array>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "pipes/pipe_materials_db.h"
#include "pipes/pipe_model.h"
#include "platform/flash_folder.h"

namespace vex2::sim {

namespace {

// Metals lose little to the wall (loss factor ~0.001, thin-wall coupling small):
// beta ~1e-5 s/m, about 0.04 dB/m at 500 Hz. Polymer walls are lossy (loss factor
// ~0.06) and couple strongly to the water: beta ~2.5e-4..4.5e-4 s/m, about
// 0.1..0.2 dB/m already at 50 Hz. Cement-based pipes sit between.
// Factory indices: 0 asbestos cement, 1 copper, 2 ductile iron, 3 HDPE, 4 cast
// iron, 5 LDPE, 6 lead, 7 MDPE, 8 PVC, 9 reinforced concrete cylinder, 10 steel.
constexpr std::array<MaterialModel, 12> kMaterials{{
    {"steel", 10, 1350.0, 1.0e-5, false},
    {"cast_iron", 4, 1250.0, 1.2e-5, false},
    {"ductile_iron", 2, 1200.0, 1.2e-5, false},
    {"copper", 1, 1300.0, 1.0e-5, false},
    {"lead", 6, 1200.0, 1.5e-5, false},
    {"asbestos_cement", 0, 1050.0, 4.0e-5, false},
    {"concrete", 9, 1100.0, 5.0e-5, false},
    {"pvc", 8, 480.0, 2.5e-4, true},
    {"mdpe", 7, 400.0, 4.5e-4, true},
    {"hdpe", 3, 380.0, 4.5e-4, true},
    {"ldpe", 5, 300.0, 5.0e-4, true},
    {"pe", 7, 400.0, 4.5e-4, true},
}};

struct VelocityTable {
    std::mutex mutex;
    std::filesystem::path file;  // empty: the factory folder's
    bool loaded = false;
    bool valid = false;
    MaterialTable table{};
};

VelocityTable& Table()
{
    static VelocityTable t;
    return t;
}

}  // namespace

void SetVelocityTableFile(const std::filesystem::path& file)
{
    VelocityTable& t = Table();
    std::lock_guard lock(t.mutex);
    t.file = file;
    t.loaded = false;
}

double MaterialVelocity(const MaterialModel& material, double diameterMm)
{
    VelocityTable& t = Table();
    std::lock_guard lock(t.mutex);
    if (!t.loaded) {
        t.loaded = true;
        t.valid = false;
        std::memset(t.table, 0, sizeof t.table);
        const auto file =
            t.file.empty() ? platform::FactoryDataFolder() / CPipeMaterialsDB::MATERIAL_LIST_FILE : t.file;
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            CPipeMaterialsDB::ParseDiameterVelocityTable(text.str(), t.table);
            t.valid = true;
        }
    }
    if (t.valid && material.factoryIndex >= 0 && material.factoryIndex < MAX_MATERIALS) {
        const float v = LookupVelocity(t.table[material.factoryIndex], static_cast<float>(diameterMm));
        if (v >= 1.0f)
            return v;
    }
    return material.velocity_mps;
}

const MaterialModel* FindMaterial(std::string_view name)
{
    for (const auto& m : kMaterials) {
        if (name == m.name) {
            return &m;
        }
    }
    return nullptr;
}

std::string KnownMaterialNames()
{
    std::string list;
    for (const auto& m : kMaterials) {
        list += (list.empty() ? "" : ", ") + std::string(m.name);
    }
    return list;
}

}  // namespace vex2::sim
