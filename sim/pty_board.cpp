#include "sim/pty_board.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/port_names.h"
#include "platform/serial_device.h"

namespace kxr::sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 256;
// How often an idle board looks for an exclusive-use mark left by a program that died
// holding the line (see ClearStaleExclusive).
constexpr int kIdleCheckMs = 1000;
// A program that stops reading its line would fill the pseudo-terminal; after this long the
// rest of an answer is dropped rather than holding up the board.
constexpr int kWriteStallMs = 500;
// After an unexpected error on the master side, wait this long before trying again.
constexpr auto kErrorBackoff = std::chrono::milliseconds(20);
constexpr speed_t kInitialSpeed = B9600;

std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

struct PtyBoard::Impl {
    explicit Impl(const PackConfig& config) : board(config) {}

    VirtualBoard board;

    mutable std::mutex mutex;  // guards the fields below that another thread reads
    std::string devicePath;
    int linkPort = 0;
    std::string linkDir;
    std::string linkPath;
    std::function<void(const std::string&)> onNewDevice;

    // Owned by the serving thread while it runs.
    int master = -1;
    int slaveKeeper = -1;  // keeps the line up while the program closes and reopens it
    int wake[2] = {-1, -1};
    std::thread thread;

    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::atomic<bool> lineTiming{false};
    std::atomic<uint32_t> turnaroundMs{kDefaultTurnaroundMs};
    std::atomic<int> hangUps{0};

    bool OpenPty(std::string* error);
    void ClosePty();
    bool MakeLink(std::string* error);
    void Serve();
    void HangUp();
    void Deliver(const Reply& reply, Clock::time_point requestEnd, int baud, int bitsPerByte);
    bool WaitUntil(Clock::time_point deadline);
    void WriteAll(const uint8_t* data, size_t n);
    void ClearStaleExclusive();
};

bool PtyBoard::Impl::OpenPty(std::string* error) {
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) {
        if (error) *error = Errno("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof(name)) != 0) {
        if (error) *error = Errno("pseudo-terminal setup");
        ::close(m);
        return false;
    }
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (s < 0 || ::tcgetattr(s, &tio) != 0) {
        if (error) *error = Errno("opening the slave side");
        if (s >= 0) ::close(s);
        ::close(m);
        return false;
    }
    // Raw from the start: no echo, no line editing, no character translation, so the first
    // request of a program that opens the line before configuring it arrives unchanged.
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, kInitialSpeed);
    ::cfsetospeed(&tio, kInitialSpeed);
    ::tcsetattr(s, TCSANOW, &tio);
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    master = m;
    slaveKeeper = s;
    std::lock_guard<std::mutex> lock(mutex);
    devicePath = name;
    return true;
}

void PtyBoard::Impl::ClosePty() {
    if (master >= 0) ::close(master);
    if (slaveKeeper >= 0) ::close(slaveKeeper);
    master = slaveKeeper = -1;
}

// Called with `mutex` held.
bool PtyBoard::Impl::MakeLink(std::string* error) {
    if (!MakeDirectories(linkDir)) {
        if (error) *error = "cannot create the ports directory " + linkDir;
        return false;
    }
    const std::string link = linkDir + "/COM" + std::to_string(linkPort);
    // Build the new link beside the old one and rename it over, so a program resolving the
    // port never finds it missing.
    const std::string tmp = link + ".new" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    if (::symlink(devicePath.c_str(), tmp.c_str()) != 0 ||
        ::rename(tmp.c_str(), link.c_str()) != 0) {
        if (error) *error = Errno(("linking " + link).c_str());
        ::unlink(tmp.c_str());
        return false;
    }
    linkPath = link;
    return true;
}

bool PtyBoard::Impl::WaitUntil(Clock::time_point deadline) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) return true;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        timespec ts{static_cast<time_t>(left.count() / 1000000000),
                    static_cast<long>(left.count() % 1000000000)};
        pollfd p{wake[0], POLLIN, 0};
        const int r = ::ppoll(&p, 1, &ts, nullptr);
        if (r > 0 || stop.load()) return false;
    }
}

