#include "metrics/metrics_server.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <prometheus/exposer.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace kxr::metrics {
namespace {

// One thread answers the scrapes: a scrape is a few kilobytes, taken every few seconds.
constexpr size_t kServerThreads = 1;

// Binds a socket to the address and lets it go again, to learn why the server could not
// bind: the server itself reports no reason. Empty when the address can be bound.
std::string BindProblem(const MetricsAddress& at) {
    const int fd = ::socket(at.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    const int on = 1;
    // As the server does, so that a socket still in TIME_WAIT does not count as taken.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    int rc = 0;
    if (at.ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(at.port));
        ::inet_pton(AF_INET6, at.host.c_str(), &a.sin6_addr);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(at.port));
        ::inet_pton(AF_INET, at.host.c_str(), &a.sin_addr);
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    if (rc == 0) rc = ::listen(fd, 1);
    const std::string problem = rc == 0 ? std::string() : std::strerror(errno);
    ::close(fd);
    return problem;
}

}  // namespace

bool ServesIpv6() {
    return mg_check_feature(MG_FEATURES_IPV6) != 0;
}

std::unique_ptr<MetricsServer> MetricsServer::Start(const MetricsAddress& at,
                                                    const PackMetrics& metrics,
                                                    std::string& error) {
    std::unique_ptr<MetricsServer> server(new MetricsServer());
    server->at_ = at;
    if (at.ipv6 && !ServesIpv6()) {
        error = "the HTTP server library has no IPv6; give an IPv4 address (127.0.0.1)";
        return nullptr;
    }
    error = BindProblem(at);
    if (!error.empty()) return nullptr;
    try {
        server->exposer_ = std::make_unique<prometheus::Exposer>(at.Text(), kServerThreads);
    } catch (const std::exception&) {
        // Taken in the moment between the look and the bind, or refused for another reason.
        error = BindProblem(at);
        if (error.empty()) error = "the server could not bind it";
        return nullptr;
    }
    server->exposer_->RegisterCollectable(metrics.Registry());
    const std::vector<int> ports = server->exposer_->GetListeningPorts();
    server->port_ = ports.empty() ? at.port : ports[0];
    return server;
}

MetricsServer::~MetricsServer() = default;

std::string MetricsServer::Url() const {
    MetricsAddress bound = at_;
    bound.port = port_;
    return "http://" + bound.Text() + "/metrics";
}

}  // namespace kxr::metrics
