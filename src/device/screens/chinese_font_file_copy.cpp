/*
 * Shows a wait box, installs the screen font from a one-shot timer and closes the box. The font
 * comes from ChooseFontSource, with the system font as second choice when the one in flash is
 * unusable. After the copy the font is also made known to the running Qt application. The outcome
 * is left in m_nMessage and m_strFamily, which the caller reads after the box has closed.
 */
#include "device/screens/chinese_font_file_copy.h"

#include <QFont>
#include <QFontDatabase>
#include <QRawFont>

#include "device/font_install.h"
#include "platform/trace.h"

namespace vex2::ui {

CChineseFontFileCopy::CChineseFontFileCopy(platform::FlashFolder flash, std::filesystem::path fontFolder,
                                           std::filesystem::path systemFont, QWidget* parent)
    : CVexDialog(parent, QSize(139 * DU, 66 * DU)),
      m_Flash(std::move(flash)),
      m_FontFolder(std::move(fontFolder)),
      m_SystemFont(std::move(systemFont))
{
    AddPicture(458, PIC_WAIT, rect().adjusted(4, 4, -4, -4));
}

// Also true when there is no source at all, so that the box runs and install() can leave E_NO_FONT
// for the caller.
bool CChineseFontFileCopy::InstallNeeded() const
{
    const auto source = ChooseFontSource(m_Flash, m_SystemFont);
    return !source || !FontAlreadyInstalled(source->file, m_FontFolder / INSTALLED_FONT_FILE);
}

bool CChineseFontFileCopy::IsUsableCjkFont(const std::filesystem::path& file)
{
    std::error_code ec;
    // A missing, empty or oversized file is turned away here, before Qt loads it.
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
    // Stopped first so that the copy runs once. The box closes with IDOK even after a failure;
    // MessageId() tells the difference.
    KillTimer(COPY_TIMER);
    install();
    EndDialog(IDOK);
}

void CChineseFontFileCopy::install()
{
    auto source = ChooseFontSource(m_Flash, m_SystemFont);
    // Only a font from flash is tested here. If it fails, E_FONT_DAMAGED stays set even when the
    // system font is then installed in its place, so the operator still hears of the damaged file.
    if (source && source->fromFlash && !IsUsableCjkFont(source->file)) {
        platform::TraceF("Font: %s is not a usable CJK font, not installed", source->file.c_str());
        m_nMessage = E_FONT_DAMAGED;
        source.reset();
        if (IsUsableCjkFont(m_SystemFont))
            source = FontSource{m_SystemFont, false};
    }
    if (!source) {
        // The first message wins: a damaged flash font is not reported over again as a missing
        // one.
        if (m_nMessage == 0)
            m_nMessage = E_NO_FONT;
        platform::Trace("Font: no screen font to install");
        return;
    }
    const std::filesystem::path target = m_FontFolder / INSTALLED_FONT_FILE;
    // Nothing is registered on this path, so InstalledFamily() stays empty.
    if (FontAlreadyInstalled(source->file, target))
        return;
    switch (CopyFontFile(source->file, target)) {
    case FontCopyResult::CannotRead:
        if (m_nMessage == 0)
            m_nMessage = source->fromFlash ? E_FONT_DAMAGED : E_NO_FONT;
        return;
    case FontCopyResult::CannotWrite:
        if (m_nMessage == 0)
            m_nMessage = E_FONT_FOLDER;
        return;
    case FontCopyResult::Copied: break;
    }
    // The font folder is read by the system at its next start; the running
    // screens take the font now, unless the system already has its family
    // (a second registration would tie the family to this one file).
    const QString file = QString::fromStdString(target.string());
    const QString family = QRawFont(file, 16).familyName();
    if (family.isEmpty())
        return;
    // A family the system already has skips the registration and goes straight to the
    // substitution. A negative result means that Qt did not take the file, and "MingLiU" then
    // stays unmapped.
    if (!QFontDatabase::families().contains(family) && QFontDatabase::addApplicationFont(file) < 0)
        return;
    m_strFamily = family;
    QFont::insertSubstitution(QStringLiteral("MingLiU"), m_strFamily);
    platform::TraceF("Font: MingLiU is %s", m_strFamily.toUtf8().constData());
}

}  // namespace vex2::ui
