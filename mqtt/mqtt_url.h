#pragma once
#include <optional>
#include <string>

namespace kxr::mqtt {

constexpr int kMqttPort = 1883;
constexpr int kMqttsPort = 8883;

// A broker address: mqtt://[user[:password]@]host[:port] or mqtts://..., the user and the
// password percent-decoded, an IPv6 host in brackets (kept without them).
struct MqttUrl {
    bool tls = false;
    std::string host;
    int port = kMqttPort;
    std::string user;
    std::optional<std::string> password;
};

struct MqttUrlResult {
    std::optional<MqttUrl> url;
    std::string error;  // why the text is not an address; empty when it is
};
MqttUrlResult ParseMqttUrl(const std::string& text);

// "host:port", "[v6]:port": the broker in messages.
std::string BrokerName(const MqttUrl& url);
// The text as given with the password replaced by "***", for messages about an address that
// may not parse.
std::string RedactedUrl(const std::string& text);

}  // namespace kxr::mqtt
