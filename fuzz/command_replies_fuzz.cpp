// Every decoder of bytes that arrive from the base unit (the hand-held's reply
// decoders) or from the hand-held (the base unit's request decoder). The first
// input byte picks the decoder family; the rest is the message.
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
        if (const auto s = DecodeStatusReply(message)) {
            (void)s->BaseUnitReset();
        }
        if (DecodeChargeReply(message).has_value() != answers(CommandType::ChargeStatus)) {
            std::abort();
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
        (void)DecodeListeningReply(CommandType::StartListening, message);
        (void)DecodeHeadphoneReply(message);
        break;
    case 5:
        if (const auto reply = DecodeDiagnosticsReply(message); reply && reply->unitAnswered) {
            (void)FormatDiagnosticsTexts(reply->readings);
        }
        break;
    case 6:
        (void)DecodeRadioStatsReply(message);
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
