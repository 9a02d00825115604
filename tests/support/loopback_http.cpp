/*
 * Makes HTTP/1.0 GET requests to a local port and finds free local ports, for tests of a server on
 * 127.0.0.1. HttpGet connects, sends the request and reads until the server closes, with every
 * wait bounded by one deadline. It then splits off the status code and the body. On any failure it
 * returns the reply unchanged from its defaults.
 */
#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace kxr::test {
namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Waits for the socket to be ready for `events` until `deadline`.
bool Ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline already reached returns false without polling.
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) == 1;
}

}  // namespace

// One deadline covers connecting, sending and receiving, so a stalled server cannot hold the test
// past `limit`.
HttpReply HttpGet(int port, const std::string& pathAndQuery, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    HttpReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return reply;
    const sockaddr_in a = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return reply;
    }
    const std::string request =
        "GET " + pathAndQuery + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    size_t sent = 0;
    while (sent < request.size() && Ready(fd, POLLOUT, deadline)) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string raw;
    char buf[4096];
    // HTTP/1.0: the server closes the connection after the answer.
    while (sent == request.size() && Ready(fd, POLLIN, deadline)) {
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        raw.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // "HTTP/1.1 200 OK\r\n...\r\n\r\nbody"
    const size_t space = raw.find(' ');
    const size_t headerEnd = raw.find("\r\n\r\n");
    // The reply must start with "HTTP/" and contain both a space and the blank line ending the
    // headers.
    if (raw.rfind("HTTP/", 0) != 0 || space == std::string::npos || headerEnd == std::string::npos)
        return reply;
    // The status code is the number after the first space, such as 200.
    reply.status = std::atoi(raw.c_str() + space + 1);
    reply.body = raw.substr(headerEnd + 4);
    return reply;
}

// Binding to port 0 makes the kernel choose a free port, which getsockname reveals; 0 means none
// was found.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof(a);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

}  // namespace kxr::test
