#include "ui/ui_context.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "device/keypad_messages.h"
#include "device/string_table.h"
#include "pipes/pipe_materials_db.h"
#include "platform/trace.h"
#include "ui/vex_dialog.h"

namespace vex2::ui {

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

namespace {

// Milliseconds since the process was started (its start time in the kernel's
// accounts), for the cold-start figure; negative when they cannot be read.
double ms_since_process_start()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1;
    // Field 22 (start time in clock ticks since boot) follows the command name,
    // which may hold spaces: count from its closing parenthesis.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    int read = 0;
    while (read < 20 && fields >> field)
        ++read;
    if (read < 20)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double startMs = std::strtod(field.c_str(), nullptr) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6 - startMs;
}

}  // namespace

void UiContext::ScreenPainting(const char* screen)
{
    if (m_bMeasuringKeys && m_FirstPainted.insert(screen).second)
        platform::TraceF("First paint of %s %.0f ms after the process started", screen, ms_since_process_start());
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

QString Str(const StringTable& strings, std::uint32_t id)
{
    return QString::fromStdString(strings.Get(id));
}

QString Tr(const StringTable& table, const char* chinese)
{
    if (table.CurrentLanguage() == Language::Chinese)
        return QString::fromUtf8(chinese);
    const auto id = table.IdOfText(chinese, Language::Chinese);
    return QString::fromStdString(id ? table.Get(*id) : std::string(chinese));
}

QString MaterialShownName(const StringTable& table, const std::string& stored)
{
    // The catalogue holds each factory name in both languages, one per index.
    if (table.CurrentLanguage() != Language::Chinese)
        for (std::uint32_t id = FACTORY_MATERIAL_NAME_FIRST_ID; id < FACTORY_MATERIAL_NAME_FIRST_ID + MAX_MATERIALS; ++id)
            if (table.Find(id, Language::Chinese) == stored)
                return QString::fromStdString(table.Get(id));
    return QString::fromStdString(stored);
}

}  // namespace vex2::ui
