#include "platform/serial_port_posix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"
#include "platform/trace.h"

using namespace vex2::platform;

namespace {

// The far end of a pseudo-terminal pair stands in for the base unit.
class PtyPair {
public:
    PtyPair()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        slave_ = ::ptsname(master_);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair()
    {
        StopServing();
        if (master_ >= 0)
            ::close(master_);
    }
    int Master() const { return master_; }
    const std::string& SlavePath() const { return slave_; }

    // As basesim serves its end: the slave held open and locked. Without it the
    // pair stands for another program's terminal.
    void Serve()
    {
        served_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(served_, 0);
        ASSERT_EQ(::flock(served_, LOCK_EX | LOCK_NB), 0);
    }
    void StopServing()
    {
        if (served_ >= 0)
            ::close(served_);
        served_ = -1;
    }

    std::vector<std::uint8_t> ReadMaster(std::size_t wanted)
    {
        std::vector<std::uint8_t> got;
        while (got.size() < wanted) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                break;
            std::uint8_t buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

private:
    int master_ = -1;
    int served_ = -1;
    std::string slave_;
};

std::vector<std::string> TraceLinesWith(const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : CapturedTraceLines())
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

// Bytes written to the pty arrive through the kernel's line discipline worker,
// so they are collected over a bounded number of non-blocking reads.
std::vector<std::uint8_t> read_port(PosixSerialPort& port, std::size_t wanted)
{
    std::vector<std::uint8_t> got;
    for (int attempt = 0; attempt < 2000 && got.size() < wanted; ++attempt) {
        std::uint8_t buf[300];
        const auto n = port.Read(buf);
        if (n < 0)
            break;
        if (n == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

TEST(PosixSerialPort, OpenResultsByName)
{
    PtyPair pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    const auto dir = std::filesystem::temp_directory_path() / "vex2_serial_itest";
    std::filesystem::create_directories(dir);
    const auto regular = dir / "not-a-tty";
    std::ofstream(regular) << "x";

    PortMap map;
    map.Set(3, pty.SlavePath());
    map.Set(4, "/dev/vex2-no-such-device");
    struct Case {
        const char* why;
        std::string name;
        int result;
    };
    const std::vector<Case> cases = {
        {"a mapped port opens", "COM3:", 0},
        {"the colon is optional and case does not matter", "com3", 0},
        {"an unmapped port name", "COM7:", -2},
        {"a mapped port whose device is missing", "COM4:", -2},
        {"an absolute path opens as is", pty.SlavePath(), 0},
        {"a relative path is never opened", "dev/null", -2},
        {"a device that is not a terminal", "/dev/null", -3},
        {"a plain file is not a terminal either", regular.string(), -3},
        {"an empty name", "", -2},
    };
    VirtualClock clock;
    for (const auto& c : cases) {
        PosixSerialPort port(map, clock);
        EXPECT_EQ(port.Open(c.name), c.result) << c.why;
        EXPECT_EQ(port.IsOpen(), c.result == 0) << c.why;
    }
    std::filesystem::remove_all(dir);
}

TEST(PosixSerialPort, RawEightBitBothWaysAt57600)
{
    PtyPair pty;
    PortMap map;
    map.Set(1, pty.SlavePath());
    VirtualClock clock;
    PosixSerialPort port(map, clock);
    ASSERT_EQ(port.Open("COM1:"), 0);

    termios t{};
    ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);  // a pty master reports its slave's settings
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B57600));
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B57600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);

    std::uint8_t nothing[16];
    EXPECT_EQ(port.Read(nothing), 0) << "an idle port reads nothing without blocking";

    // Every byte value, including CR, LF, XON/XOFF, Ctrl-C and EOF, must pass untouched.
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(::write(pty.Master(), all.data(), all.size()), 256);
    EXPECT_EQ(read_port(port, all.size()), all) << "base unit -> hand-held";

    std::size_t sent = 0;
    while (sent < all.size()) {
        const auto n = port.Write(std::span(all).subspan(sent));
        ASSERT_GE(n, 0);
        sent += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(pty.ReadMaster(all.size()), all) << "hand-held -> base unit";
}

TEST(PosixSerialPort, CloseRestoresTheDeviceAndStopsIo)
{
    PtyPair pty;
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.Master(), &before), 0);
    PortMap map;
    map.Set(2, pty.SlavePath());
    VirtualClock clock;
    PosixSerialPort port(map, clock);
    ASSERT_EQ(port.Open("COM2:"), 0);
    ASSERT_EQ(port.Open("COM2:"), 0) << "opening again closes the old descriptor first";
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.Master(), &after), 0);
    EXPECT_EQ(after.c_lflag & ICANON, before.c_lflag & ICANON);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));

    std::uint8_t byte = 0x24;
    EXPECT_EQ(port.Read(std::span(&byte, 1)), -1);
    EXPECT_EQ(port.Write(std::span<const std::uint8_t>(&byte, 1)), -1);
    port.Close();  // closing twice is harmless
}

