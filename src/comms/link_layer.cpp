#include "comms/link_layer.h"

#include <algorithm>
#include <string>

#include "platform/trace.h"

namespace vex2 {

namespace {

constexpr std::uint8_t SEQ_MASK = 0x1F;
constexpr std::uint8_t CTRL_RESET_REQUEST = 0x20;
constexpr std::uint8_t CTRL_NAK_SEQUENCE = 0x40;
constexpr std::uint8_t CTRL_NAK_CHECKSUM = 0x60;
constexpr std::uint8_t CTRL_DATA_MORE = 0x80;
constexpr std::uint8_t CTRL_SYNC = 0xA0;
constexpr std::uint8_t CTRL_DATA_LAST = 0xC0;
constexpr std::uint8_t CTRL_POLL = 0xE0;

constexpr std::size_t READ_CHUNK = 1024;
constexpr std::size_t MAX_READ_PER_PASS = 16 * READ_CHUNK;
// A port that takes no bytes for this long is given up on for the current frame;
// the receiver drops the partial frame at the next 0x24 and retransmission repairs it.
constexpr std::uint32_t WRITE_STALL_LIMIT_MS = 2000;
constexpr int MAX_PASSES_WHILE_HEARD = 9;

const char* const kErrorTexts[] = {
    "No error encountered.",
    "Could not open comms session.",
    "There was not enough space in the comms\nbuffer for the message to be sent.\n\n"
    "Please get an updated version of lnk32.dll\nfrom your software supplier.",
    "No acknowledgement received from remote device.",
    "Timout encountered while waiting for message",
    "No heartbeat received from remote system.",
    "A bad parameter was sent to a trans function.",
    "Invlaid message received from remote system.",
    "Size of reply is not what was expected.",
};

FrameClass class_of(std::uint8_t ctrl) { return static_cast<FrameClass>(ctrl >> 5); }

void append_stuffed(std::vector<std::uint8_t>& out, std::uint8_t byte)
{
    if (byte == FRAME_START) {
        out.push_back(FRAME_ESCAPE);
        out.push_back(0xFE);
    } else if (byte == FRAME_ESCAPE) {
        out.push_back(FRAME_ESCAPE);
        out.push_back(0x22);
    } else {
        out.push_back(byte);
    }
}

}  // namespace

const char* TransErrorText(int code)
{
    if (code < 0 || code >= static_cast<int>(std::size(kErrorTexts))) {
        return "Unknown link error.";
    }
    return kErrorTexts[code];
}

std::uint8_t FrameChecksum(std::uint8_t ctrl, std::span<const std::uint8_t> payload)
{
    unsigned sum = ctrl;
    for (std::uint8_t b : payload) {
        sum += b;
    }
    return static_cast<std::uint8_t>(-sum & 0xFF);
}

std::vector<std::uint8_t> EncodeFrame(std::uint8_t ctrl, std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> out;
    out.reserve(2 * payload.size() + 8);
    out.push_back(FRAME_START);
    append_stuffed(out, static_cast<std::uint8_t>(payload.size() + 2));
    append_stuffed(out, ctrl);
    for (std::uint8_t b : payload) {
        append_stuffed(out, b);
    }
    append_stuffed(out, FrameChecksum(ctrl, payload));
    return out;
}

// ---- CFrameParser ----

std::optional<CFrameParser::Frame> CFrameParser::ReceiveByte(std::uint8_t byte)
{
    if (byte == FRAME_START) {
        // Never stuffed, so always the start of a frame, whatever came before.
        m_bEscapePending = false;
        m_Frame[0] = byte;
        m_nIndex = 1;
        return std::nullopt;
    }
    if (m_nIndex == 0) {
        return std::nullopt;  // garbage between frames
    }
    if (m_bEscapePending) {
        m_bEscapePending = false;
        if (byte == 0xFE) {
            byte = FRAME_START;
        } else if (byte == 0x22) {
            byte = FRAME_ESCAPE;
        }
    } else if (byte == FRAME_ESCAPE) {
        m_bEscapePending = true;
        return std::nullopt;
    }
    if (m_nIndex == 1) {
        m_nExpectedLength = static_cast<std::size_t>(byte) + 2;
        if (m_nExpectedLength < 4 || m_nExpectedLength > m_Frame.size()) {
            m_nIndex = 0;
            return std::nullopt;
        }
        m_Frame[m_nIndex++] = byte;
        return std::nullopt;
    }
    m_Frame[m_nIndex++] = byte;
    if (m_nIndex < m_nExpectedLength) {
        return std::nullopt;
    }
    const std::size_t length = m_nExpectedLength - 1;
    std::copy_n(m_Frame.begin() + 1, length, m_Complete.begin());
    m_nIndex = 0;
    return Frame(m_Complete.data(), length);
}

void CFrameParser::Reset()
{
    m_bEscapePending = false;
    m_nIndex = 0;
    m_nExpectedLength = 0;
}

// ---- CLinkLayer ----

CLinkLayer::CLinkLayer(platform::ISerialPort& port, platform::IClock& clock, LinkOptions options)
    : m_Port(port), m_Clock(clock), m_Options(options)
{
    ResetLinkState(0);
}

int CLinkLayer::OpenDefaultPort(int portNumber)
{
    if (portNumber < 0 || portNumber > 9 || m_Port.IsOpen()) {
        return -1;
    }
    return OpenPort("COM" + std::to_string(portNumber) + ":");
}

int CLinkLayer::OpenPort(std::string_view name)
{
    const int result = m_Port.Open(name);
    if (result != 0) {
        m_nLastError = TRANS_OPEN_ERROR;
        return result == -3 || result == -4 ? result : -2;
    }
    m_Parser.Reset();
    if (m_Options.role == LinkRole::HandHeld) {
        ResyncLink();
    } else {
        // The base unit waits for the hand-held's sync rather than forcing its own.
        ResetLinkState(0);
    }
    return 0;
}

void CLinkLayer::ClosePort() { m_Port.Close(); }

unsigned CLinkLayer::GetLinkState() const
{
    unsigned state = 0;
    std::size_t length = 0;
    if (CompleteMessageLength(length)) {
        state |= LINK_MESSAGE_WAITING;
    }
    for (std::size_t i = m_nTxTail; i != m_nTxHead;
         i = (i + m_TxRing[i] + 1) % LINK_RING_SIZE) {
        if (class_of(m_TxRing[(i + 1) % LINK_RING_SIZE]) != FrameClass::Poll) {
            state |= LINK_DATA_OUTSTANDING;
            break;
        }
    }
    if (!m_Port.IsOpen()) {
        state |= LINK_PORT_CLOSED;
    }
    if (m_bLinkLost) {
        state |= LINK_LOST;
    }
    return state;
}

void CLinkLayer::ResetLinkState(std::uint8_t sequence)
{
    // A reset that throws away unacknowledged data tells a waiting put that its
    // message may never have arrived.
    for (std::size_t i = m_nTxTail; i != m_nTxHead;
         i = (i + m_TxRing[i] + 1) % LINK_RING_SIZE) {
        const FrameClass cls = class_of(m_TxRing[(i + 1) % LINK_RING_SIZE]);
        if (cls == FrameClass::DataMore || cls == FrameClass::DataLast) {
            ++m_nDataDroppedByReset;
            break;
        }
    }
    m_nTxSequence = sequence & SEQ_MASK;
    m_nRxExpected = sequence & SEQ_MASK;
    m_nTxTail = m_nTxHead = 0;
    m_nRxRead = m_nRxWrite = 0;
    m_nRxHeader = -1;
    m_nPendingControl = -1;
    m_bPollOutstanding = false;
    m_bLinkLost = false;
    m_nRetransmitCount = 0;
    m_nLastNakSequence = -1;
    m_bSyncOutstanding = false;
    m_nSyncCopies = 0;
    m_nSyncAcks = 0;
    m_bPeerHeard = false;
    m_ulLastTransmitTime = TransmitEnd();
}

void CLinkLayer::ResyncLink()
{
    ResetLinkState(0);
    // The sync carries "next number - 1"; it does not use up a number itself.
    const std::uint8_t ctrl = CTRL_SYNC | ((m_nTxSequence - 1) & SEQ_MASK);
    AppendFrame(ctrl, {});
    m_bSyncOutstanding = true;
    m_nSyncCopies = 1;
}

// ---- Transmit side ----

void CLinkLayer::NoteWireBytes(std::size_t count)
{
    if (m_Options.lineBitsPerSecond == 0) {
        return;
    }
    const std::uint32_t now = m_Clock.GetTickCount();
    if (static_cast<std::int32_t>(m_ulWireBusyUntil - now) < 0) {
        m_ulWireBusyUntil = now;
        m_nWireBusyMicros = 0;
    }
    const std::uint64_t micros =
        m_nWireBusyMicros + count * 10'000'000ULL / m_Options.lineBitsPerSecond;
    m_ulWireBusyUntil += static_cast<std::uint32_t>(micros / 1000);
    m_nWireBusyMicros = static_cast<std::uint32_t>(micros % 1000);
}

std::uint32_t CLinkLayer::TransmitEnd() const
{
    const std::uint32_t now = m_Clock.GetTickCount();
    return static_cast<std::int32_t>(m_ulWireBusyUntil - now) > 0 ? m_ulWireBusyUntil : now;
}

std::size_t CLinkLayer::TransmitFree() const
{
    return (m_nTxTail - m_nTxHead + LINK_RING_SIZE - 1) % LINK_RING_SIZE;
}

std::size_t CLinkLayer::TransmitFrameCount() const
{
    std::size_t count = 0;
    for (std::size_t i = m_nTxTail; i != m_nTxHead;
         i = (i + m_TxRing[i] + 1) % LINK_RING_SIZE) {
        ++count;
    }
    return count;
}

void CLinkLayer::WriteWire(std::span<const std::uint8_t> bytes)
{
    if (!m_Port.IsOpen()) {
        return;
    }
    NoteWireBytes(bytes.size());
    ++m_nTransmitting;
    std::uint32_t stalledSince = 0;
    bool stalled = false;
    while (!bytes.empty()) {
        const std::ptrdiff_t n = m_Port.Write(bytes);
        if (n < 0) {
            break;
        }
        if (n == 0) {
            const std::uint32_t now = m_Clock.GetTickCount();
            if (!stalled) {
                stalled = true;
                stalledSince = now;
            } else if (now - stalledSince > WRITE_STALL_LIMIT_MS) {
                break;
            }
            m_Clock.Sleep(1);
            continue;
        }
        stalled = false;
        bytes = bytes.subspan(std::min(static_cast<std::size_t>(n), bytes.size()));
    }
    --m_nTransmitting;
}

void CLinkLayer::WriteStoredFrame(std::size_t at)
{
    const std::size_t length = m_TxRing[at];
    std::vector<std::uint8_t> wire;
    wire.reserve(2 * length + 4);
    wire.push_back(FRAME_START);
    for (std::size_t k = 0; k <= length; ++k) {
        append_stuffed(wire, m_TxRing[(at + k) % LINK_RING_SIZE]);
    }
    WriteWire(wire);
}

void CLinkLayer::AppendFrame(std::uint8_t ctrl, std::span<const std::uint8_t> payload)
{
    const std::size_t at = m_nTxHead;
    auto put = [this](std::uint8_t b) {
        m_TxRing[m_nTxHead] = b;
        m_nTxHead = (m_nTxHead + 1) % LINK_RING_SIZE;
    };
    put(static_cast<std::uint8_t>(payload.size() + 2));
    put(ctrl);
    for (std::uint8_t b : payload) {
        put(b);
    }
    put(FrameChecksum(ctrl, payload));
    ++m_Stats.framesSent;
    m_bPollOutstanding = class_of(ctrl) == FrameClass::Poll;
    if (m_bSyncOutstanding) {
        return;  // written once the peer has acknowledged the sync
    }
    WriteStoredFrame(at);
    m_ulLastTransmitTime = TransmitEnd();
}

void CLinkLayer::SendSequenced(std::uint8_t frameClassBits, std::span<const std::uint8_t> payload)
{
    const std::uint8_t ctrl = frameClassBits | m_nTxSequence;
    m_nTxSequence = (m_nTxSequence + 1) & SEQ_MASK;
    AppendFrame(ctrl, payload);
}

void CLinkLayer::SendControl(std::uint8_t ctrl)
{
    if (m_nTransmitting != 0) {
        m_nPendingControl = ctrl;  // a newer answer replaces an older one
        return;
    }
    const std::uint8_t frame[] = {0x02, ctrl, FrameChecksum(ctrl, {})};
    std::vector<std::uint8_t> wire{FRAME_START};
    for (std::uint8_t b : frame) {
        append_stuffed(wire, b);
    }
    WriteWire(wire);
}

void CLinkLayer::Retransmit(bool countTowardLoss)
{
    ++m_Stats.retransmissionPasses;
    if (countTowardLoss) {
        // The third pass without an ACK loses the link, unless the peer was heard
        // since the last pass: at 57600 bit/s its ACK may be queued behind a second
        // or more of its own data. A peer heard but never acknowledging still
        // loses the link, a little later.
        const bool heard = m_bPeerHeard && m_nRetransmitCount < MAX_PASSES_WHILE_HEARD;
        if (m_nRetransmitCount >= 2 && !heard) {
            m_bLinkLost = true;
        }
        ++m_nRetransmitCount;
    }
    m_bPeerHeard = false;
    if (m_bSyncOutstanding) {
        WriteStoredFrame(m_nTxTail);  // the sync alone: see ReleaseAcknowledged
        ++m_nSyncCopies;
    } else {
        for (std::size_t i = m_nTxTail; i != m_nTxHead;
             i = (i + m_TxRing[i] + 1) % LINK_RING_SIZE) {
            WriteStoredFrame(i);
        }
    }
    m_ulLastTransmitTime = TransmitEnd();
}

void CLinkLayer::ReleaseAcknowledged(std::uint8_t ack)
{
    if (m_bSyncOutstanding) {
        // Until the peer has reset, only the ACK of the sync itself counts: anything
        // else is left over from before the reset. Frames queued behind the sync are
        // sent only now, so that a repeated sync, which resets the peer again,
        // can never make it take a data frame twice.
        if (ack != (m_TxRing[(m_nTxTail + 1) % LINK_RING_SIZE] & SEQ_MASK)) {
            return;
        }
        // Each copy of the sync resets the peer once more: wait for the ACK of
        // every copy, or for a quiet interval after the first (see LinkService).
        if (++m_nSyncAcks < m_nSyncCopies) {
            return;
        }
        FinishSync();
        return;
    }
    // An ACK of a covers a-15..a: the window is 16 frames wide.
    while (m_nTxTail != m_nTxHead) {
        const std::uint8_t sequence = m_TxRing[(m_nTxTail + 1) % LINK_RING_SIZE] & SEQ_MASK;
        if (((sequence - ack + 15) & SEQ_MASK) >= 16) {
            break;
        }
        m_nTxTail = (m_nTxTail + m_TxRing[m_nTxTail] + 1) % LINK_RING_SIZE;
    }
    if (m_nTxTail == m_nTxHead) {
        m_bPollOutstanding = false;
    }
}

void CLinkLayer::FinishSync()
{
    m_bSyncOutstanding = false;
    m_nTxTail = (m_nTxTail + m_TxRing[m_nTxTail] + 1) % LINK_RING_SIZE;
    if (m_nTxTail != m_nTxHead) {
        for (std::size_t i = m_nTxTail; i != m_nTxHead; i = (i + m_TxRing[i] + 1) % LINK_RING_SIZE) {
            WriteStoredFrame(i);
        }
        m_ulLastTransmitTime = TransmitEnd();
    }
}

void CLinkLayer::LinkService()
{
    if (m_nTransmitting != 0) {
        return;
    }
    if (m_nPendingControl >= 0) {
        const auto ctrl = static_cast<std::uint8_t>(m_nPendingControl);
        m_nPendingControl = -1;
        SendControl(ctrl);
        m_ulLastTransmitTime = TransmitEnd();
    }
    // Signed: the last transmission may still be on the wire, ending in the future.
    const auto idle = static_cast<std::int32_t>(m_Clock.GetTickCount() - m_ulLastTransmitTime);
    if (m_bSyncOutstanding && m_nSyncAcks > 0) {
        // Acknowledged, and no ACK of a later copy within an interval: those
        // copies were lost and reset nothing.
        if (idle > static_cast<std::int32_t>(m_Options.retransmitIntervalMs)) {
            FinishSync();
        }
        return;
    }
    if (m_nTxTail == m_nTxHead) {
        // Only the side that waits for replies polls; see the header.
        const bool mayPoll = m_Options.role == LinkRole::HandHeld;
        if (mayPoll && idle > static_cast<std::int32_t>(m_Options.pollIntervalMs)) {
            SendSequenced(CTRL_POLL, {});
        }
    } else if (idle > static_cast<std::int32_t>(m_Options.retransmitIntervalMs)) {
        Retransmit(true);
    }
}

bool CLinkLayer::FrameMessage(const std::uint8_t* data, std::size_t length, const char* caller)
{
    if (data == nullptr && length > 0) {
        m_nLastError = TRANS_PARAM_ERROR;
        platform::TraceF("%s TRANS_PARAM_ERROR", caller);
        return false;
    }
    const std::size_t full = length / MAX_FRAME_PAYLOAD;
    const std::size_t rest = length % MAX_FRAME_PAYLOAD;
    const std::size_t needed = full * 256 + (rest != 0 ? rest + 4 : 0);
    const std::size_t frames = full + (rest != 0 ? 1 : 0);
    if (needed > TransmitFree() || TransmitFrameCount() + frames > LINK_WINDOW_FRAMES) {
        m_nLastError = TRANS_NOT_ENOUGH_SPACE;
        platform::TraceF("%s TRANS_NOT_ENOUGH_SPACE", caller);
        return false;
    }
    for (std::size_t offset = 0; offset < length; offset += MAX_FRAME_PAYLOAD) {
        const std::size_t remaining = length - offset;
        const std::size_t chunk = std::min(remaining, MAX_FRAME_PAYLOAD);
        SendSequenced(remaining > MAX_FRAME_PAYLOAD ? CTRL_DATA_MORE : CTRL_DATA_LAST,
                      std::span<const std::uint8_t>(data + offset, chunk));
    }
    return true;
}

// ---- Receive side ----

void CLinkLayer::ReceiveBytes(std::span<const std::uint8_t> bytes)
{
    for (std::uint8_t b : bytes) {
        ReceiveByte(b);
    }
}

void CLinkLayer::ReceiveByte(std::uint8_t byte)
{
    if (auto frame = m_Parser.ReceiveByte(byte)) {
        ProcessFrame(*frame);
    }
}

void CLinkLayer::PollPort()
{
    if (!m_Port.IsOpen()) {
        return;
    }
    std::array<std::uint8_t, READ_CHUNK> buffer;
    for (std::size_t total = 0; total < MAX_READ_PER_PASS;) {
        const std::ptrdiff_t n = m_Port.Read(buffer);
        if (n <= 0) {
            break;
        }
        const auto count = std::min(static_cast<std::size_t>(n), buffer.size());
        ReceiveBytes(std::span<const std::uint8_t>(buffer.data(), count));
        total += count;
        if (count < buffer.size()) {
            break;
        }
    }
}

void CLinkLayer::ProcessFrame(std::span<const std::uint8_t> frame)
{
    // frame: LEN, CTRL, payload, CHK.
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < frame.size(); ++i) {
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    }
    const std::uint8_t lastInOrder = (m_nRxExpected - 1) & SEQ_MASK;
    if (sum != 0) {
        SendControl(CTRL_NAK_CHECKSUM | lastInOrder);
        ++m_Stats.framesRejected;
        return;
    }
    ++m_Stats.framesReceived;
    m_bPeerHeard = true;
    const std::uint8_t ctrl = frame[1];
    const std::uint8_t s = ctrl & SEQ_MASK;
    const auto payload = frame.subspan(2, frame.size() - 3);

