/*
 * Gives ParamRecord whole-record zeroing and bytewise equality, and reads and stores its three
 * counted texts and its protection counters. TextElement and SetTextElement pick a text by index,
 * which hides that two texts hold 16-bit elements and the third 8-bit ones. Element 0 holds the
 * character count. RecordText, SetRecordText and StoreCountedText each keep that count at no more
 * than 31.
 */
#include "params/param_record.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace kxr {
namespace {

// Element access over the two element widths of the texts.
uint16_t TextElement(const ParamRecord& r, int text, int i) {
    switch (text) {
        case 0:
            return r.ManufacturerName[i];
        case 1:
            return r.DeviceName[i];
        default:
            // Any index other than 0 and 1 selects BarCode.
            return r.BarCode[i];
    }
}

void SetTextElement(ParamRecord& r, int text, int i, uint8_t v) {
    switch (text) {
        case 0:
            r.ManufacturerName[i] = v;
            break;
        case 1:
            r.DeviceName[i] = v;
            break;
        default:
            r.BarCode[i] = v;
            break;
    }
}

void ClearText(ParamRecord& r, int text) {
    for (int i = 0; i < kTextElements; ++i) SetTextElement(r, text, i, 0);
}

}  // namespace

void ZeroRecord(ParamRecord& r) {
    r = ParamRecord{};
}

// The record has no padding (checked below), so its bytes are its value.
static_assert(std::has_unique_object_representations_v<ParamRecord>);

bool operator==(const ParamRecord& a, const ParamRecord& b) {
    return std::memcmp(&a, &b, sizeof(ParamRecord)) == 0;
}

std::string RecordText(const ParamRecord& r, int text) {
    // Example: a stored count of 40 reads as 31 characters from elements 1..31, and a count of 0
    // gives an empty string.
    const int count = std::min<int>(TextElement(r, text, 0), kMaxTextChars);
    std::string out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i)
        out.push_back(static_cast<char>(TextElement(r, text, i) & 0xFF));
    return out;
}

void SetRecordText(ParamRecord& r, int text, std::string_view bytes) {
    // Clearing first leaves no old characters beyond the new count.
    ClearText(r, text);
    const int count = static_cast<int>(std::min<size_t>(bytes.size(), kMaxTextChars));
    SetTextElement(r, text, 0, static_cast<uint8_t>(count));
    for (int i = 0; i < count; ++i)
        SetTextElement(r, text, i + 1, static_cast<uint8_t>(bytes[static_cast<size_t>(i)]));
}

void StoreCountedText(ParamRecord& r, int text, const uint8_t* data, int length) {
    if (length <= 0) return;  // nothing stored: the text stays as it is (empty after zeroing)
    ClearText(r, text);
    const int stored = std::min(length, kTextElements);
    for (int i = 0; i < stored; ++i) SetTextElement(r, text, i, data[i]);
    // Example: a length of 40 stores 32 elements, the count plus 31 characters, so chars is 31 and
    // a claimed count of 40 drops to 31. A length of 5 stores 4 characters, so a claimed count of
    // 9 becomes 4.
    const int chars = stored - 1;
    if (TextElement(r, text, 0) > chars) SetTextElement(r, text, 0, static_cast<uint8_t>(chars));
}

void StoreProtectCounters(ParamRecord& r, const uint8_t* data, int length) {
    // Example: a length of 7 gives 3 values from bytes 0..5 and ignores the odd byte. Counters
    // past those read keep their old values.
    const int values = std::min(length / 2, kProtectCounterCount);
    for (int i = 0; i < values; ++i)
        r.ProtectCounters[i] = static_cast<uint32_t>(data[2 * i] * 256 + data[2 * i + 1]);
}

}  // namespace kxr
