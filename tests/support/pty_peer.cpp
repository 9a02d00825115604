/*
 * Opens a pseudo-terminal in raw, non-blocking mode for tests to talk to through its path. The
 * constructor holds the slave end open itself, so the code under test can open Path() while the
 * test works the master side. Receive waits on the master with poll until it has n bytes or the
 * deadline passes. Send retries until every byte is written. HangUp closes both ends, after which
 * Receive and Send return at once.
 */
#include "support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace kxr::test {

PtyPeer::PtyPeer() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    path_ = ::ptsname(master_);
    slaveKeeper_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Raw mode turns off echo and line editing, so bytes pass through both ways unchanged.
    termios tio{};
    ::tcgetattr(slaveKeeper_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slaveKeeper_, TCSANOW, &tio);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPeer::~PtyPeer() {
    if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
    if (master_ >= 0) ::close(master_);
}

std::vector<uint8_t> PtyPeer::Receive(size_t n, int timeoutMs) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> got;
    while (got.size() < n && master_ >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        // With timeoutMs of 0 the loop ends here on the first pass and returns nothing.
        if (left <= 0) break;
        pollfd p{master_, POLLIN, 0};
        // A poll timeout or interruption loops back to the deadline check.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        uint8_t buf[256];
        // Asks only for the bytes still missing, so the result never holds more than n.
        const ssize_t r = ::read(master_, buf, std::min(sizeof(buf), n - got.size()));
        if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
}

void PtyPeer::Send(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size() && master_ >= 0) {
        const ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (w > 0)
            done += static_cast<size_t>(w);
        else
            ::usleep(1000);
    }
}

void PtyPeer::HangUp() {
    if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
    slaveKeeper_ = -1;
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

}  // namespace kxr::test
