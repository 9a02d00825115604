/*
 * Builds JSON text by hand: quoted, escaped strings and numbers with a fixed count of decimals.
 */
#include "platform/json_writer.h"

#include <cmath>
#include <cstdio>

namespace kxr {

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    // Bytes at 0x20 and above pass through unchanged, so multi-byte UTF-8 sequences stay intact.
    // Only quotes, backslashes and control bytes are escaped.
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string JsonFixed(double value, int decimals) {
    // NaN and infinities have no JSON number form, so they become null.
    if (!std::isfinite(value)) return "null";
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.*f", decimals, value);
    return buf;
}

}  // namespace kxr
