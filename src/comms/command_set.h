// The base unit's command set: the bytes of every request and reply, with the
// reply limit and time-out each exchange is given. Pure functions of bytes; no
// I/O, no locking, no exchange. Two directions:
//
//  - the hand-held's: Encode*Request() builds a request, Decode*Reply() reads a
//    reply (the comms thread calls these, on its own thread);
//  - the base unit's: DecodeBaseUnitRequest() reads a request and
//    Encode*Reply() builds the reply (the simulator calls these).
//
// Replies are read as the link layer hands them over: a reply shorter than the
// bytes an operation reads yields zeros for the missing bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comms/data_block_record.h"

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

// ---- Hand-held side: requests ---------------------------------------------

BaseUnitRequestBytes EncodeInterfaceVersionRequest();
BaseUnitRequestBytes EncodeOutstationVersionRequest(int unit);
BaseUnitRequestBytes EncodeSensorStatusRequest(int unitMask);   // 18 s: the outstations answer by radio
BaseUnitRequestBytes EncodeInterfaceStatusRequest();            // mask 1, 3 s
BaseUnitRequestBytes EncodeSelectSensorsRequest(int correlationSensors);
// requestId: TM_DSP_POWER_TURNOFF, _LOW, _TURNON or _OFF_BACKLIGHT_ON; nothing for any other id.
std::optional<BaseUnitRequestBytes> EncodePowerModeRequest(std::int32_t requestId);
BaseUnitRequestBytes EncodeChargeStatusRequest();
BaseUnitRequestBytes EncodeStartSamplingRequest();
BaseUnitRequestBytes EncodeDataBlockRequest();
BaseUnitRequestBytes EncodeRadioStatsRequest(int patternMode, int unit);
BaseUnitRequestBytes EncodeSetLcdRequest(int contrastLevel, int backlightOnTime, int backlightOffTime);
BaseUnitRequestBytes EncodeBacklightOffRequest();
BaseUnitRequestBytes EncodeGetLcdRequest();
BaseUnitRequestBytes EncodeSetRadioModeRequest(int radioMode);
BaseUnitRequestBytes EncodeStartListeningRequest(int unit);
BaseUnitRequestBytes EncodeStopListeningRequest();
BaseUnitRequestBytes EncodeControlBeaconsRequest(std::uint8_t beaconsOn);
BaseUnitRequestBytes EncodeHeadphoneStatusRequest();
BaseUnitRequestBytes EncodeDiagnosticsRequest(int unit);

// ---- Hand-held side: replies ----------------------------------------------
//
// Every decoder first checks that the reply answers its request: byte 0 must
// repeat the request's type. A reply that does not (a late answer to an earlier
// request) is refused - nothing, or DataBlockRefusal::NotADataBlock - and the
// comms thread counts the exchange as failed. No reply names the unit it is
// about, so the type is all there is to match.

inline constexpr char kFirmwarePrefix[] = "FW-517-02-";

// "FW-517-02-" + major + two-digit minor + 'A' + letter code ('?' above 25):
// 2, 0, 2 give "FW-517-02-200C".
std::string FormatFirmwareVersion(std::uint8_t major, std::uint8_t minor, std::uint8_t letterCode);

// True when byte 0 of `reply` is `request`'s type. The replies whose contents
// the hand-held does not use (select sensors, power, LCD, radio mode, beacons)
// are checked with this alone.
bool ReplyAnswers(CommandType request, std::span<const std::uint8_t> reply);

// Request 0: bytes 2, 3, 4.
std::optional<std::string> DecodeInterfaceVersionReply(std::span<const std::uint8_t> reply);

// Request 21: byte 5 is 0 when the outstation answered; its version is then
// built from bytes 2, 3, 4.
struct OutstationVersionReply {
    bool outstationAnswered = false;
    std::string version;  // empty unless it answered
};
std::optional<OutstationVersionReply> DecodeOutstationVersionReply(std::span<const std::uint8_t> reply);

// Request 2 (both status operations).
struct StatusReply {
    std::uint8_t respondedMask = 0;
    std::uint8_t flags = 0;
    std::uint8_t sensorMask = 0;

    bool BaseUnitReset() const { return (flags & 0x80) != 0; }
    bool ChannelBusy() const { return (flags & 0x40) != 0; }  // another correlator on the channel
};
std::optional<StatusReply> DecodeStatusReply(std::span<const std::uint8_t> reply);

