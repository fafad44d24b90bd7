// The base unit's command set: one type per command (namespace cmd) holding
// everything about it - the request's bytes, reply limit and time-out, the
// reply's type, how the reply is read and how the base unit writes it. Pure
// functions of bytes; no I/O, no locking, no exchange. Two directions:
//
//  - the hand-held's: Cmd::Request() builds a request, Cmd::Decode() reads a
//    reply (the comms thread calls these, on its own thread);
//  - the base unit's: DecodeBaseUnitRequest() reads a request and
//    Cmd::EncodeReply() builds the reply (the simulator calls these).
//
// A command whose reply screens wait for names its reply slot (Slot, one value
// per unit when kUnits is 4); the exchange keeps one slot per such command and
// the comms thread serves the commands of ServedCommands by one generic path.
//
// Replies are read as the link layer hands them over: a reply shorter than the
// bytes an operation reads yields zeros for the missing bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comms/data_block_record.h"
#include "comms/thread_message.h"
#include "platform/trace.h"

namespace vex2 {

// Result codes of the base-unit operations. They are message catalogue ids, so
// the screens show a code as it is.
inline constexpr int E_NO_ERROR = 62112;
inline constexpr int E_TRANS_ERROR = 62113;              // the base unit did not answer
inline constexpr int E_LISTENING_START_FAILED = 62117;
inline constexpr int E_RED_NOT_RESPONDING = 62151;
inline constexpr int E_BLUE_NOT_RESPONDING = 62152;
inline constexpr int E_YELLOW_NOT_RESPONDING = 62153;
inline constexpr int E_RED_NOT_SYNCHRONISING = 62154;
inline constexpr int E_BLUE_NOT_SYNCHRONISING = 62155;
inline constexpr int E_YELLOW_NOT_SYNCHRONISING = 62156;
inline constexpr int E_RED_NO_SENSOR = 62157;
inline constexpr int E_BLUE_NO_SENSOR = 62158;
inline constexpr int E_YELLOW_NO_SENSOR = 62159;
inline constexpr int E_INTERFACE_NO_SENSOR = 62160;
inline constexpr int E_CORRELATION_RESET = 62174;         // base unit reset during the run
inline constexpr int E_LISTENING_STOP_FAILED = 62196;

// Message types (byte 0 of a request and of its reply).
enum class CommandType : std::uint8_t {
    InterfaceVersion = 0,
    StartListening = 1,
    Status = 2,  // sensor status of a unit mask; mask 1 is the interface status
    SelectSensors = 3,
    PowerMode = 4,
    ChargeStatus = 5,
    StartSampling = 6,
    DataBlock = 7,
    RadioStats = 13,
    SetLcd = 16,
    GetLcd = 17,
    SetRadioMode = 18,
    StopListening = 20,
    OutstationVersion = 21,
    ControlBeacons = 22,
    HeadphoneStatus = 24,
    Diagnostics = 26,
};

// One request ready for TransExchangeMessage.
struct BaseUnitRequestBytes {
    std::vector<std::uint8_t> bytes;
    std::size_t replyLimit = 0;
    std::uint32_t timeoutMs = 0;
};

// Replies are checked first: byte 0 must repeat the request's type. A reply
// that does not (a late answer to an earlier request) is refused - nothing, or
// DataBlockRefusal::NotADataBlock - and the comms thread counts the exchange as
// failed. No reply names the unit it is about, so the type is all there is to
// match.

inline constexpr char kFirmwarePrefix[] = "FW-517-02-";

// "FW-517-02-" + major + two-digit minor + 'A' + letter code ('?' above 25):
// 2, 0, 2 give "FW-517-02-200C".
std::string FormatFirmwareVersion(std::uint8_t major, std::uint8_t minor, std::uint8_t letterCode);

// True when byte 0 of `reply` is `request`'s type.
bool ReplyAnswers(CommandType request, std::span<const std::uint8_t> reply);

// ---- Reply types ----------------------------------------------------------

inline constexpr int UNIT_COUNT = 4;

struct FirmwareVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t letterCode = 0;  // 0 = 'A'
};

// A unit's version as the screens see it: answered false with an empty text
// when the base unit did not answer the interface version request.
struct UnitVersion {
    bool answered = false;
    std::string text;
    friend bool operator==(const UnitVersion&, const UnitVersion&) = default;
};

