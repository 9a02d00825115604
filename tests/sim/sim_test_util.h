#pragma once
// Helpers shared by the virtual board's tests.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "link/frame.h"
#include "link/pack_status.h"
#include "sim/virtual_board.h"

namespace kxr::sim::test {

using Bytes = std::vector<uint8_t>;

// "DD 03 00" -> bytes.
inline Bytes Hex(const std::string& text) {
    std::istringstream in(text);
    Bytes out;
    for (std::string byte; in >> byte;)
        out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

inline Bytes ReadRequest(uint8_t reg) {
    Bytes r(kReadRequestSize);
    BuildReadRequest(reg, r.data());
    return r;
}

inline Bytes WriteRequest(uint8_t reg, uint16_t value) {
    Bytes r(kWriteRequestSize);
    BuildWriteRequest(reg, value, r.data());
    return r;
}

// The board's answer bytes to one read, or empty when it stays silent.
inline Bytes Ask(VirtualBoard& board, uint8_t reg) {
    const auto replies = board.Feed(ReadRequest(reg));
    return replies.empty() ? Bytes{} : replies.front().bytes;
}

// The answer as ReadBlock hands it to the decoders: [0] = length, then the data.
inline Bytes AsBlock(const Bytes& frame) {
    BlockResponse response;
    const size_t taken = response.Append(frame.data(), frame.size());
    response.Append(frame.data() + taken, frame.size() - taken);
    Bytes block(kBlockBufferSize);
    response.CopyBlock(block.data());
    return block;
}

// The pack of the known frames: 13.23 V, -1.50 A, 15000 of 20000 mAh, 12 cycles, 2021-03-15,
// cell 2 balancing, version 10, 75 %, both FETs on, cells 3301 3297 3310 3305 mV, sensors at
// 25.0 and 23.0 degrees C.
inline void KnownPack(PackState& s) {
    s.cellMv = {3301, 3297, 3310, 3305};
    s.temperature = {2981, 2961};
    s.packVoltage = 1323;
    s.current = -150;
    s.remainCapacity = 1500;
    s.fullCapacity = 2000;
    s.cycles = 12;
    s.productionDate = 0x2A6F;
    s.balanceStatus = 0x0002;
    s.protectStatus = 0;
    s.softVersion = 0x10;
    s.rsoc = 75;
    s.fetStatus = 0x03;
    s.hardwareVersion = "KXR-4S-V2.1";
}

}  // namespace kxr::sim::test
