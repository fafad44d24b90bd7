/*
 * Pins down the bytes exchanged between the hand-held and the base unit, from both ends. Encoded
 * requests are compared with literal bytes, hand-written replies (including short, damaged and
 * foreign ones) go through the hand-held's decoders, and the base-unit side then decodes requests
 * and encodes replies that those same decoders read back. The literal bytes matter because a round
 * trip alone would still pass if an encoder and its decoder changed together. Many tests are a
 * table walked by one loop; no state is shared between tests, so their order does not matter.
 */
#include "comms/command_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "comms/thread_message.h"

namespace vex2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Requests: exact bytes, reply limit and time-out ----------------------

struct RequestCase {
    const char* why;
    BaseUnitRequestBytes request;
    Bytes bytes;
    // An upper bound in bytes, not the expected length. A later test checks that encoded replies
    // stay within it; the data block reply fills its 2808 bytes exactly.
    std::size_t replyLimit;
    std::uint32_t timeoutMs;
};

TEST(CommandSetRequests, EveryRequestHasItsBytesLimitAndTimeout)
{
    // The first byte is the command type; the parameters follow, sometimes with bytes that no
    // argument supplied. Radio stats for (2, 3) give 13, then 2 and 3, then an extra 1. The beacon
    // switch travels as a pair of masks: 15, 0 for on and 0, 15 for off.
    const RequestCase cases[] = {
        {"interface version", cmd::GetInterfaceFirmwareVersion::Request(), {0}, 32, 3000},
        {"start listening to Blue", cmd::StartListening::Request(2), {1, 2, 0, 0}, 2, 3000},
        {"sensor status waits for the radio", cmd::GetSensorStatus::Request(15), {2, 15}, 4, 18000},
        {"interface status is mask 1 with a short wait", cmd::GetInterfaceStatus::Request(), {2, 1}, 4, 3000},
        {"select Red-Yellow", cmd::SelectSensors::Request(10), {3, 10}, 2, 3000},
        {"charge status", cmd::FetchChargeStatus::Request(), {5}, 8, 3000},
        {"start sampling", cmd::StartSampling::Request(), {6, 1, 0}, 4, 12000},
        {"data block", cmd::GetDataBlock::Request(), {7}, 2808, 5000},
        {"radio stats, zero pattern, Yellow", cmd::RadioStats::Request(2, 3), {13, 2, 3, 1}, 14, 2500},
        {"set LCD carries the three display bytes", cmd::SetLcd::Request(7, 200, 30), {16, 7, 200, 30}, 2, 1000},
        {"backlight off is a fixed set-LCD", cmd::BacklightOff::Request(), {16, 0, 0, 10}, 2, 1000},
        {"get LCD", cmd::GetLcd::Request(), {17}, 4, 1000},
        {"radio mode repeats its byte for the three outstations", cmd::SetRadioMode::Request(3), {18, 1, 3, 3, 3}, 2,
         3000},
        {"stop listening", cmd::StopListening::Request(), {20}, 2, 3000},
        {"outstation version", cmd::GetOutstationVersion::Request(1), {21, 1}, 32, 6000},
        {"beacons on", cmd::ControlBeacons::Request(1), {22, 15, 0}, 2, 3000},
        {"beacons: anything but 1 is off", cmd::ControlBeacons::Request(2), {22, 0, 15}, 2, 3000},
        {"headphone status", cmd::GetHeadphoneStatus::Request(), {24}, 2, 3000},
        {"diagnostics of the base unit", cmd::GetDiagnostics::Request(0), {26, 0}, 24, 6000},
    };
    for (const auto& c : cases) {
        // The expectations below print only the differing values, so this trace is what names the
        // failing row. It lasts for one pass of the loop.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.request.bytes, c.bytes);
        EXPECT_EQ(c.request.replyLimit, c.replyLimit);
        EXPECT_EQ(c.request.timeoutMs, c.timeoutMs);
    }
}

TEST(CommandSetRequests, PowerModesFollowTheRequestId)
{
    // The second byte is the mode, 0 to 3. Low power is the one row with a level, 100 in the third
    // byte; the others must send 0 there.
    const struct {
        std::int32_t id;
        Bytes bytes;
    } cases[] = {
        {TM_DSP_POWER_TURNOFF, {4, 0, 0, 0}},
        {TM_DSP_POWER_LOW, {4, 1, 100, 0}},
        {TM_DSP_POWER_TURNON, {4, 2, 0, 0}},
        {TM_DSP_POWER_OFF_BACKLIGHT_ON, {4, 3, 0, 0}},
    };
    for (const auto& c : cases) {
        auto request = EncodePowerModeRequest(c.id);
        // ASSERT, not EXPECT: the next lines dereference the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(request.has_value()) << c.id;
        EXPECT_EQ(request->bytes, c.bytes) << c.id;
        EXPECT_EQ(request->timeoutMs, 1000u);
    }
    // Not a power request: nothing to send rather than a wrong mode.
    EXPECT_FALSE(EncodePowerModeRequest(TM_DSP_BACKLIGHT_OFF).has_value());
}

