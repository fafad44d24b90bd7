/*
 * One error code runs through write, permissions, flush, close and rename: the first failure is
 * kept and each later step is skipped, except the close, which runs regardless so that the
 * descriptor is released.
 */
#include "pipes/pipes_file_save.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vex2::pipes_detail {

std::error_code SaveBytesReplacing(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                   bool* created)
{
    // Being in the target's folder keeps the rename within one file system; mkstemp replaces the
    // X's in place.
    std::string temp = target.string() + ".tmpXXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (created)
        *created = fd >= 0;
    if (fd < 0)
        return {errno, std::generic_category()};
    std::error_code ec;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept fewer bytes than offered, so `done` advances by what it took and the
        // loop continues there.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ec = {errno, std::generic_category()};
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private; a database file is an ordinary user file.
    if (!ec && ::fchmod(fd, 0644) != 0)
        ec = {errno, std::generic_category()};
    if (!ec && ::fsync(fd) != 0)
        ec = {errno, std::generic_category()};
    if (::close(fd) != 0 && !ec)
        ec = {errno, std::generic_category()};
    if (!ec && ::rename(temp.c_str(), target.c_str()) != 0)
        ec = {errno, std::generic_category()};
    if (ec)
        ::unlink(temp.c_str());
    return ec;
}

}  // namespace vex2::pipes_detail
