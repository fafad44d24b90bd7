#include "ui/ui_context.h"

#include <algorithm>

#include "device/keypad_messages.h"
#include "device/string_table.h"
#include "platform/trace.h"
#include "ui/vex_dialog.h"

namespace vex2::ui {

UiContext& UiContext::Instance()
{
    static UiContext context;
    return context;
}

void UiContext::PushActive(CVexDialog* dialog)
{
    RemoveActive(dialog);
    m_Active.push_back(dialog);
}

void UiContext::RemoveActive(CVexDialog* dialog)
{
    m_Active.erase(std::remove(m_Active.begin(), m_Active.end(), dialog), m_Active.end());
}

bool UiContext::PostToActive(std::uint32_t message)
{
    CVexDialog* active = ActiveDialog();
    if (!active)
        return false;
    if (m_bMeasuringKeys && message >= WM_KEY_1 && message <= WM_KEY_ESC && !m_bKeyAwaitingPaint) {
        m_tKeyPosted = std::chrono::steady_clock::now();
        m_bKeyAwaitingPaint = true;
    }
    return m_Registry.PostMessage(active->Handle(), message, 0, 0);
}

void UiContext::ScreenPainting()
{
    if (!m_bKeyAwaitingPaint)
        return;
    m_bKeyAwaitingPaint = false;
    const std::chrono::duration<double, std::milli> latency = std::chrono::steady_clock::now() - m_tKeyPosted;
    platform::TraceF("Key to repaint %.2f ms", latency.count());
}

void UiContext::CloseAllScreens()
{
    m_bClosingAll = true;
    // Innermost first; each loop returns once control comes back to it.
    const std::vector<CVexDialog*> front(m_Active.rbegin(), m_Active.rend());
    for (CVexDialog* dialog : front)
        if (dialog->IsRunningModal())
            dialog->EndDialog(IDCANCEL);
}

bool UiContext::SetServiceAccessCode(const std::string& code)
{
    if (code.size() != 4 || code.find_first_not_of("7890") != std::string::npos)
        return false;
    m_strServiceAccessCode = code;
    return true;
}

QString Str(std::uint32_t id)
{
    return QString::fromStdString(LoadString(id));
}

}  // namespace vex2::ui
