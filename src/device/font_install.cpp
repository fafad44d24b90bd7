/*
 * Picks a font file, tells whether it is already in place, and copies it. The copy and the check
 * depend on each other: the copy takes over the source's modification time, and the check compares
 * exactly that time and the size. File system errors come back as error codes or results.
 */
#include "device/font_install.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/file_replace.h"
#include "platform/trace.h"

namespace vex2 {

namespace fs = std::filesystem;

fs::path UserFontFolder()
{
    // Only an absolute path counts; a relative or empty value falls through to the home folder.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return fs::path(data) / "fonts";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "fonts";
}

fs::path SystemCjkFontFile() { return "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"; }

std::optional<FontSource> ChooseFontSource(const platform::FlashFolder& flash, const fs::path& systemFont)
{
    std::error_code ec;
    // With an error code passed, a failed lookup reads as "no regular file" and the system font
    // gets its turn.
    if (auto inFlash = flash.PathOf(FLASH_FONT_FILE); inFlash && fs::is_regular_file(*inFlash, ec))
        return FontSource{*inFlash, true};
    if (fs::is_regular_file(systemFont, ec))
        return FontSource{systemFont, false};
    return std::nullopt;
}

bool FontAlreadyInstalled(const fs::path& source, const fs::path& target)
{
    // One code per call, because a later call that succeeds would clear the error of an earlier
    // one.
    std::error_code ec1, ec2, ec3, ec4;
    const auto sourceSize = fs::file_size(source, ec1);
    const auto targetSize = fs::file_size(target, ec2);
    const auto sourceTime = fs::last_write_time(source, ec3);
    const auto targetTime = fs::last_write_time(target, ec4);
    return !ec1 && !ec2 && !ec3 && !ec4 && sourceSize == targetSize && sourceTime == targetTime;
}

FontCopyResult CopyFontFile(const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    const auto size = fs::file_size(source, ec);
    // Checked before the buffer is allocated, so the limit also bounds the memory used; a file of
    // exactly 64 MiB still passes.
    if (ec || size == 0 || size > FONT_FILE_LIMIT) {
        platform::TraceF("Font: %s cannot be read or has an impossible size", source.c_str());
        return FontCopyResult::CannotRead;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::ifstream in(source, std::ios::binary);
    // A file that shrank since its size was taken gives a short read, which fails here before the
    // target is touched.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        platform::TraceF("Font: %s cannot be read", source.c_str());
        return FontCopyResult::CannotRead;
    }
    fs::create_directories(target.parent_path(), ec);
    if (const std::error_code written = platform::WriteFileReplacing(target, bytes)) {
        platform::TraceF("Font: %s cannot be written (%s)", target.c_str(), written.message().c_str());
        return FontCopyResult::CannotWrite;
    }
    // The same time marks the copy as made: later starts leave it alone.
    fs::last_write_time(target, fs::last_write_time(source, ec), ec);
    platform::TraceF("Font: %s installed as %s", source.c_str(), target.c_str());
    return FontCopyResult::Copied;
}

}  // namespace vex2