    switch (class_of(ctrl)) {
    case FrameClass::Sync:
        ResetLinkState((s + 1) & SEQ_MASK);
        SendControl(s);
        return;
    case FrameClass::Ack:
        m_ulLastTransmitTime = TransmitEnd();
        ReleaseAcknowledged(s);
        // An unsequenced payload cannot be placed inside a message being assembled.
        if (!payload.empty() && m_nRxHeader < 0) {
            StoreChunk(payload, true);
        }
        m_nRetransmitCount = 0;
        if (m_Options.role == LinkRole::BaseUnit) {
            m_bLinkLost = false;
        }
        return;
    case FrameClass::ResetRequest:
        ResyncLink();
        return;
    case FrameClass::NakSequence:
    case FrameClass::NakChecksum: {
        // The peer answered, so this resend does not count toward loss. One lost
        // frame draws a NAK from every frame behind it, all sent before our resend
        // reached the peer; answering the first is enough.
        if (m_bSyncOutstanding) {
            return;  // from before the peer's reset
        }
        const auto sinceNak = static_cast<std::int32_t>(m_Clock.GetTickCount() - m_ulLastNakTime);
        if (s == m_nLastNakSequence &&
            sinceNak <= static_cast<std::int32_t>(m_Options.retransmitIntervalMs)) {
            return;
        }
        ReleaseAcknowledged((s - 1) & SEQ_MASK);
        if (m_nTxTail != m_nTxHead) {
            Retransmit(false);
            m_nLastNakSequence = s;
            m_ulLastNakTime = m_ulLastTransmitTime;
        }
        return;
    }
    case FrameClass::DataMore:
    case FrameClass::DataLast:
    case FrameClass::Poll:
        break;
    }