// ---- Replies: versions ----------------------------------------------------

TEST(CommandSetReplies, VersionTexts)
{
    // Bytes 2, 3 and 4 are the major number, the minor number and the letter code; byte 1 does not
    // reach the text. The minor number is padded to at least two digits and the letter counts from
    // A, so 2, 0, 2 gives 200C, while 1, 123, 0 gives 1123A.
    const struct {
        const char* why;
        Bytes reply;
        const char* text;
    } cases[] = {
        {"the worked example", {0, 9, 2, 0, 2}, "FW-517-02-200C"},
        {"letter code 25 is the last letter", {0, 0, 3, 7, 25}, "FW-517-02-307Z"},
        {"letter code 26 has no letter", {0, 0, 2, 0, 26}, "FW-517-02-200?"},
        {"minor numbers above 99 are not cut", {0, 0, 1, 123, 0}, "FW-517-02-1123A"},
        {"a short reply reads zeros", {0}, "FW-517-02-000A"},
    };
    for (const auto& c : cases) {
        // Decode returns an optional, and an empty one is unequal to any text, so a refused reply
        // fails here as well.
        EXPECT_EQ(cmd::GetInterfaceFirmwareVersion::Decode(c.reply), c.text) << c.why;
    }
}

TEST(CommandSetReplies, OutstationVersionOnlyWhenTheOutstationAnswered)
{
    // Here the version numbers are again in bytes 2 to 4, but byte 5 is an inverted flag: 0 means
    // answered. Since missing bytes read as 0, a truncated reply counts as answered.
    const struct {
        const char* why;
        Bytes reply;
        bool answered;
        const char* version;
    } cases[] = {
        {"byte 5 = 0: the outstation answered", {21, 0, 2, 1, 3, 0}, true, "FW-517-02-201D"},
        {"byte 5 = 1: no answer, no text", {21, 0, 2, 1, 3, 1}, false, ""},
        {"a reply cut before byte 5 reads it as 0: answered", {21, 0, 2, 0, 2}, true, "FW-517-02-200C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto out = cmd::GetOutstationVersion::Decode(c.reply);
        // Two levels of failure are kept apart: an empty optional means the reply was not for this
        // request, while a value with outstationAnswered false means the base unit replied but the
        // outstation did not.
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->outstationAnswered, c.answered);
        EXPECT_EQ(out->version, c.version);
    }
}

// ---- Replies: status and charge -------------------------------------------

TEST(CommandSetReplies, StatusFlags)
{
    // Byte 1 is the mask of units that responded, byte 2 the flags and byte 3 the sensor mask. The
    // two masks differ here so that swapping them would show.
    const StatusReply plain = cmd::GetSensorStatus::Decode(Bytes{2, 0x0F, 0x00, 0x06}).value();
    EXPECT_EQ(plain.respondedMask, 0x0F);
    EXPECT_EQ(plain.sensorMask, 0x06);
    EXPECT_FALSE(plain.BaseUnitReset());
    EXPECT_FALSE(plain.ChannelBusy());

    // Bit 0x80 reports a base-unit reset and bit 0x40, below, a busy channel. Each is set alone,
    // so a test of the wrong bit fails in both directions.
    const StatusReply reset = cmd::GetSensorStatus::Decode(Bytes{2, 1, 0x80, 1}).value();
    EXPECT_TRUE(reset.BaseUnitReset());
    EXPECT_FALSE(reset.ChannelBusy());

    const StatusReply busy = cmd::GetSensorStatus::Decode(Bytes{2, 1, 0x40, 1}).value();
    EXPECT_TRUE(busy.ChannelBusy());
    EXPECT_FALSE(busy.BaseUnitReset());
}

TEST(CommandSetReplies, ChargeValuesInReplyOrder)
{
    // Seven values follow the type byte, each in one byte.
    EXPECT_EQ(cmd::FetchChargeStatus::Decode(Bytes{5, 200, 13, 14, 255, 9, 3, 1}), (ChargeStatus{200, 13, 14, 255, 9, 3, 1}));
    // Values past the end of a short reply become 0 and the reply is still accepted, so a 0 here
    // does not prove that the base unit sent one.
    EXPECT_EQ(cmd::FetchChargeStatus::Decode(Bytes{5, 40}), (ChargeStatus{40, 0, 0, 0, 0, 0, 0}));
}

// ---- Replies: start sampling ----------------------------------------------

