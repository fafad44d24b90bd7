// Saving a file so that it is never half-written or lost: the bytes go to a
// temporary file in the same folder, which is flushed and then renamed over the
// target. A failure at any step removes the temporary file and leaves whatever
// was at the target before, byte for byte.
//
// Used by every module that keeps files: results, materials, point sets,
// settings. Called on the screens' thread (and by kcdtool).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>

namespace vex2::platform {

// Lets tests break the last step; the default is std::filesystem::rename.
using RenameFunction = std::function<std::error_code(const std::filesystem::path& from,
                                                     const std::filesystem::path& to)>;

// Returns an empty error code on success. On failure the target is unchanged and
// no temporary file remains. `created`, when given, tells whether the temporary
// file could be made at all, so callers can tell "cannot create" from "cannot write".
std::error_code WriteFileReplacing(const std::filesystem::path& target,
                                   std::span<const std::uint8_t> bytes,
                                   const RenameFunction& rename = {}, bool* created = nullptr);

// The temporary file of a save is "." + the target's name + ".XXXXXX.tmp"
// (XXXXXX letters and digits): hidden, and ending in ".tmp" so that no list of
// results and no count against the storage limit can take it for a result,
// whatever the six random characters are.
bool IsReplacingTemporaryName(std::string_view name);

// Removes from `folder` (not its sub-folders) the temporaries a save left when
// the process died between writing and renaming. Only names of the form above
// are touched. Called at start-up, before anything is written. Returns how many
// were removed.
int RemoveReplacingLeftovers(const std::filesystem::path& folder);

}  // namespace vex2::platform
