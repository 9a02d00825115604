// The --metrics address: what is served where, and what is refused with which reason.
#include "metrics/metrics_address.h"

#include <gtest/gtest.h>

#include <string>

namespace kxr::metrics {
namespace {

TEST(MetricsAddress, TakesAddressAndPortAndServesLocallyByDefault) {
    struct Case {
        const char* text;
        const char* bound;  // as the server binds it
    };
    // clang-format off
    const Case cases[] = {
        {"9464",              "127.0.0.1:9464"},
        {"0",                 "127.0.0.1:0"},
        {"127.0.0.1:9464",    "127.0.0.1:9464"},
        {"localhost:9464",    "127.0.0.1:9464"},
        {"0.0.0.0:65535",     "0.0.0.0:65535"},
        {"192.168.10.2:80",   "192.168.10.2:80"},
        {"[::1]:9464",        "[::1]:9464"},
        {"[fe80::1]:1",       "[fe80::1]:1"},
    };
    // clang-format on
    for (const Case& c : cases) {
        MetricsAddress a;
        std::string error;
        // The parser's message is printed when a valid text is refused.
        ASSERT_TRUE(ParseMetricsAddress(c.text, a, error)) << c.text << ": " << error;
        EXPECT_EQ(a.Text(), c.bound) << c.text;
    }
}

// Each refusal has a fixed message. The table shows leading zeros refused even when the value
// fits, and host names other than localhost refused. An unbracketed IPv6 address is answered with
// the bracketed form to use, and an IPv4 address inside brackets is refused as IPv6.
TEST(MetricsAddress, RefusesWhatCannotBeServedWithTheReason) {
    struct Case {
        const char* text;
        const char* error;
    };
    // clang-format off
    const Case cases[] = {
        {"",                  "no port in ''"},
        {"127.0.0.1",         "no port in '127.0.0.1'"},
        {"localhost",         "no port in 'localhost'"},
        {"127.0.0.1:",        "bad port '': 0 (any free port) to 65535"},
        {"127.0.0.1:65536",   "bad port '65536': 0 (any free port) to 65535"},
        {"127.0.0.1:-1",      "bad port '-1': 0 (any free port) to 65535"},
        {"127.0.0.1:94x",     "bad port '94x': 0 (any free port) to 65535"},
        {"127.0.0.1:0009464", "bad port '0009464': 0 (any free port) to 65535"},
        {"99999",             "bad port '99999': 0 (any free port) to 65535"},
        {"example.org:9464",  "bad address 'example.org': give a numeric IPv4 address, [IPv6] or localhost"},
        {"127.0.0.256:9464",  "bad address '127.0.0.256': give a numeric IPv4 address, [IPv6] or localhost"},
        {":9464",             "bad address '': give a numeric IPv4 address, [IPv6] or localhost"},
        {"::1:9464",          "an IPv6 address goes in brackets: '[::1]:9464', not '::1:9464'"},
        {"[::1]",             "no port in '[::1]'"},
        {"[::1:9464",         "no closing ']' in '[::1:9464'"},
        {"[127.0.0.1]:9464",  "bad IPv6 address '127.0.0.1'"},
    };
    // clang-format on
    for (const Case& c : cases) {
        MetricsAddress a;
        // A port set before the call: a refused text must leave it at 1234, so a failed parse does
        // not half-fill the address.
        a.port = 1234;
        std::string error;
        EXPECT_FALSE(ParseMetricsAddress(c.text, a, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(a.port, 1234) << c.text << ": a refused address leaves the old one";
    }
}

}  // namespace
}  // namespace kxr::metrics
