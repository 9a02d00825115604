#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "link/line.h"
#include "platform/error.h"
#include "platform/serial_device.h"

namespace kxr {

// The serial port object of every exchange. The port is opened for one exchange and
// closed at its end. States: closed and open. Results are 1 for success and 0 for failure.
// What it talks to is a Line: the serial device, or an in-process board (see link/line.h).
class CSerialPort {
  public:
    CSerialPort() = default;
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens COM<portNumber> (1 = COM1) at the baud rate with the stop-bit code (0 one,
    // 1 one and a half, 2 two). Already open: success at once, arguments ignored.
    int Open(int portNumber, int baudRate, int stopBitCode);
    // The same on an explicit device path or in-process line name.
    int OpenPath(const std::string& path, int baudRate, int stopBitCode);
    // New line settings on the open port; on failure the port is closed.
    int Reconfigure(int baudRate, int stopBitCode);
    // 1 only if all `count` bytes were written.
    int WriteData(const uint8_t* buffer, int count);
    // Bytes read under the port's read timeouts; 0 on failure or when nothing arrived.
    int ReadData(uint8_t* buffer, int capacity);
    // Discards unread input, so a late answer to an earlier request is never taken for
    // the answer to the next one.
    void DiscardInput();
    void Close();

    bool IsOpen() const { return opened_ != 0; }
    // Why the last operation failed; Error::None after a success.
    Error LastError() const { return lastError_; }
    void SetLastError(Error e) { lastError_ = e; }
    // The device path (or line name) the port was last opened on.
    const std::string& DevicePath() const { return path_; }

    // Driver queue sizes (kept for the record; the tty driver sizes its own queues).
    int InputQueueSize() const { return inputQueueSize_; }
    int OutputQueueSize() const { return outputQueueSize_; }

  private:
    void ApplyTimeouts(int baudRate);

    std::unique_ptr<Line> line_;
    std::string path_;
    int opened_ = 0;
    int inputQueueSize_ = 4096;
    int outputQueueSize_ = 4096;
    Error lastError_ = Error::None;
};

// Read and write timeouts of a port at a baud rate: k = 14400 / baud (integer division).
ReadTimeouts PortReadTimeouts(int baudRate);
WriteTimeouts PortWriteTimeouts(int baudRate);

// The port busy flag: one process-wide flag that keeps two exchanges off the line. Tested
// and set on the user-interface thread, cleared by whoever ends the exchange.
int IsPortFree();
void SetPortBusy();
void ClearPortBusy();

// Waits until more than `ms` milliseconds have passed by the tick count and returns the
// elapsed milliseconds. Sleeps for most of the wait instead of spinning.
uint32_t DelayMs(uint32_t ms);

}  // namespace kxr
