// The serial link to the base unit: framing, byte stuffing, checksums, 5-bit
// sequence numbers, acknowledgement, retransmission and keep-alive polls, and the
// reassembly of received frames into messages. The same class serves both ends:
// the hand-held (the comms thread) and the base unit (the simulator).
//
// Who calls it, from which thread, and when the work happens:
// - One thread owns one CLinkLayer and makes every call on it; there is no lock.
//   The hand-held's comms thread is that thread in the application; the
//   simulator's loop is that thread in basesim.
// - The link is polled: nothing is read, acknowledged, polled or retransmitted
//   except inside a call. The blocking calls (TransPutMessage, TransGetMessage,
//   TransExchangeMessage) run service passes - read the port, then LinkService
//   (pending control frame, poll, retransmission), then sleep one pass (100 ms)
//   on the clock and read the port again - until they finish. Service() runs
//   one pass without sleeping, for a caller with its own loop (the base unit).
// - The port and the clock are borrowed and must outlive the link.
//
// Wire format of a frame: 0x24, then stuffed LEN, CTRL, payload (0..252 bytes),
// CHK, where LEN = payload + 2 and CTRL + payload + CHK = 0 (mod 256). Stuffing:
// 0x24 -> 0xAA 0xFE, 0xAA -> 0xAA 0x22. CTRL's top 3 bits are the class (see
// FrameClass), the low 5 bits a sequence number.
//
// Intervals. The service pass is at most 100 ms (it ends early when a frame
// arrives). A poll is sent after more than 250 ms
// without a transmission, and the transmit ring is sent again after more than
// 250 ms without a transmission or an ACK. Both exceed one pass, so a frame is
// never repeated before its ACK has had a pass to arrive; the third
// retransmission pass without an answer loses the link, so a silent peer fails a
// put within 1 s (ten passes), while an answering peer ACKs every poll and keeps
// the link alive through any reply wait (18 s and longer).
//
// Deliberate differences from the letter of the protocol, all compatible with a
// peer that follows it:
// - A repeated (old) frame is acknowledged with the last sequence number received
//   in order (expected - 1): acknowledging "expected" would release at the
//   sender a frame that never arrived.
// - A NAK proves the peer alive: the retransmission it triggers does not count
//   toward link loss, and a NAK naming the same frame as one already answered is
//   not answered again until the resend has left the wire and a retransmission
//   interval has passed (it was sent before the resend arrived).
// - At most 16 sequenced frames are unacknowledged at once: with 5-bit numbers a
//   wider window makes old and new frames indistinguishable. A message that
//   would exceed it is refused like one that does not fit the ring.
// - A pass reads the port before its timers decide on a resend, so an ACK that
//   arrived during the sleep is seen first.
// - Timers count from the moment the last byte written has left the wire (at
//   lineBitsPerSecond), not from the write: a 12-frame reply with stuffing can
//   take most of a second, and resending before it has even left the port only
//   doubles the backlog.
// - The third unanswered pass loses the link only when nothing good has been
//   heard from the peer since the previous pass (its ACK may be queued behind its
//   own data); a peer heard but never acknowledging loses it after ten passes.
//   New in-order frames from the peer also reset the pass count.
// - After a sync, data frames are held back until the sync is acknowledged, and
//   while it is outstanding the peer's numbered frames, NAKs and any ACK but the
//   sync's own are ignored (they predate the peer's reset). A second copy of a
//   sync resets the peer again; data sent between the copies would be taken
//   twice or shift the numbering. So when the sync went more than once, the
//   link waits for the ACK of every copy, or for a quiet retransmission interval
//   after the first ACK (the later copies were lost).
// - A reset (a sync or reset request received) that throws away unacknowledged
//   data frames fails the waiting put (TRANS_NO_ACK) instead of reporting
//   success for frames the peer never acknowledged.
// - Base-unit side: opening does not send a sync; it never polls (it waits for no
//   reply, and a poll crossing the hand-held's sync shifts the numbering of the
//   next reply: a poll taken as frame 0 makes its first chunk look like a
//   repeat); an ACK from the hand-held clears a lost link (the hand-held only
//   services the link while it has a request running).
// - TransGetMessage delivers a message that has arrived even on the pass on which
//   the time-out expires; a message longer than the buffer is dropped whatever
//   its length.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace vex2 {