    if (m_bSyncOutstanding) {
        // Numbered before the peer took our sync: the peer drops it on reset.
        ++m_Stats.framesRejected;
        return;
    }
    if (s == m_nRxExpected) {
        const FrameClass cls = class_of(ctrl);
        if (cls != FrameClass::Poll && !StoreChunk(payload, cls == FrameClass::DataLast)) {
            return;  // no room: no ACK, the peer sends it again
        }
        SendControl(s);
        m_nRxExpected = (m_nRxExpected + 1) & SEQ_MASK;
        // New frames prove the peer alive even when its ACKs queue behind its data.
        m_nRetransmitCount = 0;
    } else if (((s - m_nRxExpected) & SEQ_MASK) >= 16) {
        // A repeat whose ACK was lost: acknowledge what truly arrived in order.
        SendControl(lastInOrder);
    } else {
        SendControl(CTRL_NAK_SEQUENCE | lastInOrder);
        ++m_Stats.framesRejected;
    }
}

bool CLinkLayer::StoreChunk(std::span<const std::uint8_t> payload, bool last)
{
    const std::size_t free = (m_nRxRead - m_nRxWrite + LINK_RING_SIZE - 1) % LINK_RING_SIZE;
    const bool newMessage = m_nRxHeader < 0;
    const std::size_t needed = payload.size() + (newMessage ? 2 : 0);
    if (needed > free) {
        if (newMessage) {
            SendControl(CTRL_RESET_REQUEST | ((m_nRxExpected - 1) & SEQ_MASK));
            m_nRxRead = m_nRxWrite = 0;
            m_nRxHeader = -1;
            ++m_Stats.framesRejected;
        }
        return false;
    }
    if (newMessage) {
        m_nRxHeader = static_cast<long>(m_nRxWrite);
        m_RxRing[m_nRxWrite] = 0;
        m_RxRing[(m_nRxWrite + 1) % LINK_RING_SIZE] = 0;
        m_nRxWrite = (m_nRxWrite + 2) % LINK_RING_SIZE;
    }
    const auto h = static_cast<std::size_t>(m_nRxHeader);
    const std::size_t length =
        ((static_cast<std::size_t>(m_RxRing[h] & 0x7F) << 8) | RxAt(h + 1)) + payload.size();
    m_RxRing[h] = static_cast<std::uint8_t>((last ? 0x00 : 0x80) | ((length >> 8) & 0x7F));
    m_RxRing[(h + 1) % LINK_RING_SIZE] = static_cast<std::uint8_t>(length & 0xFF);
    for (std::uint8_t b : payload) {
        m_RxRing[m_nRxWrite] = b;
        m_nRxWrite = (m_nRxWrite + 1) % LINK_RING_SIZE;
    }
    if (last) {
        m_nRxHeader = -1;
    }
    return true;
}

