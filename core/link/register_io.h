#pragma once
#include <cstdint>

#include "link/frame.h"
#include "link/serial_port.h"
#include "platform/error.h"

namespace kxr {

// One request, one response, on a port the caller opened. Results: 1 success, 0 failure.
// Unread input is discarded before each request. `why`, when given, receives the cause of a
// failure (Error::None on success).

constexpr uint32_t kFrameDeadlineMs = 1500;

// DD 5A reg 02 vH vL ckH ckL 77; expects exactly 7 bytes, status bit 7 clear, checksum.
int WriteRegister(CSerialPort& port, uint8_t reg, uint16_t value, Error* why = nullptr);

// DD A5 reg 00 ckH ckL 77; expects exactly 9 bytes; value = data0 * 256 + data1.
int ReadRegister(CSerialPort& port, uint8_t reg, uint16_t* value, Error* why = nullptr);

// DD A5 reg 00 ckH ckL 77; reads the 4-byte header (1500 ms), then, with the deadline
// restarted, min(length, 64) data bytes and 3 more (1500 ms). buffer[0] = data length,
// buffer[1..] = data; `buffer` holds kBlockBufferSize bytes. The checksum does not decide the
// result; `checksumOk` tells the caller whether it matched.
int ReadBlock(CSerialPort& port, uint8_t reg, uint8_t* buffer, bool* checksumOk = nullptr,
              Error* why = nullptr);

}  // namespace kxr
