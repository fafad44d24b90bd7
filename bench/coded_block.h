// A block of basesim's physics as the base unit sends it: coded spectrum in a
// data-block record, for benchmarks that feed the engine without a line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "comms/data_block_record.h"
#include "correlation/noise_synth.h"
#include "leak_physics.h"

namespace vex2::bench {

inline DataBlockRecord Coded(const sim::TimeBlock& samples, int unit, std::uint16_t number)
{
    DataBlockRecord r{};
    const CodedSpectrum coded = CodeUnitSpectrum(UnitBlockSpectrum(samples));
    r.source = static_cast<std::uint8_t>(unit);
    r.sensor_status = 1;
    r.block_number = number;
    r.gain_exponent = coded.gain_exponent;
    r.block_size = static_cast<std::uint16_t>(std::min(coded.samples.size(), std::size(r.samples)));
    std::memcpy(r.samples.data(), coded.samples.data(), r.block_size);
    return r;
}

}  // namespace vex2::bench