// Request 5: bytes 1..7 in order: battery level of base unit, Red, Blue,
// Yellow; an unused value; the charge state code; charger connected.
using ChargeValues = std::array<std::int32_t, 7>;
std::optional<ChargeValues> DecodeChargeReply(std::span<const std::uint8_t> reply);

// Request 6. When not synchronised, resultCode and errorName come from the first
// matching rule over the problem masks of bytes 2 and 3; errorName is null when
// no rule matched (the code then stays E_NO_ERROR though the start failed).
struct StartSamplingOutcome {
    bool synchronised = false;
    int resultCode = E_NO_ERROR;
    const char* errorName = nullptr;  // "E_RED_NO_SENSOR", ...
};
std::optional<StartSamplingOutcome> DecodeStartSamplingReply(std::span<const std::uint8_t> reply);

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
DataBlockOutcome DecodeDataBlockReply(std::span<const std::uint8_t> reply);

// Requests 1 and 20 (`request` says which): byte 1 is 0 on success.
std::optional<bool> DecodeListeningReply(CommandType request, std::span<const std::uint8_t> reply);
// Request 24: byte 1 non-zero when headphones are plugged in.
std::optional<bool> DecodeHeadphoneReply(std::span<const std::uint8_t> reply);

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
};
std::optional<DiagnosticsReply> DecodeDiagnosticsReply(std::span<const std::uint8_t> reply);
// Readings 0..7 each followed by a tab, one more tab, then readings 8..10 each
// followed by a tab.
DiagnosticsTexts FormatDiagnosticsTexts(const DiagnosticsReadings& readings);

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
std::optional<RadioStatsRecord> DecodeRadioStatsReply(std::span<const std::uint8_t> reply);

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

// ---- Base-unit side: requests ---------------------------------------------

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

// Nothing, with a reason in `error` when given, for an unknown type or a
// request whose length is not its type's.
std::optional<BaseUnitRequest> DecodeBaseUnitRequest(std::span<const std::uint8_t> request,
                                                     std::string* error = nullptr);

// ---- Base-unit side: replies ----------------------------------------------

struct FirmwareVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t letterCode = 0;  // 0 = 'A'
};

std::vector<std::uint8_t> EncodeInterfaceVersionReply(const FirmwareVersion& version);
// Nothing: the outstation did not answer (byte 5 = 1).
std::vector<std::uint8_t> EncodeOutstationVersionReply(const std::optional<FirmwareVersion>& version);
std::vector<std::uint8_t> EncodeStatusReply(const StatusReply& status);
// Values are sent as bytes; each is clamped to 0..255.
std::vector<std::uint8_t> EncodeChargeReply(const ChargeValues& values);
// synchronised false: problem masks a (not answering) and b (not synchronising);
// a unit in both has no sensor.
std::vector<std::uint8_t> EncodeStartSamplingReply(bool synchronised, std::uint8_t problemA, std::uint8_t problemB);
// `samples` of the record are sent as they are; block_size is not on the wire.
std::vector<std::uint8_t> EncodeDataBlockReply(const DataBlockRecord& block, bool baseUnitReset);
std::vector<std::uint8_t> EncodeListeningReply(CommandType type, bool ok);  // StartListening or StopListening
std::vector<std::uint8_t> EncodeHeadphoneReply(bool connected);
// Nothing: the unit did not answer (byte 1 = 1).
std::vector<std::uint8_t> EncodeDiagnosticsReply(const std::optional<DiagnosticsReadings>& readings);
// The three packet counts travel as one byte each and are clamped to 255.
std::vector<std::uint8_t> EncodeRadioStatsReply(const RadioStatsRecord& stats);
std::vector<std::uint8_t> EncodeGetLcdReply(std::uint8_t contrast, std::uint8_t onTime, std::uint8_t offTime);
// The acknowledging reply of SelectSensors, PowerMode, SetLcd, SetRadioMode and
// ControlBeacons: the type and a 0.
std::vector<std::uint8_t> EncodeAcknowledgeReply(CommandType type);

// Text for a CommandType, for traces and error messages ("DataBlock").
const char* CommandTypeName(CommandType type);

}  // namespace vex2
