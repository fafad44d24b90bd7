// The serial port to the base unit on a POSIX system: a tty device opened raw,
// non-blocking, 57600 8N1 without flow control. The instrument names ports
// "COMn:"; a PortMap turns those names into device paths.
//
// A device that hangs up (a USB adaptor pulled, the far end of a pseudo-terminal
// closed) is closed and opened again by name at most once a second, from the
// reads and writes of the comms thread's own passes, until it comes back. The
// port counts as open meanwhile: the line is down, not put away. The trace
// says when the line goes down, when it cannot be opened (again when the
// reason changes) and when it is back with the number of failed attempts; not
// every attempt.
//
// A name that is a served link (an OWNER_SUFFIX file beside it, as basesim
// --link makes) is opened only while the device behind it is still locked by
// the program that serves it: a link left by a killed server names a
// pseudo-terminal number that another program may have been given since.
//
// Owned by the link layer and used from the comms thread only.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace vex2::platform {

// "COMn" -> device path. Default: COM1 = /dev/ttyS0.
class PortMap {
public:
    PortMap();

    // Adds or replaces a mapping from a `--port COMn=PATH` value. False (and no
    // change) when the text is not of that form: n is 1..99, PATH non-empty.
    bool Add(std::string_view assignment);
    void Set(int portNumber, std::filesystem::path device);

    // The device for "COMn:" / "COMn" (any case). An unmapped name that is an
    // absolute path is the device itself; anything else gives nothing.
    std::optional<std::filesystem::path> Resolve(std::string_view name) const;

    // "COM1:" -> 1; nothing when the text is not a port name.
    static std::optional<int> PortNumber(std::string_view name);

private:
    std::map<int, std::filesystem::path> ports_;
};

class PosixSerialPort final : public ISerialPort {
public:
    static constexpr std::uint32_t REOPEN_INTERVAL_MS = 1000;
    // Beside a served link: "LINK.owner". Its server holds an exclusive flock
    // on the device behind the link for as long as it serves it.
    static constexpr const char* OWNER_SUFFIX = ".owner";

    PosixSerialPort(PortMap map, const IClock& clock);
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    // 0 open; -2 the name does not resolve, or the device cannot be opened (or is
    // held by another process); -3 it is not a terminal (its settings cannot be
    // read); -4 the settings cannot be applied. An open port is closed first.
    int Open(std::string_view name) override;
    // Restores the device's previous settings and closes it; no reopening after.
    void Close() override;
    // From a successful Open to Close, hung up or not.
    bool IsOpen() const override { return fd_ >= 0 || lineDown_; }

    // 0 when nothing is waiting; -1 on an error, and while the line is down (a
    // hung-up device is closed here; a later call past the pause reopens it).
    std::ptrdiff_t Read(std::span<std::uint8_t> buffer) override;
    // May write fewer bytes than given when the device's buffer is full; -1 on an
    // error, and while the line is down.
    std::ptrdiff_t Write(std::span<const std::uint8_t> data) override;

    // The device is not there or hung up; reads and writes try to reopen it.
    bool LineDown() const { return lineDown_; }
    // Times the device hung up, and times it was opened again.
    std::uint64_t HangUps() const { return hangUps_; }
    std::uint64_t Reopens() const { return reopens_; }
    // Attempts to reopen that failed since the line went down (0 once it is back).
    std::uint64_t FailedReopens() const { return failedReopens_; }

    const std::filesystem::path& DevicePath() const { return device_; }

private:
    // Open's work without closing first: 0 or its error. `why` says what failed
    // (for the trace; set only on failure).
    int open_device(const std::filesystem::path& device, std::string& why);
    void close_device();
    // True when the device is open, reopening it when the pause has passed.
    bool line_ready();
    void drop_line(const char* why);

    PortMap map_;
    const IClock& clock_;
    int fd_ = -1;
    std::filesystem::path device_;
    termios saved_{};
    bool lineDown_ = false;
    std::uint32_t nextReopenTick_ = 0;
    std::uint64_t hangUps_ = 0;
    std::uint64_t reopens_ = 0;
    std::uint64_t failedReopens_ = 0;
    std::string lastFailure_;  // why the last reopening failed; traced when it changes
};

}  // namespace vex2::platform
