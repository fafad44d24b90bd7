// basesim's scenario files are written by hand: any text must give a scenario
// whose values lie in the ranges the simulator relies on, or one line naming
// the field - never an exception out of the parser.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scenario.h"

namespace {

// Feeds the raw input to the scenario parser as text and aborts when the outcome breaks its
// contract: a refusal must carry a message, and an accepted scenario must have every checked value
// in range. The helper here also rejects NaN and infinity, and its bounds are inclusive, so fields
// that must be above zero get a second test.
bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vex2::sim;
    std::string error;
    const auto s = ParseScenario(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!s) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (s->segments.empty() || s->segments.size() > 10 || !(s->PipeLength() > 0) || !std::isfinite(s->PipeLength()))
        std::abort();
    for (const auto& seg : s->segments)
        if (!within(seg.length_m, 0, 100000) || !(seg.length_m > 0) || !within(seg.diameter_mm, 0, 5000) ||
            !(seg.diameter_mm > 0))
            std::abort();
    for (const auto& u : s->units) {
        // The simulated base unit casts these to single bytes for its replies, so 256 would
        // silently go out as 0.
        if (u.battery < 0 || u.battery > 255 || u.firmware.letter < 0 || u.firmware.letter > 255 ||
            !within(u.radio_bit_error_rate, 0, 1) || (u.position_m && !within(*u.position_m, 0, 100000)))
            std::abort();
        for (const int reading : u.diagnostics)
            if (reading < 0 || reading > 65535)
                std::abort();
    }
    for (const auto& leak : s->leaks)
        if (!within(leak.position_m, 0, 100000) || !within(leak.level_db, -120, 60) ||
            (leak.shape == LeakShape::Band && !(leak.low_hz < leak.high_hz)))
            std::abort();
    const auto& f = s->faults;
    if (!within(f.byte_corruption_rate, 0, 1) || !within(f.dropped_byte_rate, 0, 1) || f.reply_delay_ms < 0)
        std::abort();
    // Event units index the base unit's stopped and pulled arrays directly, without a bounds check
    // there, so the parser has to keep them within 0 to kUnitCount - 1.
    for (const auto* events : {&f.stop_answering, &f.sensor_pulled})
        for (const auto& e : *events)
            if (e.unit < 0 || e.unit >= kUnitCount)
                std::abort();
    for (const auto& start : f.start_failures)
        if (start.unit < 0 || start.unit >= kUnitCount)
            std::abort();
    return 0;
}
