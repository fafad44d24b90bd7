// The link over a real pseudo-terminal at real time: the hand-held on the slave
// side through PosixSerialPort, a base unit on its own thread on the master side.
#include "comms/link_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/serial_port_posix.h"

namespace vex2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The master end of a pseudo-terminal as a serial port.
class PtyMasterPort final : public platform::ISerialPort {
public:
    PtyMasterPort()
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        m_nFd = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave side cannot be opened until both calls succeed. On failure the descriptor goes
        // back to -1, which IsOpen reports and the test checks before going on.
        if (m_nFd >= 0 && (grantpt(m_nFd) != 0 || unlockpt(m_nFd) != 0)) {
            ::close(m_nFd);
            m_nFd = -1;
        }
        if (m_nFd >= 0) {
            m_SlavePath = ptsname(m_nFd);
            // Without O_NONBLOCK a read on an idle line would block the base unit's thread inside
            // Service, and Stop would hang in join.
            fcntl(m_nFd, F_SETFL, fcntl(m_nFd, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyMasterPort() override { Close(); }

    const std::string& SlavePath() const { return m_SlavePath; }

    // The constructor has already opened the device, so the name is ignored and the result only
    // tells whether that worked.
    int Open(std::string_view) override { return m_nFd >= 0 ? 0 : -2; }
    void Close() override
    {
        if (m_nFd >= 0) {
            ::close(m_nFd);
            m_nFd = -1;
        }
    }
    bool IsOpen() const override { return m_nFd >= 0; }
    std::ptrdiff_t Read(std::span<std::uint8_t> buffer) override
    {
        const ssize_t n = ::read(m_nFd, buffer.data(), buffer.size());
        if (n < 0) {
            // No data yet, or a call interrupted by a signal, counts as zero bytes; other errors
            // are reported as -1.
            return errno == EAGAIN || errno == EINTR ? 0 : -1;
        }
        return n;
    }
    std::ptrdiff_t Write(std::span<const std::uint8_t> data) override
    {
        const ssize_t n = ::write(m_nFd, data.data(), data.size());
        if (n < 0) {
            return errno == EAGAIN || errno == EINTR ? 0 : -1;
        }
        return n;
    }

private:
    int m_nFd = -1;
    std::string m_SlavePath;
};

// A base unit answering every request with a data-block-sized reply of its type.
class BaseUnitThread {
public:
    BaseUnitThread(platform::ISerialPort& port, platform::IClock& clock)
        : m_Link(port, clock, LinkOptions{.role = LinkRole::BaseUnit})
    {
        // Started in the body, when the link and the flags that Run uses have been constructed.
        m_Thread = std::thread([this] { Run(); });
    }
    ~BaseUnitThread() { Stop(); }

    void Stop()
    {
        // The flag has to be set before the join, or Run would never leave its loop. A second call
        // is harmless: after the join the thread is no longer joinable, so the destructor can call
        // Stop again.
        m_bStop = true;
        if (m_Thread.joinable()) {
            m_Thread.join();
        }
    }
    int Requests() const { return m_nRequests; }

    // Depends on the request alone, so the test can compute the reply it expects without asking
    // the thread.
    static Bytes ReplyTo(const Bytes& request)
    {
        Bytes reply(2808);
        for (std::size_t i = 0; i < reply.size(); ++i) {
            reply[i] = static_cast<std::uint8_t>(i * 7 + request.back());  // 0x24 and 0xAA included
        }
        // The exchange accepts a reply only if its first byte matches the type of the request, so
        // the pattern is overwritten here.
        reply[0] = request[0];
        return reply;
    }

private:
    void Run()
    {
        Bytes message;
        std::deque<Bytes> outbox;
        while (!m_bStop) {
            m_Link.Service();
            while (m_Link.TryGetMessage(message)) {
                ++m_nRequests;
                outbox.push_back(ReplyTo(message));
            }
            // QueueMessage refuses a message while too many frames are unacknowledged. The reply
            // then stays at the front of the outbox and is offered again on the next round, which
            // keeps the order.
            while (!outbox.empty() && m_Link.QueueMessage(outbox.front().data(), outbox.front().size())) {
                outbox.pop_front();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    CLinkLayer m_Link;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nRequests{0};
    std::thread m_Thread;
};

TEST(LinkOverPty, ExchangesDataBlocksWithABaseUnitThread)
{
    PtyMasterPort master;
    ASSERT_TRUE(master.IsOpen()) << "no pseudo-terminal available";
    platform::RealClock clock;
    platform::PosixSerialPort port({}, clock);
    CLinkLayer hand(port, clock);
    ASSERT_EQ(hand.OpenPort(master.SlavePath()), 0);

    BaseUnitThread base(master, clock);
    for (std::uint8_t i = 1; i <= 4; ++i) {
        // The last byte differs in each round and shifts the whole reply pattern, so a reply left
        // from an earlier round would not compare equal. 0x24 and 0xAA make the request need
        // stuffing too.
        const Bytes request = {static_cast<std::uint8_t>(0x10 + i), 0x00, 0x24, 0xAA, i};
        Bytes reply(4096);
        std::size_t length = 0;
        ASSERT_TRUE(hand.TransExchangeMessage(request.data(), request.size(), reply.data(), reply.size(),
                                              18000, &length))
            << "exchange " << int(i) << ": " << TransErrorText(hand.GetLastError());
        reply.resize(length);
        EXPECT_EQ(reply, BaseUnitThread::ReplyTo(request));
    }
    EXPECT_EQ(base.Requests(), 4);

    // The base unit stops answering: the next put fails once the link is lost,
    // within a couple of seconds; a resync then reaches a restarted base unit.
    base.Stop();
    const std::uint8_t ping[] = {0x01, 0x02};
    EXPECT_FALSE(hand.TransPutMessage(ping, sizeof ping));
    EXPECT_EQ(hand.GetLastError(), TRANS_NO_ACK);

    // Reuses the master port, which is fine because Stop has joined the first thread: two links
    // reading one port would take bytes from each other.
    BaseUnitThread restarted(master, clock);
    // A lost link stays lost until a resync, which also makes both ends agree on the frame numbers
    // again.
    hand.ResyncLink();
    Bytes reply(4096);
    std::size_t length = 0;
    EXPECT_TRUE(hand.TransExchangeMessage(ping, sizeof ping, reply.data(), reply.size(), 18000, &length))
        << TransErrorText(hand.GetLastError());
    EXPECT_EQ(length, 2808u);
    hand.ClosePort();
}

}  // namespace
}  // namespace vex2