// Link error codes (GetLastError); TransErrorText gives their texts.
enum : int {
    TRANS_NO_ERROR = 0,
    TRANS_OPEN_ERROR = 1,
    TRANS_NOT_ENOUGH_SPACE = 2,
    TRANS_NO_ACK = 3,
    TRANS_GET_MESSAGE_TIMEOUT = 4,
    TRANS_NO_HEART_BEAT = 5,
    TRANS_PARAM_ERROR = 6,
    TRANS_BAD_REPLY = 7,
    TRANS_REPLY_SIZE = 8,
};

// The text of a link error code; codes outside the table give "Unknown link error.".
const char* TransErrorText(int code);

// GetLinkState bits.
enum : unsigned {
    LINK_MESSAGE_WAITING = 1,   // a complete received message is waiting
    LINK_DATA_OUTSTANDING = 2,  // unacknowledged sequenced frames other than polls
    LINK_PORT_CLOSED = 4,
    LINK_LOST = 8,
};

// CTRL >> 5.
enum class FrameClass : std::uint8_t {
    Ack = 0,         // cumulative ACK of the low bits; a payload is a one-frame message
    ResetRequest = 1,
    NakSequence = 2,  // 0x40 | last in-order number
    NakChecksum = 3,  // 0x60 | last in-order number
    DataMore = 4,
    Sync = 5,         // the sender has reset; its next number is low bits + 1
    DataLast = 6,
    Poll = 7,
};

inline constexpr std::uint8_t FRAME_START = 0x24;
inline constexpr std::uint8_t FRAME_ESCAPE = 0xAA;
inline constexpr std::size_t MAX_FRAME_PAYLOAD = 252;
inline constexpr std::size_t LINK_RING_SIZE = 8192;
inline constexpr std::size_t LINK_WINDOW_FRAMES = 16;

// The checksum byte that makes ctrl + payload + CHK = 0 (mod 256).
std::uint8_t FrameChecksum(std::uint8_t ctrl, std::span<const std::uint8_t> payload);

// The complete wire bytes of one frame: 0x24 and the stuffed LEN, CTRL, payload
// and CHK. payload must be at most MAX_FRAME_PAYLOAD bytes.
std::vector<std::uint8_t> EncodeFrame(std::uint8_t ctrl, std::span<const std::uint8_t> payload);

// Turns wire bytes back into frames; a pure function of the bytes fed to it.
// Resynchronisation rule: a raw 0x24 always starts a new frame, dropping any
// partial one (0x24 never occurs stuffed); bytes before a 0x24 are ignored; a
// LEN below 2 or above 254 drops the frame and waits for the next 0x24.
class CFrameParser {
public:
    // A complete frame: LEN, CTRL, payload, CHK (unstuffed, checksum unchecked).
    using Frame = std::span<const std::uint8_t>;

    // Feeds one wire byte; returns the frame it completes. The span stays valid
    // until the next call.
    std::optional<Frame> ReceiveByte(std::uint8_t byte);
    void Reset();

private:
    bool m_bEscapePending = false;
    std::size_t m_nIndex = 0;           // next position in m_Frame (0: waiting for 0x24)
    std::size_t m_nExpectedLength = 0;  // LEN + 2 once LEN is known
    std::array<std::uint8_t, 256> m_Frame{};
    std::array<std::uint8_t, 255> m_Complete{};  // LEN..CHK of the last complete frame
};

enum class LinkRole { HandHeld, BaseUnit };

struct LinkOptions {
    LinkRole role = LinkRole::HandHeld;
    std::uint32_t servicePassMs = 100;       // longest pause of one pass of the blocking calls
    // How often the port is read during that pause; the pause ends at the first
    // frame (0: one sleep of the whole pass, the port read after it).
    std::uint32_t inputCheckMs = 5;
    std::uint32_t pollIntervalMs = 250;      // idle time before a poll is sent
    std::uint32_t retransmitIntervalMs = 250;  // time without transmission or ACK before a resend
    // The line's speed, to know when a write has left the wire (0: at once). The
    // intervals count from then: a 12-frame reply is half a second on the wire.
    std::uint32_t lineBitsPerSecond = 57600;
};

