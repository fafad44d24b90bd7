// Comms threads for tests that run the application without a base unit.
#pragma once

#include <memory>

#include "app/vex2_app.h"

namespace vex2::fakes {

// A thread that cannot be created: the start-up reports 62172 at once.
struct UncreatableCommsThread final : ICommsThread {
    bool Start(CThreadMessageExchange&) override { return false; }
    bool IsRunning() const override { return false; }
    void AbandonWaits() override {}
    void Terminate() override {}
};

// A thread that starts and runs but serves nothing: requests stay queued.
struct SilentCommsThread final : ICommsThread {
    bool Start(CThreadMessageExchange&) override { return true; }
    bool IsRunning() const override { return true; }
    void AbandonWaits() override {}
    void Terminate() override {}
};

template <class Thread> CommsThreadFactory MakesCommsThread()
{
    return [](ICommsThreadHost&) -> std::unique_ptr<ICommsThread> { return std::make_unique<Thread>(); };
}

}  // namespace vex2::fakes
