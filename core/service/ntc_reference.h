#pragma once
#include <cstdint>
#include <string>

namespace kxr {

// What an NTC reference box holds.
enum class NtcBox {
    Empty,      // no text: the sensor is not calibrated
    Number,     // a temperature, in `tenths`
    NotNumber,  // text with no number in it at all: refused before anything is sent
};

struct NtcReference {
    NtcBox box = NtcBox::Empty;
    int32_t tenths = 0;  // tenths of a degree Celsius
};

// Reads an NTC reference box. With a ".", the part before it is read as a decimal integer w
// (leading blanks and a sign allowed, reading stops at the first other character) and the one
// character after it as a digit f; a second decimal is ignored and an unreadable part counts
// as 0. Without ".", the whole text is w and f = 0. The reference is w * 10 + f, negated when
// the text starts with "-": "-0.5" gives -5, "25.67" gives 256. A text in which neither part
// can be read is NotNumber, so that a typing slip never calibrates a sensor to 0 degrees C.
// Magnitudes beyond the 32-bit range are held at its limit instead of overflowing.
NtcReference ReadNtcReference(const std::string& text);

// The 16-bit value written to a temperature calibration register: tenths of a kelvin.
uint16_t NtcReferenceRegisterValue(int32_t tenthsCelsius);

constexpr int kNtcMaskBits = 8;

// NTC reference row `row` (1 ... 8) calibrates the sensor on the row-th set bit of the NTC
// enable mask (bits 0 ... 7); its bit index, or -1 when the mask has fewer set bits.
int NtcBitForRow(uint16_t mask, int row);

}  // namespace kxr