bool CLinkLayer::CompleteMessageLength(std::size_t& length) const
{
    if (m_nRxRead == m_nRxWrite || (RxAt(m_nRxRead) & 0x80) != 0) {
        return false;
    }
    length = (static_cast<std::size_t>(RxAt(m_nRxRead) & 0x7F) << 8) | RxAt(m_nRxRead + 1);
    return true;
}

void CLinkLayer::ReadMessage(std::uint8_t* out, std::size_t length)
{
    std::size_t from = (m_nRxRead + 2) % LINK_RING_SIZE;
    if (out != nullptr) {
        for (std::size_t i = 0; i < length; ++i) {
            out[i] = m_RxRing[(from + i) % LINK_RING_SIZE];
        }
    }
    m_nRxRead = (from + length) % LINK_RING_SIZE;
}

// ---- Service passes and the blocking calls ----

// The port is read before the timers are looked at: an ACK that arrived during
// the sleep must not find its frame already sent again (a second copy of a sync
// resets the peer a second time).
void CLinkLayer::Service()
{
    PollPort();
    LinkService();
}

// The pass's pause ends as soon as a frame arrives, so that an ACK or the last
// chunk of a reply is acted on at once instead of up to a pass later (at 100 ms
// a pass, that was 0.3 s of every data block). The link's timers (poll,
// retransmission, loss) count time, not passes, and are not touched by it.
void CLinkLayer::ServicePass()
{
    PollPort();
    LinkService();
    const auto framesSeen = [this] { return m_Stats.framesReceived + m_Stats.framesRejected; };
    const std::uint64_t before = framesSeen();
    const std::uint32_t pass = m_Options.servicePassMs;
    const std::uint32_t slice =
        m_Options.inputCheckMs == 0 ? pass : std::max<std::uint32_t>(1, std::min(m_Options.inputCheckMs, pass));
    std::uint32_t waited = 0;
    do {
        const std::uint32_t step = std::min(slice, pass - waited);
        m_Clock.Sleep(step);
        waited += step;
        PollPort();
    } while (waited < pass && framesSeen() == before);
}

