// Pipe materials as the leak-noise model sees them: the typical velocity of the
// leak noise in a water-filled pipe and the attenuation factor beta of
// exp(-beta * f * x). Sources and reasoning: sim/README.md.
#pragma once

#include <string>
#include <string_view>

namespace vex2::sim {

struct MaterialModel {
    const char* name;
    double velocity_mps;  // typical propagation velocity of leak noise
    double beta_s_per_m;  // amplitude attenuation per metre per hertz
    bool plastic;
};

// nullptr for an unknown name.
const MaterialModel* FindMaterial(std::string_view name);
// "cast_iron, ductile_iron, ..." for error messages.
std::string KnownMaterialNames();

}  // namespace vex2::sim