// Request 21: byte 5 is 0 when the outstation answered; its version is then
// built from bytes 2, 3, 4.
struct OutstationVersionReply {
    bool outstationAnswered = false;
    std::string version;  // empty unless it answered
};

// Request 2 (both status operations).
struct StatusReply {
    std::uint8_t respondedMask = 0;
    std::uint8_t flags = 0;
    std::uint8_t sensorMask = 0;

    bool BaseUnitReset() const { return (flags & 0x80) != 0; }
    bool ChannelBusy() const { return (flags & 0x40) != 0; }  // another correlator on the channel
};

// The seven charge values in reply order (bytes 1..7): battery level of the
// base unit, Red, Blue, Yellow; an unused value; the charge state code; the
// charger-connected value.
using ChargeStatus = std::array<std::int32_t, 7>;
inline constexpr std::size_t CHARGE_STATE_CODE = 5;
inline constexpr std::size_t CHARGER_CONNECTED = 6;

// Request 6. When not synchronised, resultCode and errorName come from the first
// matching rule over the problem masks of bytes 2 and 3; errorName is null when
// no rule matched (the code then stays E_NO_ERROR though the start failed).
struct StartSamplingOutcome {
    bool synchronised = false;
    int resultCode = E_NO_ERROR;
    const char* errorName = nullptr;  // "E_RED_NO_SENSOR", ...
};

// What the screens learn of the last series of start attempts: whether it
// started and, when not, why (a message id; E_NO_ERROR after a start).
struct StartSamplingResult {
    bool succeeded = false;
    int failure = E_NO_ERROR;
    friend bool operator==(const StartSamplingResult&, const StartSamplingResult&) = default;
};

// Request 7. accepted: the block is valid and `record` holds it. Otherwise
// `refusal` says why and resultCode what the run makes of it: the source's
// no-sensor code (byte 2 not 1; an unknown source leaves E_NO_ERROR),
// E_CORRELATION_RESET (flags bit 7), or E_TRANS_ERROR for a reply that is no
// block at all or whose gain byte the correlation engine would refuse: such a
// block is asked for again like one that never came.
enum class DataBlockRefusal {
    None,
    NotADataBlock,     // byte 0 is not 7
    NoSensor,
    CorrelationReset,
    GainOutOfRange,    // outside DataBlockRecord::kMinGainExponent..kMaxGainExponent
};
struct DataBlockOutcome {
    bool accepted = false;
    int resultCode = E_NO_ERROR;
    DataBlockRefusal refusal = DataBlockRefusal::None;
    DataBlockRecord record;
};

// Request 26: eleven big-endian readings from byte 2 when byte 1 is 0 (the unit
// answered).
inline constexpr std::size_t kDiagnosticsReadings = 11;
using DiagnosticsReadings = std::array<std::uint16_t, kDiagnosticsReadings>;
struct DiagnosticsReply {
    bool unitAnswered = false;
    DiagnosticsReadings readings{};  // zeros unless it answered
};
struct DiagnosticsTexts {
    std::string textA;  // volts: reading * 2 / 1023, "%1.2f"
    std::string textB;  // raw: "%03X"
    friend bool operator==(const DiagnosticsTexts&, const DiagnosticsTexts&) = default;
};
// Readings 0..7 each followed by a tab, one more tab, then readings 8..10 each
// followed by a tab.
DiagnosticsTexts FormatDiagnosticsTexts(const DiagnosticsReadings& readings);
// A unit's diagnostics as the screen shows them: no readings (and empty texts)
// when the unit did not answer.
struct DiagnosticsResult {
    std::optional<DiagnosticsReadings> readings;
    DiagnosticsTexts texts;
    friend bool operator==(const DiagnosticsResult&, const DiagnosticsResult&) = default;
};

// Request 13.
struct RadioStatsRecord {
    std::uint16_t TotalBits = 0;
    std::uint16_t BitErrors = 0;
    std::uint16_t TotalBytes = 0;
    std::uint16_t ByteErrors = 0;
    std::uint16_t TotalPackets = 0;          // one byte on the wire
    std::uint16_t PacketErrors = 0;          // one byte on the wire
    std::uint16_t UncorrectablePackets = 0;  // one byte on the wire

    friend bool operator==(const RadioStatsRecord&, const RadioStatsRecord&) = default;
};

