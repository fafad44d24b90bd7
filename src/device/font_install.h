// Installing the screen font: the font kept in the flash folder ("Mingliu.fd")
// is copied into the user's font folder as "Mingliu.ttc" (the instrument's
// "\windows\fonts\"); when the flash folder has none, the distribution's CJK
// font the screens already use is installed under that name instead. A copy
// that is already in place (same size and time) is not made again, so only a
// first start spends time on it.
//
// Screens' thread (the font-copy box); the checks of the font's contents are
// the Qt side's (screens/device/chinese_font_file_copy).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/flash_folder.h"

namespace vex2 {

inline constexpr const char* FLASH_FONT_FILE = "Mingliu.fd";
inline constexpr const char* INSTALLED_FONT_FILE = "Mingliu.ttc";
// Larger than any screen font; a bigger file is refused unread.
inline constexpr std::uintmax_t FONT_FILE_LIMIT = 64u << 20;

// $XDG_DATA_HOME/fonts, else ~/.local/share/fonts.
std::filesystem::path UserFontFolder();
// The distribution's CJK font (WenQuanYi Micro Hei).
std::filesystem::path SystemCjkFontFile();

struct FontSource {
    std::filesystem::path file;
    bool fromFlash = false;
};

// The flash folder's font when it has one, else `systemFont` when it exists.
std::optional<FontSource> ChooseFontSource(const platform::FlashFolder& flash,
                                           const std::filesystem::path& systemFont);

// Whether `target` is already a copy of `source` (same size and modification time).
bool FontAlreadyInstalled(const std::filesystem::path& source, const std::filesystem::path& target);

enum class FontCopyResult { Copied, CannotRead, CannotWrite };
// Copies through the crash-safe save path (the folder is created when missing)
// and gives the copy the source's modification time.
FontCopyResult CopyFontFile(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace vex2
