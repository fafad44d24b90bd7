/*
 * Sends replies through RecordWriter and by hand into temporary files, then reads them with
 * ReadRecordFile. The format has no header: replies of 2808 bytes lie end to end, so a second
 * writer on the same file simply continues it. Bytes after the last whole reply are counted rather
 * than refused, while a record with the wrong first byte makes the read fail.
 */
#include "record_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vex2::sim {
namespace {

// The process id keeps parallel runs out of each other's files. A leftover must go because the
// writer appends: old replies would upset the size and count checked later.
std::filesystem::path TempFile(const char* name)
{
    auto p = std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "." + name);
    std::filesystem::remove(p);
    return p;
}

RecordedReply Reply(std::uint8_t source, std::uint8_t fill)
{
    // fill() covers the whole reply, so the type and source bytes have to be set after it.
    RecordedReply r{};
    r.fill(fill);
    r[0] = 7;
    r[1] = source;
    return r;
}

TEST(RecordFileTest, RepliesAreAppendedWholeAndReadBackInOrder)
{
    auto file = TempFile("vex2_sim_record_test.bin");
    std::string error;
    {
        RecordWriter w;
        ASSERT_TRUE(w.Open(file, error)) << error;
        EXPECT_TRUE(w.Append(Reply(1, 0xAA), error));
        EXPECT_TRUE(w.Append(Reply(2, 0x24), error));
    }
    {
        RecordWriter w;  // a second run appends
        ASSERT_TRUE(w.Open(file, error));
        EXPECT_TRUE(w.Append(Reply(3, 0x00), error));
        const std::vector<std::uint8_t> shortReply(100, 7);
        EXPECT_FALSE(w.Append(shortReply, error)) << "only whole data-block replies are recorded";
        RecordedReply wrongType = Reply(1, 0);
        wrongType[0] = 2;
        EXPECT_FALSE(w.Append(wrongType, error));
    }
    // 3 * 2808 = 8424 bytes: the two refused replies left nothing behind.
    EXPECT_EQ(std::filesystem::file_size(file), 3 * 2808u);

    RecordFileContents contents;
    ASSERT_TRUE(ReadRecordFile(file, contents, error)) << error;
    ASSERT_EQ(contents.replies.size(), 3u);
    EXPECT_EQ(contents.replies[0], Reply(1, 0xAA));
    EXPECT_EQ(contents.replies[1], Reply(2, 0x24));
    EXPECT_EQ(contents.replies[2], Reply(3, 0x00));
    EXPECT_EQ(contents.trailingBytes, 0u);
    std::filesystem::remove(file);
}

TEST(RecordFileTest, ReadingRejectsForeignFilesAndReportsACutOffRecord)
{
    std::string error;
    RecordFileContents contents;
    EXPECT_FALSE(ReadRecordFile("/nonexistent/record.bin", contents, error));

    auto file = TempFile("vex2_sim_record_cut.bin");
    {
        std::ofstream out(file, std::ios::binary);
        RecordedReply r = Reply(1, 5);
        out.write(reinterpret_cast<const char*>(r.data()), r.size());
        out.write(reinterpret_cast<const char*>(r.data()), 1000);  // cut off
    }
    ASSERT_TRUE(ReadRecordFile(file, contents, error)) << error;
    EXPECT_EQ(contents.replies.size(), 1u);
    EXPECT_EQ(contents.trailingBytes, 1000u);

    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // Exactly one record long, so the length is fine and the first byte, 'x' instead of 7,
        // causes the refusal.
        std::vector<char> text(2808, 'x');
        out.write(text.data(), text.size());
    }
    EXPECT_FALSE(ReadRecordFile(file, contents, error));
    EXPECT_NE(error.find("record 0 does not start with type 7"), std::string::npos) << error;
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace vex2::sim