// What a decoded RadioStats reply says of the radio link it measured. Judged by
// its error counts alone, a reply without packets (the outstation did not
// answer: the base unit then reports zeros) or with counts no link can give
// would pass; they are told apart here.
enum class RadioLinkOutcome {
    Clean,        // packets exchanged without bit errors or uncorrectable packets
    Errors,       // packets exchanged, with bit errors or uncorrectable packets
    NoPackets,    // no packet went over the radio: the outstation did not answer
    Implausible,  // an error count above its total (or more uncorrectable packets
                  // than packets in error, more bytes in error than bits): damaged
};
RadioLinkOutcome JudgeRadioStats(const RadioStatsRecord& stats);

// A request as the base unit sees it. Only the fields of its type are set.
struct BaseUnitRequest {
    CommandType type = CommandType::InterfaceVersion;
    std::uint8_t unit = 0;          // StartListening, OutstationVersion, Diagnostics, RadioStats
    std::uint8_t unitMask = 0;      // Status
    std::uint8_t sensors = 0;       // SelectSensors
    std::uint8_t mode = 0;          // PowerMode, RadioStats (pattern), SetRadioMode
    std::uint8_t level = 0;         // PowerMode
    std::uint8_t contrast = 0;      // SetLcd
    std::uint8_t onTime = 0;        // SetLcd
    std::uint8_t offTime = 0;       // SetLcd
    bool beaconsOn = false;         // ControlBeacons

    friend bool operator==(const BaseUnitRequest&, const BaseUnitRequest&) = default;
};

// ---- The commands ---------------------------------------------------------
//
// Each command type has:
//   kType                          the message type (byte 0)
//   Request(...)                   the request, from the command's own parameters
//   Decode(reply)                  the reply read (nothing: it answers another request)
//   EncodeReply(...)               the reply as the base unit sends it
//   kName, kRequestLength, Parse   how the base unit reads the request (one
//                                  type per message type is in WireCommands)
// and, when the comms thread serves it by its generic path (ServedCommands):
//   kRequestId                     the TM_ id it serves
//   RequestFor(message)            the request, from the queued CThreadMessage
//   kOnLinkFailure                 what a failed exchange does to the link
// and, when screens wait for its reply (it has a slot in the exchange):
//   Slot, kUnits                   the value kept and how many (1, or one per unit)
//   SlotUnit(message)              which unit's slot a request fills
//   Stored(reply[, previous])      the value to keep (nothing: keep none), from the
//                                  reply and, where it needs it, the value kept before
//   kSlotReset                     when the slot's value goes back to its default
//   kReportsNoAnswer               a failed exchange stores a default value, fresh
// A command that shares another's slot names it in SlotKey.

enum class OnLinkFailure {
    Resync,  // ResyncLink, result E_TRANS_ERROR
    Ignore,  // the outcome is reported nowhere and the link is left as it is
};
enum class SlotReset {
    Never,
    BeforeAsking,  // the value is cleared (not marked fresh) before the exchange
    OnFailure,     // a failed exchange clears the value (not marked fresh)
};

namespace cmd {

namespace detail {
// Byte i of a reply, 0 past its end (the link layer zero-fills reply buffers).
inline std::uint8_t ByteAt(std::span<const std::uint8_t> bytes, std::size_t i)
{
    return i < bytes.size() ? bytes[i] : 0;
}
inline std::uint8_t ToByte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }
inline constexpr std::uint8_t TypeByte(CommandType type) { return static_cast<std::uint8_t>(type); }
inline BaseUnitRequestBytes Make(std::vector<std::uint8_t> bytes, std::size_t replyLimit, std::uint32_t timeoutMs)
{
    return BaseUnitRequestBytes{std::move(bytes), replyLimit, timeoutMs};
}
}  // namespace detail

// Defaults of the serving policy.
struct Command {
    static constexpr OnLinkFailure kOnLinkFailure = OnLinkFailure::Resync;
    static constexpr SlotReset kSlotReset = SlotReset::Never;
    static constexpr bool kReportsNoAnswer = false;
    static constexpr std::size_t kUnits = 1;
    static int SlotUnit(const CThreadMessage&) { return 0; }
    static void Parse(std::span<const std::uint8_t>, BaseUnitRequest&) {}
};

}  // namespace cmd

// The acknowledging reply of SelectSensors, PowerMode, SetLcd, SetRadioMode and
// ControlBeacons: the type and a 0.
inline std::vector<std::uint8_t> EncodeAcknowledgeReply(CommandType type)
{
    return {cmd::detail::TypeByte(type), 0};
}

