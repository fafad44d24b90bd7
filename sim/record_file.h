// The capture file of basesim --record: every data-block reply the simulated
// base unit sends, appended as the 2808 bytes of the reply, back to back and
// nothing else (layout in sim/README.md). kcdtool correlate reads the same
// format.
//
// RecordWriter is used by the simulator's loop thread; ReadRecordFile by tests
// and tools, on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "comms/data_block_record.h"

namespace vex2::sim {

using RecordedReply = std::array<std::uint8_t, data_block_reply::kSize>;

class RecordWriter {
public:
    RecordWriter() = default;
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Opens (creating when missing) for appending. False with the reason.
    bool Open(const std::filesystem::path& file, std::string& error);
    bool IsOpen() const { return fd_ >= 0; }
    // Appends one reply in a single write, so a reader never sees half a record
    // unless the disk fills; a reply of another length is refused.
    bool Append(std::span<const std::uint8_t> reply, std::string& error);
    void Close();

private:
    int fd_ = -1;
};

struct RecordFileContents {
    std::vector<RecordedReply> replies;
    std::size_t trailingBytes = 0;  // a cut-off last record, ignored
};

// False with the reason when the file cannot be read or a record does not start
// with the data-block type byte 7 (not a capture file).
bool ReadRecordFile(const std::filesystem::path& file, RecordFileContents& out, std::string& error);

}  // namespace vex2::sim
