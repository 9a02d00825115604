#pragma once
#include <cstdint>

#include "link/comm_settings.h"
#include "link/serial_port.h"

namespace kxr {

// Opens `port` on the port the settings name (COM(CommPortNum + 1)) at their baud rate with
// `stopBitCode`. "No port chosen" (CommPortNum -1) and numbers beyond the COM range fail like
// a port that does not exist: 0, with Error::NotFound as the port's LastError.
//
// While another program holds the device (Error::Busy) the open is tried again every 20 ms
// (kPortWaitTickMs) until `heldWaitMs` have passed since the first try, or until a stop is
// requested (link/stop_request.h); it then fails with the port's LastError still Error::Busy.
// The windows fail at once (0); the command line waits as long as the window's page waits for
// its own busy flag (Read 3000 ms, calibration and board commands 5000 ms, MODBUS 2000 ms,
// download 5000 ms).
int OpenConfiguredPort(CSerialPort& port, int stopBitCode,
                       const CommSettingsRecord& settings = CommSettings, uint32_t heldWaitMs = 0);

// True when an open that waited `heldWaitMs` for a held device gave up on it: the caller then
// shows its page's port-busy message in place of its open-failure message.
inline bool GaveUpOnHeldDevice(const CSerialPort& port, uint32_t heldWaitMs) {
    return heldWaitMs > 0 && !port.IsOpen() && port.LastError() == Error::Busy;
}

}  // namespace kxr