TEST(CommandSetReplies, StartSamplingErrorRulesInTheirOrder)
{
    // a and b are reply bytes 2 and 3, masks with bit 1 for the base unit, 2 for Red, 4 for Blue
    // and 8 for Yellow. For an outstation, both bits mean no sensor, a alone not responding, b
    // alone not synchronising. The first unit with a fault wins: a = 6, b = 4 has Red in a only
    // and Blue in both, and reports Red not responding.
    const struct {
        const char* why;
        std::uint8_t a, b;
        int code;
        const char* name;
    } cases[] = {
        {"Red in both masks has no sensor", 2, 2, E_RED_NO_SENSOR, "E_RED_NO_SENSOR"},
        {"Red rules come before Blue's", 6, 4, E_RED_NOT_RESPONDING, "E_RED_NOT_RESPONDING"},
        {"Red only in b", 0, 2, E_RED_NOT_SYNCHRONISING, "E_RED_NOT_SYNCHRONISING"},
        {"Red in b outranks Blue in both", 4, 6, E_RED_NOT_SYNCHRONISING, "E_RED_NOT_SYNCHRONISING"},
        {"Blue in both", 4, 4, E_BLUE_NO_SENSOR, "E_BLUE_NO_SENSOR"},
        {"Blue in a", 4, 0, E_BLUE_NOT_RESPONDING, "E_BLUE_NOT_RESPONDING"},
        {"Blue in b", 0, 4, E_BLUE_NOT_SYNCHRONISING, "E_BLUE_NOT_SYNCHRONISING"},
        {"Yellow in both", 8, 8, E_YELLOW_NO_SENSOR, "E_YELLOW_NO_SENSOR"},
        {"Yellow in a", 8, 0, E_YELLOW_NOT_RESPONDING, "E_YELLOW_NOT_RESPONDING"},
        {"Yellow in b", 0, 8, E_YELLOW_NOT_SYNCHRONISING, "E_YELLOW_NOT_SYNCHRONISING"},
        {"the base unit in both", 1, 1, E_INTERFACE_NO_SENSOR, "E_INTERFACE_NO_SENSOR"},
        {"the base unit in one mask names nothing", 1, 0, E_NO_ERROR, nullptr},
        {"empty masks: failed without a reason", 0, 0, E_NO_ERROR, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const StartSamplingOutcome out = cmd::StartSampling::Decode(Bytes{6, 1, c.a, c.b}).value();
        // Byte 1 is non-zero in all these replies, so the run has failed even in the rows whose
        // code is E_NO_ERROR. The result code alone cannot tell success from failure.
        EXPECT_FALSE(out.synchronised);
        EXPECT_EQ(out.resultCode, c.code);
        if (c.name == nullptr) {
            EXPECT_EQ(out.errorName, nullptr);
        } else {
            ASSERT_NE(out.errorName, nullptr);
            EXPECT_STREQ(out.errorName, c.name);
        }
    }
    // With byte 1 at 0 the masks must be ignored: 0xFF in both would otherwise name Red without a
    // sensor.
    const StartSamplingOutcome ok = cmd::StartSampling::Decode(Bytes{6, 0, 0xFF, 0xFF}).value();
    EXPECT_TRUE(ok.synchronised);
    EXPECT_EQ(ok.resultCode, E_NO_ERROR);
}

// ---- Replies: data block --------------------------------------------------

Bytes data_block_reply_bytes(std::uint8_t source, std::uint8_t status, std::uint8_t flags)
{
    Bytes reply(data_block_reply::kSize);
    reply[0] = 7;
    reply[1] = source;
    reply[2] = status;
    reply[3] = 77;    // battery
    reply[4] = 0x12;  // block number 0x1234
    reply[5] = 0x34;
    reply[6] = 0xFD;  // gain exponent -3
    reply[7] = flags;
    // Neighbouring samples differ by 7 modulo 256, so samples copied from a wrong offset do not
    // match. The first one, at i = 8, is 59.
    for (std::size_t i = 8; i < reply.size(); ++i) {
        reply[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
    }
    return reply;
}

TEST(CommandSetReplies, DataBlockFieldsAndSamplesUnchanged)
{
    const Bytes reply = data_block_reply_bytes(2, 1, 0x7F);  // the low flag bits mean nothing
    const DataBlockOutcome out = cmd::GetDataBlock::Decode(reply);
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.resultCode, E_NO_ERROR);
    EXPECT_EQ(out.record.source, 2);
    EXPECT_EQ(out.record.sensor_status, 1);
    EXPECT_EQ(out.record.battery_level, 77);
    EXPECT_EQ(out.record.block_number, 0x1234);
    // The number travels high byte first: 0x12 then 0x34. Read the other way round it would be
    // 0x3412.
    EXPECT_EQ(out.record.gain_exponent, -3);
    // The 2808-byte reply less its 8 header bytes.
    EXPECT_EQ(out.record.block_size, 2800);
    // This form of std::equal takes its length from the samples alone, so the reply must hold at
    // least that many bytes after its header.
    EXPECT_TRUE(std::equal(out.record.samples.begin(), out.record.samples.end(), reply.begin() + 8));
}

TEST(CommandSetReplies, DataBlockRefusals)
{
    // Status 1 is the value that passes as a sensor being present; 0, 2, 3 and 4 are all refused
    // here. The sensor is checked before the reset flag, so source 3 with status 0 and flag 0x80
    // reports Yellow's missing sensor, not the reset.
    const struct {
        const char* why;
        std::uint8_t source, status, flags;
        int code;
    } cases[] = {
        {"Blue without a sensor", 2, 0, 0, E_BLUE_NO_SENSOR},
        {"base unit without a sensor", 0, 3, 0, E_INTERFACE_NO_SENSOR},
        {"Red without a sensor", 1, 4, 0, E_RED_NO_SENSOR},
        {"Yellow without a sensor", 3, 2, 0, E_YELLOW_NO_SENSOR},
        {"an unknown source leaves no error code", 9, 0, 0, E_NO_ERROR},
        {"reset during the run, though the sensor is there", 1, 1, 0x80, E_CORRELATION_RESET},
        {"no sensor is told before a reset", 3, 0, 0x80, E_YELLOW_NO_SENSOR},
    };
    for (const auto& c : cases) {
        const DataBlockOutcome out = cmd::GetDataBlock::Decode(data_block_reply_bytes(c.source, c.status, c.flags));
        // Callers must test accepted, not the code: the row with source 9 is refused and yet
        // carries E_NO_ERROR.
        EXPECT_FALSE(out.accepted) << c.why;
        EXPECT_EQ(out.resultCode, c.code) << c.why;
    }
}

// The gain byte scales the whole spectrum in the correlation engine; a value it
// would refuse means the reply is damaged, and the block is asked for again.
TEST(CommandSetReplies, DataBlockGainOutsideTheEnginesRangeIsRefused)
{
    // The gain is an int so that the limits and their neighbours can be written as signed numbers.
    // Both neighbours must still fit a signed byte; otherwise the cast below would wrap and the
    // check on gain_exponent would fail.
    const struct {
        const char* why;
        int gain;
        bool accepted;
    } cases[] = {
        {"the loudest byte value", -128, false},
        {"one below the range", DataBlockRecord::kMinGainExponent - 1, false},
        {"the bottom of the range", DataBlockRecord::kMinGainExponent, true},
        {"no scaling", 0, true},
        {"the top of the range", DataBlockRecord::kMaxGainExponent, true},
        {"one above the range", DataBlockRecord::kMaxGainExponent + 1, false},
        {"the quietest byte value", 127, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Source, status and flags are all acceptable, which leaves the gain as the only ground
        // for a refusal.
        Bytes reply = data_block_reply_bytes(1, 1, 0);
        reply[data_block_reply::kGainExponent] = static_cast<std::uint8_t>(c.gain);
        const DataBlockOutcome out = cmd::GetDataBlock::Decode(reply);
        EXPECT_EQ(out.accepted, c.accepted);
        EXPECT_EQ(out.refusal, c.accepted ? DataBlockRefusal::None : DataBlockRefusal::GainOutOfRange);
        // A bad gain is reported as a transmission error, unlike the refusals above, which name a
        // unit or a reset.
        EXPECT_EQ(out.resultCode, c.accepted ? E_NO_ERROR : E_TRANS_ERROR);
        // The record keeps the gain as received even when the block is refused, so a filled record
        // is no sign of acceptance.
        EXPECT_EQ(out.record.gain_exponent, c.gain);
    }
}

TEST(CommandSetReplies, ShortDataBlockReadsZerosPastItsEnd)
{
    Bytes reply = data_block_reply_bytes(1, 1, 0);
    // 100 bytes less the 8 of the header leave 92 samples, indices 0 to 91.
    reply.resize(100);
    const DataBlockOutcome out = cmd::GetDataBlock::Decode(reply);
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.record.samples[91], reply[99]);
    // The uncut reply had 191 at this place, (100 * 7 + 3) & 0xFF, so a 0 can only come from the
    // padding.
    EXPECT_EQ(out.record.samples[92], 0);
    EXPECT_EQ(out.record.samples.back(), 0);
}

// ---- Replies: listening, headphones, diagnostics, radio stats -------------

TEST(CommandSetReplies, ListeningAndHeadphones)
{
    // For start and stop listening, byte 1 is an error code: 0 is success and 5 a failure.
    // Headphone status has the opposite sense, where 1 means true and a missing byte therefore
    // reads as false.
    EXPECT_EQ(cmd::StartListening::Decode(Bytes{1, 0}), true);
    EXPECT_EQ(cmd::StartListening::Decode(Bytes{1, 5}), false);
    EXPECT_EQ(cmd::StopListening::Decode(Bytes{20, 0}), true);
    EXPECT_EQ(cmd::GetHeadphoneStatus::Decode(Bytes{24, 1}), true);
    EXPECT_EQ(cmd::GetHeadphoneStatus::Decode(Bytes{24, 0}), false);
    EXPECT_EQ(cmd::GetHeadphoneStatus::Decode(Bytes{24}), false);
}

TEST(CommandSetReplies, DiagnosticsTexts)
{
    // The type, the answered flag and eleven 16-bit readings: 2 + 11 * 2 = 24 bytes.
    Bytes reply(24, 0);
    reply[0] = 26;
    // Readings 1023, 0, 512, 1, 0xABC, ... 10.
    const std::uint16_t readings[11] = {1023, 0, 512, 1, 0xABC, 5, 6, 7, 8, 9, 10};
    // Reading i takes bytes 2 + 2i and 3 + 2i, high byte first. Reading 4, 0xABC, puts 0x0A in
    // byte 10 and 0xBC in byte 11.
    for (int i = 0; i < 11; ++i) {
        reply[2 + 2 * i] = static_cast<std::uint8_t>(readings[i] >> 8);
        reply[3 + 2 * i] = static_cast<std::uint8_t>(readings[i] & 0xFF);
    }
    const auto decoded = cmd::GetDiagnostics::Decode(reply);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_TRUE(decoded->unitAnswered);
    EXPECT_EQ(decoded->readings[0], 1023);
    EXPECT_EQ(decoded->readings[4], 0xABC);

    const DiagnosticsTexts texts = FormatDiagnosticsTexts(decoded->readings);
    // The readings are scaled so that 1023 shows as 2.00; 0xABC is 2748 and gives 5.37, so values
    // above 1023 are not capped. An empty column follows the eighth reading, and the text ends
    // with a tab.
    EXPECT_EQ(texts.textA, "2.00\t0.00\t1.00\t0.00\t5.37\t0.01\t0.01\t0.01\t\t0.02\t0.02\t0.02\t");
    // The same readings and columns in hexadecimal, padded to three digits.
    EXPECT_EQ(texts.textB, "3FF\t000\t200\t001\tABC\t005\t006\t007\t\t008\t009\t00A\t");

    // Only the flag changes. The readings are still in the reply, but the decoder must report the
    // unit as silent, and it still returns a value because the type matches.
    reply[1] = 1;  // the unit did not answer
    EXPECT_FALSE(cmd::GetDiagnostics::Decode(reply).value().unitAnswered);
}

TEST(CommandSetReplies, RadioStats)
{
    // Four 16-bit counts, high byte first, then three single-byte counts. The last of the 14 bytes
    // has no field in the record.
    const Bytes reply{13, 0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 12, 1, 2, 0};
    const RadioStatsRecord r = cmd::RadioStats::Decode(reply).value();
    EXPECT_EQ(r, (RadioStatsRecord{0x0102, 0x0304, 0x0506, 0x0708, 12, 1, 2}));
}

// ---- Replies: only an answer to the request is read ------------------------

// A reply that arrives after its request timed out would otherwise be read as
// the answer to the next request. Every decoder takes only its own type.
TEST(CommandSetReplies, EveryDecoderRefusesAReplyOfAnotherType)
{
    using Span = std::span<const std::uint8_t>;
    // Decoders that return an optional are judged by has_value. The data block decoder returns a
    // plain outcome, so its refusal reason is checked instead; commands without a decoder here go
    // straight to ReplyAnswers.
    const struct {
        CommandType type;
        std::function<bool(Span)> reads;  // true: the decoder took the reply as its answer
    } decoders[] = {
        {CommandType::InterfaceVersion, [](Span r) { return cmd::GetInterfaceFirmwareVersion::Decode(r).has_value(); }},
        {CommandType::OutstationVersion, [](Span r) { return cmd::GetOutstationVersion::Decode(r).has_value(); }},
        {CommandType::Status, [](Span r) { return cmd::GetSensorStatus::Decode(r).has_value(); }},
        {CommandType::ChargeStatus, [](Span r) { return cmd::FetchChargeStatus::Decode(r).has_value(); }},
        {CommandType::StartSampling, [](Span r) { return cmd::StartSampling::Decode(r).has_value(); }},
        {CommandType::DataBlock,
         [](Span r) { return cmd::GetDataBlock::Decode(r).refusal != DataBlockRefusal::NotADataBlock; }},
        {CommandType::StartListening,
         [](Span r) { return cmd::StartListening::Decode(r).has_value(); }},
        {CommandType::StopListening,
         [](Span r) { return cmd::StopListening::Decode(r).has_value(); }},
        {CommandType::HeadphoneStatus, [](Span r) { return cmd::GetHeadphoneStatus::Decode(r).has_value(); }},
        {CommandType::Diagnostics, [](Span r) { return cmd::GetDiagnostics::Decode(r).has_value(); }},
        {CommandType::RadioStats, [](Span r) { return cmd::RadioStats::Decode(r).has_value(); }},
        {CommandType::SelectSensors, [](Span r) { return ReplyAnswers(CommandType::SelectSensors, r); }},
        {CommandType::SetLcd, [](Span r) { return ReplyAnswers(CommandType::SetLcd, r); }},
    };
    // Every type the base unit sends, and bytes it never sends.
    std::vector<int> types = {0, 1, 2, 3, 4, 5, 6, 7, 13, 16, 17, 18, 20, 21, 22, 24, 26, 8, 0x17, 0xFF};
    // Each decoder meets the whole list, which includes its own type, so it must accept exactly
    // one entry. When adding a decoder, make sure its type is in the list, or acceptance goes
    // untested.
    for (const auto& d : decoders) {
        SCOPED_TRACE(CommandTypeName(d.type));
        for (int type : types) {
            // A full-size block reply body, valid in every other respect.
            Bytes reply = data_block_reply_bytes(1, 1, 0);
            reply[0] = static_cast<std::uint8_t>(type);
            // Only the type byte varies between passes, so a refusal can have no other cause than
            // the type.
            EXPECT_EQ(d.reads(reply), type == static_cast<int>(d.type)) << "reply type " << type;
        }
        // Interface version has type 0, so a decoder that read missing bytes as zeros before
        // checking the length would take an empty reply for a version.
        EXPECT_FALSE(d.reads(Bytes{})) << "an empty reply answers nothing";
    }
}

// ---- Base-unit side: requests decoded back --------------------------------

TEST(CommandSetBaseUnit, EveryRequestDecodesToWhatWasEncoded)
{
    // A request with only its type set and the other fields at their defaults. The expected values
    // build on it, so a row states just what the bytes should have filled in.
    auto req = [](CommandType t) {
        BaseUnitRequest r;
        r.type = t;
        return r;
    };
    auto with = [&](CommandType t, auto setter) {
        BaseUnitRequest r = req(t);
        setter(r);
        return r;
    };
    // What comes back is the meaning, not the raw bytes: radio mode 2 is sent three times but
    // decodes to one mode, and interface status decodes as an ordinary status request with mask 1.
    const struct {
        BaseUnitRequestBytes request;
        BaseUnitRequest expected;
    } cases[] = {
        {cmd::GetInterfaceFirmwareVersion::Request(), req(CommandType::InterfaceVersion)},
        {cmd::StartListening::Request(3), with(CommandType::StartListening, [](auto& r) { r.unit = 3; })},
        {cmd::GetSensorStatus::Request(14), with(CommandType::Status, [](auto& r) { r.unitMask = 14; })},
        {cmd::GetInterfaceStatus::Request(), with(CommandType::Status, [](auto& r) { r.unitMask = 1; })},
        {cmd::SelectSensors::Request(12), with(CommandType::SelectSensors, [](auto& r) { r.sensors = 12; })},
        {*EncodePowerModeRequest(TM_DSP_POWER_LOW), with(CommandType::PowerMode, [](auto& r) {
             r.mode = 1;
             r.level = 100;
         })},
        {cmd::FetchChargeStatus::Request(), req(CommandType::ChargeStatus)},
        {cmd::StartSampling::Request(), req(CommandType::StartSampling)},
        {cmd::GetDataBlock::Request(), req(CommandType::DataBlock)},
        {cmd::RadioStats::Request(2, 1), with(CommandType::RadioStats, [](auto& r) {
             r.mode = 2;
             r.unit = 1;
         })},
        {cmd::SetLcd::Request(5, 6, 7), with(CommandType::SetLcd, [](auto& r) {
             r.contrast = 5;
             r.onTime = 6;
             r.offTime = 7;
         })},
        {cmd::GetLcd::Request(), req(CommandType::GetLcd)},
        {cmd::SetRadioMode::Request(2), with(CommandType::SetRadioMode, [](auto& r) { r.mode = 2; })},
        {cmd::StopListening::Request(), req(CommandType::StopListening)},
        {cmd::GetOutstationVersion::Request(2), with(CommandType::OutstationVersion, [](auto& r) { r.unit = 2; })},
        {cmd::ControlBeacons::Request(1), with(CommandType::ControlBeacons, [](auto& r) { r.beaconsOn = true; })},
        {cmd::ControlBeacons::Request(0), req(CommandType::ControlBeacons)},
        {cmd::GetHeadphoneStatus::Request(), req(CommandType::HeadphoneStatus)},
        {cmd::GetDiagnostics::Request(3), with(CommandType::Diagnostics, [](auto& r) { r.unit = 3; })},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto decoded = DecodeBaseUnitRequest(c.request.bytes, &error);
        // Streaming the error makes a refused request show the decoder's own reason.
        ASSERT_TRUE(decoded.has_value()) << error;
        EXPECT_EQ(*decoded, c.expected) << CommandTypeName(c.expected.type);
    }
}

// A reply without packets, or with counts no link gives, has no errors to
// count but must not pass as a clean link.
TEST(CommandSetReplies, RadioStatsAreJudgedByTheirCounts)
{
    using O = RadioLinkOutcome;
    const struct {
        // Errors may equal their totals but not exceed them, as the all-maxima row shows. A byte
        // in error needs at least one wrong bit, so 4 byte errors with 3 bit errors are
        // implausible. Packet errors without bit errors are allowed, since a lost packet has none
        // to count. That last row also shows that bits need not be eight times bytes.
        RadioStatsRecord stats;  // bits, bit errors, bytes, byte errors, packets, packet errors, uncorrectable
        O outcome;
        const char* why;
    } cases[] = {
        {{4096, 0, 512, 0, 16, 0, 0}, O::Clean, "basesim's clean link"},
        {{1000, 3, 125, 1, 13, 1, 0}, O::Errors, "bit errors mended by the code still fail the test"},
        {{1000, 0, 125, 0, 40, 1, 1}, O::Errors, "an uncorrectable packet (a lost one carries no bit errors)"},
        {{}, O::NoPackets, "all zeros: the outstation sent nothing (basesim's silent unit)"},
        {{0, 0, 0, 0, 16, 0, 0}, O::Implausible, "packets without bits"},
        {{4096, 0, 512, 0, 0, 0, 0}, O::Implausible, "bits without packets"},
        {{1000, 1001, 125, 1, 13, 1, 0}, O::Implausible, "more bit errors than bits"},
        {{1000, 3, 125, 126, 13, 1, 0}, O::Implausible, "more byte errors than bytes"},
        {{1000, 3, 125, 4, 13, 1, 0}, O::Implausible, "more bytes in error than bits in error"},
        {{1000, 3, 125, 1, 13, 14, 0}, O::Implausible, "more packet errors than packets"},
        {{1000, 3, 125, 1, 13, 1, 2}, O::Implausible, "more uncorrectable packets than packets in error"},
        {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 255, 255, 255}, O::Errors, "all counts at their maxima are consistent"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JudgeRadioStats(c.stats), c.outcome) << c.why;
    }
}

