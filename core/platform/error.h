#pragma once

namespace kxr {

// The closed set of causes an exchange can fail with. The fronts turn them into the
// messages the user sees; the register operations still answer 1 or 0.
enum class Error {
    None,
    Timeout,      // no complete answer before the deadline
    ErrorStatus,  // the board answered with bit 7 of its status set
    Checksum,     // the answer's checksum does not match, or it is not a frame at all
    DeviceGone,   // the adapter vanished (hang-up, I/O error)
    Busy,         // the port is held by another program
    Permission,   // no permission to open the device
    NotFound,     // no such port
    BadInput,     // a value or file refused before anything was sent
    Io,           // any other failure of the device
};

// Captions of the message boxes: outcomes of an exchange, and refused input or port failures.
constexpr const char* kCaptionPrompt = "Prompt";
constexpr const char* kCaptionError = "Error";

// A short English description, for the command line and logs of tests.
const char* ErrorText(Error e);

}  // namespace kxr
