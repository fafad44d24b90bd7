/*
 * Recognises results files by the last three letters of their names, counts them in one folder,
 * and derives the remaining room from that count.
 */
#include "files/results_storage.h"

#include <cctype>

namespace vex2 {

bool IsResultsFileName(std::string_view name)
{
    if (name.size() < 3)
        return false;
    char tail[3];
    // The cast keeps bytes above 0x7F from reaching toupper as negative values, which is
    // undefined.
    for (int i = 0; i < 3; ++i)
        tail[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[name.size() - 3 + i])));
    const std::string_view t(tail, 3);
    return t == "KCD" || t == "KC3" || t == "KRF";
}

int CountResultsFiles(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return 0;
    int count = 0;
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        if (ec)
            break;
        // Kept apart from ec, so an entry whose type cannot be read does not end the count.
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        if (IsResultsFileName(it->path().filename().string()))
            ++count;
    }
    return count;
}

std::optional<int> ResultsFileLimitWarning(int count)
{
    if (count < RESULTS_FILE_WARNING_COUNT)
        return std::nullopt;
    // 119 files give 9; above 128 the result is negative.
    return RESULTS_FILE_LIMIT - count;
}

}  // namespace vex2