namespace cmd {

// A request whose reply only has to answer it.
template <CommandType Type>
struct Acknowledged : Command {
    static constexpr CommandType kType = Type;
    static std::optional<bool> Decode(std::span<const std::uint8_t> reply)
    {
        return ReplyAnswers(Type, reply) ? std::optional<bool>(true) : std::nullopt;
    }
    static std::vector<std::uint8_t> EncodeReply() { return EncodeAcknowledgeReply(Type); }
};

// Request 0: bytes 2, 3, 4 of the reply; fills unit 0 of the version slot.
struct GetInterfaceFirmwareVersion : Command {
    static constexpr const char* kName = "InterfaceVersion";
    static constexpr std::size_t kRequestLength = 1;
    static constexpr CommandType kType = CommandType::InterfaceVersion;
    static constexpr std::int32_t kRequestId = TM_GET_INTERFACE_VERSION;
    using Slot = UnitVersion;
    static constexpr std::size_t kUnits = UNIT_COUNT;
    static constexpr SlotReset kSlotReset = SlotReset::BeforeAsking;
    static constexpr bool kReportsNoAnswer = true;  // the firmware check need not wait out its time
    static constexpr const char* kTraceStart = "GetInterfaceFirmwareVersion - start";
    static constexpr const char* kTraceEnd = "GetInterfaceFirmwareVersion - End";

    static BaseUnitRequestBytes Request() { return detail::Make({0}, 32, 3000); }
    static BaseUnitRequestBytes RequestFor(const CThreadMessage&) { return Request(); }
    static std::optional<std::string> Decode(std::span<const std::uint8_t> reply)
    {
        if (!ReplyAnswers(kType, reply)) {
            return std::nullopt;
        }
        return FormatFirmwareVersion(detail::ByteAt(reply, 2), detail::ByteAt(reply, 3), detail::ByteAt(reply, 4));
    }
    static std::optional<UnitVersion> Stored(const std::string& version) { return UnitVersion{true, version}; }
    static void TraceStored(const UnitVersion& v) { platform::TraceF("The Firmware Number is %s", v.text.c_str()); }
    static std::vector<std::uint8_t> EncodeReply(const FirmwareVersion& v)
    {
        return {detail::TypeByte(kType), 0, v.major, v.minor, v.letterCode};
    }
};

// Request 21: an outstation's version; it shares the version slot. A reply
// saying the outstation did not answer stores nothing.
struct GetOutstationVersion : Command {
    static constexpr const char* kName = "OutstationVersion";
    static constexpr std::size_t kRequestLength = 2;
    static void Parse(std::span<const std::uint8_t> rq, BaseUnitRequest& r) { r.unit = rq[1]; }
    static constexpr CommandType kType = CommandType::OutstationVersion;
    static constexpr std::int32_t kRequestId = TM_GET_OUTSTATION_VERSION;
    using SlotKey = GetInterfaceFirmwareVersion;
    static constexpr SlotReset kSlotReset = SlotReset::BeforeAsking;
    static int SlotUnit(const CThreadMessage& m) { return m.Unit; }

