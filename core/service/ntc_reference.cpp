/*
 * Turns an NTC reference box into tenths of a degree Celsius and that value into a register value
 * in tenths of a kelvin. It also finds which enable-mask bit a reference row calibrates. The whole
 * part, the single tenth digit and the sign are read separately, then combined.
 */
#include "service/ntc_reference.h"

#include <cstdlib>

#include "link/pack_status.h"

namespace kxr {
namespace {

// Clamping the whole part here keeps w * 10 + 9 within INT32_MAX.
constexpr int64_t kMaxWhole = (INT32_MAX - 9) / 10;  // w * 10 + f stays within 32 bits

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal integer at the start of `text`: blanks, an optional sign, digits. False when no
// digit follows.
bool ReadWhole(const std::string& text, int64_t& value) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    // A sign before the whole part is consumed here. The final sign is taken from StartsNegative,
    // because "-0" reads as plain 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size() || !IsDigit(text[i])) return false;
    int64_t v = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > kMaxWhole) v = kMaxWhole;
    }
    value = negative ? -v : v;
    return true;
}

bool StartsNegative(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i < text.size() && text[i] == '-';
}

}  // namespace

NtcReference ReadNtcReference(const std::string& text) {
    if (text.empty()) return {NtcBox::Empty, 0};
    const size_t dot = text.find('.');
    int64_t whole = 0;
    const bool wholeRead = ReadWhole(dot == std::string::npos ? text : text.substr(0, dot), whole);
    int64_t tenth = 0;
    bool tenthRead = false;
    // Only the first digit after the dot is used, so "25.67" gives a tenth of 6.
    if (dot != std::string::npos && dot + 1 < text.size() && IsDigit(text[dot + 1])) {
        tenth = text[dot + 1] - '0';
        tenthRead = true;
    }
    if (!wholeRead && !tenthRead) return {NtcBox::NotNumber, 0};
    // Example: "-.5". ReadWhole fails on "-", the tenth is 5, and StartsNegative gives -5.
    const int64_t magnitude = std::llabs(whole) * 10 + tenth;
    return {NtcBox::Number, static_cast<int32_t>(StartsNegative(text) ? -magnitude : magnitude)};
}

uint16_t NtcReferenceRegisterValue(int32_t tenthsCelsius) {
    // Adds kKelvinZeroTenths to the tenths of °C, then keeps the low 16 bits.
    return static_cast<uint16_t>(static_cast<int64_t>(tenthsCelsius) + kKelvinZeroTenths);
}

int NtcBitForRow(uint16_t mask, int row) {
    // Example: mask 0x2C sets bits 2, 3 and 5. Row 2 gives bit 3 and row 4 gives -1. A row of 0 or
    // below never matches, so it also gives -1.
    int seen = 0;
    for (int bit = 0; bit < kNtcMaskBits; ++bit) {
        if (!(mask & (1u << bit))) continue;
        if (++seen == row) return bit;
    }
    return -1;
}

}  // namespace kxr
