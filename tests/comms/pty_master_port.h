// The base unit's end of a real pseudo-terminal, for tests that run the comms
// thread on its own thread (the in-memory ByteChannel is single-threaded), and
// a way to cut that line part-way through a reply.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <span>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/serial_port.h"

namespace vex2::test {

class PtyMasterPort final : public platform::ISerialPort {
public:
    PtyMasterPort()
    {
        m_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fd < 0 || ::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0) {
            return;
        }
        m_SlavePath = ::ptsname(m_fd);
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~PtyMasterPort() override
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int Open(std::string_view) override { return m_fd >= 0 ? 0 : -2; }
    void Close() override {}
    bool IsOpen() const override { return m_fd >= 0; }
    std::ptrdiff_t Read(std::span<std::uint8_t> buffer) override
    {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        return n < 0 ? 0 : n;  // EAGAIN, or EIO before the slave is opened: nothing yet
    }
    std::ptrdiff_t Write(std::span<const std::uint8_t> data) override
    {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(m_fd, data.data() + done, data.size() - done);
            if (n < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<std::ptrdiff_t>(done);
    }
    const std::string& SlavePath() const { return m_SlavePath; }

private:
    int m_fd = -1;
    std::string m_SlavePath;
};

// The hand-held's end of the same pseudo-terminal, raw and non-blocking: the
// serial port the comms thread opens, without any reopening of its own.
class PtySlavePort final : public platform::ISerialPort {
public:
    explicit PtySlavePort(std::string path) : m_Path(std::move(path)) {}
    ~PtySlavePort() override { Close(); }
    int Open(std::string_view) override
    {
        Close();
        m_fd = ::open(m_Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            return -2;
        }
        termios raw{};
        if (::tcgetattr(m_fd, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(m_fd, TCSANOW, &raw);
        }
        return 0;
    }
    void Close() override
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    bool IsOpen() const override { return m_fd >= 0; }
    std::ptrdiff_t Read(std::span<std::uint8_t> buffer) override
    {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        return n < 0 ? 0 : n;
    }
    std::ptrdiff_t Write(std::span<const std::uint8_t> data) override
    {
        const ssize_t n = ::write(m_fd, data.data(), data.size());
        return n < 0 ? 0 : n;
    }

private:
    std::string m_Path;
    int m_fd = -1;
};

// Passes everything through until CutAfter(n): then n more bytes go out and the
// rest is lost, as when the radio fades in the middle of a reply. Reads still
// pass. Armed from any thread; written by the base unit's thread only.
class CuttablePort final : public platform::ISerialPort {
public:
    explicit CuttablePort(platform::ISerialPort& wire) : m_Wire(wire) {}

    void CutAfter(std::int64_t bytes) { m_Budget = bytes; }
    std::uint64_t BytesLost() const { return m_Lost; }

    int Open(std::string_view name) override { return m_Wire.Open(name); }
    void Close() override { m_Wire.Close(); }
    bool IsOpen() const override { return m_Wire.IsOpen(); }
    std::ptrdiff_t Read(std::span<std::uint8_t> buffer) override { return m_Wire.Read(buffer); }
    std::ptrdiff_t Write(std::span<const std::uint8_t> data) override
    {
        const std::int64_t budget = m_Budget;
        if (budget < 0) {
            return m_Wire.Write(data);
        }
        const auto pass = static_cast<std::size_t>(std::min<std::int64_t>(budget, std::ssize(data)));
        if (pass > 0) {
            m_Wire.Write(data.first(pass));
        }
        m_Budget = budget - static_cast<std::int64_t>(pass);
        m_Lost += data.size() - pass;
        return std::ssize(data);  // the sender never knows
    }

private:
    platform::ISerialPort& m_Wire;
    std::atomic<std::int64_t> m_Budget{-1};  // bytes still let through; -1 all
    std::atomic<std::uint64_t> m_Lost{0};
};

// Waits in real time for what another thread does; the limit only keeps a
// broken build from hanging, it is no part of what is tested.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit = std::chrono::milliseconds(60000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace vex2::test
