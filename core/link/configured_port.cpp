/*
 * Opens the configured serial port, trying again every tick while the device is busy until the
 * caller's wait runs out or a stop is requested.
 */
#include "link/configured_port.h"

#include <climits>

#include "link/port_job.h"
#include "link/stop_request.h"
#include "platform/tick.h"

namespace kxr {
namespace {

int OpenOnce(CSerialPort& port, int stopBitCode, const CommSettingsRecord& settings) {
    // Widening before the +1 keeps CommPortNum INT_MAX from overflowing. It and -1 (which gives 0)
    // both fail as NotFound.
    const long long number = static_cast<long long>(settings.CommPortNum) + 1;
    if (number < 1 || number > INT_MAX) {
        port.SetLastError(Error::NotFound);
        return 0;
    }
    return port.Open(static_cast<int>(number), settings.BaudRate, stopBitCode);
}

}  // namespace

int OpenConfiguredPort(CSerialPort& port, int stopBitCode, const CommSettingsRecord& settings,
                       uint32_t heldWaitMs) {
    const uint32_t start = TickCount();
    for (;;) {
        if (OpenOnce(port, stopBitCode, settings)) return 1;
        // The unsigned subtraction stays correct across a wrap of the tick counter. With
        // heldWaitMs 0, the first busy failure returns at once.
        if (port.LastError() != Error::Busy || StopRequested() || TickCount() - start >= heldWaitMs)
            return 0;
        SleepMs(kPortWaitTickMs);
    }
}

}  // namespace kxr
