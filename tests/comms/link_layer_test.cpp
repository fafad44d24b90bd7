/*
 * Exercises the serial link from single bytes up to long runs over a faulty line. Frames are first
 * encoded and parsed on their own. Then one link is fed hand-made frames through Probe or Sender,
 * which read its answers off the channel. LinkPair joins two links, with the base unit serviced
 * from the hand-held's reads, so there are no threads and a reply can only appear while the
 * hand-held is reading. The soaks at the end run many exchanges over a LinkPair and sort each
 * outcome. Time comes from a virtual clock and faults from fixed seeds, so the waits cost no real
 * time.
 */
#include "comms/link_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "comms/byte_channel.h"
#include "comms/command_set.h"
#include "correlation/spectrum_codec.h"
#include "platform/trace.h"

namespace vex2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Splits wire bytes into frames (LEN, CTRL, payload, CHK).
std::vector<Bytes> FramesOf(const Bytes& wire)
{
    // The frames come out with the stuffing undone and without the start byte. The parser does not
    // judge the checksum: the last check of FindsTheNextFrameAfterGarbage gets a frame whose sum
    // is wrong. Refusing it is left to the link.
    CFrameParser parser;
    std::vector<Bytes> frames;
    for (std::uint8_t b : wire) {
        if (auto f = parser.ReceiveByte(b)) {
            frames.emplace_back(f->begin(), f->end());
        }
    }
    return frames;
}

std::vector<std::uint8_t> CtrlsOf(const Bytes& wire)
{
    std::vector<std::uint8_t> ctrls;
    for (const Bytes& f : FramesOf(wire)) {
        // Index 0 holds LEN, so CTRL is at index 1.
        ctrls.push_back(f[1]);
    }
    return ctrls;
}

// Payload bytes heavy in the two bytes that need stuffing.
Bytes Pattern(std::size_t length, std::uint32_t seed)
{
    // About two bytes in five come out as 0x24 or 0xAA and take two bytes on the wire. The same
    // length and seed give the same bytes again.
    Bytes out(length);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < length; ++i) {
        const auto r = random();
        out[i] = r % 5 == 0 ? 0x24 : r % 5 == 1 ? 0xAA : static_cast<std::uint8_t>(r >> 8);
    }
    return out;
}

// ---- Frame encoding and parsing ----

TEST(FrameEncoding, GoldenBytes)
{
    // LEN counts CTRL, the payload and CHK before stuffing: three payload bytes give 5. CHK brings
    // the sum of CTRL and payload to a multiple of 256, leaving LEN out: 0xC0 + 0x24 + 0xAA + 0x01
    // is 0x18F, so CHK is 0x71. Stuffing comes last and turns 0x24 into 0xAA 0xFE and 0xAA into
    // 0xAA 0x22.
    struct Case {
        const char* why;
        std::uint8_t ctrl;
        Bytes payload;
        Bytes wire;
    };
    const Case cases[] = {
        {"the sync frame sent after every open", 0xBF, {}, {0x24, 0x02, 0xBF, 0x41}},
        {"a poll: LEN 2, no payload", 0xE5, {}, {0x24, 0x02, 0xE5, 0x1B}},
        {"payload 0x24 and 0xAA are stuffed", 0xC0, {0x24, 0xAA, 0x01},
         {0x24, 0x05, 0xC0, 0xAA, 0xFE, 0xAA, 0x22, 0x01, 0x71}},
        {"LEN 0x24 is stuffed", 0xC0, Bytes(34, 0x00), {}},
        {"LEN 0xAA is stuffed", 0xC0, Bytes(168, 0x00), {}},
        {"CHK 0x24 is stuffed", 0xC0, {0x1C}, {0x24, 0x03, 0xC0, 0x1C, 0xAA, 0xFE}},
        {"CHK 0xAA is stuffed", 0xC0, {0x96}, {0x24, 0x03, 0xC0, 0x96, 0xAA, 0x22}},
        {"CTRL 0xAA (a sync numbered 10) is stuffed", 0xAA, {}, {0x24, 0x02, 0xAA, 0x22, 0x56}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Bytes wire = EncodeFrame(c.ctrl, c.payload);
        // The two long payloads leave the expected wire empty, and only the stuffed LEN is
        // compared: 34 + 2 is 0x24 and 168 + 2 is 0xAA.
        if (!c.wire.empty()) {
            EXPECT_EQ(wire, c.wire);
        } else {
            const std::uint8_t len = static_cast<std::uint8_t>(c.payload.size() + 2);
            ASSERT_GE(wire.size(), 3u);
            EXPECT_EQ(wire[1], 0xAA);
            EXPECT_EQ(wire[2], len == 0x24 ? 0xFE : 0x22);
        }
        // Only the start byte is a raw 0x24.
        EXPECT_EQ(std::count(wire.begin(), wire.end(), 0x24), 1);
        const auto frames = FramesOf(wire);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0][1], c.ctrl);
        // Drops LEN and CTRL at the front and CHK at the end.
        EXPECT_EQ(Bytes(frames[0].begin() + 2, frames[0].end() - 1), c.payload);
    }
}

TEST(FrameParser, RoundTripsEveryPayloadLength)
{
    // The frames are joined into one stream and parsed in one go, so state left over from one
    // frame would spoil the next.
    Bytes wire;
    std::vector<Bytes> payloads;
    for (std::size_t length = 0; length <= MAX_FRAME_PAYLOAD; ++length) {
        payloads.push_back(Pattern(length, static_cast<std::uint32_t>(length)));
        const Bytes frame = EncodeFrame(static_cast<std::uint8_t>(0xC0 | (length & 0x1F)), payloads.back());
        wire.insert(wire.end(), frame.begin(), frame.end());
    }
    const auto frames = FramesOf(wire);
    ASSERT_EQ(frames.size(), payloads.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(Bytes(frames[i].begin() + 2, frames[i].end() - 1), payloads[i]) << "length " << i;
        unsigned sum = 0;
        // Starts at CTRL because LEN is not part of the checksum.
        for (std::size_t k = 1; k < frames[i].size(); ++k) {
            sum += frames[i][k];
        }
        EXPECT_EQ(sum % 256, 0u);
    }
}

TEST(FrameParser, FindsTheNextFrameAfterGarbage)
{
    const Bytes poll = {0x24, 0x02, 0xE5, 0x1B};
    struct Case {
        const char* why;
        Bytes before;  // followed by a valid poll frame, which must be the only frame found
    };
    // LEN has to cover at least CTRL and CHK, so 2 is the smallest valid value; with 252 payload
    // bytes it reaches 254, so 255 is refused as well. Because a payload 0x24 is always stuffed, a
    // raw one can only be a start byte, and that is what lets the parser recover in the middle of
    // a frame.
    const Case cases[] = {
        {"bytes before any 0x24 are ignored", {0x00, 0x13, 0xFE, 0x22}},
        {"a stray escape between frames does not eat the start byte", {0xAA}},
        {"a raw 0x24 mid-frame drops the partial frame", {0x24, 0x05, 0xC0, 0x01}},
        {"a raw 0x24 after an escape still starts a frame", {0x24, 0x05, 0xC0, 0xAA}},
        {"LEN 1 is discarded", {0x24, 0x01, 0xC0, 0x3F}},
        {"LEN 0 is discarded", {0x24, 0x00, 0x10}},
        {"LEN 255 is discarded", {0x24, 0xFF, 0xC0, 0x00, 0x00}},
        {"a frame cut short by the next start byte", {0x24, 0x03, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes wire = c.before;
        wire.insert(wire.end(), poll.begin(), poll.end());
        const auto frames = FramesOf(wire);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], (Bytes{0x02, 0xE5, 0x1B}));
    }
    // An escape followed by a byte other than 0xFE or 0x22 stands for that byte.
    EXPECT_EQ(FramesOf({0x24, 0x03, 0xC0, 0xAA, 0x41, 0x7F}), (std::vector<Bytes>{{0x03, 0xC0, 0x41, 0x7F}}));
}