void PtyBoard::Impl::WriteAll(const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n && master >= 0) {
        const ssize_t w = ::write(master, data + done, n - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN) return;
        pollfd p[2] = {{master, POLLOUT, 0}, {wake[0], POLLIN, 0}};
        if (::poll(p, 2, kWriteStallMs) <= 0 || p[1].revents) return;
    }
}

void PtyBoard::Impl::Deliver(const Reply& reply, Clock::time_point requestEnd, int baud,
                             int bitsPerByte) {
    const bool timed = lineTiming.load() && baud > 0;
    const auto byteTime = ByteTime(baud, bitsPerByte);
    auto start = Clock::now();
    if (timed) start = std::max(start, requestEnd) + std::chrono::milliseconds(turnaroundMs.load());
    start += std::chrono::milliseconds(reply.delayMs);
    if (!WaitUntil(start)) return;
    const uint8_t* bytes = reply.bytes.data();
    const size_t n = reply.bytes.size();
    if (!timed) {
        WriteAll(bytes, n);
        return;
    }
    // Byte i has fully arrived at start + (i + 1) byte times; hand over each byte then, or
    // several at once when the thread woke late.
    size_t sent = 0;
    while (sent < n) {
        const auto elapsed = Clock::now() - start;
        const size_t due = std::min<size_t>(n, static_cast<size_t>(elapsed / byteTime));
        if (due > sent) {
            WriteAll(bytes + sent, due - sent);
            sent = due;
        } else if (!WaitUntil(start + byteTime * static_cast<int64_t>(sent + 1))) {
            return;
        }
    }
}

// A program that dies holding the line leaves the terminal's exclusive-use mark set, and
// because the board keeps the slave side open the mark would stay and lock everyone else
// out. The core's serial device takes an flock before it sets the mark and clears the mark
// before it lets the lock go, so a mark with no lock behind it is a leftover.
void PtyBoard::Impl::ClearStaleExclusive() {
    int exclusive = 0;
    if (slaveKeeper < 0 || ::ioctl(slaveKeeper, TIOCGEXCL, &exclusive) != 0 || !exclusive) return;
    if (::flock(slaveKeeper, LOCK_EX | LOCK_NB) != 0) return;  // its holder is alive
    ::ioctl(slaveKeeper, TIOCNXCL);
    ::flock(slaveKeeper, LOCK_UN);
}

void PtyBoard::Impl::HangUp() {
    ClosePty();
    hangUps.fetch_add(1);
    std::string error;
    if (!OpenPty(&error)) {
        stop.store(true);
        return;
    }
    std::function<void(const std::string&)> callback;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (linkPort > 0) MakeLink(nullptr);
        callback = onNewDevice;
        path = devicePath;
    }
    if (callback) callback(path);
}

void PtyBoard::Impl::Serve() {
    uint8_t buf[kReadChunk];
    while (!stop.load()) {
        pollfd p[2] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}};
        const int r = ::poll(p, 2, kIdleCheckMs);
        if (stop.load()) break;
        if (r < 0) {
            if (errno != EINTR) WaitUntil(Clock::now() + kErrorBackoff);
            continue;
        }
        if (r == 0) {
            ClearStaleExclusive();
            continue;
        }
        const ssize_t n = ::read(master, buf, sizeof(buf));
        if (n <= 0) {
            // EAGAIN, or a line without its slave side (cannot happen while slaveKeeper is
            // open): nothing to read; never spin on it.
            if (n < 0 && errno != EAGAIN && errno != EINTR) WaitUntil(Clock::now() + kErrorBackoff);
            continue;
        }
        const auto arrived = Clock::now();
        // The program's line settings: the pseudo-terminal keeps one set for both sides.
        termios tio{};
        int baud = 0;
        int bitsPerByte = kBitsPerByte;
        if (::tcgetattr(master, &tio) == 0) {
            baud = SpeedToBaud(::cfgetospeed(&tio));
            if (tio.c_cflag & CSTOPB) ++bitsPerByte;
        }
        board.SetLineBaud(baud);
        auto requestEnd = arrived;
        for (const Reply& reply : board.Feed(buf, static_cast<size_t>(n))) {
            if (reply.hangUp) {
                HangUp();
                break;
            }
            requestEnd += ByteTime(baud, bitsPerByte) * static_cast<int64_t>(reply.requestSize);
            Deliver(reply, requestEnd, baud, bitsPerByte);
        }
    }
    running.store(false);
}

