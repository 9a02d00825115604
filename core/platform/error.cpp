/*
 * Maps each Error value to a fixed English sentence for the command line and test logs.
 */
#include "platform/error.h"

namespace kxr {

const char* ErrorText(Error e) {
    switch (e) {
        case Error::None:
            return "no error";
        case Error::Timeout:
            return "no answer from the board in time";
        case Error::ErrorStatus:
            return "the board answered with an error status";
        case Error::Checksum:
            return "the answer's checksum does not match";
        case Error::DeviceGone:
            return "the serial device is gone (adapter unplugged?)";
        case Error::Busy:
            return "the port is held by another program";
        case Error::Permission:
            return "permission denied: add your user to the group that owns the device "
                   "(usually dialout: sudo usermod -aG dialout $USER, then log in again)";
        case Error::NotFound:
            return "no such serial port";
        case Error::BadInput:
            return "bad input";
        case Error::Io:
            return "serial device error";
    }
    // Reached only for a value outside the listed enumerators, such as one made by a cast, since
    // every listed case returns.
    return "unknown error";
}

}  // namespace kxr
