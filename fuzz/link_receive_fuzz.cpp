// The link's receive path fed arbitrary wire bytes, interleaved with service
// passes, clock steps, reads and sends, on either side of the link.
//
// Input: byte 0 chooses the role (bit 0) and whether the link starts with its own
// sync (bit 1); then records of an op byte and an argument byte:
//   op % 4 == 0: the next `arg` bytes arrive from the wire
//   op % 4 == 1: the clock moves on arg * 10 ms and a service pass runs
//   op % 4 == 2: every complete message is taken
//   op % 4 == 3: a message of arg * 20 bytes is queued
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "comms/link_layer.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace {

// Bytes written go nowhere; nothing arrives except what the fuzzer feeds.
class NullPort final : public vex2::platform::ISerialPort {
public:
    int Open(std::string_view) override { return 0; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    std::ptrdiff_t Read(std::span<std::uint8_t>) override { return 0; }
    std::ptrdiff_t Write(std::span<const std::uint8_t> data) override
    {
        return static_cast<std::ptrdiff_t>(data.size());
    }
};

void check_parser(const std::uint8_t* data, std::size_t size)
{
    vex2::CFrameParser parser;
    for (std::size_t i = 0; i < size; ++i) {
        if (auto frame = parser.ReceiveByte(data[i])) {
            // LEN counts what follows it; a frame is at least CTRL and CHK.
            if (frame->size() < 3 || frame->size() > 255 || (*frame)[0] + 1u != frame->size()) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    check_parser(data, size);
    if (size == 0) {
        return 0;
    }
    vex2::platform::VirtualClock clock;
    NullPort port;
    vex2::LinkOptions options;
    options.role = (data[0] & 1) != 0 ? vex2::LinkRole::BaseUnit : vex2::LinkRole::HandHeld;
    vex2::CLinkLayer link(port, clock, options);
    if ((data[0] & 2) != 0) {
        link.ResyncLink();
    }
    std::vector<std::uint8_t> message;
    std::vector<std::uint8_t> outgoing(255 * 20, 0x24);
    std::size_t i = 1;
    while (i + 1 < size) {
        const std::uint8_t op = data[i];
        const std::uint8_t arg = data[i + 1];
        i += 2;
        switch (op % 4) {
        case 0: {
            const std::size_t n = std::min<std::size_t>(arg, size - i);
            link.ReceiveBytes(std::span<const std::uint8_t>(data + i, n));
            i += n;
            break;
        }
        case 1:
            clock.Advance(arg * 10u);
            link.Service();
            break;
        case 2:
            while (link.TryGetMessage(message)) {
                if (message.size() > vex2::LINK_RING_SIZE) {
                    std::abort();
                }
            }
            break;
        case 3:
            link.QueueMessage(outgoing.data(), arg * 20u);
            break;
        }
        (void)link.GetLinkState();
    }
    return 0;
}
