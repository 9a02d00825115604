#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"

namespace kxr {

// Read timeouts in the manner of the board's original platform: a read ends after
// `capacity` bytes, after a pause between bytes longer than `intervalMs` (counted from
// the first byte), or after totalConstantMs + totalMultiplierMs * capacity, with
// whatever has arrived by then.
struct ReadTimeouts {
    uint32_t intervalMs = 0;
    uint32_t totalMultiplierMs = 0;
    uint32_t totalConstantMs = 0;
};

// A write must complete within totalConstantMs + totalMultiplierMs * count.
struct WriteTimeouts {
    uint32_t totalMultiplierMs = 0;
    uint32_t totalConstantMs = 0;
};

// One POSIX serial device (a tty or a pseudo-terminal), opened exclusively, raw mode,
// 8 data bits, no flow control. Not thread-safe: one owner at a time.
class SerialDevice {
  public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the device for reading and writing, exclusively (flock and TIOCEXCL), so a
    // device held by another program fails with Error::Busy.
    bool Open(const std::string& path);
    // Baud rate, 8 data bits, no parity, stop-bit code (0 one, 1 one and a half, 2 two; Linux
    // has no 1.5 and uses two), no flow control, RTS on. On an already configured device the
    // pending output is drained first. Reads the settings back to check them.
    bool Configure(int baud, int stopBitCode);
    void SetTimeouts(const ReadTimeouts& read, const WriteTimeouts& write);
    // True only when all bytes were written in time.
    bool Write(const uint8_t* data, size_t count);
    // Bytes read under the read timeouts (0 when nothing came or the device failed).
    size_t Read(uint8_t* buffer, size_t capacity);
    // Discards unread input, or both directions.
    void PurgeInput();
    void PurgeAll();
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    Error LastError() const { return lastError_; }
    int Baud() const { return baud_; }
    const std::string& Path() const { return path_; }

  private:
    int fd_ = -1;
    int baud_ = 0;
    bool configured_ = false;
    std::string path_;
    ReadTimeouts readTimeouts_;
    WriteTimeouts writeTimeouts_;
    Error lastError_ = Error::None;
};

// termios speed constant for a baud rate, or 0 when the rate is not supported.
unsigned BaudToSpeed(int baud);
// Baud rate for a termios speed constant, or 0.
int SpeedToBaud(unsigned speed);
// Every baud rate the line can be set to, ascending.
std::vector<int> SupportedBaudRates();

}  // namespace kxr