// The line as a crew meets it when the base unit's end goes away: the far end
// of the pseudo-terminal closes (its path goes with it) and a new one appears
// later under the same name, a symbolic link as basesim --link makes. Time is
// the virtual clock's: only the reopening's pace is timed.
class HungUpLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() / ("vex2_hangup_itest_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        map_.Set(1, Line());
        Bring();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path Line() const { return dir_ / "line"; }
    // A new far end under the line's name.
    void Bring()
    {
        far_ = std::make_unique<PtyPair>();
        ASSERT_FALSE(far_->SlavePath().empty());
        std::filesystem::remove(Line());
        std::filesystem::create_symlink(far_->SlavePath(), Line());
    }
    // The far end closes and its name goes.
    void Kill()
    {
        far_.reset();
        std::filesystem::remove(Line());
    }
    // One byte each way between the port and the far end.
    void ExpectBothWays(PosixSerialPort& port, std::uint8_t value)
    {
        ASSERT_EQ(::write(far_->Master(), &value, 1), 1);
        EXPECT_EQ(read_port(port, 1), std::vector<std::uint8_t>{value}) << "far end -> port";
        const std::uint8_t back = static_cast<std::uint8_t>(value + 1);
        ASSERT_EQ(port.Write(std::span<const std::uint8_t>(&back, 1)), 1);
        EXPECT_EQ(far_->ReadMaster(1), std::vector<std::uint8_t>{back}) << "port -> far end";
    }
    static std::ptrdiff_t ReadOnce(PosixSerialPort& port)
    {
        std::uint8_t buf[16];
        return port.Read(buf);
    }

    std::filesystem::path dir_;
    PortMap map_;
    VirtualClock clock_;
    std::unique_ptr<PtyPair> far_;
};

TEST_F(HungUpLine, IsClosedAtOnceAndReopenedAtMostOnceASecondWhenItsNameComesBack)
{
    PosixSerialPort port(map_, clock_);
    ASSERT_EQ(port.Open("COM1:"), 0);
    ExpectBothWays(port, 0x41);

    Kill();
    EXPECT_EQ(ReadOnce(port), -1) << "a hung-up device reads as an error, not as an idle line";
    EXPECT_TRUE(port.LineDown());
    EXPECT_TRUE(port.IsOpen()) << "to the link the port stays open while the line is down";
    EXPECT_EQ(port.HangUps(), 1u);
    const std::uint8_t byte = 0x24;
    EXPECT_EQ(port.Write(std::span<const std::uint8_t>(&byte, 1)), -1);

    // Each step: time passed, whether the name is back, what a read gives, reopens so far.
    struct Step {
        const char* why;
        std::uint32_t advanceMs;
        bool bringBack;
        std::ptrdiff_t read;
        std::uint64_t reopens;
    };
    const Step steps[] = {
        {"within the first second nothing is tried", 999, false, -1, 0},
        {"a second after the hang-up the name is still missing", 1, false, -1, 0},
        {"the name is back, but the next try is a second after the last", 999, true, -1, 0},
        {"a second after the last try it opens", 1, false, 0, 1},
    };
    for (const auto& s : steps) {
        clock_.Advance(s.advanceMs);
        if (s.bringBack)
            Bring();
        EXPECT_EQ(ReadOnce(port), s.read) << s.why;
        EXPECT_EQ(port.Reopens(), s.reopens) << s.why;
    }
    EXPECT_FALSE(port.LineDown());
    ExpectBothWays(port, 0x61);
    EXPECT_EQ(port.HangUps(), 1u);
}

TEST_F(HungUpLine, AWriteFindsTheHangUpTooAndCloseEndsTheReopening)
{
    PosixSerialPort port(map_, clock_);
    ASSERT_EQ(port.Open("COM1:"), 0);
    Kill();
    const std::uint8_t byte = 0x24;
    EXPECT_EQ(port.Write(std::span<const std::uint8_t>(&byte, 1)), -1) << "writing to a hung-up device fails";
    EXPECT_TRUE(port.LineDown());
    EXPECT_EQ(port.HangUps(), 1u);

    Bring();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.LineDown());
    clock_.Advance(5 * PosixSerialPort::REOPEN_INTERVAL_MS);
    EXPECT_EQ(ReadOnce(port), -1) << "a port closed on purpose is not reopened";
    EXPECT_EQ(port.Reopens(), 0u);
}

