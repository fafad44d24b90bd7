// The font-copy box of the start-up: "please wait" while the screen font is
// installed into the user's font folder (device/font_install.h). The copy
// starts 200 ms after the box opens, so that the box is on the screen first;
// the box then closes itself. A font file that is missing or that is no CJK
// font leaves a message id for the caller to show; nothing is installed from it.
//
// The file work (reading a font of several megabytes to check it and learn its
// family, copying it) runs on a worker thread: on the screens' thread it held
// the first start's screens for about 57 ms. The screens' thread keeps only
// the registration of the family, when it is new, and the substitution.
// The box itself: screens' thread only.
#pragma once

#include <QFutureWatcher>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>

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

    // What the worker hands back.
    struct Installed {
        std::uint32_t message = 0;  // 0, or the message for the caller
        QString file;               // the installed copy; empty: nothing to register
        QString family;             // its family
    };
    // The worker's job (any thread): installs and checks the copy.
    using Installer = std::function<Installed(const platform::FlashFolder& flash, const std::filesystem::path& fontFolder,
                                              const std::filesystem::path& systemFont)>;
    static Installed InstallFile(const platform::FlashFolder& flash, const std::filesystem::path& fontFolder,
                                 const std::filesystem::path& systemFont);

    CChineseFontFileCopy(UiContext& ui, platform::FlashFolder flash, std::filesystem::path fontFolder,
                         std::filesystem::path systemFont, QWidget* parent = nullptr);
    // Tests: another job for the worker.
    CChineseFontFileCopy(UiContext& ui, platform::FlashFolder flash, std::filesystem::path fontFolder,
                         std::filesystem::path systemFont, Installer installer, QWidget* parent = nullptr);

    // False when the installed font is already a copy of the one to install:
    // the box is then not shown at all.
    bool InstallNeeded() const;
    // The message to show once the box has closed (0: none).
    std::uint32_t MessageId() const { return m_nMessage; }
    // The font family the screens' "MingLiU" now maps to (empty: unchanged).
    const QString& InstalledFamily() const { return m_strFamily; }

    // Whether `file` is a font Qt can read that has Chinese characters. Any thread.
    static bool IsUsableCjkFont(const std::filesystem::path& file);

    void OnTimer(int id) override;

protected:
    void OnInitDialog() override;

private:
    // Screens' thread, when the worker is done.
    void take(const Installed& installed);

    platform::FlashFolder m_Flash;
    std::filesystem::path m_FontFolder;
    std::filesystem::path m_SystemFont;
    Installer m_Installer;
    QFutureWatcher<Installed> m_Worker;
    std::uint32_t m_nMessage = 0;
    QString m_strFamily;
};

}  // namespace vex2::ui
