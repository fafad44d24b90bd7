// What every screen shares, as the platform's window manager would: the window
// registry through which the core posts to screens, the keypad's text entry
// state, the stack of screens in front (key messages go to its top) and the
// service access code of this build, and the string table the screens read
// their texts from. One is made where the instrument is assembled and handed to
// every screen at construction (CVexDialog), as are the application and the
// screens it opens; nothing looks it up.
//
// Screens' thread only, except Registry(), which the comms thread posts through.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "device/multi_tap.h"
#include "device/string_table.h"
#include "platform/window_post.h"

namespace vex2::ui {

class CVexDialog;

// The shared background of every screen.
inline constexpr int BACKGROUND_RED = 0xD9;
inline constexpr int BACKGROUND_GREEN = 0xE1;
inline constexpr int BACKGROUND_BLUE = 0xEC;

class UiContext {
public:
    // `strings`: the table every screen reads its texts from (outlives the context).
    explicit UiContext(StringTable& strings) : m_Strings(strings) {}
    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    StringTable& Strings() const { return m_Strings; }

    platform::WindowRegistry& Registry() { return m_Registry; }
    KeypadText& Keypad() { return m_Keypad; }

    // Screens in front, the last one active. Modal screens push themselves.
    void PushActive(CVexDialog* dialog);
    void RemoveActive(CVexDialog* dialog);
    CVexDialog* ActiveDialog() const { return m_Active.empty() ? nullptr : m_Active.back(); }
    // Posts a key message to the active screen (queued); false when there is none.
    bool PostToActive(std::uint32_t message);

    // Responsiveness figures (vex2 with VEX2_MEASURE set): a key message posted
    // to the screen in front is timed until a screen next paints, and the time
    // is traced as "Key to repaint N ms" for the soak benchmark.
    void SetMeasuringKeys(bool on) { m_bMeasuringKeys = on; }
    bool MeasuringKeys() const { return m_bMeasuringKeys; }
    // A screen begins to paint; the first paint of each screen class is traced
    // with the time since the process started (the cold-start figure).
    void ScreenPainting(const char* screen);

    // Shutting down: ends every modal screen in front (IDCANCEL), and any screen
    // opened until Reopen() returns at once with IDCANCEL.
    void CloseAllScreens();
    bool ClosingAllScreens() const { return m_bClosingAll; }
    void Reopen() { m_bClosingAll = false; }

    // Four digits of 7, 8, 9 and 0 that open the service menu.
    const std::string& ServiceAccessCode() const { return m_strServiceAccessCode; }
    // False (code unchanged) unless `code` is four characters of 7, 8, 9, 0.
    bool SetServiceAccessCode(const std::string& code);

private:
    StringTable& m_Strings;
    platform::WindowRegistry m_Registry;
    KeypadText m_Keypad;
    std::vector<CVexDialog*> m_Active;
    bool m_bClosingAll = false;
    bool m_bMeasuringKeys = false;
    bool m_bKeyAwaitingPaint = false;
    std::chrono::steady_clock::time_point m_tKeyPosted{};
    std::set<std::string> m_FirstPainted;
    std::string m_strServiceAccessCode = "9770";
};

// The string table's text of `id` in the chosen language, as a QString (empty
// when it has none). Screens call their CVexDialog's Str, Tr and
// MaterialShownName, which read the table they were given.
QString Str(const StringTable& strings, std::uint32_t id);
// A label written in the screens' source in Chinese, in the chosen language:
// the catalogue holds every such label with its English (ids from 66010). A
// text the catalogue lacks is shown as written.
QString Tr(const StringTable& strings, const char* chinese);
// A material's name as the screens show it. The database and the files keep
// the factory names in Chinese (files are matched by them); in English a
// factory name is shown translated, any other name as the crew typed it.
QString MaterialShownName(const StringTable& strings, const std::string& stored);

}  // namespace vex2::ui
