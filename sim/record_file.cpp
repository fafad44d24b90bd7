/*
 * Appends fixed-size replies to a capture file through a POSIX descriptor, and reads such a file
 * back whole. The descriptor is the writer's only state: Open sets it, Append needs it, and Close
 * puts it back to -1. Records carry no length or separator, so the reader finds them by size alone
 * and checks the leading byte 7.
 */
#include "record_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace vex2::sim {

RecordWriter::~RecordWriter()
{
    Close();
}

bool RecordWriter::Open(const std::filesystem::path& file, std::string& error)
{
    // Reopening ends the previous recording first, so its descriptor is not lost; O_APPEND then
    // keeps whatever the new file already holds.
    Close();
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = "cannot open " + file.string() + " for recording: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool RecordWriter::Append(std::span<const std::uint8_t> reply, std::string& error)
{
    if (fd_ < 0) {
        error = "no record file is open";
        return false;
    }
    // The size is compared first, so reply[0] is not read from an empty span.
    if (reply.size() != data_block_reply::kSize || reply[0] != 7) {
        error = "not a data-block reply";
        return false;
    }
    ssize_t n = ::write(fd_, reply.data(), reply.size());
    if (n != static_cast<ssize_t>(reply.size())) {
        error = n < 0 ? std::string("recording failed: ") + std::strerror(errno) : "recording failed: disk full";
        if (n > 0) {
            // Take the partial record back so the file stays a whole number of records.
            off_t end = ::lseek(fd_, 0, SEEK_END);
            if (end >= n) {
                (void)!::ftruncate(fd_, end - n);
            }
        }
        return false;
    }
    return true;
}

void RecordWriter::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool ReadRecordFile(const std::filesystem::path& file, RecordFileContents& out, std::string& error)
{
    out = {};
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    RecordedReply r;
    std::size_t index = 0;
    while (true) {
        in.read(reinterpret_cast<char*>(r.data()), static_cast<std::streamsize>(r.size()));
        std::size_t got = static_cast<std::size_t>(in.gcount());
        if (got == r.size()) {
            if (r[0] != 7) {
                error = file.string() + ": record " + std::to_string(index) + " does not start with type 7";
                return false;
            }
            out.replies.push_back(r);
            ++index;
            continue;
        }
        // Two whole records and 100 more bytes give two replies and trailingBytes 100; an empty
        // file succeeds with none.
        out.trailingBytes = got;
        break;
    }
    return true;
}

}  // namespace vex2::sim
