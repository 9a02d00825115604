// Any text as a tenths field ("Rate of Discharge", "Resistor"): the value stays within the
// limit, the text is cut one character after its first decimal point (nothing after that
// changes the value), and every value the page can show reads back as itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "params/page_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kxr;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<int64_t> value = TenthsFromText(text);
    if (value && (*value > kTenthsLimit || *value < -kTenthsLimit)) __builtin_trap();

    const size_t point = text.find('.');
    if (point != std::string_view::npos && point + 2 <= text.size()) {
        std::string cut(text.substr(0, point + 2));
        if (TenthsFromText(cut) != value) __builtin_trap();
        cut += "9x.";
        if (TenthsFromText(cut) != value) __builtin_trap();
    }

    if (value && *value >= 0 && *value <= UINT32_MAX) {
        const std::string shown = TenthsToText(static_cast<uint32_t>(*value));
        if (TenthsFromText(shown) != value) __builtin_trap();
    }
    return 0;
}
