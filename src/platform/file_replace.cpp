#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/trace.h"

namespace vex2::platform {

namespace {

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
        if (n == 0)
            return std::make_error_code(std::errc::io_error);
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

    // Hidden and without the results extensions at its end, so that neither the
    // file lists nor the storage count ever see a leftover.
    const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
    std::string pattern = (parent / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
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
    if (!ec && ::fchmod(fd, 0644) != 0)
        ec = last_error();
    if (!ec && ::fsync(fd) != 0)
        ec = last_error();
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
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
    }
    if (ec) {
        TraceF("WriteFileReplacing failed for %s: %s", target.c_str(), ec.message().c_str());
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return ec;
}

}  // namespace vex2::platform
