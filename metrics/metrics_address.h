#pragma once
#include <string>

namespace kxr::metrics {

// Where the metrics are served when only a port is given: this machine only.
constexpr const char* kDefaultMetricsHost = "127.0.0.1";

// An address to serve metrics on: a numeric IPv4 or IPv6 address and a port (0: any free
// port, chosen when the server starts).
struct MetricsAddress {
    std::string host;  // "127.0.0.1", "::1"
    bool ipv6 = false;
    int port = 0;
    // "127.0.0.1:9464", "[::1]:9464": the form the server binds to and messages show.
    std::string Text() const;
};

// Parses "ADDR:PORT", "[IPV6]:PORT" or "PORT" ("localhost" is 127.0.0.1). On failure returns
// false with the reason in `error` ("no port in '127.0.0.1'", ...).
bool ParseMetricsAddress(const std::string& text, MetricsAddress& out, std::string& error);

}  // namespace kxr::metrics