    static BaseUnitRequestBytes Request(int unit) { return detail::Make({21, detail::ToByte(unit)}, 32, 6000); }
    static BaseUnitRequestBytes RequestFor(const CThreadMessage& m) { return Request(m.Unit); }
    static std::optional<OutstationVersionReply> Decode(std::span<const std::uint8_t> reply)
    {
        if (!ReplyAnswers(kType, reply)) {
            return std::nullopt;
        }
        OutstationVersionReply out;
        out.outstationAnswered = detail::ByteAt(reply, 5) == 0;
        if (out.outstationAnswered) {
            out.version =
                FormatFirmwareVersion(detail::ByteAt(reply, 2), detail::ByteAt(reply, 3), detail::ByteAt(reply, 4));
        }
        return out;
    }
    static std::optional<UnitVersion> Stored(const OutstationVersionReply& r)
    {
        return r.outstationAnswered ? std::optional(UnitVersion{true, r.version}) : std::nullopt;
    }
    // Nothing: the outstation did not answer (byte 5 = 1).
    static std::vector<std::uint8_t> EncodeReply(const std::optional<FirmwareVersion>& v)
    {
        if (!v) {
            return {detail::TypeByte(kType), 0, 0, 0, 0, 1};
        }
        return {detail::TypeByte(kType), 0, v->major, v->minor, v->letterCode, 0};
    }
};

// Request 2 with a unit mask; the outstations answer by radio, hence 18 s.
struct GetSensorStatus : Command {
    static constexpr const char* kName = "Status";
    static constexpr std::size_t kRequestLength = 2;
    static void Parse(std::span<const std::uint8_t> rq, BaseUnitRequest& r) { r.unitMask = rq[1]; }
    static constexpr CommandType kType = CommandType::Status;
    static BaseUnitRequestBytes Request(int unitMask) { return detail::Make({2, detail::ToByte(unitMask)}, 4, 18000); }
    static std::optional<StatusReply> Decode(std::span<const std::uint8_t> reply)
    {
        if (!ReplyAnswers(kType, reply)) {
            return std::nullopt;
        }
        return StatusReply{detail::ByteAt(reply, 1), detail::ByteAt(reply, 2), detail::ByteAt(reply, 3)};
    }
    static std::vector<std::uint8_t> EncodeReply(const StatusReply& s)
    {
        return {detail::TypeByte(kType), s.respondedMask, s.flags, s.sensorMask};
    }
};

// Request 2 with mask 1, the base unit alone: 3 s.
struct GetInterfaceStatus : GetSensorStatus {
    static BaseUnitRequestBytes Request() { return detail::Make({2, 1}, 4, 3000); }
};

struct SelectSensors : Acknowledged<CommandType::SelectSensors> {
    static constexpr const char* kName = "SelectSensors";
    static constexpr std::size_t kRequestLength = 2;
    static void Parse(std::span<const std::uint8_t> rq, BaseUnitRequest& r) { r.sensors = rq[1]; }
    static BaseUnitRequestBytes Request(int correlationSensors)
    {
        return detail::Make({3, detail::ToByte(correlationSensors)}, 2, 3000);
    }
};

// Request 4, one type per TM_DSP_POWER_ request: reported nowhere, 1 s.
struct PowerModeRequest : Acknowledged<CommandType::PowerMode> {
    static constexpr const char* kName = "PowerMode";
    static constexpr std::size_t kRequestLength = 4;
    static void Parse(std::span<const std::uint8_t> rq, BaseUnitRequest& r)
    {
        r.mode = rq[1];
        r.level = rq[2];
    }
};
template <std::int32_t RequestId, std::uint8_t Mode, std::uint8_t Level>
struct PowerMode : PowerModeRequest {
    static constexpr std::int32_t kRequestId = RequestId;
    static constexpr OnLinkFailure kOnLinkFailure = OnLinkFailure::Ignore;
    static BaseUnitRequestBytes Request() { return detail::Make({4, Mode, Level, 0}, 2, 1000); }
    static BaseUnitRequestBytes RequestFor(const CThreadMessage&) { return Request(); }
};
using PowerTurnOff = PowerMode<TM_DSP_POWER_TURNOFF, 0, 0>;
using PowerLow = PowerMode<TM_DSP_POWER_LOW, 1, 100>;
using PowerTurnOn = PowerMode<TM_DSP_POWER_TURNON, 2, 0>;
using PowerOffBacklightOn = PowerMode<TM_DSP_POWER_OFF_BACKLIGHT_ON, 3, 0>;

// Request 5.
struct FetchChargeStatus : Command {
    static constexpr const char* kName = "ChargeStatus";
    static constexpr std::size_t kRequestLength = 1;
    static constexpr CommandType kType = CommandType::ChargeStatus;
    static constexpr std::int32_t kRequestId = TM_GET_CHARGE_STATUS;
    using Slot = ChargeStatus;
    static constexpr SlotReset kSlotReset = SlotReset::OnFailure;  // zeros, not marked updated

    static BaseUnitRequestBytes Request() { return detail::Make({5}, 8, 3000); }
    static BaseUnitRequestBytes RequestFor(const CThreadMessage&) { return Request(); }
    static std::optional<ChargeStatus> Decode(std::span<const std::uint8_t> reply)
    {
        if (!ReplyAnswers(kType, reply)) {
            return std::nullopt;
        }
        ChargeStatus values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = detail::ByteAt(reply, i + 1);
        }
        return values;
    }
    static std::optional<ChargeStatus> Stored(const ChargeStatus& values) { return values; }
    // Values are sent as bytes; each is clamped to 0..255.
    static std::vector<std::uint8_t> EncodeReply(const ChargeStatus& values)
    {
        std::vector<std::uint8_t> reply{detail::TypeByte(kType)};
        for (std::int32_t v : values) {
            reply.push_back(static_cast<std::uint8_t>(std::clamp<std::int32_t>(v, 0, 255)));
        }
        return reply;
    }
};

