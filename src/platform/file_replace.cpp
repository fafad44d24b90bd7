/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target, and
 * clears up temporaries left by an interrupted run. WriteFileReplacing carries the first error
 * through its steps, skipping the later ones, and removes the temporary at the end if any step
 * failed. IsReplacingTemporaryName recognises the names that it creates, and
 * RemoveReplacingLeftovers relies on that test, so the name pattern and the test must change
 * together.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/trace.h"

namespace vex2::platform {

namespace {

constexpr const char* kTemporarySuffix = ".tmp";
// Must equal the number of X characters in the pattern given to mkstemps.
constexpr std::size_t kRandomPart = 6;

// Call it directly after the failing call, before another one can overwrite errno.
std::error_code last_error()
{
    return {errno, std::generic_category()};
}

std::error_code write_all(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        // Without this a write that makes no progress would loop for ever.
        if (n == 0)
            return std::make_error_code(std::errc::io_error);
        // write may take only part of the bytes, so the loop goes on with the rest.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

std::error_code WriteFileReplacing(const std::filesystem::path& target,
                                   std::span<const std::uint8_t> bytes,
                                   const RenameFunction& rename, bool* created)
{
    if (created)
        *created = false;
    if (target.filename().empty())
        return std::make_error_code(std::errc::invalid_argument);
    // The rename would put the file in place of a device, a pipe or a socket
    // (for root even /dev/full). A folder in the way fails at the rename.
    struct stat existing {};
    // lstat looks at a symbolic link itself, not at what it points to.
    if (::lstat(target.c_str(), &existing) == 0 &&
        (S_ISCHR(existing.st_mode) || S_ISBLK(existing.st_mode) || S_ISFIFO(existing.st_mode) ||
         S_ISSOCK(existing.st_mode))) {
        TraceF("WriteFileReplacing refuses %s: not a regular file", target.c_str());
        return std::make_error_code(std::errc::invalid_argument);
    }

    // A fixed ".tmp" after the random part: with the random part last, one save
    // in some ten thousand would end in "KCD", "KC3" or "KRF" and a leftover would
    // count as a result.
    const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
    // The temporary stands in the target's own folder because a rename cannot cross file systems.
    std::string pattern = (parent / ("." + target.filename().string() + ".XXXXXX" + kTemporarySuffix)).string();
    // mkstemps writes the chosen characters into its argument, so it needs a writable,
    // null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), static_cast<int>(std::string_view(kTemporarySuffix).size()));
    if (fd < 0) {
        const auto ec = last_error();
        TraceF("WriteFileReplacing cannot create a temporary file for %s: %s",
                         target.c_str(), ec.message().c_str());
        return ec;
    }
    if (created)
        *created = true;
    const std::filesystem::path temporary(name.data());

    std::error_code ec = write_all(fd, bytes);
    // mkstemps creates the file readable by its owner only; this lets others read the result.
    if (!ec && ::fchmod(fd, 0644) != 0)
        ec = last_error();
    // The data must reach the disk before the rename, or a power cut could leave the target's name
    // on an incomplete file.
    if (!ec && ::fsync(fd) != 0)
        ec = last_error();
    // Closes even after an earlier failure, but reports the earlier error in preference to its
    // own.
    if (::close(fd) != 0 && !ec)
        ec = last_error();
    if (!ec) {
        if (rename) {
            ec = rename(temporary, target);
        } else {
            std::filesystem::rename(temporary, target, ec);
        }
    }
    if (!ec) {
        // The rename itself must survive a power cut as well.
        const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
        // Failing to open or flush the folder is not reported, since the new file is already in
        // place.
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
    }
    if (ec) {
        TraceF("WriteFileReplacing failed for %s: %s", target.c_str(), ec.message().c_str());
        // A separate error code keeps the one being returned from being overwritten.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return ec;
}

bool IsReplacingTemporaryName(std::string_view name)
{
    const std::string_view suffix(kTemporarySuffix);
    // "." + at least one character of the target + "." + six random + ".tmp"
    if (name.size() < 1 + 1 + 1 + kRandomPart + suffix.size() || name.front() != '.' || !name.ends_with(suffix))
        return false;
    // For ".a.bin.Ab3xYz.tmp" the stem is ".a.bin.Ab3xYz", the random part "Ab3xYz", and the
    // character before it must be a dot.
    const std::string_view stem = name.substr(0, name.size() - suffix.size());
    const std::string_view random = stem.substr(stem.size() - kRandomPart);
    for (const char c : random) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    }
    return stem[stem.size() - kRandomPart - 1] == '.';
}

int RemoveReplacingLeftovers(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    int removed = 0;
    // An unreadable folder or a failure while listing ends the loop, and the count so far is
    // returned.
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        // Errors on single entries have their own codes, so one bad entry does not stop the
        // listing.
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || !IsReplacingTemporaryName(it->path().filename().string()))
            continue;
        std::error_code removeError;
        if (std::filesystem::remove(it->path(), removeError)) {
            ++removed;
            TraceF("Removed %s, left by a save that never finished", it->path().c_str());
        }
    }
    return removed;
}

}  // namespace vex2::platform
