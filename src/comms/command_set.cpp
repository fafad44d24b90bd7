/*
 * Converts between raw bytes and typed values for both ends of the base-unit protocol. On the
 * hand-held side, each Decode checks byte 0 through ReplyAnswers before it reads any field, and
 * the decoded values feed FormatDiagnosticsTexts and JudgeRadioStats. On the base-unit side,
 * DecodeBaseUnitRequest finds the type in a table built from WireCommands, checks the length and
 * only then runs that command's Parse. The EncodeReply functions write the byte positions that the
 * Decode functions read, so a layout change must be made in both. No state is kept between calls.
 */
#include "comms/command_set.h"

#include <algorithm>
#include <cstdio>

#include "comms/thread_message.h"

namespace vex2 {

namespace {

// Byte i of a reply, 0 past its end (the link layer zero-fills reply buffers).
std::uint8_t byte_at(std::span<const std::uint8_t> bytes, std::size_t i)
{
    return i < bytes.size() ? bytes[i] : 0;
}

// Saturates instead of wrapping: 300 becomes 255, where a plain cast would give 44.
std::uint8_t clamp_byte(std::int64_t value)
{
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
}

constexpr std::uint8_t type_byte(CommandType type)
{
    return static_cast<std::uint8_t>(type);
}

// What the base unit knows of each message type.
struct WireInfo {
    CommandType type;
    // Exact length in bytes, counting the type byte.
    std::size_t requestLength;
    const char* name;
    void (*parse)(std::span<const std::uint8_t>, BaseUnitRequest&);
};

// Expands the list into one row per command at compile time. A command without a Parse of its own
// contributes the empty one inherited from cmd::Command, so the pointer is never null.
template <class... Commands>
constexpr std::array<WireInfo, sizeof...(Commands)> wire_table(CommandList<Commands...>)
{
    return {{{Commands::kType, Commands::kRequestLength, Commands::kName, &Commands::Parse}...}};
}

// Linear search; null when no listed command has this type. The row lives in a static table, so
// the pointer stays valid after the call.
const WireInfo* find_wire(std::uint8_t type)
{
    static constexpr auto kWire = wire_table(WireCommands{});
    for (const WireInfo& info : kWire) {
        if (static_cast<std::uint8_t>(info.type) == type) {
            return &info;
        }
    }
    return nullptr;
}

}  // namespace

// ---- Hand-held side: replies ----------------------------------------------

std::string FormatFirmwareVersion(std::uint8_t major, std::uint8_t minor, std::uint8_t letterCode)
{
    const char letter = letterCode > 25 ? '?' : static_cast<char>('A' + letterCode);
    char text[32];
    // %02d sets only a minimum width, so a minor of 100 or more takes three digits. The longest
    // text is 10 + 3 + 3 + 1 = 17 characters, which fits.
    std::snprintf(text, sizeof text, "%s%d%02d%c", kFirmwarePrefix, major, minor, letter);
    return text;
}

bool ReplyAnswers(CommandType request, std::span<const std::uint8_t> reply)
{
    // The empty test has to come first, since indexing an empty span is undefined.
    return !reply.empty() && reply[0] == type_byte(request);
}

std::optional<StartSamplingOutcome> cmd::StartSampling::Decode(std::span<const std::uint8_t> reply)
{
    if (!ReplyAnswers(CommandType::StartSampling, reply)) {
        return std::nullopt;
    }
    if (byte_at(reply, 1) == 0) {
        return StartSamplingOutcome{true, E_NO_ERROR, nullptr};
    }
    const std::uint8_t a = byte_at(reply, 2);  // units with a problem
    const std::uint8_t b = byte_at(reply, 3);

    // One row of the match table: `bit` is the unit, inA and inB say which masks must contain it.
    struct Rule {
        std::uint8_t bit;
        bool inA;
        bool inB;
        int code;
        const char* name;
    };
    // Order matters: the first match wins, Red before Blue before Yellow, and a
    // unit in both masks has no sensor rather than being silent.
    static constexpr Rule kRules[] = {
        {2, true, true, E_RED_NO_SENSOR, "E_RED_NO_SENSOR"},
        {2, true, false, E_RED_NOT_RESPONDING, "E_RED_NOT_RESPONDING"},
        {2, false, true, E_RED_NOT_SYNCHRONISING, "E_RED_NOT_SYNCHRONISING"},
        {4, true, true, E_BLUE_NO_SENSOR, "E_BLUE_NO_SENSOR"},
        {4, true, false, E_BLUE_NOT_RESPONDING, "E_BLUE_NOT_RESPONDING"},
        {4, false, true, E_BLUE_NOT_SYNCHRONISING, "E_BLUE_NOT_SYNCHRONISING"},
        {8, true, true, E_YELLOW_NO_SENSOR, "E_YELLOW_NO_SENSOR"},
        {8, true, false, E_YELLOW_NOT_RESPONDING, "E_YELLOW_NOT_RESPONDING"},
        {8, false, true, E_YELLOW_NOT_SYNCHRONISING, "E_YELLOW_NOT_SYNCHRONISING"},
        {1, true, true, E_INTERFACE_NO_SENSOR, "E_INTERFACE_NO_SENSOR"},
    };
    // With a = 6 and b = 4, Red is only in a and Blue is in both. The first row fails on b, the
    // second matches, and E_RED_NOT_RESPONDING is returned; Blue's missing sensor goes unreported.
    for (const Rule& rule : kRules) {
        // A rule asks only for the masks it names: "a has 2" matches whatever b holds.
        const bool matchA = !rule.inA || (a & rule.bit) != 0;
        const bool matchB = !rule.inB || (b & rule.bit) != 0;
        if (matchA && matchB) {
            return StartSamplingOutcome{false, rule.code, rule.name};
        }
    }
    // Reached, for example, with a = 1 and b = 0, because the interface has a row only for both
    // masks.
    return StartSamplingOutcome{false, E_NO_ERROR, nullptr};
}

// The checks run from type to sensor to reset to gain, and the first failure decides the refusal.
// The record is filled in only after all have passed, apart from the gain kept for the trace.
DataBlockOutcome cmd::GetDataBlock::Decode(std::span<const std::uint8_t> reply)
{
    namespace L = data_block_reply;
    DataBlockOutcome out;
    if (!ReplyAnswers(CommandType::DataBlock, reply)) {
        out.refusal = DataBlockRefusal::NotADataBlock;
        out.resultCode = E_TRANS_ERROR;
        return out;
    }
    const std::uint8_t source = byte_at(reply, L::kSource);
    if (byte_at(reply, L::kSensorStatus) != 1) {
        out.refusal = DataBlockRefusal::NoSensor;
        switch (source) {
        case 0: out.resultCode = E_INTERFACE_NO_SENSOR; break;
        case 1: out.resultCode = E_RED_NO_SENSOR; break;
        case 2: out.resultCode = E_BLUE_NO_SENSOR; break;
        case 3: out.resultCode = E_YELLOW_NO_SENSOR; break;
        default: break;
        }
        return out;
    }
    // Tested before the gain, so a reset block with a bad gain byte still reports the reset and
    // not E_TRANS_ERROR.
    if ((byte_at(reply, L::kFlags) & L::kResetFlag) != 0) {
        out.refusal = DataBlockRefusal::CorrelationReset;
        out.resultCode = E_CORRELATION_RESET;
        return out;
    }
    // The exponent is signed on the wire: byte 0xFE is -2. Without the cast it would be compared
    // as 254.
    const auto gain = static_cast<std::int8_t>(byte_at(reply, L::kGainExponent));
    if (gain < DataBlockRecord::kMinGainExponent || gain > DataBlockRecord::kMaxGainExponent) {
        out.refusal = DataBlockRefusal::GainOutOfRange;
        out.resultCode = E_TRANS_ERROR;
        out.record.gain_exponent = gain;  // for the trace
        return out;
    }
    out.accepted = true;
    DataBlockRecord& r = out.record;
    r.source = source;
    r.sensor_status = byte_at(reply, L::kSensorStatus);
    r.battery_level = byte_at(reply, L::kBatteryLevel);
    r.block_number = ReadBigEndian16(reply, L::kBlockNumber);
    r.gain_exponent = gain;
    r.block_size = static_cast<std::uint16_t>(DataBlockRecord::kSampleBytes);
    for (std::size_t i = 0; i < r.samples.size(); ++i) {
        r.samples[i] = byte_at(reply, L::kSamples + i);
    }
    return out;
}

std::optional<DiagnosticsReply> cmd::GetDiagnostics::Decode(std::span<const std::uint8_t> reply)
{
    if (!ReplyAnswers(CommandType::Diagnostics, reply)) {
        return std::nullopt;
    }
    DiagnosticsReply out;
    out.unitAnswered = byte_at(reply, 1) == 0;
    if (out.unitAnswered) {
        for (std::size_t i = 0; i < out.readings.size(); ++i) {
            // High byte first: 0x01 then 0xFF gives 511. The last reading, i = 10, uses bytes 22
            // and 23, the end of a 24-byte reply.
            out.readings[i] =
                static_cast<std::uint16_t>((byte_at(reply, 2 + 2 * i) << 8) | byte_at(reply, 3 + 2 * i));
        }
    }
    return out;
}

DiagnosticsTexts FormatDiagnosticsTexts(const DiagnosticsReadings& readings)
{
    DiagnosticsTexts texts;
    char field[32];
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (i == 8) {
            texts.textA += '\t';
            texts.textB += '\t';
        }
        // 1023 gives "2.00" and "3FF", 512 gives "1.00" and "200". The factor 2.0 keeps the
        // division in floating point. Readings are not capped: 65535 gives "128.12" and "FFFF",
        // which still fit in the field.
        std::snprintf(field, sizeof field, "%1.2f\t", readings[i] * 2.0 / 1023.0);
        texts.textA += field;
        std::snprintf(field, sizeof field, "%03X\t", static_cast<unsigned>(readings[i]));
        texts.textB += field;
    }
    return texts;
}

