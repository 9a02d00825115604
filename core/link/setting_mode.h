#pragma once
#include "link/serial_port.h"
#include "platform/error.h"

namespace kxr {

// The board's setting mode, which parameter reads, calibration and board commands run inside:
// 0x00 = 0x3A6C enters it; 0x01 = 0x2828 leaves it storing what was written, 0x01 = 0x0000
// leaves it storing nothing. 1 when the board acknowledged the write, else 0 with `why`.
int EnterSettingMode(CSerialPort& port, Error* why = nullptr);
int LeaveSettingMode(CSerialPort& port, bool store, Error* why = nullptr);

// Where an exchange left the board's setting mode.
enum class SettingModeExit {
    NotEntered,    // the board did not accept entering it (or nothing was sent)
    Left,          // the board acknowledged a leave
    NotConfirmed,  // a leave was sent and not acknowledged: the board may still be in it
    KeptOn,        // the job keeps the board in it on purpose (balancing by command)
};

// Once the board has accepted entering, every path that ends an exchange early leaves the
// setting mode storing nothing, as a best effort on a line that may have failed; whether the
// board confirmed it.
SettingModeExit LeaveAfterFailure(CSerialPort& port);
// After an enter the board did not confirm: one it refused (an error status) was not taken and
// needs no leave; any other failure (no answer, a corrupt one) may have lost the answer of a
// board that did enter, so it is told to leave as above.
SettingModeExit LeaveAfterFailedEnter(CSerialPort& port, Error why);

// A short English description, for the command line: "the board left its setting mode", ...
const char* SettingModeExitText(SettingModeExit exit);

}  // namespace kxr