TEST(CommandSetBaseUnit, MalformedRequestsAreRefusedWithAReason)
{
    // The length must match the type exactly, too long being as wrong as too short: {7} is a valid
    // data block request, {7, 0} is not.
    const struct {
        const char* why;
        Bytes bytes;
    } cases[] = {
        {"nothing at all", {}},
        {"an unknown type", {8}},
        {"a type above every known one", {255, 0}},
        {"a truncated start-listening", {1, 2}},
        {"a status request with trailing bytes", {2, 15, 0}},
        {"a data block request with a parameter", {7, 0}},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a reason left by an earlier row cannot satisfy the
        // check below.
        std::string error;
        EXPECT_FALSE(DecodeBaseUnitRequest(c.bytes, &error).has_value()) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
    }
    // The reason is optional.
    EXPECT_FALSE(DecodeBaseUnitRequest(Bytes{9}).has_value());
}

// ---- Base-unit side: replies read back by the hand-held -------------------

TEST(CommandSetBaseUnit, RepliesRoundTripThroughTheHandHeldDecoders)
{
    // EncodeReply takes major, minor and letter code, so {2, 0, 2} must come back as 200C.
    EXPECT_EQ(cmd::GetInterfaceFirmwareVersion::Decode(cmd::GetInterfaceFirmwareVersion::EncodeReply({2, 0, 2})), "FW-517-02-200C");
    EXPECT_EQ(cmd::GetOutstationVersion::Decode(cmd::GetOutstationVersion::EncodeReply(FirmwareVersion{1, 5, 0})).value().version,
              "FW-517-02-105A");
    EXPECT_FALSE(cmd::GetOutstationVersion::Decode(cmd::GetOutstationVersion::EncodeReply(std::nullopt)).value().outstationAnswered);

    // Three different values, so that fields exchanged on the way would be noticed.
    const StatusReply status{0x0B, 0x40, 0x09};
    const StatusReply back = cmd::GetSensorStatus::Decode(cmd::GetSensorStatus::EncodeReply(status)).value();
    EXPECT_EQ(back.respondedMask, status.respondedMask);
    EXPECT_EQ(back.flags, status.flags);
    EXPECT_EQ(back.sensorMask, status.sensorMask);

    EXPECT_EQ(cmd::FetchChargeStatus::Decode(cmd::FetchChargeStatus::EncodeReply({1, 2, 3, 4, 5, 6, 7})), (ChargeStatus{1, 2, 3, 4, 5, 6, 7}));
    // Out-of-range values cannot travel; they are clamped, never wrapped.
    EXPECT_EQ(cmd::FetchChargeStatus::Decode(cmd::FetchChargeStatus::EncodeReply({300, -5, 0, 0, 0, 0, 0})), (ChargeStatus{255, 0, 0, 0, 0, 0, 0}));

    EXPECT_TRUE(cmd::StartSampling::Decode(cmd::StartSampling::EncodeReply(true, 0, 0)).value().synchronised);
    // The two masks both name Blue (4), so the decoder must find the missing-sensor rule again
    // from the encoded bytes.
    EXPECT_EQ(cmd::StartSampling::Decode(cmd::StartSampling::EncodeReply(false, 4, 4)).value().resultCode, E_BLUE_NO_SENSOR);

    DataBlockRecord block;
    block.source = 3;
    // Must be 1, or the decoder refuses the block. The other fields sit at or near their limits:
    // 65535 fills both bytes of the block number, and the gain is the lowest one accepted.
    block.sensor_status = 1;
    block.battery_level = 201;
    block.block_number = 65535;
    block.gain_exponent = DataBlockRecord::kMinGainExponent;
    block.block_size = 2800;
    // The counter is a byte and starts again at 0 after 255, so the 2800 samples hold ten full
    // runs and 240 values more.
    std::iota(block.samples.begin(), block.samples.end(), std::uint8_t{0});
    const Bytes wire = cmd::GetDataBlock::EncodeReply(block, false);
    ASSERT_EQ(wire.size(), 2808u);
    const DataBlockOutcome out = cmd::GetDataBlock::Decode(wire);
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.record.source, block.source);
    EXPECT_EQ(out.record.battery_level, block.battery_level);
    EXPECT_EQ(out.record.block_number, block.block_number);
    EXPECT_EQ(out.record.gain_exponent, block.gain_exponent);
    EXPECT_EQ(out.record.samples, block.samples);
    // The second argument of EncodeReply sets the reset flag; the same block, accepted above, is
    // now refused.
    EXPECT_EQ(cmd::GetDataBlock::Decode(cmd::GetDataBlock::EncodeReply(block, true)).resultCode, E_CORRELATION_RESET);

    EXPECT_EQ(cmd::StartListening::Decode(cmd::StartListening::EncodeReply(true)),
              true);
    EXPECT_EQ(cmd::StopListening::Decode(cmd::StopListening::EncodeReply(false)),
              false);
    EXPECT_EQ(cmd::GetHeadphoneStatus::Decode(cmd::GetHeadphoneStatus::EncodeReply(true)), true);

    // 0xFFFF checks that all 16 bits of a reading survive, not just the range up to 1023.
    const DiagnosticsReadings readings{1, 2, 3, 0xFFFF, 5, 6, 7, 8, 9, 10, 1023};
    EXPECT_EQ(cmd::GetDiagnostics::Decode(cmd::GetDiagnostics::EncodeReply(readings)).value().readings, readings);
    EXPECT_FALSE(cmd::GetDiagnostics::Decode(cmd::GetDiagnostics::EncodeReply(std::nullopt)).value().unitAnswered);

    const RadioStatsRecord stats{1000, 3, 125, 1, 13, 0, 0};
    EXPECT_EQ(cmd::RadioStats::Decode(cmd::RadioStats::EncodeReply(stats)), stats);
}