// Request 6. Its slot holds the outcome of a series of attempts (the comms
// thread's start-sampling rules), not of one reply.
struct StartSampling : Command {
    static constexpr const char* kName = "StartSampling";
    static constexpr std::size_t kRequestLength = 3;
    static constexpr CommandType kType = CommandType::StartSampling;
    using Slot = StartSamplingResult;
    static BaseUnitRequestBytes Request() { return detail::Make({6, 1, 0}, 4, 12000); }
    static std::optional<StartSamplingOutcome> Decode(std::span<const std::uint8_t> reply);
    // synchronised false: problem masks a (not answering) and b (not
    // synchronising); a unit in both has no sensor.
    static std::vector<std::uint8_t> EncodeReply(bool synchronised, std::uint8_t problemA, std::uint8_t problemB)
    {
        if (synchronised) {
            return {detail::TypeByte(kType), 0, 0, 0};
        }
        return {detail::TypeByte(kType), 1, problemA, problemB};
    }
};

// Request 7.
struct GetDataBlock : Command {
    static constexpr const char* kName = "DataBlock";
    static constexpr std::size_t kRequestLength = 1;
    static constexpr CommandType kType = CommandType::DataBlock;
    static BaseUnitRequestBytes Request() { return detail::Make({7}, data_block_reply::kSize, 5000); }
    static DataBlockOutcome Decode(std::span<const std::uint8_t> reply);
    // `samples` of the record are sent as they are; block_size is not on the wire.
    static std::vector<std::uint8_t> EncodeReply(const DataBlockRecord& block, bool baseUnitReset);
};

// Request 13.
struct RadioStats : Command {
    static constexpr const char* kName = "RadioStats";
    static constexpr std::size_t kRequestLength = 4;
    static void Parse(std::span<const std::uint8_t> rq, BaseUnitRequest& r)
    {
        r.mode = rq[1];
        r.unit = rq[2];
    }
    static constexpr CommandType kType = CommandType::RadioStats;
    static BaseUnitRequestBytes Request(int patternMode, int unit)
    {
        return detail::Make({13, detail::ToByte(patternMode), detail::ToByte(unit), 1}, 14, 2500);
    }
    static std::optional<RadioStatsRecord> Decode(std::span<const std::uint8_t> reply);
    // The three packet counts travel as one byte each and are clamped to 255.
    static std::vector<std::uint8_t> EncodeReply(const RadioStatsRecord& stats);
};

// Request 16 with the display settings.
struct SetLcd : Acknowledged<CommandType::SetLcd> {
    static constexpr const char* kName = "SetLcd";
    static constexpr std::size_t kRequestLength = 4;
    static void Parse(std::span<const std::uint8_t> rq, BaseUnitRequest& r)
    {
        r.contrast = rq[1];
        r.onTime = rq[2];
        r.offTime = rq[3];
    }
    static BaseUnitRequestBytes Request(int contrastLevel, int backlightOnTime, int backlightOffTime)
    {
        return detail::Make({16, detail::ToByte(contrastLevel), detail::ToByte(backlightOnTime),
                             detail::ToByte(backlightOffTime)},
                            2, 1000);
    }
};

// Request 16 with fixed bytes.
struct BacklightOff : Acknowledged<CommandType::SetLcd> {
    static BaseUnitRequestBytes Request() { return detail::Make({16, 0, 0, 10}, 2, 1000); }
};

// Request 17: the reply is not used.
struct GetLcd : Acknowledged<CommandType::GetLcd> {
    static constexpr const char* kName = "GetLcd";
    static constexpr std::size_t kRequestLength = 1;
    static constexpr std::int32_t kRequestId = TM_DSP_GET_LCD;
    static constexpr OnLinkFailure kOnLinkFailure = OnLinkFailure::Ignore;
    static BaseUnitRequestBytes Request() { return detail::Make({17}, 4, 1000); }
    static BaseUnitRequestBytes RequestFor(const CThreadMessage&) { return Request(); }
    static std::vector<std::uint8_t> EncodeReply(std::uint8_t contrast, std::uint8_t onTime, std::uint8_t offTime)
    {
        return {detail::TypeByte(kType), contrast, onTime, offTime};
    }
};

