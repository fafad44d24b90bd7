// The two-station results file (".kcd"): a 16-bit little-endian version (11)
// followed by the DocumentRecord, byte for byte.
//
//   offset size   content
//   0      2      version, always 11
//   2      83576  DocumentRecord (current form, 83578 bytes in all)
//   2      78588  the record's first 78588 bytes (older form, 78590 bytes in all):
//                 no hydrophone table copy, no sensor type
//
// The length alone tells the two forms apart. Bytes after a whole current-form
// record are ignored, as the hand-held does.
//
// Used on the screens' thread and by kcdtool. Nothing here shows anything: every
// refusal is a status, and `MessageIdFor` gives the message the screens show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "files/document_record.h"
#include "platform/file_replace.h"

namespace vex2 {

inline constexpr std::uint16_t RESULTS_FILE_VERSION = 11;
inline constexpr std::size_t RESULTS_FILE_SIZE = 2 + DOCUMENT_RECORD_SIZE;          // 83578
inline constexpr std::size_t RESULTS_FILE_OLD_SIZE = 2 + DOCUMENT_RECORD_OLD_SIZE;  // 78590

// Messages of the results files.
inline constexpr int E_KCD_VERSION_UNREADABLE = 62361;  // "无法读取kcd 版本号。"
inline constexpr int E_FILE_OPEN_ERROR = 63274;          // file too short, cannot be created or written
inline constexpr int E_FILE_WRONG_VERSION = 63275;       // not a kcd file of a supported version

enum class ResultsFileStatus {
    Ok,
    CannotOpen,    // the file does not exist or cannot be read
    ReadError,     // reading failed part-way
    TooShort,      // fewer than 2 bytes, or a record shorter than the older form
    WrongVersion,  // the version is not 11
    WrongLength,   // a record longer than the older form but shorter than the current one
    CannotCreate,  // saving: no temporary file could be made beside the target
    WriteError,    // saving: writing, flushing or renaming failed; the old file is intact
    Damaged,       // opening: a field no run could have written (FindDamagedField)
};

const char* DescribeResultsFileStatus(ResultsFileStatus status);

// The message id the screens show for a refusal (0 for Ok and for an open that
// fails at the file level, which stays silent).
int MessageIdFor(ResultsFileStatus status);

struct ResultsFileInfo {
    std::uint16_t Version = 0;
    bool OlderForm = false;      // 78588-byte record
    std::size_t FileBytes = 0;   // bytes the decoder looked at
};

// Decodes the bytes of a whole file. `record` is written only on Ok: the older
// form gets sensor type 0 and a zeroed hydrophone table copy.
ResultsFileStatus DecodeResultsFile(std::span<const std::uint8_t> bytes, DocumentRecord& record,
                                    ResultsFileInfo* info = nullptr);

// The exact bytes of a current-form file of `record`.
std::vector<std::uint8_t> EncodeResultsFile(const DocumentRecord& record);

// Reads and decodes a file; `record` is written only on Ok.
ResultsFileStatus LoadResultsFile(const std::filesystem::path& path, DocumentRecord& record,
                                  ResultsFileInfo* info = nullptr);

// Writes `record` as a current-form file through a temporary file and a rename:
// on failure the previous file at `path` is unchanged.
ResultsFileStatus SaveResultsFile(const std::filesystem::path& path, const DocumentRecord& record,
                                  const platform::RenameFunction& rename = {});

// The file screens' reader: true when the file is a version 11 file of either
// form; `record` is then the file's record (older form: the tail zeroed). On
// false `record` is left as it was.
bool ReadResultsFile(const std::filesystem::path& path, DocumentRecord& record);

// A new document: the first 78588 bytes zeroed (the hydrophone table copy and
// the sensor type survive), depth 0, the given sensor combination.
void InitialiseDocumentRecord(DocumentRecord& record, std::int32_t sensorCombination);

// The five texts of the view's file line.
struct FileDetails {
    std::string FileName;  // the path without folder and without everything from the first "."
    std::string Title;
    std::string Date;
    std::string Time;
    std::string UserReference;
};
FileDetails GetFileDetails(const std::string& documentPath, const DocumentRecord& record);

}  // namespace vex2
