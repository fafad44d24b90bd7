// One block of noise data from one unit, as the comms thread stores it in the
// exchange and the correlation engine takes it out. Copied as a whole record.
//
//  offset size type     field
//       0    1 uint8    source         unit that sampled the block, 0..3
//       1    1 uint8    sensor_status  status code of the source unit (1 = sensor)
//       2    1 uint8    battery_level  battery byte of the source unit
//       3    1          (padding)
//       4    2 uint16   block_number   sequence number given by the base unit
//       6    1 int8     gain_exponent  scale exponent sent with the block
//       7    1          (padding)
//       8    2 uint16   block_size     bytes of coded data in samples, always 2800
//      10 2800 uint8[]  samples        coded spectrum exactly as received
//
// Host order in memory; on the wire (the 2808-byte reply to request 7) the
// 16-bit numbers are big-endian, see the accessors below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vex2 {

struct DataBlockRecord {
    static constexpr std::size_t kSampleBytes = 2800;
    // The gain exponents the correlation engine accepts (its header says why:
    // the range keeps its single-precision sums finite and meaningful). A block
    // outside them is damaged, whatever its checksum said.
    static constexpr int kMinGainExponent = -10;
    static constexpr int kMaxGainExponent = 46;

    std::uint8_t source = 0;
    std::uint8_t sensor_status = 0;
    std::uint8_t battery_level = 0;
    std::uint16_t block_number = 0;
    std::int8_t gain_exponent = 0;
    std::uint16_t block_size = 0;
    std::array<std::uint8_t, kSampleBytes> samples{};
};

static_assert(sizeof(DataBlockRecord) == 2810);
static_assert(offsetof(DataBlockRecord, source) == 0);
static_assert(offsetof(DataBlockRecord, sensor_status) == 1);
static_assert(offsetof(DataBlockRecord, battery_level) == 2);
static_assert(offsetof(DataBlockRecord, block_number) == 4);
static_assert(offsetof(DataBlockRecord, gain_exponent) == 6);
static_assert(offsetof(DataBlockRecord, block_size) == 8);
static_assert(offsetof(DataBlockRecord, samples) == 10);

// The data block reply (request type 7) on the wire.
namespace data_block_reply {
inline constexpr std::size_t kType = 0;
inline constexpr std::size_t kSource = 1;
inline constexpr std::size_t kSensorStatus = 2;
inline constexpr std::size_t kBatteryLevel = 3;
inline constexpr std::size_t kBlockNumber = 4;  // big-endian, 2 bytes
inline constexpr std::size_t kGainExponent = 6;
inline constexpr std::size_t kFlags = 7;        // bit 7: base unit reset during the run
inline constexpr std::size_t kSamples = 8;
inline constexpr std::size_t kSize = kSamples + DataBlockRecord::kSampleBytes;  // 2808
inline constexpr std::uint8_t kResetFlag = 0x80;
}  // namespace data_block_reply

// Big-endian 16-bit accessors for message bytes. Out-of-range offsets read 0 and
// write nothing, matching the link layer's zero-filled reply buffers.
inline std::uint16_t ReadBigEndian16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset + 2 > bytes.size()) {
        return 0;
    }
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

inline void WriteBigEndian16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    if (offset + 2 > bytes.size()) {
        return;
    }
    bytes[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace vex2
