// The broker address: what is taken, what is refused and why, and that no message shows a
// password.
#include "mqtt/mqtt_url.h"

#include <gtest/gtest.h>

namespace kxr::mqtt {
namespace {

// Each row is an address the parser accepts and the parts it must yield. The scheme is matched in
// any case. The port defaults to 1883 for mqtt and 8883 for mqtts. User and password are
// %-decoded, and an IPv6 host comes back without its brackets. In "u:p@ss@h" the host starts after
// the last '@', so the password keeps the first one.
TEST(MqttUrl, AddressesAreTakenApart) {
    struct Case {
        const char* text;
        bool tls;
        const char* host;
        int port;
        const char* user;
        const char* password;  // null: none given
    };
    // clang-format off
    const Case cases[] = {
        {"mqtt://broker",                       false, "broker",        1883,  "",     nullptr},
        {"mqtts://broker.lan",                  true,  "broker.lan",    8883,  "",     nullptr},
        {"MQTT://10.0.0.2:1884/",               false, "10.0.0.2",      1884,  "",     nullptr},
        {"mqtt://bench@h",                      false, "h",             1883,  "bench", nullptr},
        {"mqtt://bench:@h",                     false, "h",             1883,  "bench", ""},
        {"mqtt://a%40b:p%3Aw%2F@h:65535",       false, "h",             65535, "a@b",  "p:w/"},
        {"mqtt://u:p@ss@h",                     false, "h",             1883,  "u",    "p@ss"},
        {"mqtts://u:pw@[::1]:8884",             true,  "::1",           8884,  "u",    "pw"},
        {"mqtt://[fe80::1:2]",                  false, "fe80::1:2",     1883,  "",     nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        const MqttUrlResult r = ParseMqttUrl(c.text);
        // ASSERT ends this case on a refusal, since the checks below dereference r.url; the
        // parser's own error is printed to show why it refused.
        ASSERT_TRUE(r.url) << c.text << ": " << r.error;
        EXPECT_EQ(r.url->tls, c.tls) << c.text;
        EXPECT_EQ(r.url->host, c.host) << c.text;
        EXPECT_EQ(r.url->port, c.port) << c.text;
        EXPECT_EQ(r.url->user, c.user) << c.text;
        // An empty password and no password differ: "bench:@h" must give a set optional holding
        // "", while "bench@h" gives an empty optional.
        EXPECT_EQ(r.url->password.has_value(), c.password != nullptr) << c.text;
        if (c.password) {
            EXPECT_EQ(*r.url->password, c.password) << c.text;
        }
    }
    // BrokerName puts an IPv6 host back inside brackets and appends the port, here the mqtts
    // default 8883.
    EXPECT_EQ(BrokerName(*ParseMqttUrl("mqtts://[::1]").url), "[::1]:8883");
}

// Every refusal leaves url empty and gives its exact reason in error. A port that is not all
// digits names only its text; a numeric one outside 1 to 65535 also names the range.
TEST(MqttUrl, BadAddressesSayWhy) {
    struct Case {
        const char* text;
        const char* error;
    };
    // clang-format off
    const Case cases[] = {
        {"broker:1883",             "the address starts with mqtt:// or mqtts://"},
        {"tcp://broker",            "the address starts with mqtt:// or mqtts://"},
        {"mqtt://",                 "the address names no host"},
        {"mqtt://u:p@",             "the address names no host"},
        {"mqtt://:1883",            "the address names no host"},
        {"mqtt://h:",               "bad port ''"},
        {"mqtt://h:0",              "bad port '0' (1 to 65535)"},
        {"mqtt://h:65536",          "bad port '65536' (1 to 65535)"},
        {"mqtt://h:18x3",           "bad port '18x3'"},
        {"mqtt://h/topic",          "an address has no path: mqtt://[user[:password]@]host[:port]"},
        {"mqtt://::1",              "an IPv6 address goes in []: mqtt://[::1]:1883"},
        {"mqtt://fe80::1:1883",     "an IPv6 address goes in []: mqtt://[::1]:1883"},
        {"mqtt://[::1",             "an IPv6 address needs its closing ']'"},
        {"mqtt://[host]",           "bad IPv6 address 'host'"},
        {"mqtt://[::1]x",           "unexpected text after ']'"},
        {"mqtt://a b",              "bad host name 'a b' (an IPv6 address goes in [])"},
        {"mqtt://u:p%zz@h",         "bad %-escape in the password"},
        {"mqtt://u%4@h",            "bad %-escape in the user name"},
        {"mqtt://:pw@h",            "the user name before '@' is empty"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const MqttUrlResult r = ParseMqttUrl(c.text);
        EXPECT_FALSE(r.url) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

// Redaction works on the text alone, so it also hides passwords in addresses the parser refuses,
// such as a wrong scheme or none at all. Everything between the first ':' after the user and the
// last '@' becomes ***. Text without a password is returned unchanged, even when it has a ':'
// before the port.
TEST(MqttUrl, RedactionHidesEveryPassword) {
    // clang-format off
    const std::pair<const char*, const char*> cases[] = {
        {"mqtt://u:secret@h:1",     "mqtt://u:***@h:1"},
        {"mqtt://u:se@cret@h",      "mqtt://u:***@h"},
        {"mqtts://u:s:e:c@[::1]:5", "mqtts://u:***@[::1]:5"},
        {"mqtt://u@h:1",            "mqtt://u@h:1"},
        {"mqtt://h:1",              "mqtt://h:1"},
        {"bogus://u:secret@h",      "bogus://u:***@h"},
        {"u:secret@h",              "u:***@h"},
    };
    // clang-format on
    for (const auto& [text, shown] : cases) EXPECT_EQ(RedactedUrl(text), shown) << text;
}

}  // namespace
}  // namespace kxr::mqtt
