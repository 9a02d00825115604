// Any text as a broker address (--mqtt) and as a metrics address (--metrics): parsing never
// fails other than by saying why, an address taken has a usable port and host, and a
// password never survives in the text shown for an address.
#include <cstddef>
#include <cstdint>
#include <string>

#include "metrics/metrics_address.h"
#include "mqtt/mqtt_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const kxr::mqtt::MqttUrlResult r = kxr::mqtt::ParseMqttUrl(text);
    if (r.url.has_value() == !r.error.empty()) __builtin_trap();
    const std::string shown = kxr::mqtt::RedactedUrl(text);
    if (r.url) {
        if (r.url->host.empty() || r.url->port < 1 || r.url->port > 65535) __builtin_trap();
        (void)kxr::mqtt::BrokerName(*r.url);
        // A password written in the address is not in what messages show of it (a password
        // that also stands elsewhere in the text, or has a star that the mask could make, proves
        // nothing).
        const std::string& pw = r.url->password.value_or("");
        if (pw.size() >= 4 && pw.find('*') == std::string::npos &&
            text.find(pw) == text.rfind(pw) && shown.find(pw) != std::string::npos &&
            text.find(":" + pw + "@") != std::string::npos)
            __builtin_trap();
    }

    kxr::metrics::MetricsAddress at;
    std::string error;
    const bool ok = kxr::metrics::ParseMetricsAddress(text, at, error);
    if (ok == !error.empty()) __builtin_trap();
    if (ok && (at.host.empty() || at.port < 0 || at.port > 65535)) __builtin_trap();
    if (ok) (void)at.Text();
    return 0;
}
