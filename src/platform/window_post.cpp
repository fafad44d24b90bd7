/*
 * Maps window handles to delivery functions, and offers a recorder with the same PostMessage()
 * interface. A post to 0, or to an unknown or dead handle, returns false. Each class locks its own
 * mutex before touching its data.
 */
#include "platform/window_post.h"

#include <algorithm>

namespace vex2::platform {

WindowHandle WindowRegistry::Register(Delivery delivery)
{
    std::lock_guard lock(mutex_);
    // Handles count up and are not reused after Unregister(), so a stale handle finds nothing
    // instead of a newer window.
    const WindowHandle handle = next_++;
    windows_.emplace(handle, std::move(delivery));
    return handle;
}

void WindowRegistry::Unregister(WindowHandle window)
{
    std::lock_guard lock(mutex_);
    windows_.erase(window);
}

bool WindowRegistry::IsAlive(WindowHandle window) const
{
    std::lock_guard lock(mutex_);
    return windows_.count(window) != 0;
}

bool WindowRegistry::PostMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (window == 0)
        return false;
    // Deliver under the lock: Unregister() then cannot return while a delivery to
    // that window is still running. Deliveries only queue, so this is short.
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end())
        return false;
    // A delivery must not call back into this registry: the mutex is held here and is not
    // recursive.
    it->second(message, wParam, lParam);
    return true;
}

bool RecordingPoster::PostMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard lock(mutex_);
    if (window == 0 || std::find(dead_.begin(), dead_.end(), window) != dead_.end())
        return false;
    posts_.push_back({window, message, wParam, lParam});
    return true;
}

void RecordingPoster::MarkDead(WindowHandle window)
{
    std::lock_guard lock(mutex_);
    dead_.push_back(window);
}

std::vector<RecordingPoster::Post> RecordingPoster::Posts() const
{
    std::lock_guard lock(mutex_);
    return posts_;
}

void RecordingPoster::Clear()
{
    std::lock_guard lock(mutex_);
    // Handles marked dead stay dead; only the posts are forgotten.
    posts_.clear();
}

}  // namespace vex2::platform