// Counters kept for diagnosis; nothing shows them.
struct LinkStatistics {
    std::uint64_t framesSent = 0;            // sequenced frames, first transmissions
    std::uint64_t retransmissionPasses = 0;  // timer- and NAK-driven
    std::uint64_t framesReceived = 0;        // checksum correct
    std::uint64_t framesRejected = 0;        // checksum or sequence errors, ring overflow
};

class CLinkLayer {
public:
    CLinkLayer(platform::ISerialPort& port, platform::IClock& clock, LinkOptions options = {});
    CLinkLayer(const CLinkLayer&) = delete;
    CLinkLayer& operator=(const CLinkLayer&) = delete;

    // ---- Port ----

    // Opens "COM<n>:" (n 0..9) when no port is open. Returns 0 success; -1 n out of
    // range or a port already open; -2 the device cannot be opened; -3 its settings
    // cannot be read; -4 the new settings cannot be applied (-3, -4 leave it closed).
    // On success the link is reset and (hand-held side) a sync frame is sent.
    int OpenDefaultPort(int portNumber);
    // As OpenDefaultPort for any name the port understands ("COM1:", a device
    // path), without the range and already-open checks: returns 0, -2, -3 or -4.
    int OpenPort(std::string_view name);
    void ClosePort();

    // LINK_* bits.
    unsigned GetLinkState() const;
    // Empties both rings, sets both sequence numbers to 0, clears link loss and
    // sends a sync frame (0x24 0x02 0xBF 0x41) that stays until acknowledged.
    void ResyncLink();

    // ---- Blocking calls (the hand-held's comms thread) ----

    // Sends one message and waits for all of its frames to be acknowledged.
    // False with GetLastError(): TRANS_PARAM_ERROR (data null with length > 0),
    // TRANS_NOT_ENOUGH_SPACE (no room in the transmit ring or window), TRANS_NO_ACK
    // (the link is or became lost). A message of length 0 sends nothing, true.
    bool TransPutMessage(const std::uint8_t* data, std::size_t length);

    // Waits up to timeoutMs for the next complete message and copies it into buf
    // (the rest of buf is zeroed); outLen is its length. False with GetLastError():
    // TRANS_PARAM_ERROR (buf null), TRANS_GET_MESSAGE_TIMEOUT, TRANS_NO_HEART_BEAT
    // (link lost), TRANS_NOT_ENOUGH_SPACE (the message is longer than size; it is
    // dropped, outLen says how long it was). On success the error code is unchanged.
    bool TransGetMessage(std::uint8_t* buf, std::size_t size, std::size_t& outLen,
                         std::uint32_t timeoutMs);

    // Sends a request and waits up to timeoutMs for its reply. Received messages
    // are not flushed first, so a late reply to an earlier request is taken here.
    // False with GetLastError(): TRANS_PARAM_ERROR (no request or no reply
    // buffer), the codes of put and get, TRANS_REPLY_SIZE (the reply is longer
    // than replySize; dropped), TRANS_BAD_REPLY (its first byte is not the
    // request's). *outReplyLen, when given, receives the reply's length.
    bool TransExchangeMessage(const std::uint8_t* request, std::size_t requestLength,
                              std::uint8_t* reply, std::size_t replySize, std::uint32_t timeoutMs,
                              std::size_t* outReplyLen = nullptr);

    int GetLastError() const { return m_nLastError; }

    // The application is ending: every blocking call, the one in progress
    // included, gives up at its next pass (put as TRANS_NO_ACK, get as
    // TRANS_GET_MESSAGE_TIMEOUT). The only call meant for another thread.
    void AbandonWaits() { m_bAbandonWaits = true; }

    // ---- Non-blocking calls (the base unit's own loop) ----

    // One service pass without sleeping: sends a waiting control frame, a poll or
    // a retransmission when due, then reads and processes what has arrived.
    void Service();
    // Takes the oldest complete received message, if any.
    bool TryGetMessage(std::vector<std::uint8_t>& message);
    // Frames a message into the transmit ring and writes it; its ACKs are taken by
    // later passes. False (TRANS_PARAM_ERROR, TRANS_NOT_ENOUGH_SPACE) when refused;
    // retry after some passes have released acknowledged frames.
    bool QueueMessage(const std::uint8_t* data, std::size_t length);

