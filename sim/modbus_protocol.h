#pragma once
#include <memory>

#include "sim/protocol.h"

namespace kxr::sim {

// MODBUS RTU read requests (function 3) at addresses 1 and 3, CRC checked. The holding
// registers mirror the board's word registers under their own numbers (0x10 ... 0x3F); a
// range outside them is answered with exception 2, a count of 0 or above 125 with exception 3.
// A request with a bad CRC, for another address or another function gets no answer.
std::unique_ptr<Protocol> MakeModbusProtocol();

constexpr uint8_t kModbusIllegalAddress = 0x02;
constexpr uint8_t kModbusIllegalValue = 0x03;
constexpr uint16_t kModbusMaxReadCount = 125;

}  // namespace kxr::sim
