#pragma once
// Builds Intel HEX text for the firmware tests.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kxr::test {

// One record with its checksum, without a line end.
inline std::string HexRecord(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
    std::string s = ":";
    char buf[4];
    unsigned sum = 0;
    auto put = [&](unsigned byte) {
        std::snprintf(buf, sizeof buf, "%02X", byte & 0xFFu);
        s += buf;
        sum += byte;
    };
    put(static_cast<unsigned>(data.size()));
    put(address >> 8u);
    put(address & 0xFFu);
    put(type);
    for (uint8_t b : data) put(b);
    put((0x100u - (sum & 0xFFu)) & 0xFFu);
    return s;
}

inline std::string HexData(uint16_t address, const std::vector<uint8_t>& data) {
    return HexRecord(address, 0x00, data) + "\r\n";
}

constexpr const char* kHexEnd = ":00000001FF\r\n";

// An image's bytes as data records of `recordSize` bytes from address 0, and the end record.
inline std::string HexFile(const std::vector<uint8_t>& bytes, size_t recordSize = 16) {
    std::string s;
    for (size_t a = 0; a < bytes.size(); a += recordSize) {
        const size_t n = bytes.size() - a < recordSize ? bytes.size() - a : recordSize;
        s += HexData(static_cast<uint16_t>(a),
                     std::vector<uint8_t>(bytes.begin() + static_cast<long>(a),
                                          bytes.begin() + static_cast<long>(a + n)));
    }
    return s + kHexEnd;
}

}  // namespace kxr::test
