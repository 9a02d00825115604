#include "link/configured_port.h"

#include <climits>

namespace kxr {

int OpenConfiguredPort(CSerialPort& port, int stopBitCode, const CommSettingsRecord& settings) {
    const long long number = static_cast<long long>(settings.CommPortNum) + 1;
    if (number < 1 || number > INT_MAX) {
        port.SetLastError(Error::NotFound);
        return 0;
    }
    return port.Open(static_cast<int>(number), settings.BaudRate, stopBitCode);
}

}  // namespace kxr
