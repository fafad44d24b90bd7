#include "materials.h"

#include <array>

namespace vex2::sim {

namespace {

// Metals lose little to the wall (loss factor ~0.001, thin-wall coupling small):
// beta ~1e-5 s/m, about 0.04 dB/m at 500 Hz. Polymer walls are lossy (loss factor
// ~0.06) and couple strongly to the water: beta ~2.5e-4..4.5e-4 s/m, about
// 0.1..0.2 dB/m already at 50 Hz. Cement-based pipes sit between.
constexpr std::array<MaterialModel, 10> kMaterials{{
    {"steel", 1350.0, 1.0e-5, false},
    {"cast_iron", 1250.0, 1.2e-5, false},
    {"ductile_iron", 1200.0, 1.2e-5, false},
    {"copper", 1300.0, 1.0e-5, false},
    {"asbestos_cement", 1050.0, 4.0e-5, false},
    {"concrete", 1100.0, 5.0e-5, false},
    {"pvc", 480.0, 2.5e-4, true},
    {"mdpe", 400.0, 4.5e-4, true},
    {"hdpe", 380.0, 4.5e-4, true},
    {"pe", 400.0, 4.5e-4, true},
}};

}  // namespace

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
