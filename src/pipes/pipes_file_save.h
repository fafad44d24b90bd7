// Saving a whole file without ever leaving it half-written: the bytes go to a
// temporary file in the same folder, are flushed, and the temporary file is
// renamed over the target. On any failure the temporary file is removed and the
// target keeps its earlier content. Internal to the pipes module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace vex2::pipes_detail {

// `created` (when given) tells whether the temporary file could be created at
// all, so that callers can tell "cannot create" from "cannot write".
std::error_code SaveBytesReplacing(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                   bool* created = nullptr);

}  // namespace vex2::pipes_detail