bool CLinkLayer::TryGetMessage(std::vector<std::uint8_t>& message)
{
    std::size_t length = 0;
    if (!CompleteMessageLength(length)) {
        return false;
    }
    message.resize(length);
    ReadMessage(message.data(), length);
    return true;
}

bool CLinkLayer::QueueMessage(const std::uint8_t* data, std::size_t length)
{
    return FrameMessage(data, length, "QueueMessage");
}

bool CLinkLayer::TransPutMessage(const std::uint8_t* data, std::size_t length)
{
    const std::uint64_t dropsBefore = m_nDataDroppedByReset;
    if (!FrameMessage(data, length, "TransPutMessage")) {
        return false;
    }
    if (length == 0) {
        m_nLastError = TRANS_NO_ERROR;
        return true;
    }
    for (;;) {
        ServicePass();
        const unsigned state = GetLinkState();
        // A reset while waiting (a sync or reset request from the peer) throws the
        // frames away unacknowledged: that is no delivery.
        if ((state & LINK_LOST) != 0 || m_nDataDroppedByReset != dropsBefore) {
            m_nLastError = TRANS_NO_ACK;
            platform::Trace("TransPutMessage TRANS_NO_ACK");
            return false;
        }
        if ((state & LINK_DATA_OUTSTANDING) == 0) {
            m_nLastError = TRANS_NO_ERROR;
            return true;
        }
        if (m_bAbandonWaits) {
            m_nLastError = TRANS_NO_ACK;
            platform::Trace("TransPutMessage abandoned: the application is ending");
            return false;
        }
    }
}

