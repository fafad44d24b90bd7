/*
 * Converts between a DocumentRecord in memory and the bytes of a results file, and turns each
 * outcome into a log text or a message id. Loading reads at most one file image into a buffer and
 * passes it to the decoder, which judges the version first and the length second. Saving goes the
 * other way, from encoder to a replacing write. No state is kept between calls, and field values
 * are not judged here, only version and length.
 */
#include "files/results_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <memory>

#include "files/text_field.h"
#include "platform/trace.h"

namespace vex2 {

// The record is the file's image; numbers in it are stored as the host holds them.
static_assert(std::endian::native == std::endian::little,
              "results files are little-endian images of DocumentRecord");

const char* DescribeResultsFileStatus(ResultsFileStatus status)
{
    switch (status) {
    case ResultsFileStatus::Ok: return "ok";
    case ResultsFileStatus::CannotOpen: return "the file cannot be opened";
    case ResultsFileStatus::ReadError: return "the file cannot be read";
    case ResultsFileStatus::TooShort: return "the file is too short to be a results file";
    case ResultsFileStatus::WrongVersion: return "the file is not a version 11 results file";
    case ResultsFileStatus::WrongLength: return "the file has the length of neither form of a results file";
    case ResultsFileStatus::CannotCreate: return "the file cannot be created";
    case ResultsFileStatus::WriteError: return "the file cannot be written";
    case ResultsFileStatus::Damaged: return "the file holds a field no run could have written";
    }
    // Reached only by a value outside the enum, since each status has its own case above.
    return "unknown";
}

int MessageIdFor(ResultsFileStatus status)
{
    switch (status) {
    case ResultsFileStatus::Ok:
    case ResultsFileStatus::CannotOpen:
    case ResultsFileStatus::ReadError:
        return 0;
    case ResultsFileStatus::WrongVersion:
        return E_FILE_WRONG_VERSION;
    case ResultsFileStatus::TooShort:
    case ResultsFileStatus::WrongLength:
    case ResultsFileStatus::CannotCreate:
    case ResultsFileStatus::WriteError:
    case ResultsFileStatus::Damaged:
        return E_FILE_OPEN_ERROR;
    }
    return E_FILE_OPEN_ERROR;
}

ResultsFileStatus DecodeResultsFile(std::span<const std::uint8_t> bytes, DocumentRecord& record,
                                    ResultsFileInfo* info)
{
    ResultsFileInfo local;
    // Gives the code below one target to fill, so it needs no null checks when the caller passes
    // no info.
    ResultsFileInfo& out = info ? *info : local;
    out = {};
    out.FileBytes = bytes.size();
    if (bytes.size() < 2)
        return ResultsFileStatus::TooShort;
    // The low byte comes first: bytes 0B 00 give 11, while 00 0B give 2816 and are refused.
    out.Version = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    if (out.Version != RESULTS_FILE_VERSION)
        return ResultsFileStatus::WrongVersion;

    // At least 2 bytes are present here, so the subtraction cannot wrap. The cap is what lets
    // trailing bytes pass: 83600 bytes give 83598, cut to 83576, a current-form record.
    const std::size_t n = std::min(bytes.size() - 2, DOCUMENT_RECORD_SIZE);
    if (n < DOCUMENT_RECORD_OLD_SIZE)
        return ResultsFileStatus::TooShort;
    // Catches a record cut off between the two forms, for example 80000 bytes.
    if (n != DOCUMENT_RECORD_OLD_SIZE && n != DOCUMENT_RECORD_SIZE)
        return ResultsFileStatus::WrongLength;

    out.OlderForm = n == DOCUMENT_RECORD_OLD_SIZE;
    // The older form fills just the first 78588 bytes, so the tail must be cleared or it would
    // keep values from the record's previous use.
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, bytes.data() + 2, n);
    return ResultsFileStatus::Ok;
}

std::vector<std::uint8_t> EncodeResultsFile(const DocumentRecord& record)
{
    std::vector<std::uint8_t> bytes(RESULTS_FILE_SIZE);
    bytes[0] = static_cast<std::uint8_t>(RESULTS_FILE_VERSION & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(RESULTS_FILE_VERSION >> 8);
    // Fits the buffer exactly as long as sizeof record equals DOCUMENT_RECORD_SIZE.
    std::memcpy(bytes.data() + 2, &record, sizeof record);
    return bytes;
}

ResultsFileStatus LoadResultsFile(const std::filesystem::path& path, DocumentRecord& record,
                                  ResultsFileInfo* info)
{
    std::error_code ec;
    // On Linux a stream can open a folder and fail only when reading, so folders are turned away
    // first. An error in ec is ignored because the open below then decides.
    if (std::filesystem::is_directory(path, ec))
        return ResultsFileStatus::CannotOpen;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ResultsFileStatus::CannotOpen;
    // Never more than a whole file: a huge file costs no memory.
    std::vector<std::uint8_t> bytes(RESULTS_FILE_SIZE);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets eof and fail but not bad, so the older form passes this
    // test.
    if (in.bad())
        return ResultsFileStatus::ReadError;
    // The decoder tells the forms apart by length, so the unused end of the buffer has to go.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return DecodeResultsFile(bytes, record, info);
}

ResultsFileStatus SaveResultsFile(const std::filesystem::path& path, const DocumentRecord& record,
                                  const platform::RenameFunction& rename)
{
    const auto bytes = EncodeResultsFile(record);
    const std::error_code ec = platform::WriteFileReplacing(path, bytes, rename);
    if (!ec)
        return ResultsFileStatus::Ok;
    // Codes that say the place does not accept a new file are told apart from the rest, such as a
    // full disk.
    if (ec == std::errc::permission_denied || ec == std::errc::no_such_file_or_directory ||
        ec == std::errc::not_a_directory || ec == std::errc::read_only_file_system)
        return ResultsFileStatus::CannotCreate;
    return ResultsFileStatus::WriteError;
}

bool ReadResultsFile(const std::filesystem::path& path, DocumentRecord& record)
{
    // The record takes over 80 KB, so the temporary one lives on the heap and not on the stack.
    auto buffer = std::make_unique<DocumentRecord>();
    if (LoadResultsFile(path, *buffer) != ResultsFileStatus::Ok)
        return false;
    record = *buffer;
    return true;
}

void InitialiseDocumentRecord(DocumentRecord& record, std::int32_t sensorCombination)
{
    // Clears only the older form's length, and must come before the two assignments below.
    std::memset(&record, 0, DOCUMENT_RECORD_OLD_SIZE);
    record.m_nDetectionRange = DETECTION_RANGE_STANDARD;
    record.SensorCombination = sensorCombination;
}

FileDetails GetFileDetails(const std::string& documentPath, const DocumentRecord& record)
{
    FileDetails details;
    std::string name = documentPath;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    // Cuts at the first dot, not the last: "run.1.kcd" gives "run". The folder is removed
    // beforehand so that a dot in a folder name does not count.
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    details.FileName = SanitiseUtf8(name);
    details.Title = GetTextField(record.Title);
    details.Date = GetTextField(record.DateText);
    details.Time = GetTextField(record.TimeText);
    details.UserReference = GetTextField(record.UserReference);
    platform::TraceF("GetFileDetails - %s", details.FileName.c_str());
    return details;
}

}  // namespace vex2
