/*
 * Parses Intel HEX text that may arrive in pieces of any size. Feed gathers characters into line_
 * up to each LF, TakeLine checks and applies one whole record, and Finish handles the tail. Each
 * record is checked in full before any of its bytes reaches the caller's image. The first failure
 * sets Refused with a reason that names the line, and after that Feed ignores all input. Data
 * records raise endAddress_, and the end record sets Done only if some data was seen.
 */
#include "firmware/hex_reader.h"

#include <cstdio>

namespace kxr {
namespace {

// Record types.
constexpr uint8_t kRecordData = 0x00;
constexpr uint8_t kRecordEnd = 0x01;
constexpr uint8_t kRecordExtendedSegment = 0x02;
constexpr uint8_t kRecordStartSegment = 0x03;
constexpr uint8_t kRecordExtendedLinear = 0x04;
constexpr uint8_t kRecordStartLinear = 0x05;

// Count, address (2), type, checksum.
constexpr size_t kRecordOverhead = 5;
// Extended address records carry 2 bytes, start address records 4.
constexpr size_t kExtendedAddressSize = 2;
constexpr size_t kStartAddressSize = 4;
constexpr uint8_t kMaxRecordData = 64;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string LineText(unsigned line) {
    return "line " + std::to_string(line) + ": ";
}

std::string Hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
    return buf;
}

}  // namespace

bool HexReader::Refuse(const std::string& why) {
    state_ = State::Refused;
    reason_ = LineText(lineNumber_) + why;
    return false;
}

HexReader::State HexReader::Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size && state_ == State::Reading; ++i) {
        const char c = data[i];
        if (c == '\n') {
            TakeLine();
            lineLength_ = 0;
        } else if (lineLength_ < sizeof line_) {
            line_[lineLength_++] = c;
        } else {
            // A line that overflows line_ is refused at once and counted as the next line, so the
            // reason names it.
            ++lineNumber_;
            Refuse("the line is longer than any record");
        }
    }
    return state_;
}

HexReader::State HexReader::Finish() {
    if (state_ == State::Reading && lineLength_ > 0) {
        TakeLine();
        lineLength_ = 0;
    }
    if (state_ == State::Reading) {
        ++lineNumber_;
        Refuse("the file ends without an end record (:00000001FF)");
    }
    return state_;
}

void HexReader::TakeLine() {
    ++lineNumber_;
    size_t n = lineLength_;
    // The CR is stripped before the length check, so kMaxLineLength applies without it; line_ has
    // one extra slot to hold that CR.
    if (n > 0 && line_[n - 1] == '\r') --n;  // CR LF
    if (n > kMaxLineLength) {
        Refuse("the line is longer than any record");
        return;
    }
    if (n == 0 || line_[0] != ':') {
        Refuse("the record does not start with ':'");
        return;
    }
    const size_t digits = n - 1;
    for (size_t i = 1; i < n; ++i) {
        if (HexDigit(line_[i]) < 0) {
            Refuse("'" + std::string(1, line_[i]) + "' at column " + std::to_string(i + 1) +
                   " is not a hex digit");
            return;
        }
    }
    // A record needs at least 10 digits: the count, two address bytes, the type and the checksum.
    if (digits % 2 != 0 || digits < 2 * kRecordOverhead) {
        Refuse("the record is too short or has an odd number of digits");
        return;
    }
    // Room for 255 data bytes plus the 5 overhead bytes: 260.
    uint8_t bytes[(kMaxLineLength - 1) / 2];
    const size_t count = digits / 2;
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        bytes[i] =
            static_cast<uint8_t>(HexDigit(line_[1 + 2 * i]) * 16 + HexDigit(line_[2 + 2 * i]));
        sum += bytes[i];
    }
    const uint8_t c = bytes[0];
    // Example: ':0100000011EE' gives 6 bytes with count 1, and 6 == 5 + 1 passes.
    if (count != kRecordOverhead + c) {
        Refuse("the record holds " + std::to_string(count - kRecordOverhead) +
               " data bytes but its count says " + std::to_string(c));
        return;
    }
    // All bytes, checksum included, must sum to 0 modulo 256. Example: if the other bytes sum to
    // 0x12, the expected checksum is 0x100 - 0x12 = 0xEE.
    if ((sum & 0xFFu) != 0) {
        const unsigned expected = (0x100u - ((sum - bytes[count - 1]) & 0xFFu)) & 0xFFu;
        Refuse("record checksum " + Hex2(bytes[count - 1]) + " does not match, expected " +
               Hex2(expected));
        return;
    }
    const uint32_t address = static_cast<uint32_t>(bytes[1]) << 8 | bytes[2];
    const uint8_t type = bytes[3];
    const uint8_t* payload = bytes + 4;

    switch (type) {
        case kRecordData: {
            // The length check allows counts up to 255, so this limit is what keeps one record to
            // at most 64 bytes.
            if (c > kMaxRecordData) {
                Refuse("the record holds " + std::to_string(c) + " data bytes (at most " +
                       std::to_string(kMaxRecordData) + ")");
                return;
            }
            // address + c is at most 0xFFFF + 255, so it cannot overflow; a record that ends
            // exactly at 0x7800 is still accepted.
            if (c > 0 && address + c > kFirmwareImageSize) {
                Refuse("the record reaches past the image's last address 0x77FF");
                return;
            }
            // A data record with count 0 is accepted and changes nothing.
            for (uint8_t i = 0; i < c; ++i) image_[address + i] = payload[i];
            if (c > 0) {
                sawData_ = true;
                if (address + c > endAddress_) endAddress_ = address + c;
            }
            return;
        }
        case kRecordEnd:
            if (c != 0) {
                Refuse("the end record carries data");
                return;
            }
            // A file holding only empty or address records fails here, so EndAddress is at least 1
            // whenever the reader is Done.
            if (!sawData_) {
                Refuse("the file holds no data before its end record");
                return;
            }
            state_ = State::Done;
            return;
        case kRecordExtendedSegment:
        case kRecordExtendedLinear:
            if (c != kExtendedAddressSize) {
                Refuse("an extended address record must carry 2 bytes");
                return;
            }
            // Only a base of 0 keeps addresses inside the 30720-byte image, so a nonzero base is
            // refused rather than skipped.
            if (payload[0] != 0 || payload[1] != 0) {
                Refuse("an extended address other than 0 lies outside the image");
                return;
            }
            return;  // base 0: nothing changes
        case kRecordStartSegment:
        case kRecordStartLinear:
            if (c != kStartAddressSize) {
                Refuse("a start address record must carry 4 bytes");
                return;
            }
            return;  // the loader starts the program itself
        default:
            Refuse("record type " + Hex2(type) + " is not a firmware record");
            return;
    }
}

}  // namespace kxr