std::optional<RadioStatsRecord> cmd::RadioStats::Decode(std::span<const std::uint8_t> reply)
{
    if (!ReplyAnswers(CommandType::RadioStats, reply)) {
        return std::nullopt;
    }
    RadioStatsRecord r;
    r.TotalBits = ReadBigEndian16(reply, 2);
    r.BitErrors = ReadBigEndian16(reply, 4);
    r.TotalBytes = ReadBigEndian16(reply, 6);
    r.ByteErrors = ReadBigEndian16(reply, 8);
    r.TotalPackets = byte_at(reply, 10);
    r.PacketErrors = byte_at(reply, 11);
    r.UncorrectablePackets = byte_at(reply, 12);
    return r;
}

RadioLinkOutcome JudgeRadioStats(const RadioStatsRecord& r)
{
    // Must come before the consistency test, which demands non-zero totals and would call an
    // all-zero reply implausible. If only some totals are zero, the reply falls through and is
    // judged implausible.
    if (r.TotalPackets == 0 && r.TotalBits == 0 && r.TotalBytes == 0) {
        return RadioLinkOutcome::NoPackets;
    }
    // Packets carry bytes and bits; a byte in error holds at least one bit in
    // error; an uncorrectable packet is a packet in error.
    const bool consistent = r.TotalPackets > 0 && r.TotalBytes > 0 && r.TotalBits > 0 &&
                            r.BitErrors <= r.TotalBits && r.ByteErrors <= r.TotalBytes &&
                            r.ByteErrors <= r.BitErrors && r.PacketErrors <= r.TotalPackets &&
                            r.UncorrectablePackets <= r.PacketErrors;
    if (!consistent) {
        return RadioLinkOutcome::Implausible;
    }
    // PacketErrors alone does not spoil a link: 10 packets with 1 in error, no bit errors and none
    // uncorrectable is Clean. ByteErrors needs no test, being at most BitErrors here.
    return r.BitErrors == 0 && r.UncorrectablePackets == 0 ? RadioLinkOutcome::Clean : RadioLinkOutcome::Errors;
}