// Request 18: the same mode byte for the three outstations.
struct SetRadioMode : Acknowledged<CommandType::SetRadioMode> {
    static constexpr const char* kName = "SetRadioMode";
    static constexpr std::size_t kRequestLength = 5;
    // The same byte is sent for each of the three outstations.
    static void Parse(std::span<const std::uint8_t> rq, BaseUnitRequest& r) { r.mode = rq[2]; }
    static BaseUnitRequestBytes Request(int radioMode)
    {
        const std::uint8_t m = detail::ToByte(radioMode);
        return detail::Make({18, 1, m, m, m}, 2, 3000);
    }
};

// Requests 1 and 20: byte 1 is 0 on success. The slot holds whether listening
// mode is active.
template <CommandType Type>
struct Listening : Command {
    static constexpr CommandType kType = Type;
    static std::optional<bool> Decode(std::span<const std::uint8_t> reply)
    {
        if (!ReplyAnswers(kType, reply)) {
            return std::nullopt;
        }
        return detail::ByteAt(reply, 1) == 0;
    }
    static std::vector<std::uint8_t> EncodeReply(bool ok)
    {
        return {detail::TypeByte(kType), static_cast<std::uint8_t>(ok ? 0 : 1)};
    }
};
struct StartListening : Listening<CommandType::StartListening> {
    static constexpr const char* kName = "StartListening";
    static constexpr std::size_t kRequestLength = 4;
    static void Parse(std::span<const std::uint8_t> rq, BaseUnitRequest& r) { r.unit = rq[1]; }
    using Slot = bool;  // listening mode active
    static BaseUnitRequestBytes Request(int unit) { return detail::Make({1, detail::ToByte(unit), 0, 0}, 2, 3000); }
};
struct StopListening : Listening<CommandType::StopListening> {
    static constexpr const char* kName = "StopListening";
    static constexpr std::size_t kRequestLength = 1;
    using SlotKey = StartListening;
    static BaseUnitRequestBytes Request() { return detail::Make({20}, 2, 3000); }
};

// Request 22: a = 15, b = 0 for BeaconsOn 1; a = 0, b = 15 otherwise.
struct ControlBeacons : Acknowledged<CommandType::ControlBeacons> {
    static constexpr const char* kName = "ControlBeacons";
    static constexpr std::size_t kRequestLength = 3;
    static void Parse(std::span<const std::uint8_t> rq, BaseUnitRequest& r) { r.beaconsOn = rq[1] != 0; }
    static constexpr std::int32_t kRequestId = TM_CONTROL_BEACONS;
    static BaseUnitRequestBytes Request(std::uint8_t beaconsOn)
    {
        return beaconsOn == 1 ? detail::Make({22, 15, 0}, 2, 3000) : detail::Make({22, 0, 15}, 2, 3000);
    }
    static BaseUnitRequestBytes RequestFor(const CThreadMessage& m) { return Request(m.BeaconsOn); }
};

// Request 24: byte 1 non-zero when headphones are plugged in.
struct GetHeadphoneStatus : Command {
    static constexpr const char* kName = "HeadphoneStatus";
    static constexpr std::size_t kRequestLength = 1;
    static constexpr CommandType kType = CommandType::HeadphoneStatus;
    static constexpr std::int32_t kRequestId = TM_GET_HEADPHONE_STATUS;
    using Slot = bool;  // headphones connected
    static constexpr SlotReset kSlotReset = SlotReset::BeforeAsking;

    static BaseUnitRequestBytes Request() { return detail::Make({24}, 2, 3000); }
    static BaseUnitRequestBytes RequestFor(const CThreadMessage&) { return Request(); }
    static std::optional<bool> Decode(std::span<const std::uint8_t> reply)
    {
        if (!ReplyAnswers(kType, reply)) {
            return std::nullopt;
        }
        return detail::ByteAt(reply, 1) != 0;
    }
    static std::optional<bool> Stored(bool connected) { return connected; }
    static std::vector<std::uint8_t> EncodeReply(bool connected)
    {
        return {detail::TypeByte(kType), static_cast<std::uint8_t>(connected ? 1 : 0)};
    }
};

// Request 26, per unit; a unit index outside 0..3 stores nothing.
struct GetDiagnostics : Command {
    static constexpr const char* kName = "Diagnostics";
    static constexpr std::size_t kRequestLength = 2;
    static void Parse(std::span<const std::uint8_t> rq, BaseUnitRequest& r) { r.unit = rq[1]; }
    static constexpr CommandType kType = CommandType::Diagnostics;
    static constexpr std::int32_t kRequestId = TM_GET_DIAGNOSTICS_INFO;
    using Slot = DiagnosticsResult;
    static constexpr std::size_t kUnits = UNIT_COUNT;
    static int SlotUnit(const CThreadMessage& m) { return m.Unit; }