PtyBoard::PtyBoard(const PackConfig& config) : impl_(std::make_unique<Impl>(config)) {}

PtyBoard::~PtyBoard() {
    Stop();
}

bool PtyBoard::Start(std::string* error) {
    Impl& d = *impl_;
    if (d.running.load()) return true;
    if (d.thread.joinable()) d.thread.join();  // a thread that ended on its own
    if (d.wake[0] < 0 && ::pipe2(d.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = Errno("pipe");
        return false;
    }
    if (!d.OpenPty(error)) return false;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (d.linkPort > 0 && !d.MakeLink(error)) {
            d.ClosePty();
            return false;
        }
    }
    d.stop.store(false);
    d.running.store(true);
    d.thread = std::thread([&d] { d.Serve(); });
    return true;
}

void PtyBoard::Stop() {
    Impl& d = *impl_;
    if (d.thread.joinable()) {
        d.stop.store(true);
        const uint8_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(d.wake[1], &one, 1);
        d.thread.join();
    }
    d.ClosePty();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.linkPath.empty()) {
            // Remove the link only while it is still ours.
            char target[512] = {};
            const ssize_t len = ::readlink(d.linkPath.c_str(), target, sizeof(target) - 1);
            if (len > 0 && d.devicePath == std::string(target, static_cast<size_t>(len)))
                ::unlink(d.linkPath.c_str());
        }
        d.devicePath.clear();
    }
    for (int& fd : d.wake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    d.running.store(false);
}

bool PtyBoard::Running() const {
    return impl_->running.load();
}

std::string PtyBoard::DevicePath() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->devicePath;
}

bool PtyBoard::LinkAsCom(int portNumber, const std::string& dir, std::string* error) {
    Impl& d = *impl_;
    if (portNumber <= 0) {
        if (error) *error = "port numbers start at 1";
        return false;
    }
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.devicePath.empty()) {
        if (error) *error = "the board is not started";
        return false;
    }
    const std::string link = dir + "/COM" + std::to_string(portNumber);
    struct stat entry {};
    if (::lstat(link.c_str(), &entry) == 0) {
        struct stat target {};
        if (!S_ISLNK(entry.st_mode)) {
            if (error) *error = link + " exists and is not a link: not replacing it";
            return false;
        }
        if (::stat(link.c_str(), &target) == 0) {
            char to[512] = {};
            const ssize_t len = ::readlink(link.c_str(), to, sizeof(to) - 1);
            if (error)
                *error = link + " leads to " + std::string(to, len > 0 ? size_t(len) : 0) +
                         ", which is present (another board or an adapter): choose another port "
                         "number";
            return false;
        }
    }
    d.linkPort = portNumber;
    d.linkDir = dir;
    return d.MakeLink(error);
}

std::string PtyBoard::LinkPath() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->linkPath;
}

void PtyBoard::SetOnNewDevice(std::function<void(const std::string& path)> callback) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->onNewDevice = std::move(callback);
}

int PtyBoard::HangUps() const {
    return impl_->hangUps.load();
}

void PtyBoard::SetLineTiming(bool enabled, uint32_t turnaroundMs) {
    impl_->turnaroundMs.store(turnaroundMs);
    impl_->lineTiming.store(enabled);
}

VirtualBoard& PtyBoard::Board() {
    return impl_->board;
}

}  // namespace kxr::sim
