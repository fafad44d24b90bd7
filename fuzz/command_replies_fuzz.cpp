// Every decoder of bytes that arrive from the base unit (the hand-held's reply
// decoders) or from the hand-held (the base unit's request decoder). The first
// input byte picks the decoder family; the rest is the message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "comms/command_set.h"

using namespace vex2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> message(data + 1, size - 1);
    // A decoder takes only a reply of its own type: anything else is the
    // answer to another request.
    const auto answers = [&](CommandType type) { return !message.empty() && message[0] == static_cast<int>(type); };
    // Replies whose contents the hand-held does not use are only matched by type.
    for (const CommandType type : {CommandType::SelectSensors, CommandType::PowerMode, CommandType::SetLcd,
                                   CommandType::SetRadioMode, CommandType::ControlBeacons}) {
        if (ReplyAnswers(type, message) != answers(type)) {
            std::abort();
        }
    }
    switch (data[0] % 9) {
    case 0: {
        const auto text = DecodeInterfaceVersionReply(message);
        if (text.has_value() != answers(CommandType::InterfaceVersion)
            || (text && text->rfind(kFirmwarePrefix, 0) != 0)) {
            std::abort();
        }
        if (DecodeOutstationVersionReply(message).has_value() != answers(CommandType::OutstationVersion)) {
            std::abort();
        }
        break;
    }
    case 1: {
        // Status and charge replies encode back to what was read.
        if (const auto s = DecodeStatusReply(message)) {
            const auto back = DecodeStatusReply(EncodeStatusReply(*s));
            if (!back || back->respondedMask != s->respondedMask || back->flags != s->flags
                || back->sensorMask != s->sensorMask || back->BaseUnitReset() != s->BaseUnitReset()) {
                std::abort();
            }
        }
        const auto charge = DecodeChargeReply(message);
        if (charge.has_value() != answers(CommandType::ChargeStatus)) {
            std::abort();
        }
        if (charge) {
            for (const std::int32_t v : *charge) {
                if (v < 0 || v > 255) {
                    std::abort();
                }
            }
            if (DecodeChargeReply(EncodeChargeReply(*charge)) != charge) {
                std::abort();
            }
        }
        break;
    }
    case 2: {
        const auto out = DecodeStartSamplingReply(message);
        // A failure with a named reason always carries a code other than success.
        if (out && out->errorName != nullptr && out->resultCode == E_NO_ERROR) {
            std::abort();
        }
        break;
    }
    case 3: {
        const DataBlockOutcome out = DecodeDataBlockReply(message);
        if (out.accepted
            && (out.record.block_size != DataBlockRecord::kSampleBytes || !answers(CommandType::DataBlock)
                || out.record.gain_exponent < DataBlockRecord::kMinGainExponent
                || out.record.gain_exponent > DataBlockRecord::kMaxGainExponent)) {
            std::abort();
        }
        break;
    }
    case 4:
        for (const CommandType type : {CommandType::StartListening, CommandType::StopListening}) {
            const auto ok = DecodeListeningReply(type, message);
            if (ok.has_value() != answers(type) || (ok && DecodeListeningReply(type, EncodeListeningReply(type, *ok)) != ok)) {
                std::abort();
            }
        }
        if (const auto plugged = DecodeHeadphoneReply(message)) {
            if (DecodeHeadphoneReply(EncodeHeadphoneReply(*plugged)) != plugged) {
                std::abort();
            }
        }
        break;
    case 5:
        if (const auto reply = DecodeDiagnosticsReply(message)) {
            const auto back = DecodeDiagnosticsReply(
                EncodeDiagnosticsReply(reply->unitAnswered ? std::optional(reply->readings) : std::nullopt));
            if (!back || back->unitAnswered != reply->unitAnswered || back->readings != reply->readings) {
                std::abort();
            }
            if (reply->unitAnswered) {
                const DiagnosticsTexts texts = FormatDiagnosticsTexts(reply->readings);
                // Eleven readings, each followed by a tab, and one more between the groups.
                if (std::count(texts.textA.begin(), texts.textA.end(), '\t') != 12
                    || std::count(texts.textB.begin(), texts.textB.end(), '\t') != 12) {
                    std::abort();
                }
            }
        }
        break;
    case 6:
        if (const auto stats = DecodeRadioStatsReply(message)) {
            (void)JudgeRadioStats(*stats);
            if (DecodeRadioStatsReply(EncodeRadioStatsReply(*stats)) != stats) {
                std::abort();
            }
        }
        break;
    default: {
        std::string error;
        const auto request = DecodeBaseUnitRequest(message, &error);
        if (!request && error.empty()) {
            std::abort();
        }
        break;
    }
    }
    return 0;
}
