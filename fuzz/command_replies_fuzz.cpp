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
        const auto text = cmd::GetInterfaceFirmwareVersion::Decode(message);
        if (text.has_value() != answers(CommandType::InterfaceVersion)
            || (text && text->rfind(kFirmwarePrefix, 0) != 0)) {
            std::abort();
        }
        if (cmd::GetOutstationVersion::Decode(message).has_value() != answers(CommandType::OutstationVersion)) {
            std::abort();
        }
        break;
    }
    case 1: {
        // Status and charge replies encode back to what was read.
        if (const auto s = cmd::GetSensorStatus::Decode(message)) {
            const auto back = cmd::GetSensorStatus::Decode(cmd::GetSensorStatus::EncodeReply(*s));
            if (!back || back->respondedMask != s->respondedMask || back->flags != s->flags
                || back->sensorMask != s->sensorMask || back->BaseUnitReset() != s->BaseUnitReset()) {
                std::abort();
            }
        }
        const auto charge = cmd::FetchChargeStatus::Decode(message);
        if (charge.has_value() != answers(CommandType::ChargeStatus)) {
            std::abort();
        }
        if (charge) {
            for (const std::int32_t v : *charge) {
                if (v < 0 || v > 255) {
                    std::abort();
                }
            }
            if (cmd::FetchChargeStatus::Decode(cmd::FetchChargeStatus::EncodeReply(*charge)) != charge) {
                std::abort();
            }
        }
        break;
    }
    case 2: {
        const auto out = cmd::StartSampling::Decode(message);
        // A failure with a named reason always carries a code other than success.
        if (out && out->errorName != nullptr && out->resultCode == E_NO_ERROR) {
            std::abort();
        }
        break;
    }
    case 3: {
        const DataBlockOutcome out = cmd::GetDataBlock::Decode(message);
        if (out.accepted
            && (out.record.block_size != DataBlockRecord::kSampleBytes || !answers(CommandType::DataBlock)
                || out.record.gain_exponent < DataBlockRecord::kMinGainExponent
                || out.record.gain_exponent > DataBlockRecord::kMaxGainExponent)) {
            std::abort();
        }
        break;
    }
    case 4:
        {
            const auto ok = cmd::StartListening::Decode(message);
            if (ok.has_value() != answers(CommandType::StartListening)
                || (ok && cmd::StartListening::Decode(cmd::StartListening::EncodeReply(*ok)) != ok)) {
                std::abort();
            }
        }
        {
            const auto ok = cmd::StopListening::Decode(message);
            if (ok.has_value() != answers(CommandType::StopListening)
                || (ok && cmd::StopListening::Decode(cmd::StopListening::EncodeReply(*ok)) != ok)) {
                std::abort();
            }
        }
        if (const auto plugged = cmd::GetHeadphoneStatus::Decode(message)) {
            if (cmd::GetHeadphoneStatus::Decode(cmd::GetHeadphoneStatus::EncodeReply(*plugged)) != plugged) {
                std::abort();
            }
        }
        break;
    case 5:
        if (const auto reply = cmd::GetDiagnostics::Decode(message)) {
            const auto back = cmd::GetDiagnostics::Decode(
                cmd::GetDiagnostics::EncodeReply(reply->unitAnswered ? std::optional(reply->readings) : std::nullopt));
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
        if (const auto stats = cmd::RadioStats::Decode(message)) {
            (void)JudgeRadioStats(*stats);
            if (cmd::RadioStats::Decode(cmd::RadioStats::EncodeReply(*stats)) != stats) {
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
