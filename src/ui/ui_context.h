// What every screen shares: the window registry through which the core posts to
// screens, the keypad's text entry state, the stack of screens in front (key
// messages go to its top), the application object when there is one, and the
// service settings of this build.
//
// Screens' thread only, except Registry(), which the comms thread posts through.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "device/multi_tap.h"
#include "platform/window_post.h"

namespace vex2 {
class CVEX2App;
}

namespace vex2::ui {

class CVexDialog;

// The shared background of every screen.
inline constexpr int BACKGROUND_RED = 0xD9;
inline constexpr int BACKGROUND_GREEN = 0xE1;
inline constexpr int BACKGROUND_BLUE = 0xEC;

class UiContext {
public:
    static UiContext& Instance();

    platform::WindowRegistry& Registry() { return m_Registry; }
    KeypadText& Keypad() { return m_Keypad; }

    // The application object; null in tests that run screens alone.
    CVEX2App* App() const { return m_pApp; }
    void SetApp(CVEX2App* app) { m_pApp = app; }

    // Screens in front, the last one active. Modal screens push themselves.
    void PushActive(CVexDialog* dialog);
    void RemoveActive(CVexDialog* dialog);
    CVexDialog* ActiveDialog() const { return m_Active.empty() ? nullptr : m_Active.back(); }
    // Posts a key message to the active screen (queued); false when there is none.
    bool PostToActive(std::uint32_t message);

    // Four digits of 7, 8, 9 and 0 that open the service menu.
    const std::string& ServiceAccessCode() const { return m_strServiceAccessCode; }
    // False (code unchanged) unless `code` is four characters of 7, 8, 9, 0.
    bool SetServiceAccessCode(const std::string& code);

    // The service flag "Flip negative correlations to positive" (not persisted)
    // and the beacons, when no application object holds them.
    bool FlipNegativeCorrelations() const { return m_bFlipNegative; }
    void SetFlipNegativeCorrelations(bool on) { m_bFlipNegative = on; }
    bool BeaconsOn() const { return m_bBeaconsOn; }
    void SetBeaconsOn(bool on) { m_bBeaconsOn = on; }

private:
    platform::WindowRegistry m_Registry;
    KeypadText m_Keypad;
    CVEX2App* m_pApp = nullptr;
    std::vector<CVexDialog*> m_Active;
    std::string m_strServiceAccessCode = "9770";
    bool m_bFlipNegative = true;  // the application switches flipping on at every start
    bool m_bBeaconsOn = true;
};

// The string table's text of `id` as a QString (empty when it has none).
QString Str(std::uint32_t id);

}  // namespace vex2::ui
