#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/serial_device.h"

namespace kxr {

// One serial line as an exchange sees it: bytes out, bytes in under the port's read
// timeouts, and why the last operation failed. The POSIX serial device is one line; an
// in-process virtual board is another, so an exchange runs the same code against either.
// Not thread-safe: one owner at a time.
class Line {
  public:
    virtual ~Line() = default;
    // Baud rate and stop-bit code (0 one, 1 one and a half, 2 two); pending output is
    // drained first on a line already configured.
    virtual bool Configure(int baud, int stopBitCode) = 0;
    virtual void SetTimeouts(const ReadTimeouts& read, const WriteTimeouts& write) = 0;
    // True only when all bytes were written in time.
    virtual bool Write(const uint8_t* data, size_t count) = 0;
    // Bytes read under the read timeouts (0 when nothing came or the line failed).
    virtual size_t Read(uint8_t* buffer, size_t capacity) = 0;
    // Discards unread input, or input and pending output.
    virtual void PurgeInput() = 0;
    virtual void PurgeAll() = 0;
    // Why the last operation failed; Error::None after a success.
    virtual Error LastError() const = 0;
    // The name the line was opened by (a device path for a tty).
    virtual const std::string& Name() const = 0;
};

// Opens the line for a port name: an in-process line registered under that name, otherwise
// the POSIX serial device at that path. Null with the cause in `why` when it cannot be opened.
std::unique_ptr<Line> OpenLine(const std::string& name, Error* why);

// In-process lines answer to names that no device has; a port number is given such a name
// with RegisterPortPath like any device path. The factory opens one line per call (or
// refuses with a cause, e.g. Error::Busy while a line to the same peer is open).
using LineFactory = std::function<std::unique_ptr<Line>(Error* why)>;
// The prefix of in-process line names, e.g. "inproc:board-1".
constexpr const char* kInProcessLinePrefix = "inproc:";
void RegisterInProcessLine(const std::string& name, LineFactory factory);
void UnregisterInProcessLine(const std::string& name);

}  // namespace kxr
