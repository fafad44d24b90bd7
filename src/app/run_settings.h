// What the run supervision reads of the application at each status period.
#pragma once

#include <cstdint>

namespace vex2 {

class IRunSettings {
public:
    virtual ~IRunSettings() = default;
    virtual std::int32_t RadioPower() const = 0;
    virtual std::int32_t SensorCombination() const = 0;
    // The comms thread's request to go on with a run (the display went dark or
    // came back during it); reading clears it.
    virtual bool TakeContinueCorrelation() = 0;
};

}  // namespace vex2
