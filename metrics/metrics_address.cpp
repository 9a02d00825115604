/*
 * Turns the user's metrics address text into a MetricsAddress: "[IPv6]:PORT", "HOST:PORT" or a
 * bare "PORT" on the default host, with "localhost" mapped to it. Hosts must be numeric and pass
 * inet_pton; ports must be plain digits up to 65535. Text writes the same forms back.
 */
#include "metrics/metrics_address.h"

#include <arpa/inet.h>

namespace kxr::metrics {
namespace {

constexpr int kMaxPort = 65535;

// At most five digits keeps `v` under 100000, so it cannot overflow. "70000" fails the range test,
// and "+80" fails on its sign.
bool ParsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > kMaxPort) return false;
    port = v;
    return true;
}

}  // namespace

std::string MetricsAddress::Text() const {
    const std::string h = ipv6 ? "[" + host + "]" : host;
    return h + ":" + std::to_string(port);
}

bool ParseMetricsAddress(const std::string& text, MetricsAddress& out, std::string& error) {
    MetricsAddress a;
    std::string host;
    std::string port;
    // For "[::1]:9464", `close` is 4, the host is "::1" and the port starts at close + 2, giving
    // "9464".
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) {
            error = "no closing ']' in '" + text + "'";
            return false;
        }
        host = text.substr(1, close - 1);
        if (close + 1 >= text.size() || text[close + 1] != ':') {
            error = "no port in '" + text + "'";
            return false;
        }
        port = text.substr(close + 2);
        a.ipv6 = true;
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            // Only digits: a port on this machine; anything else is an address without a port.
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
                error = "no port in '" + text + "'";
                return false;
            }
            host = kDefaultMetricsHost;
            port = text;
        } else {
            // More than one colon outside brackets means an IPv6 address without brackets.
            if (text.find(':') != colon) {
                error = "an IPv6 address goes in brackets: '[::1]:9464', not '" + text + "'";
                return false;
            }
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
        }
        // Only the unbracketed form maps localhost; "[localhost]" fails the IPv6 check.
        if (host == "localhost") host = kDefaultMetricsHost;
    }
    // 16 bytes hold an IPv6 address; the parsed bytes themselves are not kept.
    unsigned char buf[16];
    if (!a.ipv6 && (host.empty() || ::inet_pton(AF_INET, host.c_str(), buf) != 1)) {
        error = "bad address '" + host + "': give a numeric IPv4 address, [IPv6] or localhost";
        return false;
    }
    if (a.ipv6 && ::inet_pton(AF_INET6, host.c_str(), buf) != 1) {
        error = "bad IPv6 address '" + host + "'";
        return false;
    }
    if (!ParsePort(port, a.port)) {
        error = "bad port '" + port + "': 0 (any free port) to 65535";
        return false;
    }
    a.host = host;
    // `out` is written only on success.
    out = a;
    return true;
}

}  // namespace kxr::metrics
