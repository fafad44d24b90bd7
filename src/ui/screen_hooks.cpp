#include "ui/screen_hooks.h"

#include "app/app_screens.h"
#include "ui/error_dialog.h"

namespace vex2::ui {

namespace {
constexpr std::uint32_t IDS_NOT_AVAILABLE = 64063;
}

ScreenHooks& Hooks()
{
    static ScreenHooks hooks;
    return hooks;
}

void RunHook(const std::function<void()>& hook)
{
    if (hook)
        hook();
    else
        DisplayErrorMessage(IDS_NOT_AVAILABLE, MSG_STYLE_WARNING);
}

}  // namespace vex2::ui
