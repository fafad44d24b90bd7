// A byte stream to the base unit. The link layer owns one and calls it from the
// comms thread only. Reads never block: they return what has arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vex2::platform {

class ISerialPort {
public:
    virtual ~ISerialPort() = default;

    // Opens a "COMn:" name (or a device path) raw, 57600 8N1, no flow control.
    // Returns 0 on success; -2 the device cannot be opened; -3 its current settings
    // cannot be read; -4 the new settings cannot be applied (-3, -4 close it again).
    virtual int Open(std::string_view name) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Returns the number of bytes read (0 when nothing is waiting), or -1 on an error.
    virtual std::ptrdiff_t Read(std::span<std::uint8_t> buffer) = 0;
    // Returns the number of bytes written (may be short), or -1 on an error.
    virtual std::ptrdiff_t Write(std::span<const std::uint8_t> data) = 0;
};

}  // namespace vex2::platform
