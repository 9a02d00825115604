/*
 * Opens the port for service exchanges with the service stop-bit code and the current
 * CommSettings. It also reads unsigned decimal boxes.
 */
#include "service/service_port.h"

#include <climits>

#include "link/configured_port.h"

namespace kxr {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

int OpenServicePort(CSerialPort& port, uint32_t heldWaitMs) {
    return OpenConfiguredPort(port, kServiceStopBitCode, CommSettings, heldWaitMs);
}

// "  42 " gives 42. An empty box, "4 2", "-1" and anything beyond UINT32_MAX are refused. The
// running value is checked after every digit, so it cannot overflow.
std::optional<uint32_t> ParseUnsignedBox(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (digits == 0 || i != text.size()) return std::nullopt;
    return static_cast<uint32_t>(value);
}

Prompt NotUnsignedPrompt() {
    return Prompt{kNotUnsignedText, std::nullopt, PromptIcon::Warning};
}

}  // namespace kxr
