#include "pty_port.h"

#include "platform/serial_port_posix.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vex2::sim {

namespace {

// Writes run ahead of the wire by at most this much before they wait.
constexpr auto kPacingSlack = std::chrono::milliseconds(2);

}  // namespace

std::unique_ptr<PtyPort> PtyPort::Create(int baud, std::string& error)
{
    if (baud < 0) {
        error = "the baud rate must be 0 or above";
        return nullptr;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    char name[256] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("cannot prepare the pseudo-terminal: ") + std::strerror(errno);
        close(master);
        return nullptr;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        close(master);
        return nullptr;
    }
    if (flock(slave, LOCK_EX | LOCK_NB) != 0) {
        error = std::string("cannot lock ") + name + ": " + std::strerror(errno);
        close(slave);
        close(master);
        return nullptr;
    }
    // Raw at once: an echoing line discipline would send our own bytes back.
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B57600);
        cfsetospeed(&tio, B57600);
        tcsetattr(slave, TCSANOW, &tio);
    }
    int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    return std::unique_ptr<PtyPort>(new PtyPort(master, slave, name, baud));
}

PtyPort::PtyPort(int master, int slave, std::string path, int baud)
    : master_(master), slave_(slave), slavePath_(std::move(path))
{
    if (baud > 0) {
        byteTime_ = std::chrono::nanoseconds(10'000'000'000LL / baud);
    }
}

PtyPort::~PtyPort()
{
    Close();
}

int PtyPort::Open(std::string_view)
{
    return master_ >= 0 ? 0 : -2;
}

void PtyPort::Close()
{
    if (slave_ >= 0) {
        close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

std::ptrdiff_t PtyPort::Read(std::span<std::uint8_t> buffer)
{
    if (master_ < 0) {
        return -1;
    }
    ssize_t n = read(master_, buffer.data(), buffer.size());
    if (n < 0) {
        // EIO: no client has the slave open; nothing has arrived.
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == EIO) ? 0 : -1;
    }
    return n;
}

std::ptrdiff_t PtyPort::Write(std::span<const std::uint8_t> data)
{
    if (master_ < 0) {
        return -1;
    }
    if (data.empty()) {
        return 0;
    }
    std::size_t count = data.size();
    if (byteTime_.count() > 0) {
        auto now = std::chrono::steady_clock::now();
        if (wireFreeAt_ < now) {
            wireFreeAt_ = now;
        }
        if (wireFreeAt_ - now > kPacingSlack) {
            std::this_thread::sleep_until(wireFreeAt_ - kPacingSlack);
        }
        // Hand over only what the wire carries within the slack, so pacing holds
        // for large writes too.
        auto ahead = std::max<std::chrono::nanoseconds>(kPacingSlack, byteTime_);
        count = std::min<std::size_t>(count, static_cast<std::size_t>(ahead / byteTime_));
    }
    ssize_t n = write(master_, data.data(), count);
    if (n < 0) {
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    }
    if (byteTime_.count() > 0) {
        wireFreeAt_ += byteTime_ * n;
    }
    return n;
}

bool PtyPort::WaitReadable(int timeoutMs) const
{
    if (master_ < 0) {
        return false;
    }
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r > 0 && (p.revents & POLLHUP) != 0 && (p.revents & POLLIN) == 0) {
        // Should not happen while we hold the slave; do not spin if it does.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    return r > 0 && (p.revents & POLLIN) != 0;
}

DeviceLink::~DeviceLink()
{
    Remove();
}

bool DeviceLink::Create(const std::filesystem::path& link, const std::string& target, std::string& error)
{
    const std::filesystem::path owner = link.string() + platform::PosixSerialPort::OWNER_SUFFIX;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(link, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) {
        error = link.string() + " exists and is not a symbolic link; not replacing it";
        return false;
    }
    // The owner file stays locked while this basesim lives: a second one is
    // refused, and the lock of a killed one is gone with it, so its link is
    // replaced. O_NOFOLLOW: a link planted under the owner file's name is
    // refused, not written through.
    const int fd = open(owner.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open " + owner.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = owner.string() + " is not a plain file; not using it";
        close(fd);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = link.string() + " is served by a running basesim (" + owner.string() + " is locked); not replacing it";
        close(fd);
        return false;
    }
    const std::string pid = "basesim " + std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
        error = "cannot write " + owner.string() + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    std::filesystem::remove(link, ec);
    ec.clear();
    std::filesystem::create_symlink(target, link, ec);
    if (ec) {
        error = "cannot create the link " + link.string() + ": " + ec.message();
        std::filesystem::remove(owner, ec);
        close(fd);
        return false;
    }
    link_ = link;
    owner_ = owner;
    ownerFd_ = fd;
    return true;
}

void DeviceLink::Remove()
{
    if (link_.empty()) {
        return;
    }
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(link_, ec))) {
        std::filesystem::remove(link_, ec);
    }
    // After the link: while the link is there, the owner file marks it as served.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(owner_, ec))) {
        std::filesystem::remove(owner_, ec);
    }
    if (ownerFd_ >= 0) {
        close(ownerFd_);
        ownerFd_ = -1;
    }
    link_.clear();
    owner_.clear();
}

}  // namespace vex2::sim
