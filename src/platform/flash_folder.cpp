/*
 * Maps the instrument's flash memory to an ordinary folder: chooses where it lies, fills it at
 * start-up and turns device paths into paths inside it. Resolve strips the device prefix and hands
 * the rest to PathOf, which accepts plain file names only, so neither leads to a sub-folder or out
 * of the folder. Prepare creates the folder and copies in the factory files that are not there
 * yet. StartTraceLog needs the folder to exist if its file is to be created there.
 */
#include "platform/flash_folder.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/file_replace.h"
#include "platform/installation.h"
#include "platform/trace.h"

namespace vex2::platform {

FlashFolder::FlashFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

// The first source that is set and not empty wins: command line, VEX2_FLASH, XDG_DATA_HOME, HOME.
// The last resort is relative, so it depends on the current directory.
std::filesystem::path FlashFolder::Locate(const std::optional<std::string>& commandLineFolder)
{
    if (commandLineFolder && !commandLineFolder->empty())
        return *commandLineFolder;
    if (const char* env = std::getenv("VEX2_FLASH"); env && *env)
        return env;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "vex2" / "flash";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "vex2" / "flash";
    return std::filesystem::path("vex2-flash");
}

bool FlashFolder::IsPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    for (char c : name) {
        // Backslash and colon are ordinary characters in a Linux file name but separators in
        // device paths, so they are refused too.
        if (c == '/' || c == '\\' || c == ':' || c == '\0')
            return false;
    }
    return true;
}

std::optional<std::filesystem::path> FlashFolder::PathOf(std::string_view name) const
{
    if (!IsPlainFileName(name))
        return std::nullopt;
    return folder_ / std::string(name);
}

std::optional<std::filesystem::path> FlashFolder::Resolve(std::string_view devicePath) const
{
    static constexpr std::string_view prefix = "\\NOR Flash\\";
    // A path that is just the prefix names no file.
    if (devicePath.size() <= prefix.size())
        return std::nullopt;
    // Case is ignored and either slash matches, so "/nor flash/Database2.bin" resolves like the
    // device's own spelling.
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = devicePath[i] == '/' ? '\\' : devicePath[i];
        if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return std::nullopt;
    }
    return PathOf(devicePath.substr(prefix.size()));
}

bool FlashFolder::Prepare(const std::filesystem::path& factoryDir) const
{
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    // The folder may already exist, which is no error; is_directory also catches something else
    // standing at that path.
    if (ec || !std::filesystem::is_directory(folder_)) {
        TraceF("FlashFolder cannot create %s: %s", folder_.c_str(), ec.message().c_str());
        return false;
    }
    // Having no factory data is not a failure: the folder is simply not seeded.
    if (factoryDir.empty() || !std::filesystem::is_directory(factoryDir))
        return true;
    for (const auto& entry : std::filesystem::directory_iterator(factoryDir, ec)) {
        if (!entry.is_regular_file())
            continue;
        const auto name = entry.path().filename().string();
        // Only the data files are seeded; the generator and its notes stay behind.
        if (name.ends_with(".py") || name.ends_with(".md"))
            continue;
        const auto target = folder_ / name;
        // A file already present is kept, so saved data outlives a restart; one that was deleted
        // is seeded again at the next start.
        if (std::filesystem::exists(target))
            continue;
        // Through the one crash-safe save: an interrupted start never leaves a
        // half-copied factory file that would count as present, and a leftover
        // temporary is one the next start removes.
        std::error_code seeded;
        const auto size = std::filesystem::file_size(entry.path(), seeded);
        std::vector<std::uint8_t> bytes(seeded ? 0 : static_cast<std::size_t>(size));
        std::ifstream in(entry.path(), std::ios::binary);
        // Reading exactly the size taken above makes a file that has since become shorter fail
        // here, so it is not saved incomplete.
        if (!seeded && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
            seeded = std::make_error_code(std::errc::io_error);
        if (!seeded)
            seeded = WriteFileReplacing(target, bytes);
        // One file that cannot be seeded is traced and the others still follow; Prepare returns
        // true all the same.
        if (seeded)
            TraceF("FlashFolder cannot seed %s: %s", name.c_str(), seeded.message().c_str());
    }
    return true;
}

bool FlashFolder::StartTraceLog(std::string_view name, std::size_t maxBytes) const
{
    const auto path = PathOf(name);
    if (!path)
        return false;
    SetTraceFile(*path, maxBytes);
    return true;
}

// The environment variable comes first, then the installed data, then the path built in at compile
// time. An empty result makes Prepare skip seeding.
std::filesystem::path FactoryDataFolder()
{
    if (const char* env = std::getenv("VEX2_FACTORY_DIR"); env && *env)
        return env;
    if (const auto& installed = InstalledDataFolder(); !installed.empty())
        return installed / "factory";
#ifdef VEX2_FACTORY_DIR
    return VEX2_FACTORY_DIR;
#else
    return {};
#endif
}

}  // namespace vex2::platform
