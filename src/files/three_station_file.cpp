/*
 * Packs three pair documents, a block of results and a sensor type into one file image, and
 * unpacks them again. Encoding and decoding share the offsets below, so a change to one side needs
 * the same change to the other. Loading checks only the size and the leading number; the field
 * values are judged by FindDamagedThreeStationField, which a caller has to run on the decoded
 * contents. Saving encodes everything in memory before the target is touched.
 */
#include "files/three_station_file.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "files/results_document.h"
#include "platform/trace.h"

namespace vex2 {

namespace {

constexpr std::size_t kDocumentsOffset = 4;
// The documents are stored in their older, shorter form: 4 + 3 * 78588 = 235768.
constexpr std::size_t kResultOffset = kDocumentsOffset + 3 * DOCUMENT_RECORD_OLD_SIZE;  // 235768
constexpr std::size_t kSensorTypeOffset = kResultOffset + THREE_STATION_RESULT_BYTES;   // 235880
// These stop the build if a record or block changes size, which would shift everything after it
// and make existing files unreadable.
static_assert(kResultOffset == 235768);
static_assert(kSensorTypeOffset == THREE_STATION_FILE_OLD_SIZE);
static_assert(kSensorTypeOffset + 4 == THREE_STATION_FILE_SIZE);

void put_u32(std::uint8_t* p, std::uint32_t v)
{
    // Shifting writes the low byte first whatever the host's byte order, and p needs no alignment.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put_float(std::uint8_t* p, float v)
{
    std::uint32_t bits;
    // Copies the bit pattern, as reading a float through an integer pointer would break the
    // aliasing rules.
    std::memcpy(&bits, &v, 4);
    put_u32(p, bits);
}

float get_float(const std::uint8_t* p)
{
    const std::uint32_t bits = get_u32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

}  // namespace

std::optional<std::string> FindDamagedThreeStationField(const ThreeStationFileContents& contents)
{
    // Same order as the documents in the file, since k indexes both.
    static const char* const pairs[3] = {"Red-Blue", "Blue-Yellow", "Red-Yellow"};
    for (int k = 0; k < 3; ++k)
        if (const auto damaged = FindDamagedField(contents.Pairs[k]))
            return std::string(pairs[k]) + " document: " + *damaged;
    // Copies the bytes out because the block is a plain byte array and some offsets, such as 73,
    // are not aligned for a float.
    auto number = [&contents](std::size_t offset) {
        float v;
        std::memcpy(&v, contents.Result.data() + offset, sizeof v);
        return v;
    };
    for (int k = 0; k < 3; ++k) {
        // The pair results are 20 bytes each and start at 4, 24 and 44. The depth sits 12 bytes
        // in, at 16, 36 and 56, and the last result ends at 64, where the velocity is read.
        const std::size_t pair = 4 + 20 * static_cast<std::size_t>(k);
        std::int32_t depth;
        std::memcpy(&depth, contents.Result.data() + pair + 12, sizeof depth);
        if (depth < 0 || depth > 2)
            return std::string(pairs[k]) + " result: depth " + std::to_string(depth);
        // Only finiteness is required, so negative values pass.
        for (std::size_t field : {4u, 8u, 16u})
            if (!std::isfinite(number(pair + field)))
                return std::string(pairs[k]) + " result: a delay, distance or ratio";
    }
    if (!std::isfinite(number(64)))
        return std::string("velocity");
    // Six floats, at 73, 77, 81, 85, 89 and 93.
    for (std::size_t offset = 73; offset < 97; offset += 4)
        if (!std::isfinite(number(offset)))
            return std::string("leak distances");
    // Zero is accepted. The finite test is needed for NaN, which is not less than 0 and would pass
    // the second test.
    for (float v : {contents.Setup.Lowest, contents.Setup.Highest, contents.Setup.Mean})
        if (!std::isfinite(v) || v < 0.0f)
            return std::string("setup velocities");
    return std::nullopt;
}

const char* DescribeThreeStationFileStatus(ThreeStationFileStatus status)
{
    switch (status) {
    case ThreeStationFileStatus::Ok: return "ok";
    case ThreeStationFileStatus::CannotOpen: return "the file cannot be opened";
    case ThreeStationFileStatus::Invalid: return "the file is not a three-station results file";
    case ThreeStationFileStatus::WriteError: return "the file cannot be written";
    }
    return "unknown";
}

int MessageIdFor(ThreeStationFileStatus status)
{
    // Unlike the two-station files, a failed open has a message of its own here.
    switch (status) {
    case ThreeStationFileStatus::Ok: return 0;
    case ThreeStationFileStatus::CannotOpen: return E_3ST_FILE_OPEN_FAILED;
    case ThreeStationFileStatus::Invalid: return E_3ST_FILE_INVALID;
    case ThreeStationFileStatus::WriteError: return E_3ST_FILE_SAVE_FAILED;
    }
    return E_3ST_FILE_OPEN_FAILED;
}

std::vector<std::uint8_t> EncodeThreeStationFile(const DocumentRecord& redBlue,
                                                 const DocumentRecord& blueYellow,
                                                 const DocumentRecord& redYellow,
                                                 const ThreeStationResultBytes& result,
                                                 const ThreeStationSetupVelocities& setup)
{
    std::vector<std::uint8_t> bytes(THREE_STATION_FILE_SIZE);
    put_u32(bytes.data(), THREE_STATION_FILE_MAGIC);
    const DocumentRecord* pairs[3] = {&redBlue, &blueYellow, &redYellow};
    // Copies only the first 78588 bytes of each record, so the hydrophone table copies are not
    // stored.
    for (std::size_t k = 0; k < 3; ++k)
        std::memcpy(bytes.data() + kDocumentsOffset + k * DOCUMENT_RECORD_OLD_SIZE, pairs[k],
                    DOCUMENT_RECORD_OLD_SIZE);
    std::uint8_t* stored = bytes.data() + kResultOffset;
    // The whole block goes in first and the setup velocities are then written over their place in
    // it. In the other order the block would overwrite them.
    std::memcpy(stored, result.data(), THREE_STATION_RESULT_BYTES);
    put_float(stored + THREE_STATION_SETUP_OFFSET, setup.Lowest);
    put_float(stored + THREE_STATION_SETUP_OFFSET + 4, setup.Highest);
    put_float(stored + THREE_STATION_SETUP_OFFSET + 8, setup.Mean);
    // One sensor type is stored for the whole file, taken from the Red-Blue document; those of the
    // other two are not looked at.
    put_u32(bytes.data() + kSensorTypeOffset, static_cast<std::uint32_t>(redBlue.m_nSensorType));
    return bytes;
}

ThreeStationFileStatus DecodeThreeStationFile(std::span<const std::uint8_t> bytes,
                                              ThreeStationFileContents& contents)
{
    // Only the two exact sizes pass, so trailing bytes are refused here. The test must come first,
    // because the reads below use fixed offsets without further bounds checks.
    if (bytes.size() != THREE_STATION_FILE_SIZE && bytes.size() != THREE_STATION_FILE_OLD_SIZE)
        return ThreeStationFileStatus::Invalid;
    if (get_u32(bytes.data()) != THREE_STATION_FILE_MAGIC)
        return ThreeStationFileStatus::Invalid;

    // Nothing in contents is written before this point, so a refused file leaves it as it was.
    contents.OlderForm = bytes.size() == THREE_STATION_FILE_OLD_SIZE;
    const std::int32_t sensorType =
        contents.OlderForm ? 0 : static_cast<std::int32_t>(get_u32(bytes.data() + kSensorTypeOffset));
    for (std::size_t k = 0; k < 3; ++k) {
        DocumentRecord& doc = contents.Pairs[k];
        // Clears the part of the record that the file does not hold, so nothing from an earlier
        // load remains in it.
        std::memset(&doc, 0, sizeof doc);
        std::memcpy(&doc, bytes.data() + kDocumentsOffset + k * DOCUMENT_RECORD_OLD_SIZE,
                    DOCUMENT_RECORD_OLD_SIZE);
        // All three documents receive the file's single sensor type, after the clearing that would
        // wipe it.
        doc.m_nSensorType = sensorType;
    }
    const std::uint8_t* stored = bytes.data() + kResultOffset;
    // The copy keeps the setup velocities inside the block too; the three reads below give them a
    // second time as floats.
    std::memcpy(contents.Result.data(), stored, THREE_STATION_RESULT_BYTES);
    contents.Setup.Lowest = get_float(stored + THREE_STATION_SETUP_OFFSET);
    contents.Setup.Highest = get_float(stored + THREE_STATION_SETUP_OFFSET + 4);
    contents.Setup.Mean = get_float(stored + THREE_STATION_SETUP_OFFSET + 8);
    return ThreeStationFileStatus::Ok;
}

ThreeStationFileStatus LoadThreeStationFile(const std::filesystem::path& path,
                                            ThreeStationFileContents& contents)
{
    std::error_code ec;
    // A folder may open as a stream on Linux, so it is refused by name before that.
    if (std::filesystem::is_directory(path, ec))
        return ThreeStationFileStatus::CannotOpen;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ThreeStationFileStatus::CannotOpen;
    // One byte more than the current form shows a file that is too long.
    std::vector<std::uint8_t> bytes(THREE_STATION_FILE_SIZE + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failure while reading is reported as a failed open, as there is no separate status for it.
    if (in.bad())
        return ThreeStationFileStatus::CannotOpen;
    // Trims to what was read. An overlong file leaves 235885 bytes, which matches neither size, so
    // the decoder refuses it.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return DecodeThreeStationFile(bytes, contents);
}

ThreeStationFileStatus SaveThreeStationFile(const std::filesystem::path& path,
                                            const DocumentRecord& redBlue,
                                            const DocumentRecord& blueYellow,
                                            const DocumentRecord& redYellow,
                                            const ThreeStationResultBytes& result,
                                            const ThreeStationSetupVelocities& setup,
                                            const platform::RenameFunction& rename)
{
    const auto bytes = EncodeThreeStationFile(redBlue, blueYellow, redYellow, result, setup);
    // The call returns an error code, so a true condition means failure.
    if (platform::WriteFileReplacing(path, bytes, rename)) {
        platform::Trace("CThreeStationForm----------- On3stFileSave ------- Error");
        return ThreeStationFileStatus::WriteError;
    }
    return ThreeStationFileStatus::Ok;
}

}  // namespace vex2
