#include "mqtt_url.h"

#include <cctype>

namespace kxr::mqtt {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes each "%XY" into one byte, for example "p%40ss" becomes "p@ss" (hi 4, lo 0, 64). A '%'
// without two hex digits after it, as in "a%4" or "%zz", fails.
bool PercentDecode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // The bounds checks turn a '%' near the end into -1, so nothing is read past the string.
        const int hi = i + 1 < in.size() ? HexDigit(in[i + 1]) : -1;
        const int lo = i + 2 < in.size() ? HexDigit(in[i + 2]) : -1;
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

MqttUrlResult Fail(std::string why) {
    return MqttUrlResult{std::nullopt, std::move(why)};
}

bool HostCharOk(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Letters, digits, '-', '.', '_' and any byte from 0x80 up pass, so UTF-8 names are kept; ':'
    // never passes.
    return std::isalnum(u) || c == '-' || c == '.' || c == '_' || u >= 0x80;
}

}  // namespace

MqttUrlResult ParseMqttUrl(const std::string& text) {
    MqttUrl url;
    size_t at = 0;
    if (StartsWithNoCase(text, "mqtts://")) {
        url.tls = true;
        url.port = kMqttsPort;
        at = 8;
    } else if (StartsWithNoCase(text, "mqtt://")) {
        at = 7;
    } else {
        return Fail("the address starts with mqtt:// or mqtts://");
    }
    std::string rest = text.substr(at);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('/') != std::string::npos || rest.find('?') != std::string::npos ||
        rest.find('#') != std::string::npos)
        return Fail("an address has no path: mqtt://[user[:password]@]host[:port]");

    // The last '@' ends the user info, so an unescaped '@' in the password survives: "u:p@ss@host"
    // gives the user info "u:p@ss".
    const size_t userEnd = rest.rfind('@');
    if (userEnd != std::string::npos) {
        const std::string info = rest.substr(0, userEnd);
        rest = rest.substr(userEnd + 1);
        // The first ':' splits user from password, so the password may hold further colons;
        // without one, substr takes the whole user info.
        const size_t colon = info.find(':');
        if (!PercentDecode(info.substr(0, colon), url.user))
            return Fail("bad %-escape in the user name");
        // Only a colon sets a password, so "u:@host" gives an empty password and "u@host" none.
        if (colon != std::string::npos) {
            std::string password;
            if (!PercentDecode(info.substr(colon + 1), password))
                return Fail("bad %-escape in the password");
            url.password = password;
        }
        if (url.user.empty()) return Fail("the user name before '@' is empty");
    }

    std::string portText;
    bool hasPort = false;
    // "[::1]:1883" gives the host "::1" and the port text "1883"; the host may hold only hex
    // digits, ':' and '.', with at least one ':'.
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return Fail("an IPv6 address needs its closing ']'");
        url.host = rest.substr(1, close - 1);
        for (char c : url.host)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return Fail("bad IPv6 address '" + url.host + "'");
        if (url.host.find(':') == std::string::npos)
            return Fail("bad IPv6 address '" + url.host + "'");
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return Fail("unexpected text after ']'");
            portText = after.substr(1);
            hasPort = true;
        }
    } else {
        // Two or more colons outside brackets can only be an unbracketed IPv6 address, such as
        // "::1".
        if (rest.find(':') != rest.rfind(':'))
            return Fail("an IPv6 address goes in []: mqtt://[::1]:1883");
        const size_t colon = rest.find(':');
        url.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            hasPort = true;
        }
        for (char c : url.host)
            if (!HostCharOk(c))
                return Fail("bad host name '" + url.host + "' (an IPv6 address goes in [])");
    }
    if (url.host.empty()) return Fail("the address names no host");
    if (hasPort) {
        // Five digits at most keeps the sum at 99999 or less, so it cannot overflow before the
        // range check; leading zeros pass ("01883" is 1883), "0" and "65536" do not.
        if (portText.empty() || portText.size() > 5) return Fail("bad port '" + portText + "'");
        long port = 0;
        for (char c : portText) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return Fail("bad port '" + portText + "'");
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) return Fail("bad port '" + portText + "' (1 to 65535)");
        url.port = static_cast<int>(port);
    }
    return MqttUrlResult{url, std::string()};
}

std::string BrokerName(const MqttUrl& url) {
    // A colon can only have reached the host through the bracketed form, so it marks IPv6: "::1"
    // with 1883 gives "[::1]:1883".
    const bool v6 = url.host.find(':') != std::string::npos;
    return (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

std::string RedactedUrl(const std::string& text) {
    const size_t scheme = text.find("://");
    const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t userEnd = text.rfind('@');
    if (userEnd == std::string::npos || userEnd < from) return text;
    const size_t colon = text.find(':', from);
    if (colon == std::string::npos || colon > userEnd) return text;
    return text.substr(0, colon + 1) + "***" + text.substr(userEnd);
}

}  // namespace kxr::mqtt
