// The base unit's end of the serial line: the master side of a pseudo-terminal.
// The hand-held (the application, or a test) opens the slave device as its
// serial port. Bytes are paced as a 57600 bit/s wire would carry them (10 bits a
// byte), or delivered at once with baud 0.
//
// Owned and called by the simulator's loop thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace vex2::sim {

class PtyPort final : public platform::ISerialPort {
public:
    // Nothing, with the reason in `error`, when no pseudo-terminal can be made.
    static std::unique_ptr<PtyPort> Create(int baud, std::string& error);
    ~PtyPort() override;

    // The device the hand-held opens ("/dev/pts/N").
    const std::string& SlavePath() const { return slavePath_; }

    // The pseudo-terminal is open from creation; Open only reports that.
    int Open(std::string_view name) override;
    void Close() override;
    bool IsOpen() const override { return master_ >= 0; }
    std::ptrdiff_t Read(std::span<std::uint8_t> buffer) override;
    // Waits while the wire is busy (pacing); returns 0 when the hand-held's side
    // does not take bytes (nobody reading), so the caller retries or gives up.
    std::ptrdiff_t Write(std::span<const std::uint8_t> data) override;

    // Waits up to timeoutMs for bytes from the hand-held; true when some arrived.
    bool WaitReadable(int timeoutMs) const;

private:
    PtyPort(int master, int slave, std::string path, int baud);

    int master_ = -1;
    // Held open so the master never sees a hang-up between clients, and locked
    // (flock, exclusive) so that an opener can tell it is still served.
    int slave_ = -1;
    std::string slavePath_;
    std::chrono::nanoseconds byteTime_{0};
    std::chrono::steady_clock::time_point wireFreeAt_{};
};

// A symbolic link to the slave device and, beside it, the owner file that marks
// it as served (platform::PosixSerialPort::OWNER_SUFFIX, holding basesim's pid):
// the hand-held then opens the link only while the device behind it is locked
// by its PtyPort. Both are removed again on destruction. The owner file is
// locked too, for as long as the link is ours: a link left by a killed basesim
// (its locks are gone) is replaced; a link whose owner file is locked (another
// basesim serves it) and anything but a symbolic link are refused.
class DeviceLink {
public:
    DeviceLink() = default;
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    bool Create(const std::filesystem::path& link, const std::string& target, std::string& error);
    void Remove();

private:
    std::filesystem::path link_;
    std::filesystem::path owner_;
    int ownerFd_ = -1;  // locked (flock, exclusive) while the link is ours
};

}  // namespace vex2::sim
