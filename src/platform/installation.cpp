#include "platform/installation.h"

#include <system_error>

// Generated from cmake/version.h.in into the build tree; only this file sees it,
// so a new version recompiles one file.
#include "vex2_version.h"

namespace vex2::platform {

const char* ProgramVersion() { return VEX2_VERSION; }

const std::filesystem::path& InstalledDataFolder()
{
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec)
            return std::filesystem::path();
        const auto share = (program.parent_path() / ".." / "share" / "vex2").lexically_normal();
        return std::filesystem::is_directory(share, ec) ? share : std::filesystem::path();
    }();
    return folder;
}

}  // namespace vex2::platform