TEST(LinkErrors, TextsByCode)
{
    EXPECT_STREQ(TransErrorText(TRANS_NO_ERROR), "No error encountered.");
    EXPECT_STREQ(TransErrorText(TRANS_OPEN_ERROR), "Could not open comms session.");
    EXPECT_STREQ(TransErrorText(TRANS_NOT_ENOUGH_SPACE),
                 "There was not enough space in the comms\nbuffer for the message to be sent.\n\n"
                 "Please get an updated version of lnk32.dll\nfrom your software supplier.");
    EXPECT_STREQ(TransErrorText(TRANS_NO_ACK), "No acknowledgement received from remote device.");
    EXPECT_STREQ(TransErrorText(TRANS_GET_MESSAGE_TIMEOUT), "Timout encountered while waiting for message");
    EXPECT_STREQ(TransErrorText(TRANS_NO_HEART_BEAT), "No heartbeat received from remote system.");
    EXPECT_STREQ(TransErrorText(TRANS_PARAM_ERROR), "A bad parameter was sent to a trans function.");
    EXPECT_STREQ(TransErrorText(TRANS_BAD_REPLY), "Invlaid message received from remote system.");
    EXPECT_STREQ(TransErrorText(TRANS_REPLY_SIZE), "Size of reply is not what was expected.");
    // Codes without a text of their own, negative ones included, share one answer, so the caller
    // gets something printable for them too.
    EXPECT_STREQ(TransErrorText(9), "Unknown link error.");
    EXPECT_STREQ(TransErrorText(-1), "Unknown link error.");
}

// ---- One link fed frames by hand ----

// A link on end B whose answers are read back from what it writes.
struct Probe {
    // The order of these members matters: the channel is built on the clock and the link on the
    // channel's end B.
    platform::VirtualClock clock;
    test::ByteChannel channel{clock};
    CLinkLayer link;
    // How much of the written bytes Answers has already reported.
    std::size_t seen = 0;

    explicit Probe(LinkRole role = LinkRole::BaseUnit)
        : link(channel.b(), clock, LinkOptions{.role = role})
    {
        // Marks the port open without the link's own open, which would send a sync. A new Probe
        // has therefore written nothing.
        channel.b().MarkOpen();
    }

    void Feed(std::uint8_t ctrl, const Bytes& payload = {}, bool corrupt = false)
    {
        Bytes wire = EncodeFrame(ctrl, payload);
        if (corrupt) {
            // If CHK was stuffed, this changes the byte after the escape, for example 0xFE to
            // 0xFF, which then stands for itself. The frame still parses, but with the wrong sum.
            wire.back() ^= 0x01;  // a different CHK (or escaped CHK) value
        }
        channel.Inject(test::ByteChannel::B, wire);
        link.Service();
    }

    // CTRL of every frame written since the last call.
    std::vector<std::uint8_t> Answers()
    {
        // Starts at the first byte not yet reported. Tests also call this just to discard what was
        // written so far, so that the next call shows the effect of one step.
        Bytes& w = channel.b().Written();
        Bytes fresh(w.begin() + static_cast<std::ptrdiff_t>(seen), w.end());
        seen = w.size();
        return CtrlsOf(fresh);
    }

    std::vector<Bytes> Messages()
    {
        std::vector<Bytes> out;
        Bytes m;
        while (link.TryGetMessage(m)) {
            out.push_back(m);
        }
        return out;
    }
};

