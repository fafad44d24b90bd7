// Posting window messages from the core (mostly the comms thread) to screens.
// Screens are known to the core only by an opaque handle; posting to a handle
// whose window is gone, or to 0, delivers nothing. Posting never waits.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vex2::platform {

using WindowHandle = std::uintptr_t;
using WPARAM = std::intptr_t;
using LPARAM = std::intptr_t;

class IWindowPoster {
public:
    virtual ~IWindowPoster() = default;
    // Returns true when the message was queued for a live window.
    virtual bool PostMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
};

// The registry of live windows. A screen registers a delivery function when it is
// created and unregisters before it is destroyed; the delivery function must only
// queue (the Qt layer uses a queued invocation on the screen's thread).
// Called from any thread.
class WindowRegistry final : public IWindowPoster {
public:
    using Delivery = std::function<void(std::uint32_t message, WPARAM wParam, LPARAM lParam)>;

    WindowHandle Register(Delivery delivery);
    void Unregister(WindowHandle window);
    bool IsAlive(WindowHandle window) const;

    bool PostMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    mutable std::mutex mutex_;  //!< Protects windows_ and next_
    std::unordered_map<WindowHandle, Delivery> windows_;
    WindowHandle next_ = 0x100;
};

// Records every post, for tests. Handles listed as dead receive nothing.
class RecordingPoster final : public IWindowPoster {
public:
    struct Post {
        WindowHandle window;
        std::uint32_t message;
        WPARAM wParam;
        LPARAM lParam;
        friend bool operator==(const Post&, const Post&) = default;
    };

    bool PostMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam) override;
    void MarkDead(WindowHandle window);
    std::vector<Post> Posts() const;
    void Clear();

private:
    mutable std::mutex mutex_;  //!< Protects posts_ and dead_
    std::vector<Post> posts_;
    std::vector<WindowHandle> dead_;
};

}  // namespace vex2::platform
