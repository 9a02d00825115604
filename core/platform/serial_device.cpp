/*
 * Drives one POSIX terminal through a file descriptor. Open takes the device exclusively and must
 * come before Configure, which sets raw 8-bit mode and the speed. Read and Write loop over
 * non-blocking calls and wait with poll() until millisecond deadlines taken from the stored
 * timeouts. Each call records its outcome in lastError_, mapped from errno. Close releases the
 * locks and resets the speed and configured state, and the destructor calls it.
 */
#include "platform/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kxr {
namespace {

struct SpeedRow {
    int baud;
    speed_t speed;
};

// BaudToSpeed and SpeedToBaud scan this table linearly, so an unlisted rate is unsupported, and
// SupportedBaudRates returns its rows in table order.
constexpr SpeedRow kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000},
};

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Error ErrnoToError(int e) {
    switch (e) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR:
            return Error::NotFound;
        case EACCES:
        case EPERM:
            return Error::Permission;
        case EBUSY:
        case EWOULDBLOCK:
            return Error::Busy;
        case EIO:
        case EPIPE:
            return Error::DeviceGone;
        default:
            return Error::Io;
    }
}

}  // namespace

unsigned BaudToSpeed(int baud) {
    for (const SpeedRow& r : kSpeeds)
        if (r.baud == baud) return r.speed;
    return 0;
}

std::vector<int> SupportedBaudRates() {
    std::vector<int> rates;
    for (const SpeedRow& r : kSpeeds) rates.push_back(r.baud);
    return rates;
}

int SpeedToBaud(unsigned speed) {
    for (const SpeedRow& r : kSpeeds)
        if (r.speed == speed) return r.baud;
    return 0;
}

SerialDevice::~SerialDevice() {
    Close();
}

bool SerialDevice::Open(const std::string& path) {
    // Any previous device is closed first, so a failed Open leaves the object closed.
    Close();
    lastError_ = Error::None;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = ErrnoToError(errno);
        return false;
    }
    // flock stops every other program, root included; TIOCEXCL stops other opens of the tty.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        lastError_ = Error::Busy;
        ::close(fd);
        return false;
    }
    if (!::isatty(fd)) {
        lastError_ = Error::NotFound;
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    fd_ = fd;
    path_ = path;
    // A fresh open is unconfigured, so its first Configure applies settings at once instead of
    // draining.
    configured_ = false;
    return true;
}

bool SerialDevice::Configure(int baud, int stopBitCode) {
    if (fd_ < 0) {
        lastError_ = Error::Io;
        return false;
    }
    const speed_t speed = BaudToSpeed(baud);
    termios tio{};
    // An unlisted rate fails with BadInput before the terminal is touched.
    if (speed == 0 || ::tcgetattr(fd_, &tio) != 0) {
        lastError_ = speed == 0 ? Error::BadInput : ErrnoToError(errno);
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // Any non-zero code sets two stop bits, so codes 1 and 2 behave alike.
    if (stopBitCode != 0) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // VMIN 1 with O_NONBLOCK: an empty line gives EAGAIN, so a read of 0 bytes can only mean
    // the line was hung up. Timing is done with poll().
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    int action = TCSANOW;
    if (configured_) {
        // A speed change on an open line must not cut off the bytes still going out.
        ::tcdrain(fd_);
        action = TCSADRAIN;
    }
    if (::tcsetattr(fd_, action, &tio) != 0) {
        lastError_ = ErrnoToError(errno);
        return false;
    }
    // Reading the settings back catches a driver that kept another speed or character size.
    termios check{};
    if (::tcgetattr(fd_, &check) != 0 || ::cfgetospeed(&check) != speed ||
        (check.c_cflag & CSIZE) != CS8) {
        lastError_ = Error::Io;
        return false;
    }
    // RTS on; a pseudo-terminal has no modem lines, so a refusal here is not an error.
    int rts = TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIS, &rts);
    // Recorded only after the check passes, so a failed Configure keeps the previous baud.
    baud_ = baud;
    configured_ = true;
    return true;
}

void SerialDevice::SetTimeouts(const ReadTimeouts& read, const WriteTimeouts& write) {
    readTimeouts_ = read;
    writeTimeouts_ = write;
}

bool SerialDevice::Write(const uint8_t* data, size_t count) {
    if (fd_ < 0) return false;
    lastError_ = Error::None;
    // The deadline is fixed once for the whole write: totalConstantMs 100 and totalMultiplierMs 2
    // give 50 bytes 200 ms. With both zero the deadline is now, so the first EAGAIN fails with
    // Timeout.
    const int64_t deadline = NowMs() + writeTimeouts_.totalConstantMs +
                             static_cast<int64_t>(writeTimeouts_.totalMultiplierMs) * count;
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, data + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A write of 0 bytes falls through like EAGAIN to the deadline check and poll.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            lastError_ = ErrnoToError(errno);
            return false;
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            lastError_ = Error::Timeout;
            return false;
        }
        pollfd p{fd_, POLLOUT, 0};
        const int pr = ::poll(&p, 1, static_cast<int>(left));
        // A poll timeout (pr 0) or interruption loops back to another write, which then meets the
        // deadline check.
        if (pr > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            lastError_ = Error::DeviceGone;
            return false;
        }
    }
    return true;
}

size_t SerialDevice::Read(uint8_t* buffer, size_t capacity) {
    if (fd_ < 0 || capacity == 0) return 0;
    lastError_ = Error::None;
    const int64_t start = NowMs();
    const int64_t totalDeadline = start + readTimeouts_.totalConstantMs +
                                  static_cast<int64_t>(readTimeouts_.totalMultiplierMs) * capacity;
    int64_t lastByteAt = -1;
    size_t got = 0;
    while (got < capacity) {
        const ssize_t n = ::read(fd_, buffer + got, capacity - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            lastByteAt = NowMs();
            continue;
        }
        if (n == 0) {
            // End of file on a terminal: the other side hung up.
            lastError_ = Error::DeviceGone;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            lastError_ = ErrnoToError(errno);
            break;
        }
        const int64_t now = NowMs();
        int64_t wait = totalDeadline - now;
        // After a byte has arrived, the wait is also capped at intervalMs past the latest byte.
        // For example, intervalMs 20, last byte at 1000 ms, now 1005 ms and a total deadline of
        // 1500 ms give a 15 ms wait.
        if (lastByteAt >= 0 && readTimeouts_.intervalMs > 0) {
            wait = std::min<int64_t>(wait, lastByteAt + readTimeouts_.intervalMs - now);
        }
        // With all timeouts zero there is no wait: the read returns what the first attempt found.
        if (wait <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        const int pr = ::poll(&p, 1, static_cast<int>(wait));
        if (pr < 0 && errno != EINTR) {
            lastError_ = Error::Io;
            break;
        }
        // An error or hang-up that still has data to read is left to the next read, which returns
        // the bytes first.
        if (pr > 0 && !(p.revents & POLLIN) && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            lastError_ = Error::DeviceGone;
            break;
        }
    }
    return got;
}

void SerialDevice::PurgeInput() {
    if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

void SerialDevice::PurgeAll() {
    if (fd_ >= 0) ::tcflush(fd_, TCIOFLUSH);
}

void SerialDevice::Close() {
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    // Reset even when nothing was open, so Close can be called any number of times.
    fd_ = -1;
    configured_ = false;
    baud_ = 0;
}

}  // namespace kxr