    // ---- Receive path, exposed for tests and fuzzing ----

    // Feeds wire bytes as if read from the port.
    void ReceiveBytes(std::span<const std::uint8_t> bytes);

    const LinkStatistics& GetStatistics() const { return m_Stats; }
    const LinkOptions& GetOptions() const { return m_Options; }

private:
    void ResetLinkState(std::uint8_t sequence);
    void ReceiveByte(std::uint8_t byte);
    void ProcessFrame(std::span<const std::uint8_t> frame);
    void LinkService();
    void PollPort();
    void ServicePass();  // LinkService, PollPort, sleep one pass

    void SendControl(std::uint8_t ctrl);
    // Takes the next sequence number; frameClassBits is the CTRL's top 3 bits.
    void SendSequenced(std::uint8_t frameClassBits, std::span<const std::uint8_t> payload);
    void AppendFrame(std::uint8_t ctrl, std::span<const std::uint8_t> payload);
    void WriteStoredFrame(std::size_t at);
    void Retransmit(bool countTowardLoss);
    void ReleaseAcknowledged(std::uint8_t ack);
    void FinishSync();  // drops the acknowledged sync and sends what waited behind it
    void WriteWire(std::span<const std::uint8_t> bytes);
    void NoteWireBytes(std::size_t count);
    // When the bytes written so far will have left the wire (now at the earliest).
    std::uint32_t TransmitEnd() const;
    bool FrameMessage(const std::uint8_t* data, std::size_t length, const char* caller);
    std::size_t TransmitFree() const;
    std::size_t TransmitFrameCount() const;

    bool StoreChunk(std::span<const std::uint8_t> payload, bool last);
    bool CompleteMessageLength(std::size_t& length) const;
    void ReadMessage(std::uint8_t* out, std::size_t length);
    std::uint8_t RxAt(std::size_t index) const { return m_RxRing[index % LINK_RING_SIZE]; }

    platform::ISerialPort& m_Port;
    platform::IClock& m_Clock;
    LinkOptions m_Options;
    int m_nLastError = TRANS_NO_ERROR;
    LinkStatistics m_Stats;

    // Transmit side. Frames are kept as LEN, CTRL, payload, CHK.
    std::uint8_t m_nTxSequence = 0;
    std::array<std::uint8_t, LINK_RING_SIZE> m_TxRing{};
    std::size_t m_nTxTail = 0;  // oldest unacknowledged byte
    std::size_t m_nTxHead = 0;  // next free byte
    int m_nPendingControl = -1;  // an ACK or NAK that could not be written at once
    bool m_bPollOutstanding = false;
    bool m_bLinkLost = false;
    std::atomic<bool> m_bAbandonWaits{false};  // set once, from the exiting thread
    int m_nRetransmitCount = 0;  // passes since the last ACK or NAK
    std::uint32_t m_ulLastTransmitTime = 0;  // when the last transmission leaves the wire
    std::uint32_t m_ulWireBusyUntil = 0;
    std::uint32_t m_nWireBusyMicros = 0;
    bool m_bSyncOutstanding = false;  // our sync is unacknowledged; frames behind it wait
    int m_nSyncCopies = 0;  // copies of our sync written, and ACKs of it received
    int m_nSyncAcks = 0;
    bool m_bPeerHeard = false;        // a good frame arrived since the last retransmission pass
    int m_nTransmitting = 0;     // non-zero while a frame's bytes are being written
    int m_nLastNakSequence = -1;  // number of the NAK last answered, to ignore its echoes
    std::uint32_t m_ulLastNakTime = 0;
    std::uint64_t m_nDataDroppedByReset = 0;  // resets that threw away unacknowledged data

    // Receive side. Messages are kept as a 2-byte big-endian length (top bit set
    // while incomplete) and their bytes.
    CFrameParser m_Parser;
    std::uint8_t m_nRxExpected = 0;
    std::array<std::uint8_t, LINK_RING_SIZE> m_RxRing{};
    std::size_t m_nRxRead = 0;
    std::size_t m_nRxWrite = 0;
    long m_nRxHeader = -1;  // header of the message being assembled, -1 when none
};

}  // namespace vex2