bool CLinkLayer::TransGetMessage(std::uint8_t* buf, std::size_t size, std::size_t& outLen,
                                 std::uint32_t timeoutMs)
{
    outLen = 0;
    if (buf == nullptr) {
        m_nLastError = TRANS_PARAM_ERROR;
        platform::Trace("TransGetMessage TRANS_PARAM_ERROR");
        return false;
    }
    const std::uint32_t start = m_Clock.GetTickCount();
    for (;;) {
        ServicePass();
        // A message that has arrived is delivered even on the pass that times out:
        // left behind, it would be taken as the reply to the next request.
        std::size_t length = 0;
        if (CompleteMessageLength(length)) {
            outLen = length;
            if (length > size) {
                ReadMessage(nullptr, length);
                m_nLastError = TRANS_NOT_ENOUGH_SPACE;
                platform::Trace("TransGetMessage TRANS_NOT_ENOUGH_SPACE");
                return false;
            }
            ReadMessage(buf, length);
            std::fill(buf + length, buf + size, std::uint8_t{0});
            return true;
        }
        const std::uint32_t now = m_Clock.GetTickCount();
        if (now - start > timeoutMs) {
            m_nLastError = TRANS_GET_MESSAGE_TIMEOUT;
            platform::TraceF("TransGetMessage Listen for a message - CurrTime - %d",
                             static_cast<int>(now));
            platform::Trace("TransGetMessage TRANS_GET_MESSAGE_TIMEOUT");
            return false;
        }
        if (m_bLinkLost) {
            m_nLastError = TRANS_NO_HEART_BEAT;
            platform::Trace("TransGetMessage TRANS_NO_HEART_BEAT");
            return false;
        }
        if (m_bAbandonWaits) {
            m_nLastError = TRANS_GET_MESSAGE_TIMEOUT;
            platform::Trace("TransGetMessage abandoned: the application is ending");
            return false;
        }
    }
}

