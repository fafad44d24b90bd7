#include "platform/serial_port_posix.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/trace.h"

namespace vex2::platform {

PortMap::PortMap() { ports_[1] = "/dev/ttyS0"; }

std::optional<int> PortMap::PortNumber(std::string_view name)
{
    if (name.size() < 4)
        return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return std::nullopt;
    }
    std::string_view digits = name.substr(3);
    if (digits.ends_with(':'))
        digits.remove_suffix(1);
    if (digits.empty() || digits.size() > 2)
        return std::nullopt;
    int number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size() || number < 1)
        return std::nullopt;
    return number;
}

bool PortMap::Add(std::string_view assignment)
{
    const auto eq = assignment.find('=');
    if (eq == std::string_view::npos)
        return false;
    const std::string_view name = assignment.substr(0, eq);
    const std::string_view path = assignment.substr(eq + 1);
    const auto number = PortNumber(name);
    if (!number || name.ends_with(':') || path.empty())
        return false;
    ports_[*number] = std::filesystem::path(std::string(path));
    return true;
}

void PortMap::Set(int portNumber, std::filesystem::path device) { ports_[portNumber] = std::move(device); }

std::optional<std::filesystem::path> PortMap::Resolve(std::string_view name) const
{
    if (const auto number = PortNumber(name)) {
        const auto it = ports_.find(*number);
        if (it == ports_.end())
            return std::nullopt;
        return it->second;
    }
    std::filesystem::path path{std::string(name)};
    if (!name.empty() && path.is_absolute())
        return path;
    return std::nullopt;
}

PosixSerialPort::PosixSerialPort(PortMap map, const IClock& clock) : map_(std::move(map)), clock_(clock) {}

PosixSerialPort::~PosixSerialPort() { Close(); }

int PosixSerialPort::Open(std::string_view name)
{
    Close();
    const auto device = map_.Resolve(name);
    if (!device) {
        TraceF("PosixSerialPort: no device for %.*s", static_cast<int>(name.size()), name.data());
        return -2;
    }
    std::string why;
    const int result = open_device(*device, why);
    if (result == 0)
        device_ = *device;
    else
        TraceF("PosixSerialPort: %s", why.c_str());
    return result;
}

namespace {

// A served link's device must be locked by its server; anything else behind the
// link (nobody's lock) is a terminal that got the number after the server ended.
bool served_by_its_owner(int fd, const std::filesystem::path& link)
{
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(link.string() + PosixSerialPort::OWNER_SUFFIX), ec))
        return true;  // not a served link: an ordinary device name
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

}  // namespace

int PosixSerialPort::open_device(const std::filesystem::path& device, std::string& why)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        why = "cannot open " + device.string() + ": errno " + std::to_string(error) + " (" + std::strerror(error) + ")";
        return -2;
    }
    // Before anything is changed on a device that may be someone else's.
    if (!served_by_its_owner(fd, device)) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(device, ec);
        why = device.string() + " is a stale link: " + (ec ? std::string("its device") : target.string()) +
              " is no longer served by the program that made it; not opened";
        ::close(fd);
        return -2;
    }
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        why = device.string() + " is not a terminal";
        ::close(fd);
        return -3;
    }
    // Not shared: a second opener (another copy of the program) is refused.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
        why = device.string() + " is held by another program";
        ::close(fd);
        return -2;
    }
    termios raw = saved;
    ::cfmakeraw(&raw);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    raw.c_cflag |= CS8 | CLOCAL | CREAD;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    // Reads return at once with whatever has arrived.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::cfsetispeed(&raw, B57600) != 0 || ::cfsetospeed(&raw, B57600) != 0 ||
        ::tcsetattr(fd, TCSANOW, &raw) != 0) {
        ::tcsetattr(fd, TCSANOW, &saved);
        why = device.string() + ": the line's settings cannot be applied";
        ::close(fd);
        return -4;
    }
    // DTR and RTS held on; a pseudo-terminal has no modem lines, which is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIS, &lines);
    fd_ = fd;
    saved_ = saved;
    return 0;
}

void PosixSerialPort::close_device()
{
    if (fd_ < 0)
        return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

void PosixSerialPort::Close()
{
    close_device();
    lineDown_ = false;
    device_.clear();
}

void PosixSerialPort::drop_line(const char* why)
{
    TraceF("PosixSerialPort: %s %s; reopening it", device_.c_str(), why);
    close_device();
    lineDown_ = true;
    ++hangUps_;
    failedReopens_ = 0;
    lastFailure_.clear();
    nextReopenTick_ = clock_.GetTickCount() + REOPEN_INTERVAL_MS;
}

bool PosixSerialPort::line_ready()
{
    if (fd_ >= 0)
        return true;
    if (!lineDown_)
        return false;
    const std::uint32_t now = clock_.GetTickCount();
    if (static_cast<std::int32_t>(now - nextReopenTick_) < 0)
        return false;
    nextReopenTick_ = now + REOPEN_INTERVAL_MS;
    // The path may lead somewhere new (a restarted peer's pseudo-terminal), or
    // nowhere yet. A line down for an hour would trace thousands of identical
    // failures: only a new reason is traced, and the count when it is back.
    std::string why;
    if (open_device(device_, why) != 0) {
        ++failedReopens_;
        if (why != lastFailure_) {
            TraceF("PosixSerialPort: %s (attempt %llu); trying again every second", why.c_str(),
                   static_cast<unsigned long long>(failedReopens_));
            lastFailure_ = std::move(why);
        }
        return false;
    }
    lineDown_ = false;
    ++reopens_;
    TraceF("PosixSerialPort: %s reopened after %llu failed attempts", device_.c_str(),
           static_cast<unsigned long long>(failedReopens_));
    failedReopens_ = 0;
    lastFailure_.clear();
    return true;
}

namespace {

// A non-blocking read or write: retried on a signal; "would block" is 0 bytes.
template <class Io>
std::ptrdiff_t nonblocking_io(Io io)
{
    for (;;) {
        const ssize_t n = io();
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

}  // namespace

std::ptrdiff_t PosixSerialPort::Read(std::span<std::uint8_t> buffer)
{
    if (!line_ready())
        return -1;
    if (buffer.empty())
        return 0;
    const std::ptrdiff_t n = nonblocking_io([&] { return ::read(fd_, buffer.data(), buffer.size()); });
    if (n < 0) {
        drop_line("cannot be read");
        return -1;
    }
    // A raw read with nothing waiting and a hung-up device both give 0; only
    // the second shows as a hang-up to poll.
    if (n == 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            drop_line("hung up");
            return -1;
        }
    }
    return n;
}

std::ptrdiff_t PosixSerialPort::Write(std::span<const std::uint8_t> data)
{
    if (!line_ready())
        return -1;
    if (data.empty())
        return 0;
    const std::ptrdiff_t n = nonblocking_io([&] { return ::write(fd_, data.data(), data.size()); });
    if (n < 0)
        drop_line("cannot be written");
    return n;
}

}  // namespace vex2::platform
