#pragma once
#include "link/comm_settings.h"
#include "link/serial_port.h"

namespace kxr {

// Opens `port` on the port the settings name (COM(CommPortNum + 1)) at their baud rate with
// `stopBitCode`. "No port chosen" (CommPortNum -1) and numbers beyond the COM range fail like
// a port that does not exist: 0, with Error::NotFound as the port's LastError.
int OpenConfiguredPort(CSerialPort& port, int stopBitCode,
                       const CommSettingsRecord& settings = CommSettings);

}  // namespace kxr
