// The hand-held's flash disk ("\NOR Flash\") as a folder of this machine.
// Every file the instrument keeps lives directly in it. Names are joined to the
// folder, never interpreted: a name with a separator, "..", or a drive is refused,
// so nothing outside can steer a write elsewhere.
//
// Used from the screens' thread; the folder itself is fixed at start-up.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vex2::platform {

class FlashFolder {
public:
    explicit FlashFolder(std::filesystem::path folder);

    // The folder from `--flash DIR` (pass it when given), else $VEX2_FLASH, else
    // $XDG_DATA_HOME/vex2/flash, else ~/.local/share/vex2/flash.
    static std::filesystem::path Locate(const std::optional<std::string>& commandLineFolder);

    const std::filesystem::path& Folder() const { return folder_; }

    // The path of file `name`, or nothing when the name is not a plain file name.
    std::optional<std::filesystem::path> PathOf(std::string_view name) const;

    // "\NOR Flash\NAME" (either slash, any case of the folder name) -> PathOf(NAME).
    std::optional<std::filesystem::path> Resolve(std::string_view devicePath) const;

    // Creates the folder when missing and copies in every file of `factoryDir` that
    // the folder lacks. Existing files are never touched. Returns false when the
    // folder cannot be created; a file that cannot be copied is traced and skipped.
    bool Prepare(const std::filesystem::path& factoryDir) const;

    // Sends trace lines to `name` in this folder from now on (size-capped, with
    // one older generation kept as NAME.1). False when the name is not plain.
    bool StartTraceLog(std::string_view name = kTraceLogName, std::size_t maxBytes = 1u << 20) const;
    static constexpr std::string_view kTraceLogName = "VEX2Trace.log";

    static bool IsPlainFileName(std::string_view name);

private:
    std::filesystem::path folder_;
};

// The factory data shipped with the program: $VEX2_FACTORY_DIR, else the
// installed data folder's factory/, else resources/factory in the source tree.
std::filesystem::path FactoryDataFolder();

}  // namespace vex2::platform