TEST(LinkReceive, AnswersEachKindOfFrame)
{
    // CTRL has the kind of frame in its top three bits and a number from 0 to 31 in the low five.
    // As used here: 0x00 is an ACK, 0x20 a reset request, 0x40 a NAK for a wrong number, 0x60 a
    // NAK for a bad checksum, 0x80 a chunk with more to follow, 0xA0 a sync, 0xC0 the last or only
    // chunk and 0xE0 a poll.
    struct Step {
        std::uint8_t ctrl;
        Bytes payload;
        bool corrupt;
        std::vector<std::uint8_t> answers;
    };
    struct Case {
        const char* why;
        std::vector<Step> steps;
        std::vector<Bytes> messages;
        std::uint64_t rejected;
    };
    // Every case starts with the peer's sync 0xBF: next number 0, answered ACK 31.
    const Case cases[] = {
        {"a one-frame message is stored and acknowledged",
         {{0xC0, {0x05, 0x24}, false, {0x00}}}, {{0x05, 0x24}}, 0},
        {"a poll is acknowledged and stores nothing", {{0xE0, {}, false, {0x00}}}, {}, 0},
        {"a bad checksum draws NAK 0x60 | last in order", {{0xC0, {0x01}, true, {0x7F}}}, {}, 1},
        {"a frame from the future draws NAK 0x40 | last in order", {{0xC1, {0x01}, false, {0x5F}}}, {}, 1},
        {"a repeat is acknowledged with the last number in order and not stored twice",
         {{0xC0, {0x07}, false, {0x00}}, {0xC0, {0x07}, false, {0x00}}}, {{0x07}}, 0},
        {"a repeat of an earlier frame still acknowledges the newest in order",
         {{0xC0, {0x01}, false, {0x00}}, {0xC1, {0x02}, false, {0x01}}, {0xC0, {0x01}, false, {0x01}}},
         {{0x01}, {0x02}}, 0},
        {"a message in two frames is one message",
         {{0x80, {0x01, 0x02}, false, {0x00}}, {0xC1, {0x03}, false, {0x01}}}, {{0x01, 0x02, 0x03}}, 0},
        {"an ACK with a payload is a complete one-frame message", {{0x1F, {0x09, 0x08}, false, {}}},
         {{0x09, 0x08}}, 0},
        {"a sync mid-message drops the partial message and renumbers",
         {{0x80, {0x01}, false, {0x00}}, {0xA4, {}, false, {0x04}}, {0xC5, {0x02}, false, {0x05}}},
         {{0x02}}, 0},
        {"a reset request is answered with a sync", {{0x3F, {}, false, {0xBF}}}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Probe p;
        // Sync number 31 makes 31 the last number in order, so 0 comes next. That is why the NAKs
        // to a bad first frame are 0x60 | 31 = 0x7F and 0x40 | 31 = 0x5F.
        p.Feed(0xBF);
        ASSERT_EQ(p.Answers(), (std::vector<std::uint8_t>{0x1F}));
        for (const Step& s : c.steps) {
            p.Feed(s.ctrl, s.payload, s.corrupt);
            EXPECT_EQ(p.Answers(), s.answers) << "after CTRL " << int(s.ctrl);
        }
        EXPECT_EQ(p.Messages(), c.messages);
        // Frames with a bad checksum or a number too far ahead count as rejected; repeats do not,
        // as they are a normal result of a lost ACK.
        EXPECT_EQ(p.link.GetStatistics().framesRejected, c.rejected);
    }
}

TEST(LinkReceive, FullReceiveRingRefusesChunksAndResetsOnANewMessage)
{
    Probe p;
    p.Feed(0xBF);
    p.Answers();
    // Two 2808-byte messages (5620 bytes in the ring) fit; a third does not.
    std::uint8_t seq = 0;
    // Cuts a message as a sender would, with class 0x80 on each chunk but the last and 0xC0 on
    // that one, and collects the answers. The number runs on across messages and wraps from 31 to
    // 0.
    auto send_message = [&](std::size_t length) {
        const Bytes m = Pattern(length, 7);
        std::vector<std::uint8_t> answers;
        for (std::size_t off = 0; off < length; off += MAX_FRAME_PAYLOAD) {
            const std::size_t n = std::min(MAX_FRAME_PAYLOAD, length - off);
            const std::uint8_t cls = off + n < length ? 0x80 : 0xC0;
            p.Feed(static_cast<std::uint8_t>(cls | seq), Bytes(m.begin() + off, m.begin() + off + n));
            const auto a = p.Answers();
            answers.insert(answers.end(), a.begin(), a.end());
            seq = (seq + 1) & 0x1F;
        }
        return answers;
    };
    // 2808 bytes are eleven chunks of 252 and one of 36, so twelve ACKs mean that no chunk was
    // refused.
    EXPECT_EQ(send_message(2808).size(), 12u);
    EXPECT_EQ(send_message(2808).size(), 12u);
    // 2571 bytes are free: ten chunks of the third message fit (header + 2520),
    // the eleventh is refused without an ACK so that the peer sends it again.
    for (int i = 0; i < 10; ++i) {
        p.Feed(static_cast<std::uint8_t>(0x80 | seq), Bytes(252, 0x11));
        EXPECT_EQ(p.Answers(), (std::vector<std::uint8_t>{seq}));
        seq = (seq + 1) & 0x1F;
    }
    // Ten chunks and the two-byte header take 2522 of the 2571 free bytes, and the 49 left cannot
    // hold another 252. The number is not advanced after the refusal, because the link still
    // expects this same chunk.
    p.Feed(static_cast<std::uint8_t>(0x80 | seq), Bytes(252, 0x11));
    EXPECT_TRUE(p.Answers().empty());
    // Reading one message makes room; the repeated chunk is then taken.
    EXPECT_EQ(p.Messages().size(), 2u);
    p.Feed(static_cast<std::uint8_t>(0x80 | seq), Bytes(252, 0x11));
    EXPECT_EQ(p.Answers(), (std::vector<std::uint8_t>{seq}));

    // A new message that does not fit asks the peer to reset and empties the ring.
    Probe q;
    q.Feed(0xBF);
    q.Answers();
    seq = 0;
    for (int i = 0; i < 32; ++i) {  // 32 one-frame messages of 252 bytes: 8128 bytes
        q.Feed(static_cast<std::uint8_t>(0xC0 | seq), Bytes(252, 0x22));
        // After 32 messages the number is back at 0, which is the one the link expects next.
        seq = (seq + 1) & 0x1F;
    }
    EXPECT_EQ(q.Answers().size(), 32u);
    // Each stored message takes 254 bytes with its header, 32 of them 8128. The 63 bytes left by
    // the count above are too few for one more.
    q.Feed(static_cast<std::uint8_t>(0xC0 | seq), Bytes(252, 0x22));
    EXPECT_EQ(q.Answers(), (std::vector<std::uint8_t>{0x3F}));
    // The 32 messages already acknowledged are gone as well: the reset gives up what was stored in
    // order to start afresh.
    EXPECT_TRUE(q.Messages().empty());
}

// ---- Transmit side, answered by hand ----

// A hand-held link whose sync has been acknowledged, next number 0.
struct Sender : Probe {
    Sender() : Probe(LinkRole::HandHeld)
    {
        // The sync has to be sent and acknowledged before data may go out. Both calls of Answers
        // discard what was written on the way, so a test starts with an empty record.
        link.ResyncLink();
        Answers();
        Feed(0x1F);  // ACK of the sync
        Answers();
    }
    std::vector<std::uint8_t> SequencesResentAfter(std::uint32_t ms)
    {
        // Time alone does nothing: the link looks at the clock in Service, so a resend appears
        // only after that call.
        clock.Advance(ms);
        link.Service();
        std::vector<std::uint8_t> seqs;
        for (std::uint8_t c : Answers()) {
            if ((c >> 5) == 4 || (c >> 5) == 6) {  // polls are not resends
                seqs.push_back(c & 0x1F);
            }
        }
        return seqs;
    }
};

TEST(LinkTransmit, AckReleasesTheSixteenBeforeItButNotAfter)
{
    struct Case {
        const char* why;
        int framesQueued;
        std::uint8_t ack;
        std::vector<std::uint8_t> resent;
    };
    // Numbers wrap at 32, so an ACK is judged by its distance ahead of the oldest unacknowledged
    // frame, modulo 32. With the oldest at 0, ACK 15 is 15 ahead and counts, while 16 and 31 are
    // too far ahead and are taken as old ones that release nothing.
    const Case cases[] = {
        {"ACK 1 releases 0 and 1, not 2", 3, 0x01, {2}},
        {"ACK 31 (one before the first) releases nothing", 3, 0x1F, {0, 1, 2}},
        {"ACK 15 releases all of 0..15", 16, 0x0F, {}},
        {"ACK 16 is outside the window of a ring starting at 0", 2, 0x10, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Sender s;
        for (int i = 0; i < c.framesQueued; ++i) {
            const Bytes m = {static_cast<std::uint8_t>(i)};
            ASSERT_TRUE(s.link.QueueMessage(m.data(), m.size()));
        }
        // Also empties the record, so that the frames found after the ACK are resends and not the
        // first transmissions.
        EXPECT_EQ(s.Answers().size(), static_cast<std::size_t>(c.framesQueued));
        EXPECT_TRUE(s.link.GetLinkState() & LINK_DATA_OUTSTANDING);
        s.Feed(c.ack);
        // 260 ms is long enough for the resend timer to run out once, so whatever the ACK did not
        // release goes out again.
        EXPECT_EQ(s.SequencesResentAfter(260), c.resent);
        EXPECT_EQ((s.link.GetLinkState() & LINK_DATA_OUTSTANDING) != 0, !c.resent.empty());
    }
}

TEST(LinkTransmit, NakResendsFromTheFrameItNamesAndIgnoresItsEchoes)
{
    Sender s;
    for (std::uint8_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(s.link.QueueMessage(&i, 1));
    }
    s.Answers();
    // The frame named as last in order is sent again itself, although the peer has it. The peer
    // takes it as a repeat and acknowledges it, which does no harm. Frame 0 lies before it and is
    // released.
    s.Feed(0x41);  // sequence error, last in order 1: frames 1, 2, 3 go again
    EXPECT_EQ(s.Answers(), (std::vector<std::uint8_t>{0xC1, 0xC2, 0xC3}));
    s.Feed(0x41);  // the same NAK from the next frame behind the gap
    // Both kinds of NAK carry the same number here, and neither starts another pass. Otherwise
    // each frame that arrived behind a gap would cause the whole tail to be sent again.
    s.Feed(0x61);
    EXPECT_TRUE(s.Answers().empty());
    s.Feed(0x62);  // a later NAK: 1 is released, 2 and 3 go again
    EXPECT_EQ(s.Answers(), (std::vector<std::uint8_t>{0xC2, 0xC3}));
    // Four NAKs arrived but only two led to a resend: the first 0x41 and the 0x62.
    EXPECT_EQ(s.link.GetStatistics().retransmissionPasses, 2u);

    // NAK-driven passes do not count toward loss: three timer passes are still needed.
    for (int pass = 1; pass <= 3; ++pass) {
        // Checked before each timer pass, so the link is still up after the second pass and lost
        // after the third.
        EXPECT_FALSE(s.link.GetLinkState() & LINK_LOST) << "pass " << pass;
        EXPECT_EQ(s.SequencesResentAfter(260), (std::vector<std::uint8_t>{2, 3}));
    }
    EXPECT_TRUE(s.link.GetLinkState() & LINK_LOST);
}

TEST(LinkTransmit, DataWaitsUntilEveryCopyOfTheSyncIsAnswered)
{
    struct Case {
        const char* why;
        bool secondAck;
    };
    const Case cases[] = {
        {"both copies acknowledged: data goes at the second ACK", true},
        {"the second copy was lost: data goes after a quiet interval", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Probe p(LinkRole::HandHeld);
        // The Probe is used directly because Sender would already have acknowledged the sync.
        p.link.ResyncLink();
        p.clock.Advance(260);
        p.link.Service();  // no ACK yet: the sync goes again
        EXPECT_EQ(p.Answers(), (std::vector<std::uint8_t>{0xBF, 0xBF}));
        const std::uint8_t m = 0x42;
        // The message is accepted while the sync is open but held back, so a successful
        // QueueMessage does not mean that anything is on the wire yet.
        ASSERT_TRUE(p.link.QueueMessage(&m, 1));
        p.Feed(0x1F);
        EXPECT_TRUE(p.Answers().empty()) << "the second copy may still reset the peer";
        p.Feed(0xE0);  // a poll the peer numbered before its second reset
        EXPECT_TRUE(p.Answers().empty());
        if (c.secondAck) {
            p.Feed(0x1F);
        } else {
            p.clock.Advance(260);
            p.link.Service();
        }
        // Exactly one frame, numbered 0: the data that was held back is sent once, and the earlier
        // poll got no late answer.
        EXPECT_EQ(p.Answers(), (std::vector<std::uint8_t>{0xC0}));
        p.Feed(0xE0);
        EXPECT_EQ(p.Answers(), (std::vector<std::uint8_t>{0x00})) << "numbering agrees from here";
    }
}

TEST(LinkTransmit, RefusesMoreThanSixteenFramesUnacknowledged)
{
    Sender s;
    // 16 x 252 + 1 = 4033 bytes need a seventeenth frame. The message is refused whole, before its
    // first frame is sent; one byte less fills the window exactly.
    const Bytes big(16 * MAX_FRAME_PAYLOAD + 1, 0x55);
    EXPECT_FALSE(s.link.QueueMessage(big.data(), big.size()));
    EXPECT_EQ(s.link.GetLastError(), TRANS_NOT_ENOUGH_SPACE);
    EXPECT_TRUE(s.Answers().empty());
    EXPECT_TRUE(s.link.QueueMessage(big.data(), big.size() - 1));
    EXPECT_EQ(s.Answers().size(), 16u);
    const std::uint8_t one = 1;
    // With sixteen frames unacknowledged even a single byte is refused, since it would need a
    // frame of its own.
    EXPECT_FALSE(s.link.QueueMessage(&one, 1));
    s.Feed(0x00);  // frame 0 released: room for one more
    EXPECT_TRUE(s.link.QueueMessage(&one, 1));
    // The frames before it were numbered 0 to 15, so this one is 16: 0xC0 | 0x10 = 0xD0.
    EXPECT_EQ(s.Answers(), (std::vector<std::uint8_t>{0xD0}));
    EXPECT_FALSE(s.link.QueueMessage(nullptr, 3));
    EXPECT_EQ(s.link.GetLastError(), TRANS_PARAM_ERROR);
}

// ---- Two links joined by a channel; the base unit runs from the hand-held's reads ----

struct LinkPair {
    platform::VirtualClock clock;
    test::ByteChannel channel;
    CLinkLayer hand;
    CLinkLayer base;
    // Request -> reply (nothing: no reply).
    std::function<std::optional<Bytes>(const Bytes&)> handler = [](const Bytes& m) { return m; };
    // Sorted by the tick at which a reply is due, so the first entry is the next to send. Handlers
    // that return nothing use it to answer late.
    std::multimap<std::uint32_t, Bytes> scheduled;  // replies sent at a tick
    // Replies wait here while the base unit's window is full; a reply leaves only once
    // QueueMessage has accepted it.
    std::deque<Bytes> outbox;
    std::vector<Bytes> requests;

    explicit LinkPair(std::uint32_t bitsPerSecond = 0, std::uint64_t seed = 1)
        : channel(clock, bitsPerSecond, seed),
          hand(channel.a(), clock),
          base(channel.b(), clock, LinkOptions{.role = LinkRole::BaseUnit})
    {
        // The hook captures this, so a LinkPair must stay where it was constructed. It is the base
        // unit's only drive: a test that replaces it has to call ServiceBase itself or the base
        // unit falls silent.
        channel.a().SetOnRead([this] { ServiceBase(); });
        // The base unit opens first, so that its port is open when the hand-held sends its sync.
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow.
        EXPECT_EQ(base.OpenPort("/dev/base"), 0);
        EXPECT_EQ(hand.OpenDefaultPort(1), 0);
    }

    void ServiceBase()
    {
        // Service comes first so that frames just received are turned into messages, and ACKs have
        // made room in the window, before replies are queued below.
        base.Service();
        while (!scheduled.empty() && scheduled.begin()->first <= clock.GetTickCount()) {
            outbox.push_back(scheduled.begin()->second);
            scheduled.erase(scheduled.begin());
        }
        Bytes m;
        while (base.TryGetMessage(m)) {
            requests.push_back(m);
            // A handler that returns nothing leaves the request acknowledged but unanswered, which
            // the hand-held sees as a timeout and not as a lost link.
            if (auto reply = handler(m)) {
                outbox.push_back(*reply);
            }
        }
        while (!outbox.empty() && base.QueueMessage(outbox.front().data(), outbox.front().size())) {
            outbox.pop_front();
        }
    }

    bool Exchange(const Bytes& request, Bytes& reply, std::uint32_t timeoutMs = 2000,
                  std::size_t replySize = 4096)
    {
        // The 0xEE fill makes bytes that the link failed to write stand out in a comparison.
        reply.assign(replySize, 0xEE);
        std::size_t length = 0;
        const bool ok = hand.TransExchangeMessage(request.data(), request.size(), reply.data(),
                                                  replySize, timeoutMs, &length);
        // Cuts the buffer to what arrived. The limit keeps a length above the buffer size from
        // growing it: a 40-byte reply to a 16-byte buffer leaves 16 bytes.
        reply.resize(std::min(length, replySize));
        return ok;
    }
};

TEST(LinkOpen, ResultsAndTheSyncOnTheWire)
{
    {
        LinkPair p;  // the hand-held's sync is its first and only frame so far
        EXPECT_EQ(p.channel.a().OpenedNames(), (std::vector<std::string>{"COM1:"}));
        EXPECT_EQ(p.channel.a().Written(), (Bytes{0x24, 0x02, 0xBF, 0x41}));
        EXPECT_EQ(p.hand.OpenDefaultPort(2), -1) << "a port is already open";
        EXPECT_EQ(p.hand.GetLinkState() & LINK_PORT_CLOSED, 0u);
        p.hand.ClosePort();
        EXPECT_TRUE(p.hand.GetLinkState() & LINK_PORT_CLOSED);
    }
    struct Case {
        const char* why;
        int number;
        int portResult;
        int expected;
    };
    // Port names have one digit, so 0 to 9 are accepted. The port's results -2, -3 and -4 are
    // passed on, and another failure such as -7 becomes -2, so the caller sees a small fixed set
    // of codes.
    const Case cases[] = {
        {"numbers above 9 are refused", 10, 0, -1},
        {"negative numbers are refused", -1, 0, -1},
        {"the device cannot be opened", 3, -2, -2},
        {"its settings cannot be read", 3, -3, -3},
        {"its settings cannot be applied", 3, -4, -4},
        {"an unexpected port result is reported as cannot open", 3, -7, -2},
        {"COM0 is a number like any other", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        platform::VirtualClock clock;
        test::ByteChannel channel(clock);
        CLinkLayer link(channel.a(), clock);
        channel.a().SetOpenResult(c.portResult);
        EXPECT_EQ(link.OpenDefaultPort(c.number), c.expected);
        EXPECT_EQ(channel.a().Written().empty(), c.expected != 0) << "sync only after a good open";
    }
}

TEST(LinkOpen, OnlyTheHandHeldPolls)
{
    // The base unit waits for no reply: no polls before the hand-held's sync (one
    // taken as frame 0 would shift the reply's first chunk) nor after.
    Probe base;
    // Two seconds in steps of 100 ms, far longer than the 260 ms after which the idle hand-held
    // below sends its poll.
    for (int i = 0; i < 20; ++i) {
        base.clock.Advance(100);
        base.link.Service();
    }
    EXPECT_TRUE(base.Answers().empty());
    base.Feed(0xBF);
    EXPECT_EQ(base.Answers(), (std::vector<std::uint8_t>{0x1F}));
    base.clock.Advance(1000);
    base.link.Service();
    EXPECT_TRUE(base.Answers().empty());

    Sender hand;
    hand.clock.Advance(260);
    hand.link.Service();
    EXPECT_EQ(hand.Answers(), (std::vector<std::uint8_t>{0xE0}));
}

TEST(LinkExchange, MessagesOfEverySizeArriveWhole)
{
    struct Case {
        const char* why;
        std::size_t length;
        std::vector<std::uint8_t> classes;  // CTRL >> 5 of the request's frames
    };
    // A message is cut into chunks of 252 bytes and the last one has class 6, even when it is
    // full: 504 bytes give {4, 6} with no empty frame after them. 2808 bytes give eleven of class
    // 4 and one of 36 bytes.
    const Case cases[] = {
        {"one byte", 1, {6}},
        {"exactly one full frame", 252, {6}},
        {"one byte over a frame: a full class-4 frame and a one-byte class-6 frame", 253, {4, 6}},
        {"two full frames", 504, {4, 6}},
        {"a data block", 2808, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        LinkPair p;
        const Bytes request = Pattern(c.length, static_cast<std::uint32_t>(c.length));
        // Remembers where the request starts, so that the sync sent at the open is not counted.
        const std::size_t sent = p.channel.a().Written().size();
        Bytes reply;
        ASSERT_TRUE(p.Exchange(request, reply)) << p.hand.GetLastError();
        EXPECT_EQ(reply, request);
        ASSERT_EQ(p.requests.size(), 1u);
        EXPECT_EQ(p.requests[0], request);

        const Bytes& w = p.channel.a().Written();
        std::vector<std::uint8_t> classes;
        for (const Bytes& f : FramesOf(Bytes(w.begin() + sent, w.end()))) {
            // The hand-held also writes ACKs, and possibly polls, during the exchange; only the
            // data frames show how the request was cut.
            if ((f[1] >> 5) == 4 || (f[1] >> 5) == 6) {
                classes.push_back(f[1] >> 5);
            }
        }
        EXPECT_EQ(classes, c.classes);
        EXPECT_EQ(p.hand.GetLinkState() & (LINK_LOST | LINK_DATA_OUTSTANDING), 0u);
    }
}

TEST(LinkExchange, FailuresSetTheirCodes)
{
    LinkPair p;
    Bytes reply(16);
    std::size_t len = 0;
    // A missing buffer is refused with a parameter error, whether it is the request, the reply or
    // the message of a put or a get. The empty put below is the exception: with nothing to send, a
    // null pointer is accepted.
    p.hand.TransExchangeMessage(nullptr, 1, reply.data(), reply.size(), 100, &len);
    EXPECT_EQ(p.hand.GetLastError(), TRANS_PARAM_ERROR);
    const std::uint8_t req[] = {0x10, 0x01};
    p.hand.TransExchangeMessage(req, 2, nullptr, 0, 100);
    EXPECT_EQ(p.hand.GetLastError(), TRANS_PARAM_ERROR);
    EXPECT_FALSE(p.hand.TransGetMessage(nullptr, 4, len, 100));
    EXPECT_EQ(p.hand.GetLastError(), TRANS_PARAM_ERROR);
    EXPECT_FALSE(p.hand.TransPutMessage(nullptr, 4));
    EXPECT_EQ(p.hand.GetLastError(), TRANS_PARAM_ERROR);
    EXPECT_TRUE(p.hand.TransPutMessage(nullptr, 0)) << "an empty message sends nothing";

    // A reply longer than the buffer is dropped with code 8; the next exchange is clean.
    p.handler = [](const Bytes& m) { return Bytes(40, m[0]); };
    EXPECT_FALSE(p.Exchange({0x10}, reply, 2000, 16));
    EXPECT_EQ(p.hand.GetLastError(), TRANS_REPLY_SIZE);
    EXPECT_EQ(reply.size(), 16u);
    // The buffer now matches the 40 bytes exactly, so success also shows that the limit is
    // inclusive and that nothing of the dropped reply is left to be read first.
    EXPECT_TRUE(p.Exchange({0x10}, reply, 2000, 40));

    // A reply of another type is code 7.
    p.handler = [](const Bytes&) { return Bytes{0x99, 0x01}; };
    EXPECT_FALSE(p.Exchange({0x10}, reply));
    EXPECT_EQ(p.hand.GetLastError(), TRANS_BAD_REPLY);

    // A shorter reply than the buffer: the rest of the buffer is zeroed.
    p.handler = [](const Bytes& m) { return Bytes{m[0], 0x05}; };
    Bytes buf(8, 0xEE);
    ASSERT_TRUE(p.hand.TransExchangeMessage(req, 2, buf.data(), buf.size(), 2000, &len));
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(buf, (Bytes{0x10, 0x05, 0, 0, 0, 0, 0, 0}));

    // No answer at all: a timeout while the base still acknowledges polls.
    p.handler = [](const Bytes&) { return std::nullopt; };
    EXPECT_FALSE(p.Exchange({0x10}, reply, 1000));
    EXPECT_EQ(p.hand.GetLastError(), TRANS_GET_MESSAGE_TIMEOUT);
    // The acknowledged polls keep the link up, so the caller can tell a peer that does not answer
    // the request from one that is gone.
    EXPECT_EQ(p.hand.GetLinkState() & LINK_LOST, 0u);
}

TEST(LinkExchange, AnsweringPeerKeepsTheLinkThroughAnEighteenSecondWait)
{
    LinkPair p;
    p.handler = [&](const Bytes& m) {
        // The reply falls due 18 s after the request was handled, inside the 20 s limit. Until
        // then the polls are the only traffic.
        p.scheduled.emplace(p.clock.GetTickCount() + 18000, Bytes{m[0], 0x42});
        return std::nullopt;
    };
    Bytes reply;
    ASSERT_TRUE(p.Exchange({0x21, 0x00}, reply, 20000)) << p.hand.GetLastError();
    EXPECT_EQ(reply, (Bytes{0x21, 0x42}));
    // 18000 ms / 500 ms = 36 frames.
    EXPECT_GE(p.hand.GetStatistics().framesSent, 36u) << "a poll at least every half second";
    EXPECT_EQ(p.hand.GetStatistics().retransmissionPasses, 0u);
}

TEST(LinkExchange, LateReplyIsTakenByTheNextExchange)
{
    LinkPair p;
    p.handler = [&](const Bytes& m) -> std::optional<Bytes> {
        if (m[1] == 1) {  // the first request is answered late
            p.scheduled.emplace(p.clock.GetTickCount() + 1500, Bytes{m[0], 0xA1});
            return std::nullopt;
        }
        return Bytes{m[0], 0xB2};
    };
    Bytes reply;
    EXPECT_FALSE(p.Exchange({0x30, 1}, reply, 1000));
    EXPECT_EQ(p.hand.GetLastError(), TRANS_GET_MESSAGE_TIMEOUT);
    // The first reply is due 1500 ms after its request and the exchange gave up after 1000 ms.
    // This step takes the time past the due tick, so the late reply goes out ahead of the answer
    // to request 2.
    p.clock.Advance(1000);
    // The exchange matches replies by their type byte alone. Both requests have type 0x30, so the
    // late reply is accepted, and from here each exchange gets the answer to the one before it.
    ASSERT_TRUE(p.Exchange({0x30, 2}, reply));
    EXPECT_EQ(reply, (Bytes{0x30, 0xA1})) << "the late reply, not the new one";
    ASSERT_TRUE(p.Exchange({0x30, 3}, reply));
    EXPECT_EQ(reply, (Bytes{0x30, 0xB2})) << "the reply to request 2 was waiting";

    // Of another type than the new request: code 7.
    LinkPair q;
    q.handler = [&](const Bytes& m) -> std::optional<Bytes> {
        if (m[0] == 0x30) {
            q.scheduled.emplace(q.clock.GetTickCount() + 1500, Bytes{m[0], 0xA1});
            return std::nullopt;
        }
        return Bytes{m[0]};
    };
    EXPECT_FALSE(q.Exchange({0x30}, reply, 1000));
    q.clock.Advance(1000);
    // Here the types differ, 0x30 against 0x31, so the late reply is noticed and reported instead
    // of being taken as the answer.
    EXPECT_FALSE(q.Exchange({0x31}, reply));
    EXPECT_EQ(q.hand.GetLastError(), TRANS_BAD_REPLY);
}

TEST(LinkLoss, SilentPeerLosesTheLinkOnTheThirdPass)
{
    struct Case {
        const char* why;
        bool put;
        int code;
        const char* trace;
    };
    const Case cases[] = {
        {"a put waits for an ACK that never comes", true, TRANS_NO_ACK, "TransPutMessage TRANS_NO_ACK"},
        {"a get's polls go unanswered", false, TRANS_NO_HEART_BEAT, "TransGetMessage TRANS_NO_HEART_BEAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        platform::SetTraceCapture(20);
        LinkPair p;
        // With no hook nothing is read at the base unit, so neither data nor polls are
        // acknowledged.
        p.channel.a().SetOnRead(nullptr);  // the base unit is never serviced
        const std::uint32_t start = p.clock.GetTickCount();
        const Bytes m = {0x01, 0x02};
        std::size_t len = 0;
        Bytes buf(16);
        // The get is given 60 s, so its early failure comes from the lost link and not from its
        // own timeout.
        const bool ok = c.put ? p.hand.TransPutMessage(m.data(), m.size())
                              : p.hand.TransGetMessage(buf.data(), buf.size(), len, 60000);
        EXPECT_FALSE(ok);
        EXPECT_EQ(p.hand.GetLastError(), c.code);
        EXPECT_EQ(p.hand.GetStatistics().retransmissionPasses, 3u);
        EXPECT_LE(p.clock.GetTickCount() - start, 1000u) << "within a few service passes";
        EXPECT_TRUE(p.hand.GetLinkState() & LINK_LOST);
        const auto lines = platform::CapturedTraceLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.trace), lines.end());
        platform::SetTraceCapture(0);

        // Lost until a resync; then the same peer answers again.
        EXPECT_FALSE(p.hand.TransPutMessage(m.data(), m.size()));
        p.channel.a().SetOnRead([&p] { p.ServiceBase(); });
        // The hook has to be restored first, since the sync needs a base unit that reads it and
        // answers.
        p.hand.ResyncLink();
        Bytes reply;
        EXPECT_TRUE(p.Exchange({0x01, 0x02}, reply)) << p.hand.GetLastError();
    }
}

TEST(LinkLoss, ClosedPortFailsPutsOnceRetransmissionsRunOut)
{
    LinkPair p;
    p.hand.ClosePort();
    const std::uint8_t m = 0x01;
    EXPECT_FALSE(p.hand.TransPutMessage(&m, 1));
    EXPECT_EQ(p.hand.GetLastError(), TRANS_NO_ACK);
    // The put on a closed port is not refused at once. It runs through its resends and then marks
    // the link lost, so both bits are set.
    EXPECT_EQ(p.hand.GetLinkState() & (LINK_PORT_CLOSED | LINK_LOST), LINK_PORT_CLOSED | LINK_LOST);
}

TEST(LinkLoss, PeerResetDuringAPutIsNoDelivery)
{
    LinkPair p;
    // The base restarts: its sync arrives instead of the ACK of the request.
    p.channel.a().SetOnRead([&p] {
        // Each read by the hand-held restarts the base link again. The hand-held therefore keeps
        // seeing syncs, and since a sync drops what the peer had received, the put cannot count as
        // delivered.
        p.base.ResyncLink();
        p.base.Service();
    });
    const std::uint8_t m[] = {0x05, 0x06};
    EXPECT_FALSE(p.hand.TransPutMessage(m, 2));
    EXPECT_EQ(p.hand.GetLastError(), TRANS_NO_ACK);
}

TEST(LinkLoss, OutagesShorterThanTheLossThresholdAreRidden)
{
    // An outage anywhere in a data-block exchange, up to 500 ms long, costs time
    // but not the exchange; a long one fails it, and a resync recovers.
    const Bytes request = {0x07, 0x01};
    const Bytes block = Pattern(2808, 3);
    // Five lengths at seven offsets make 35 runs, each with a new LinkPair so that no run inherits
    // numbering or resend counts from another.
    for (std::uint32_t lengthMs = 100; lengthMs <= 500; lengthMs += 100) {
        for (std::uint32_t offsetMs = 0; offsetMs <= 900; offsetMs += 150) {
            SCOPED_TRACE(testing::Message() << lengthMs << " ms outage at +" << offsetMs << " ms");
            LinkPair p(57600);
            p.handler = [&](const Bytes& m) -> std::optional<Bytes> {
                Bytes r = block;
                r[0] = m[0];
                return r;
            };
            Bytes reply;
            ASSERT_TRUE(p.Exchange(request, reply));  // settles the sync
            // Counted from the end of the first exchange, so the offset falls in the exchange
            // under test.
            const std::uint32_t at = p.clock.GetTickCount() + offsetMs;
            bool started = false;
            p.channel.a().SetOnRead([&] {
                // The flag starts the outage once, at the first read at or after the chosen tick.
                // Without it each later read would start a new outage and the line would never
                // recover.
                if (!started && p.clock.GetTickCount() >= at) {
                    started = true;
                    p.channel.StartOutage(lengthMs);
                }
                // This hook replaces the one set by LinkPair, so it has to run the base unit
                // itself.
                p.ServiceBase();
            });
            EXPECT_TRUE(p.Exchange(request, reply, 18000, 2808)) << TransErrorText(p.hand.GetLastError());
            EXPECT_EQ(reply.size(), 2808u);
        }
    }

    LinkPair p(57600);
    Bytes reply;
    ASSERT_TRUE(p.Exchange(request, reply));
    // Three seconds are longer than the three resend passes take, so this outage loses the link.
    p.channel.StartOutage(3000);
    EXPECT_FALSE(p.Exchange(request, reply, 18000));
    EXPECT_TRUE(p.hand.GetLinkState() & LINK_LOST);
    // The line has to be back before the resync, or the sync would be lost in the same outage.
    p.clock.Advance(3000);
    p.hand.ResyncLink();
    EXPECT_TRUE(p.Exchange(request, reply)) << TransErrorText(p.hand.GetLastError());
}

// ---- Many exchanges through a faulty line ----

struct SoakResult {
    // An exchange ends in exactly one of ok, failed, caught, undetected, missed, cleanRefused and
    // staleReplies, so these add up to the number of exchanges. corruptedDelivered is the sum of
    // caught, undetected and missed. The duplicate and request counters are kept beside them.
    int ok = 0;
    int failed = 0;
    int corruptedDelivered = 0;  // replies that passed the checksum but differ from what was sent
    int caught = 0;              // ... and that the block checks refused
    int undetected = 0;          // ... that passed the block checks too: no check can tell
    int missed = 0;              // ... that passed them though a rule of theirs says no
    int cleanRefused = 0;        // intact replies the block checks refused
    int corruptedRequests = 0;   // the same at the base unit
    int staleReplies = 0;        // whole replies to an earlier, failed request
    int duplicateRequests = 0;
    int duplicateReplies = 0;
    std::uint64_t bytesCorrupted = 0;
    std::uint64_t framesRejected = 0;
};

constexpr std::size_t kBlockSize = data_block_reply::kSize;

// A real data-block reply, different for every id: the block number is the id,
// the spectrum noise of a level that fills most of the coded bytes.
Bytes ReplyFor(std::uint32_t id)
{
    DataBlockRecord block;
    block.source = static_cast<std::uint8_t>(1 + id % 2);
    block.sensor_status = 1;
    block.battery_level = static_cast<std::uint8_t>(100 + id % 100);
    block.block_number = static_cast<std::uint16_t>(id);
    // Cycles through -8 to 31, which the block checks accept: id 7 gives -1.
    block.gain_exponent = static_cast<std::int8_t>(static_cast<int>(id % 40) - 8);
    block.block_size = static_cast<std::uint16_t>(DataBlockRecord::kSampleBytes);
    std::mt19937 random(id);
    // Starts at a level of 60 and halves it until the coded spectrum fits the block. The first
    // level that fits is the loudest one tried that does, which keeps most of the coded bytes in
    // use.
    for (double level = 60.0;; level /= 2) {
        std::normal_distribution<double> noise(0.0, level);
        SpectrumValues values{};
        for (int i = 2; i < SPECTRUM_VALUES; ++i) {
            values[i] = static_cast<std::int16_t>(std::lround(noise(random)));
        }
        // Cleared on each try, so that nothing from a level that did not fit can remain in the
        // block.
        block.samples.fill(0);
        if (SpectrumCodec::Encode(values, block.samples).fits) {
            break;
        }
    }
    return cmd::GetDataBlock::EncodeReply(block, false);
}

// The block number has 16 bits, so ids up to 65535 come back unchanged; the soaks here stop at
// 1000.
std::uint32_t IdOf(const Bytes& reply) { return ReadBigEndian16(reply, data_block_reply::kBlockNumber); }

// What the hand-held checks of a delivered block: the data-block decoder (type,
// sensor, reset flag, gain) and the spectrum decoder.
bool PassesBlockChecks(const Bytes& reply)
{
    // The spectrum is decoded only from an accepted block, since a refused one need not hold a
    // usable record.
    const DataBlockOutcome out = cmd::GetDataBlock::Decode(reply);
    if (!out.accepted) {
        return false;
    }
    SpectrumValues values;
    return SpectrumCodec::Decode(out.record.samples, values).ok();
}

// The rules of those checks, stated apart from them: a reply that breaks one
// can always be refused.
bool BreaksABlockRule(const Bytes& reply)
{
    namespace L = data_block_reply;
    // A reply too short to hold the gain is given 0 here, so that the byte is not read past the
    // end.
    const auto gain = static_cast<std::int8_t>(reply.size() > L::kGainExponent ? reply[L::kGainExponent] : 0);
    // The length test stands first: the || chain stops there for a reply too short for the flags,
    // before any byte is read by index.
    return reply.size() <= L::kFlags || reply[L::kType] != 7 || reply[L::kSensorStatus] != 1
           || (reply[L::kFlags] & L::kResetFlag) != 0 || gain < DataBlockRecord::kMinGainExponent
           || gain > DataBlockRecord::kMaxGainExponent;
}

enum class Delivery { Intact, Caught, Undetected, Missed, IntactButRefused };

Delivery Classify(const Bytes& reply, const Bytes& sent)
{
    // The checks run on intact replies too, so a decoder that refuses good data shows up as
    // IntactButRefused.
    const bool passes = PassesBlockChecks(reply);
    if (reply == sent) {
        return passes ? Delivery::Intact : Delivery::IntactButRefused;
    }
    if (!passes) {
        return Delivery::Caught;
    }
    // Damage that got past the decoders is sorted by the separate rules. If a rule is broken the
    // decoders should have refused it, which makes it Missed; otherwise nothing in the reply gives
    // it away.
    return BreaksABlockRule(reply) ? Delivery::Missed : Delivery::Undetected;
}

SoakResult Soak(int exchanges, test::ChannelFaults faults, std::uint32_t outageMs, std::uint64_t seed)
{
    SoakResult r;
    LinkPair p(57600, seed);
    p.channel.SetFaults(test::ByteChannel::A, faults);
    p.channel.SetFaults(test::ByteChannel::B, faults);
    // Keeps the reply generated for each id, so that what arrives can be compared byte for byte
    // with what was sent. Adding to a std::map leaves references to its elements valid, so
    // reply_for can return one.
    std::map<std::uint32_t, Bytes> sent;
    auto reply_for = [&](std::uint32_t id) -> const Bytes& {
        auto it = sent.find(id);
        return it != sent.end() ? it->second : sent.emplace(id, ReplyFor(id)).first->second;
    };
    std::map<std::uint32_t, int> seenAtBase;
    p.handler = [&](const Bytes& m) -> std::optional<Bytes> {
        if (m.size() != 6 || m[0] != 0x07 || m[5] != 0x00) {
            ++r.corruptedRequests;  // slipped through the checksum: ignored, the exchange times out
            return std::nullopt;
        }
        // Puts the id together from four bytes, highest first: 00 00 01 2C is 300.
        const std::uint32_t id = (std::uint32_t(m[1]) << 24) | (m[2] << 16) | (m[3] << 8) | m[4];
        // Each id is requested once, so a second arrival means that the link delivered a repeated
        // frame as a new message.
        if (++seenAtBase[id] > 1) {
            ++r.duplicateRequests;
        }
        return reply_for(id);
    };
    std::map<std::uint32_t, int> delivered;
    Bytes reply;
    for (int i = 0; i < exchanges; ++i) {
        const auto id = static_cast<std::uint32_t>(i + 1);
        // The 25th exchange, the 50th and so on begin in an outage: 8 in a run of 200, 40 in a run
        // of 1000.
        if (outageMs != 0 && i % 25 == 24) {
            p.channel.StartOutage(outageMs);
        }
        // Independent of the chosen faults, so even the run on a clean line has a pause of 200 ms
        // on every 40th exchange.
        if (i % 40 == 39) {
            p.channel.Stall(200);
        }
        // A data-block request; the bytes after the type carry the id for the test's base unit.
        const Bytes request = {0x07, std::uint8_t(id >> 24), std::uint8_t(id >> 16), std::uint8_t(id >> 8),
                               std::uint8_t(id), 0x00};
        if (!p.Exchange(request, reply, 18000, kBlockSize)) {
            ++r.failed;
            p.hand.ResyncLink();  // as the comms thread does after a failure
            continue;
        }
        const std::uint32_t got = IdOf(reply);
        // A stale reply must equal, in full, the one sent for an earlier id. Comparing the number
        // alone would mistake a damaged block number for a late reply. Ids start at 1, so 0
        // belongs to no request.
        if (got != id && got < id && got != 0 && reply_for(got) == reply) {
            ++r.staleReplies;
            if (++delivered[got] > 1) {
                ++r.duplicateReplies;
            }
            continue;
        }
        switch (Classify(reply, reply_for(id))) {
        case Delivery::Intact:
            if (++delivered[id] > 1) {
                ++r.duplicateReplies;
            }
            ++r.ok;
            break;
        case Delivery::IntactButRefused: ++r.cleanRefused; break;
        case Delivery::Caught: ++r.corruptedDelivered; ++r.caught; break;
        case Delivery::Undetected: ++r.corruptedDelivered; ++r.undetected; break;
        case Delivery::Missed: ++r.corruptedDelivered; ++r.missed; break;
        }
    }
    // Both directions are added up, since requests and ACKs suffer from the faults as well as
    // replies.
    r.bytesCorrupted = p.channel.Counts(test::ByteChannel::A).bytesCorrupted +
                       p.channel.Counts(test::ByteChannel::B).bytesCorrupted;
    r.framesRejected = p.hand.GetStatistics().framesRejected + p.base.GetStatistics().framesRejected;
    return r;
}

// The soak's sorting of damaged replies, each kind once: what breaks a rule of
// the block checks is caught, what only changes values they cannot judge is not.
TEST(SoakBlockChecks, EachKindOfDamageIsSortedByWhatTheChecksCanTell)
{
    namespace L = data_block_reply;
    const Bytes sent = ReplyFor(7);
    ASSERT_EQ(sent.size(), kBlockSize);
    ASSERT_EQ(Classify(sent, sent), Delivery::Intact);
    const struct {
        const char* why;
        std::size_t at;
        std::uint8_t value;
        Delivery expected;
    } cases[] = {
        {"another type: the answer to another request", L::kType, 0x05, Delivery::Caught},
        {"no sensor", L::kSensorStatus, 0, Delivery::Caught},
        {"the reset flag", L::kFlags, 0x80, Delivery::Caught},
        {"a gain beyond the engine's range", L::kGainExponent, 0x80, Delivery::Caught},
        {"a value count above 2048", L::kSamples + 2, 0x7F, Delivery::Caught},
        {"another block number: a valid block all the same", L::kBlockNumber + 1, 0xEE, Delivery::Undetected},
        {"another gain inside the range", L::kGainExponent, 3, Delivery::Undetected},
        {"the spare flag bits carry nothing", L::kFlags, 0x01, Delivery::Undetected},
        {"the last coded byte, never read", kBlockSize - 1, 0x5A, Delivery::Undetected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes damaged = sent;
        // Makes sure that the damage changes something. Reply 7 has gain -1, stored as 0xFF, so
        // both 0x80 and 3 differ from it.
        ASSERT_NE(damaged[c.at], c.value);
        damaged[c.at] = c.value;
        EXPECT_EQ(Classify(damaged, sent), c.expected);
    }
}

TEST(LinkSoak, EachFaultAloneIsRepaired)
{
    struct Case {
        const char* why;
        test::ChannelFaults faults;
        std::uint32_t outageMs;
    };
    // The three rates are corruption, dropped bytes and duplicated frames, in that order; the last
    // number of a case is the length of its outages in milliseconds.
    const Case cases[] = {
        {"a clean paced line needs no repair", {}, 0},
        {"dropped bytes cut frames short: NAKs and resends", {0, 1e-4, 0}, 0},
        {"duplicated frames are answered as repeats", {0, 0, 0.02}, 0},
        {"outages every 25 exchanges, shorter than the loss threshold", {}, 450},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const SoakResult r = Soak(200, c.faults, c.outageMs, 5);
        EXPECT_EQ(r.ok, 200) << "failed " << r.failed;
        // None of the counters can go below zero, so a sum of 0 means that each of them is 0.
        EXPECT_EQ(r.corruptedDelivered + r.corruptedRequests + r.staleReplies + r.duplicateRequests +
                      r.duplicateReplies,
                  0);
    }
}

TEST(LinkSoak, DropsDuplicatesStallsAndShortOutagesLoseNothing)
{
    test::ChannelFaults faults;
    faults.dropRate = 1e-4;
    faults.duplicateRate = 0.01;
    const SoakResult r = Soak(1000, faults, 450, 11);
    std::printf("no-corruption soak: ok %d failed %d stale %d dup req %d dup reply %d rejected frames %llu\n",
                r.ok, r.failed, r.staleReplies, r.duplicateRequests, r.duplicateReplies,
                static_cast<unsigned long long>(r.framesRejected));
    // As each exchange has one outcome, 1000 good ones leave no room for a failed or stale one.
    EXPECT_EQ(r.ok, 1000);
    EXPECT_EQ(r.corruptedDelivered + r.corruptedRequests, 0);
    EXPECT_EQ(r.duplicateRequests, 0);
    EXPECT_EQ(r.duplicateReplies, 0);
    // Guards against an empty success: if no frame had been refused, the run would say nothing
    // about repair.
    EXPECT_GT(r.framesRejected, 0u) << "the faults did reach the link";
}

TEST(LinkSoak, CorruptionIsCaughtButForChecksumCollisions)
{
    test::ChannelFaults faults;
    faults.corruptRate = 1e-3;
    faults.dropRate = 1e-5;
    faults.duplicateRate = 0.005;
    // No outages here, so failures come from damaged, dropped or repeated bytes and from the
    // regular stalls.
    const SoakResult r = Soak(1000, faults, 0, 23);
    std::printf("corruption soak: ok %d failed %d corrupted replies %d (caught by the block checks %d, "
                "undetectable %d) corrupted requests %d stale %d dup req %d dup reply %d bytes corrupted %llu "
                "rejected frames %llu\n",
                r.ok, r.failed, r.corruptedDelivered, r.caught, r.undetected, r.corruptedRequests, r.staleReplies,
                r.duplicateRequests, r.duplicateReplies, static_cast<unsigned long long>(r.bytesCorrupted),
                static_cast<unsigned long long>(r.framesRejected));
    // Shows that there was enough damage for the limits below to mean something.
    EXPECT_GT(r.bytesCorrupted, 500u);
    EXPECT_EQ(r.duplicateRequests, 0);
    EXPECT_EQ(r.duplicateReplies, 0);
    // The 8-bit sum lets two compensating errors in one frame through; what is
    // left is either refused by the block checks or beyond any check (counted
    // above). A damaged reply that breaks one of their rules must never pass.
    EXPECT_EQ(r.missed, 0);
    EXPECT_EQ(r.cleanRefused, 0);
    // Up to 50 of the 1000 exchanges may fail, be stale or arrive damaged, since a request that
    // slips through changed goes unanswered and costs its exchange.
    EXPECT_GE(r.ok, 950);
}

}  // namespace
}  // namespace vex2