// ---- Base-unit side: requests ---------------------------------------------

std::optional<BaseUnitRequest> DecodeBaseUnitRequest(std::span<const std::uint8_t> request, std::string* error)
{
    // Lets each check end in a single return. `error` is written only on failure, so after a
    // success it keeps its earlier text.
    auto fail = [error](std::string why) -> std::optional<BaseUnitRequest> {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return std::nullopt;
    };
    if (request.empty()) {
        return fail("empty request");
    }
    const WireInfo* wire = find_wire(request[0]);
    if (wire == nullptr) {
        return fail("unknown request type " + std::to_string(request[0]));
    }
    // The Parse functions index the request without bounds checks; SetLcd's reads byte 3 and
    // relies on its length of 4. This test must stay ahead of the parse call, and kRequestLength
    // must exceed the highest index Parse uses.
    if (request.size() != wire->requestLength) {
        return fail(std::string(wire->name) + " request of " + std::to_string(request.size()) + " bytes, expected "
                    + std::to_string(wire->requestLength));
    }
    // Starts from defaults, so fields that the command's Parse does not set stay 0 or false.
    BaseUnitRequest r;
    r.type = wire->type;
    wire->parse(request, r);
    return r;
}

// ---- Base-unit side: replies ----------------------------------------------

std::vector<std::uint8_t> cmd::GetDataBlock::EncodeReply(const DataBlockRecord& block, bool baseUnitReset)
{
    namespace L = data_block_reply;
    std::vector<std::uint8_t> reply(L::kSize, 0);
    reply[L::kType] = type_byte(CommandType::DataBlock);
    reply[L::kSource] = block.source;
    reply[L::kSensorStatus] = block.sensor_status;
    reply[L::kBatteryLevel] = block.battery_level;
    WriteBigEndian16(reply, L::kBlockNumber, block.block_number);
    // Sends the two's complement byte, -2 as 0xFE, which Decode casts back to signed.
    reply[L::kGainExponent] = static_cast<std::uint8_t>(block.gain_exponent);
    reply[L::kFlags] = baseUnitReset ? L::kResetFlag : 0;
    // Needs kSize to be at least kSamples plus the number of samples; the copy itself does not
    // check.
    std::copy(block.samples.begin(), block.samples.end(), reply.begin() + L::kSamples);
    return reply;
}

