// The font-copy box of the start-up: "please wait" while the screen font is
// installed into the user's font folder (device/font_install.h). The copy
// starts 200 ms after the box opens, so that the box is on the screen first;
// the box then closes itself. A font file that is missing or that is no CJK
// font leaves a message id for the caller to show; nothing is installed from it.
// Screens' thread only.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/flash_folder.h"
#include "ui/vex_dialog.h"

namespace vex2::ui {

class CChineseFontFileCopy : public CVexDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 457;
    static constexpr int COPY_TIMER = 1;
    static constexpr int COPY_DELAY_MS = 200;
    static constexpr std::uint32_t E_FONT_DAMAGED = 64213;
    static constexpr std::uint32_t E_NO_FONT = 64214;
    static constexpr std::uint32_t E_FONT_FOLDER = 64215;

    CChineseFontFileCopy(platform::FlashFolder flash, std::filesystem::path fontFolder,
                         std::filesystem::path systemFont, QWidget* parent = nullptr);

    // False when the installed font is already a copy of the one to install:
    // the box is then not shown at all.
    bool InstallNeeded() const;
    // The message to show once the box has closed (0: none).
    std::uint32_t MessageId() const { return m_nMessage; }
    // The font family the screens' "MingLiU" now maps to (empty: unchanged).
    const QString& InstalledFamily() const { return m_strFamily; }

    // Whether `file` is a font Qt can read that has Chinese characters.
    static bool IsUsableCjkFont(const std::filesystem::path& file);

    void OnTimer(int id) override;

protected:
    void OnInitDialog() override;

private:
    void install();

    platform::FlashFolder m_Flash;
    std::filesystem::path m_FontFolder;
    std::filesystem::path m_SystemFont;
    std::uint32_t m_nMessage = 0;
    QString m_strFamily;
};

}  // namespace vex2::ui
