#include "screens/device/chinese_font_file_copy.h"

#include <QFont>
#include <QFontDatabase>
#include <QRawFont>
#include <QtConcurrent/QtConcurrentRun>

#include "device/font_install.h"
#include "platform/trace.h"

namespace vex2::ui {

CChineseFontFileCopy::CChineseFontFileCopy(UiContext& ui, platform::FlashFolder flash, std::filesystem::path fontFolder,
                                           std::filesystem::path systemFont, QWidget* parent)
    : CChineseFontFileCopy(ui, std::move(flash), std::move(fontFolder), std::move(systemFont), &InstallFile, parent)
{
}

CChineseFontFileCopy::CChineseFontFileCopy(UiContext& ui, platform::FlashFolder flash, std::filesystem::path fontFolder,
                                           std::filesystem::path systemFont, Installer installer, QWidget* parent)
    : CVexDialog(ui, parent, QSize(139 * DU, 66 * DU)),
      m_Flash(std::move(flash)),
      m_FontFolder(std::move(fontFolder)),
      m_SystemFont(std::move(systemFont)),
      m_Installer(std::move(installer))
{
    AddPicture(458, PIC_WAIT, rect().adjusted(4, 4, -4, -4));
    // A box closed before the worker is done (the instrument quitting) is
    // destroyed with its watcher: the result is then dropped; the worker ends
    // by itself and the application waits for it at exit.
    connect(&m_Worker, &QFutureWatcher<Installed>::finished, this, [this] {
        take(m_Worker.result());
        EndDialog(IDOK);
    });
}

bool CChineseFontFileCopy::InstallNeeded() const
{
    const auto source = ChooseFontSource(m_Flash, m_SystemFont);
    return !source || !FontAlreadyInstalled(source->file, m_FontFolder / INSTALLED_FONT_FILE);
}

bool CChineseFontFileCopy::IsUsableCjkFont(const std::filesystem::path& file)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size == 0 || size > FONT_FILE_LIMIT)
        return false;
    const QRawFont font(QString::fromStdString(file.string()), 16);
    // 相 (correlation): a font without it would draw the screens as boxes.
    return font.isValid() && font.supportsCharacter(QChar(0x76F8));
}

void CChineseFontFileCopy::OnInitDialog() { SetTimer(COPY_TIMER, COPY_DELAY_MS); }

void CChineseFontFileCopy::OnTimer(int id)
{
    if (id != COPY_TIMER)
        return;
    KillTimer(COPY_TIMER);
    m_Worker.setFuture(QtConcurrent::run(m_Installer, m_Flash, m_FontFolder, m_SystemFont));
}

CChineseFontFileCopy::Installed CChineseFontFileCopy::InstallFile(const platform::FlashFolder& flash,
                                                                  const std::filesystem::path& fontFolder,
                                                                  const std::filesystem::path& systemFont)
{
    Installed result;
    auto source = ChooseFontSource(flash, systemFont);
    if (source && source->fromFlash && !IsUsableCjkFont(source->file)) {
        platform::TraceF("Font: %s is not a usable CJK font, not installed", source->file.c_str());
        result.message = E_FONT_DAMAGED;
        source.reset();
        if (IsUsableCjkFont(systemFont))
            source = FontSource{systemFont, false};
    }
    if (!source) {
        if (result.message == 0)
            result.message = E_NO_FONT;
        platform::Trace("Font: no screen font to install");
        return result;
    }
    const std::filesystem::path target = fontFolder / INSTALLED_FONT_FILE;
    if (FontAlreadyInstalled(source->file, target))
        return result;
    switch (CopyFontFile(source->file, target)) {
    case FontCopyResult::CannotRead:
        if (result.message == 0)
            result.message = source->fromFlash ? E_FONT_DAMAGED : E_NO_FONT;
        return result;
    case FontCopyResult::CannotWrite:
        if (result.message == 0)
            result.message = E_FONT_FOLDER;
        return result;
    case FontCopyResult::Copied: break;
    }
    // Reading the family loads the whole font: the slow part, kept here.
    result.file = QString::fromStdString(target.string());
    result.family = QRawFont(result.file, 16).familyName();
    return result;
}

void CChineseFontFileCopy::take(const Installed& installed)
{
    m_nMessage = installed.message;
    if (installed.family.isEmpty())
        return;
    // The font folder is read by the system at its next start; the running
    // screens take the font now, unless the system already has its family
    // (a second registration would tie the family to this one file).
    if (!QFontDatabase::families().contains(installed.family) && QFontDatabase::addApplicationFont(installed.file) < 0)
        return;
    m_strFamily = installed.family;
    QFont::insertSubstitution(QStringLiteral("MingLiU"), m_strFamily);
    platform::TraceF("Font: MingLiU is %s", m_strFamily.toUtf8().constData());
}

}  // namespace vex2::ui
