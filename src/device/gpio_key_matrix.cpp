/*
 * Scans the keys by driving three select lines and sampling five column lines through mapped GPIO
 * registers. Open must succeed first; until then a scan shows no keys, the power key reads as not
 * pressed and the device configuration is -1. Direction changes read the register and write it
 * back with a few bits altered, so the other lines keep their direction.
 */
#include "device/gpio_key_matrix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/trace.h"

namespace vex2 {

namespace {

constexpr std::uint32_t bit(int line) { return 1u << line; }
constexpr std::uint32_t ROW_SELECT_LINES = bit(8) | bit(9) | bit(10);
constexpr std::uint32_t COLUMN_LINES = bit(3) | bit(4) | bit(5) | bit(6) | bit(7);
constexpr int POWER_KEY_LINE = 13;

// Levels of lines (10, 9, 8) for a select code; 16 and the idle code 0 select none.
std::uint32_t select_levels(std::uint32_t code)
{
    switch (code) {
    case 1: return bit(9);
    case 2: return bit(9) | bit(8);
    case 4: return bit(10);
    default: return 0;
    }
}

}  // namespace

GpioKeyMatrix::~GpioKeyMatrix()
{
    if (m_pMapping)
        munmap(m_pMapping, GPIO_BLOCK_SIZE);
}

bool GpioKeyMatrix::Open(const std::string& memDevice, std::string* error)
{
    if (IsOpen())
        return true;
    const int fd = ::open(memDevice.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = "cannot open " + memDevice + ": " + std::strerror(errno);
        return false;
    }
    void* mapping = mmap(nullptr, GPIO_BLOCK_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                         static_cast<off_t>(GPIO_PHYSICAL_BASE));
    // Saved before close, which may overwrite errno. The mapping itself stays valid once the
    // descriptor is closed.
    const int mapErrno = errno;
    ::close(fd);
    if (mapping == MAP_FAILED) {
        if (error)
            *error = "cannot map the GPIO block of " + memDevice + ": " + std::strerror(mapErrno);
        return false;
    }
    m_pMapping = mapping;
    m_pRegisters = static_cast<volatile std::uint32_t*>(mapping);
    return true;
}

std::uint32_t GpioKeyMatrix::read(std::size_t offset) const
{
    // Offsets are in bytes but the pointer steps in 32-bit words: GPDR, 0x0C, is index 3.
    return m_pRegisters[offset / 4];
}

void GpioKeyMatrix::write(std::size_t offset, std::uint32_t value)
{
    m_pRegisters[offset / 4] = value;
}

void GpioKeyMatrix::select_row(std::uint32_t code)
{
    if (!IsOpen())
        return;
    write(GPDR, read(GPDR) | ROW_SELECT_LINES);
    const std::uint32_t high = select_levels(code);
    write(GPCR, ROW_SELECT_LINES & ~high);
    if (high)
        write(GPSR, high);
}

KeyRows GpioKeyMatrix::ScanRows()
{
    KeyRows rows = KEY_ROWS_NONE;
    if (!IsOpen())
        return rows;
    static constexpr std::uint32_t codes[4] = {1, 2, 4, 16};
    for (int r = 0; r < 4; ++r) {
        select_row(codes[r]);
        // A short busy count lets the lines settle; not a sleep.
        volatile int settle = 0;
        // The counter is volatile so that the compiler cannot drop the empty loop.
        while (settle < 100)
            settle = settle + 1;
        write(GPDR, read(GPDR) & ~COLUMN_LINES);
        const auto code = static_cast<std::uint8_t>((read(GPLR) >> 3) & 0x1F);
        rows[r] = code == 0 ? KEY_ROW_NONE : code;
    }
    select_row(0);
    return rows;
}

bool GpioKeyMatrix::PowerKeyPressed()
{
    if (!IsOpen())
        return false;
    write(GPDR, read(GPDR) & ~bit(POWER_KEY_LINE));
    return (read(GPLR) & bit(POWER_KEY_LINE)) != 0;
}

int GpioKeyMatrix::ReadDeviceConfig()
{
    if (!IsOpen())
        return -1;
    write(GPDR, read(GPDR) & ~(bit(23) | bit(24)));
    const std::uint32_t level = read(GPLR);
    const int config = ((level >> 23) & 1) | (((level >> 24) & 1) << 1);
    platform::TraceF("VEX/X is-DEVICE_CONFIG%d", config + 1);
    return config;
}

}  // namespace vex2
