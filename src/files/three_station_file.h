// The three-station results file (".kc3"). All numbers little-endian, no padding:
//
//   offset  size   content
//   0       4      magic 3910627 (0x003BABE3), uint32
//   4       78588  Red-Blue pair document: the first 78588 bytes of its DocumentRecord
//   78592   78588  Blue-Yellow pair document
//   157180  78588  Red-Yellow pair document
//   235768  112    ThreeStationResult; bytes 97..108 carry the setup's lowest, highest
//                  and mean velocity of sound (3 floats, m/s); bytes 0..3 mean nothing
//   235880  4      sensor type (the Red-Blue document's m_nSensorType), int32
//
// 235884 bytes in all; the older form (235880 bytes) has no sensor type. Any other
// length, or another magic, is not a three-station file.
//
// The result record belongs to the correlation engine; here it is 112 opaque
// bytes so that this module does not depend on the engine.
//
// Used on the screens' thread and by kcdtool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/document_record.h"
#include "platform/file_replace.h"

namespace vex2 {

inline constexpr std::uint32_t THREE_STATION_FILE_MAGIC = 3910627;
inline constexpr std::size_t THREE_STATION_RESULT_BYTES = 112;
inline constexpr std::size_t THREE_STATION_SETUP_OFFSET = 97;  // inside the result record
inline constexpr std::size_t THREE_STATION_FILE_SIZE = 235884;
inline constexpr std::size_t THREE_STATION_FILE_OLD_SIZE = 235880;

// Messages of the three-station file.
inline constexpr int E_3ST_FILE_OPEN_FAILED = 62378;  // "无法打开文件"
inline constexpr int E_3ST_FILE_SAVE_FAILED = 62397;  // "文件保存过程出错。"
inline constexpr int E_3ST_FILE_INVALID = 62398;      // "被选文件无效"

using ThreeStationResultBytes = std::array<std::uint8_t, THREE_STATION_RESULT_BYTES>;

// The three velocities of the setup's material, stored in the result's bytes 97..108.
struct ThreeStationSetupVelocities {
    float Lowest = 0;
    float Highest = 0;
    float Mean = 0;
    friend bool operator==(const ThreeStationSetupVelocities&, const ThreeStationSetupVelocities&) = default;
};

// The pair documents in file order.
enum ThreeStationPair { PAIR_RED_BLUE = 0, PAIR_BLUE_YELLOW = 1, PAIR_RED_YELLOW = 2 };

struct ThreeStationFileContents {
    std::array<DocumentRecord, 3> Pairs;  // Red-Blue, Blue-Yellow, Red-Yellow
    ThreeStationResultBytes Result{};     // setup bytes 97..108 as in the file
    ThreeStationSetupVelocities Setup;
    bool OlderForm = false;
};

enum class ThreeStationFileStatus {
    Ok,
    CannotOpen,  // the file does not exist or cannot be read (62378)
    Invalid,     // wrong length or wrong magic (62398)
    WriteError,  // saving failed; the previous file is unchanged (62397)
};

// The first field no three-station run could have written: one in a pair
// document (FindDamagedField), a pair's depth outside 0..2, a time delay,
// distance, ratio, velocity or leak distance of the result that is not finite,
// or a setup velocity that is not a finite number of at least 0. Nothing when
// the contents are sound. The result's fields are read at their offsets in the
// engine's 112-byte record: Pair[k] at 4 + 20k (index, delay, distance, depth,
// ratio), the velocity at 64, the six leak distances at 73..96.
std::optional<std::string> FindDamagedThreeStationField(const ThreeStationFileContents& contents);

const char* DescribeThreeStationFileStatus(ThreeStationFileStatus status);
int MessageIdFor(ThreeStationFileStatus status);

// The bytes of a current-form file. The setup velocities are written into bytes
// 97..108 of the stored result record.
std::vector<std::uint8_t> EncodeThreeStationFile(const DocumentRecord& redBlue,
                                                 const DocumentRecord& blueYellow,
                                                 const DocumentRecord& redYellow,
                                                 const ThreeStationResultBytes& result,
                                                 const ThreeStationSetupVelocities& setup);

// Size and magic are checked before anything is copied: `contents` is written
// only on Ok. Each document's hydrophone table copy is cleared and its sensor
// type is the file's (0 in the older form).
ThreeStationFileStatus DecodeThreeStationFile(std::span<const std::uint8_t> bytes,
                                              ThreeStationFileContents& contents);

ThreeStationFileStatus LoadThreeStationFile(const std::filesystem::path& path,
                                            ThreeStationFileContents& contents);

// Writes through a temporary file; a failure leaves the previous file unchanged.
ThreeStationFileStatus SaveThreeStationFile(const std::filesystem::path& path,
                                            const DocumentRecord& redBlue,
                                            const DocumentRecord& blueYellow,
                                            const DocumentRecord& redYellow,
                                            const ThreeStationResultBytes& result,
                                            const ThreeStationSetupVelocities& setup,
                                            const platform::RenameFunction& rename = {});

}  // namespace vex2