bool CLinkLayer::TransExchangeMessage(const std::uint8_t* request, std::size_t requestLength,
                                      std::uint8_t* reply, std::size_t replySize,
                                      std::uint32_t timeoutMs, std::size_t* outReplyLen)
{
    if (outReplyLen != nullptr) {
        *outReplyLen = 0;
    }
    if (request == nullptr || requestLength == 0 || reply == nullptr) {
        m_nLastError = TRANS_PARAM_ERROR;
        platform::Trace("TransExchangeMessage TRANS_PARAM_ERROR");
        return false;
    }
    const std::uint8_t messageType = request[0];
    if (!TransPutMessage(request, requestLength)) {
        return false;
    }
    std::size_t length = 0;
    const bool got = TransGetMessage(reply, replySize, length, timeoutMs);
    if (outReplyLen != nullptr) {
        *outReplyLen = length;
    }
    if (!got) {
        if (m_nLastError == TRANS_NOT_ENOUGH_SPACE) {
            m_nLastError = TRANS_REPLY_SIZE;
            platform::Trace("TransExchangeMessage TRANS_REPLY_SIZE");
        }
        return false;
    }
    if (length == 0 || reply[0] != messageType) {
        m_nLastError = TRANS_BAD_REPLY;
        platform::Trace("TransExchangeMessage TRANS_BAD_REPLY");
        return false;
    }
    return true;
}

}  // namespace vex2