TEST_F(HungUpLine, TracesWhenTheLineChangesNotEveryAttempt)
{
    SetTraceCapture(200);
    PosixSerialPort port(map_, clock_);
    ASSERT_EQ(port.Open("COM1:"), 0);
    Kill();
    EXPECT_EQ(ReadOnce(port), -1);
    EXPECT_EQ(TraceLinesWith("hung up").size(), 1u);

    // Ten seconds with the name missing: ten attempts, one line.
    for (int second = 0; second < 10; ++second) {
        clock_.Advance(PosixSerialPort::REOPEN_INTERVAL_MS);
        EXPECT_EQ(ReadOnce(port), -1);
    }
    EXPECT_EQ(port.FailedReopens(), 10u);
    const auto cannot = TraceLinesWith("cannot open");
    ASSERT_EQ(cannot.size(), 1u) << "the failure is traced when it begins, not once a second";
    EXPECT_NE(cannot[0].find("(attempt 1)"), std::string::npos) << cannot[0];

    // A new reason is a change: traced once, with the attempt it began at.
    far_ = std::make_unique<PtyPair>();  // nobody serves it
    std::filesystem::create_symlink(far_->SlavePath(), Line());
    std::ofstream(Line().string() + PosixSerialPort::OWNER_SUFFIX) << "basesim 1\n";
    for (int second = 0; second < 3; ++second) {
        clock_.Advance(PosixSerialPort::REOPEN_INTERVAL_MS);
        EXPECT_EQ(ReadOnce(port), -1);
    }
    const auto stale = TraceLinesWith("stale link");
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_NE(stale[0].find("(attempt 11)"), std::string::npos) << stale[0];

    far_->Serve();
    clock_.Advance(PosixSerialPort::REOPEN_INTERVAL_MS);
    EXPECT_EQ(ReadOnce(port), 0);
    const auto back = TraceLinesWith("reopened");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NE(back[0].find("reopened after 13 failed attempts"), std::string::npos) << back[0];
    EXPECT_EQ(port.FailedReopens(), 0u);

    // The next outage counts from nothing again.
    Kill();
    EXPECT_EQ(ReadOnce(port), -1);
    clock_.Advance(PosixSerialPort::REOPEN_INTERVAL_MS);
    EXPECT_EQ(ReadOnce(port), -1);
    EXPECT_EQ(TraceLinesWith("cannot open").size(), 2u) << "a new outage is a new change";
    EXPECT_EQ(port.FailedReopens(), 1u);
    SetTraceCapture(0);
}

// A link with an owner file beside it (basesim --link) is opened only while its
// device is locked by whoever serves it. After a SIGKILL the link stays, and
// its pseudo-terminal number may go to another program's terminal: that is
// refused before anything on it is touched. An ordinary name needs no owner.
TEST_F(HungUpLine, AServedLinkIsOpenedOnlyWhileItsServerHoldsTheDevice)
{
    const std::string owner = Line().string() + PosixSerialPort::OWNER_SUFFIX;
    struct Case {
        const char* why;
        bool ownerFile;
        bool served;
        int result;
    };
    const Case cases[] = {
        {"served by a live owner", true, true, 0},
        {"left by a killed owner: another program's terminal now", true, false, -2},
        {"an ordinary link (no owner file) to a device", false, false, 0},
    };
    SetTraceCapture(50);
    for (const Case& c : cases) {
        Kill();
        Bring();
        std::filesystem::remove(owner);
        if (c.ownerFile)
            std::ofstream(owner) << "basesim 1\n";
        if (c.served)
            far_->Serve();
        termios before{};
        ASSERT_EQ(::tcgetattr(far_->Master(), &before), 0);

        PosixSerialPort port(map_, clock_);
        EXPECT_EQ(port.Open("COM1:"), c.result) << c.why;
        if (c.result != 0) {
            termios after{};
            ASSERT_EQ(::tcgetattr(far_->Master(), &after), 0);
            EXPECT_EQ(after.c_lflag, before.c_lflag) << c.why << ": the terminal's settings are left alone";
            ASSERT_FALSE(TraceLinesWith("stale link").empty()) << c.why;
            EXPECT_NE(TraceLinesWith("stale link").back().find(far_->SlavePath()), std::string::npos)
                << "the trace names the device the link leads to";
        } else {
            ExpectBothWays(port, 0x30);
        }
    }
    SetTraceCapture(0);
    std::filesystem::remove(owner);
}

}  // namespace
