// The application's side of the comms thread in tests: fixed display settings
// and a count of the continue-correlation requests.
#pragma once

#include <atomic>

#include "comms/comms_thread.h"

namespace vex2::test {

struct FakeCommsHost final : ICommsThreadHost {
    LcdSettings lcd;
    std::atomic<int> continueRequests{0};
    LcdSettings GetLcdSettings() const override { return lcd; }
    void RequestContinueCorrelation() override { ++continueRequests; }
};

}  // namespace vex2::test