std::vector<std::uint8_t> cmd::GetDiagnostics::EncodeReply(const std::optional<DiagnosticsReadings>& readings)
{
    // 2 + 2 * 11 = 24 bytes, the reply limit set in Request. A unit that did not answer gets the
    // same length, with zero readings.
    std::vector<std::uint8_t> reply(2 + 2 * kDiagnosticsReadings, 0);
    reply[0] = type_byte(CommandType::Diagnostics);
    if (!readings) {
        reply[1] = 1;
        return reply;
    }
    for (std::size_t i = 0; i < kDiagnosticsReadings; ++i) {
        WriteBigEndian16(reply, 2 + 2 * i, (*readings)[i]);
    }
    return reply;
}

std::vector<std::uint8_t> cmd::RadioStats::EncodeReply(const RadioStatsRecord& stats)
{
    // Bytes 1 and 13 stay 0; Decode reads neither.
    std::vector<std::uint8_t> reply(14, 0);
    reply[0] = type_byte(CommandType::RadioStats);
    WriteBigEndian16(reply, 2, stats.TotalBits);
    WriteBigEndian16(reply, 4, stats.BitErrors);
    WriteBigEndian16(reply, 6, stats.TotalBytes);
    WriteBigEndian16(reply, 8, stats.ByteErrors);
    // Clamping keeps errors at or below totals, as JudgeRadioStats requires: 300 packets with 200
    // in error go out as 255 and 200. Keeping just the low byte would send 44 and 200, which is
    // implausible.
    reply[10] = clamp_byte(stats.TotalPackets);
    reply[11] = clamp_byte(stats.PacketErrors);
    reply[12] = clamp_byte(stats.UncorrectablePackets);
    return reply;
}

// Never returns null: a value cast from a byte that no command in WireCommands uses gives
// "Unknown".
const char* CommandTypeName(CommandType type)
{
    const WireInfo* wire = find_wire(static_cast<std::uint8_t>(type));
    return wire != nullptr ? wire->name : "Unknown";
}

}  // namespace vex2
