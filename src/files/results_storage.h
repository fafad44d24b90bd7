// How many results files the flash folder holds, and the limit on them: at most
// 128 results files; from 119 on the operator is warned with the room left.
//
// Called on the screens' thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vex2 {

inline constexpr int RESULTS_FILE_LIMIT = 128;
inline constexpr int RESULTS_FILE_WARNING_COUNT = 119;

// "已达到可存储结果文件数量的极限.剩余空间为%d..." (OK / Cancel), %d = room left.
inline constexpr int E_RESULTS_FILE_LIMIT_WARNING = 63285;
// "存储空间不够。新记录存储前需删除旧记录。" (OK only): Save refused.
inline constexpr int E_RESULTS_STORAGE_FULL = 63287;

// A name ending in "KCD", "KC3" or "KRF", in any case.
bool IsResultsFileName(std::string_view name);

// Entries of `folder` that are not folders and have a results file name. A folder
// that cannot be listed counts 0.
int CountResultsFiles(const std::filesystem::path& folder);

// The room left to show in the warning (128 - count), or nothing below 119 files.
std::optional<int> ResultsFileLimitWarning(int count);

// Save and Save As are refused above 127 files.
inline bool IsResultsStorageFull(int count) { return count > RESULTS_FILE_LIMIT - 1; }

}  // namespace vex2