    static BaseUnitRequestBytes Request(int unit) { return detail::Make({26, detail::ToByte(unit)}, 24, 6000); }
    static BaseUnitRequestBytes RequestFor(const CThreadMessage& m) { return Request(m.Unit); }
    static std::optional<DiagnosticsReply> Decode(std::span<const std::uint8_t> reply);
    // A unit that did not answer keeps the texts of the last readings it sent.
    static std::optional<DiagnosticsResult> Stored(const DiagnosticsReply& reply, const DiagnosticsResult& previous)
    {
        if (!reply.unitAnswered) {
            return DiagnosticsResult{std::nullopt, previous.texts};
        }
        return DiagnosticsResult{reply.readings, FormatDiagnosticsTexts(reply.readings)};
    }
    // Nothing: the unit did not answer (byte 1 = 1).
    static std::vector<std::uint8_t> EncodeReply(const std::optional<DiagnosticsReadings>& readings);
};

}  // namespace cmd

template <class... Commands>
struct CommandList {};

// One command per message type: how the base unit reads requests.
using WireCommands =
    CommandList<cmd::GetInterfaceFirmwareVersion, cmd::StartListening, cmd::GetSensorStatus, cmd::SelectSensors,
                cmd::PowerModeRequest, cmd::FetchChargeStatus, cmd::StartSampling, cmd::GetDataBlock, cmd::RadioStats,
                cmd::SetLcd, cmd::GetLcd, cmd::SetRadioMode, cmd::StopListening, cmd::GetOutstationVersion,
                cmd::ControlBeacons, cmd::GetHeadphoneStatus, cmd::GetDiagnostics>;

// Served by the comms thread's generic path: send, receive, decode, store.
using ServedCommands =
    CommandList<cmd::GetInterfaceFirmwareVersion, cmd::GetOutstationVersion, cmd::FetchChargeStatus,
                cmd::ControlBeacons, cmd::GetHeadphoneStatus, cmd::GetDiagnostics, cmd::GetLcd, cmd::PowerTurnOff,
                cmd::PowerTurnOn, cmd::PowerLow, cmd::PowerOffBacklightOn>;

// The commands that own a reply slot in the exchange.
using ReplySlotCommands = CommandList<cmd::GetInterfaceFirmwareVersion, cmd::FetchChargeStatus, cmd::StartSampling,
                                      cmd::StartListening, cmd::GetHeadphoneStatus, cmd::GetDiagnostics>;

// The power request of a TM_DSP_POWER_ id; nothing for any other id.
inline std::optional<BaseUnitRequestBytes> EncodePowerModeRequest(std::int32_t requestId)
{
    switch (requestId) {
    case cmd::PowerTurnOff::kRequestId: return cmd::PowerTurnOff::Request();
    case cmd::PowerLow::kRequestId: return cmd::PowerLow::Request();
    case cmd::PowerTurnOn::kRequestId: return cmd::PowerTurnOn::Request();
    case cmd::PowerOffBacklightOn::kRequestId: return cmd::PowerOffBacklightOn::Request();
    default: return std::nullopt;
    }
}

// Kept for callers outside the comms code (tools, benchmarks).
inline std::vector<std::uint8_t> EncodeDataBlockReply(const DataBlockRecord& block, bool baseUnitReset)
{
    return cmd::GetDataBlock::EncodeReply(block, baseUnitReset);
}
inline BaseUnitRequestBytes EncodeDataBlockRequest() { return cmd::GetDataBlock::Request(); }
inline BaseUnitRequestBytes EncodeSelectSensorsRequest(int sensors) { return cmd::SelectSensors::Request(sensors); }
inline BaseUnitRequestBytes EncodeStartSamplingRequest() { return cmd::StartSampling::Request(); }

// ---- Base-unit side: requests ---------------------------------------------

// Nothing, with a reason in `error` when given, for an unknown type or a
// request whose length is not its type's.
std::optional<BaseUnitRequest> DecodeBaseUnitRequest(std::span<const std::uint8_t> request,
                                                     std::string* error = nullptr);

// Text for a CommandType, for traces and error messages ("DataBlock").
const char* CommandTypeName(CommandType type);

}  // namespace vex2