TEST(CommandSetBaseUnit, EveryReplyFitsItsRequestsLimitAndCarriesItsType)
{
    // Each request is paired with a reply the base unit could send to it. Default values are
    // enough, as only the size and the type byte are examined.
    const struct {
        BaseUnitRequestBytes request;
        Bytes reply;
    } cases[] = {
        {cmd::GetInterfaceFirmwareVersion::Request(), cmd::GetInterfaceFirmwareVersion::EncodeReply({})},
        {cmd::GetOutstationVersion::Request(1), cmd::GetOutstationVersion::EncodeReply(FirmwareVersion{})},
        {cmd::GetSensorStatus::Request(15), cmd::GetSensorStatus::EncodeReply({})},
        {cmd::FetchChargeStatus::Request(), cmd::FetchChargeStatus::EncodeReply({})},
        {cmd::StartSampling::Request(), cmd::StartSampling::EncodeReply(false, 2, 0)},
        {cmd::GetDataBlock::Request(), cmd::GetDataBlock::EncodeReply({}, false)},
        {cmd::StartListening::Request(0), cmd::StartListening::EncodeReply(true)},
        {cmd::StopListening::Request(), cmd::StopListening::EncodeReply(true)},
        {cmd::GetHeadphoneStatus::Request(), cmd::GetHeadphoneStatus::EncodeReply(false)},
        {cmd::GetDiagnostics::Request(1), cmd::GetDiagnostics::EncodeReply(std::nullopt)},
        {cmd::RadioStats::Request(0, 1), cmd::RadioStats::EncodeReply({})},
        {cmd::GetLcd::Request(), cmd::GetLcd::EncodeReply(1, 2, 3)},
        {cmd::SelectSensors::Request(6), EncodeAcknowledgeReply(CommandType::SelectSensors)},
        {cmd::SetRadioMode::Request(2), EncodeAcknowledgeReply(CommandType::SetRadioMode)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.request.bytes[0]));
        EXPECT_LE(c.reply.size(), c.request.replyLimit);
        // Must stop the test here, because indexing an empty vector on the next line is undefined.
        ASSERT_FALSE(c.reply.empty());
        // The reply repeats the request's type byte; the decoders rely on it to turn away late
        // answers to another request.
        EXPECT_EQ(c.reply[0], c.request.bytes[0]);
    }
}

}  // namespace
}  // namespace vex2
