// Pipe materials as the leak-noise model sees them: the velocity of the leak
// noise in a water-filled pipe and the attenuation factor beta of
// exp(-beta * f * x). Sources and reasoning: sim/README.md.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vex2::sim {

struct MaterialModel {
    const char* name;
    int factoryIndex;     // the instrument's material of the same kind
    double velocity_mps;  // typical velocity, used only when the factory table is missing
    double beta_s_per_m;  // amplitude attenuation per metre per hertz
    bool plastic;
};

// nullptr for an unknown name.
const MaterialModel* FindMaterial(std::string_view name);
// "cast_iron, ductile_iron, ..." for error messages.
std::string KnownMaterialNames();

// The velocity of `material` at internal diameter `diameterMm` as the
// instrument's shipped diameter/velocity table gives it, so that a pipe typed on
// the hand-held matches the simulated one; the model's typical value when the
// table cannot be read or has no row for the material.
double MaterialVelocity(const MaterialModel& material, double diameterMm);

// Where the table is read from; empty: the factory data folder's (for tests).
void SetVelocityTableFile(const std::filesystem::path& file);

}  // namespace vex2::sim
