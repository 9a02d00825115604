#pragma once
#include <cstdint>

#include "link/serial_port.h"
#include "service/modbus.h"

namespace kxr {

// The MODBUS exchange, on the calling thread, with the busy flag already set by the starter:
// opens the port, writes the request, reads the reply's head (giving up 100 ms after the request
// was sent) and, unless it is an exception, the rest (another 100 ms), closes the port and
// clears the busy flag. The deadlines are tested between reads; each read waits as long as the
// port's read timeouts allow. A vanished adapter ends the reading at once. A device held by
// another program is waited for up to `heldWaitMs`, and then the message is the page's
// port-busy message.
ModbusOutcome RunModbusExchange(CSerialPort& port, const uint8_t request[kModbusRequestSize],
                                uint32_t heldWaitMs = 0);

}  // namespace kxr
