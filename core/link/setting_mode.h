#pragma once
#include "link/serial_port.h"
#include "platform/error.h"

namespace kxr {

// The board's setting mode, which parameter reads, calibration and board commands run inside:
// 0x00 = 0x3A6C enters it; 0x01 = 0x2828 leaves it storing what was written, 0x01 = 0x0000
// leaves it storing nothing. 1 when the board acknowledged the write, else 0 with `why`.
int EnterSettingMode(CSerialPort& port, Error* why = nullptr);
int LeaveSettingMode(CSerialPort& port, bool store, Error* why = nullptr);

}  // namespace kxr
