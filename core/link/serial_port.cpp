/*
 * Puts a Line behind the open/closed port object. Opening resolves a device path, opens the line,
 * sets timeouts derived from the baud rate, configures it and purges it. Reads and writes pass
 * through to the line and record the last error. Each open, reconfigure, write, read and close is
 * traced when the frame trace is on. A process-wide atomic serves as the port busy flag, and
 * DelayMs waits on the tick count.
 */
#include "link/serial_port.h"

#include "link/frame_trace.h"
#include "platform/port_names.h"
#include "platform/tick.h"

namespace kxr {
namespace {

constexpr uint32_t kReadIntervalBaseMs = 21;
constexpr uint32_t kReadTotalConstantMs = 1000;
constexpr uint32_t kWriteTotalConstantMs = 20;
constexpr int kTimeoutBaudFactor = 14400;

std::atomic<int> g_portBusy{0};

// Integer division: 9600 baud gives 1, 1200 gives 12, and any rate above 14400 gives 0. A
// non-positive rate gives 0 instead of dividing by zero.
uint32_t TimeoutK(int baudRate) {
    return baudRate > 0 ? static_cast<uint32_t>(kTimeoutBaudFactor / baudRate) : 0;
}

// Traces an open however OpenPath ends.
class OpenTrace {
  public:
    OpenTrace(const CSerialPort& port, const std::string& path, int baud)
        : port_(port), path_(path), baud_(baud) {}
    // Runs on every return of OpenPath, the early ones included, so the trace shows the final
    // state: Error::None when the port ended open, else the error left in lastError_.
    ~OpenTrace() {
        if (FrameTraceOn())
            TraceOpen(&port_, path_, baud_, port_.IsOpen() ? Error::None : port_.LastError());
    }
    OpenTrace(const OpenTrace&) = delete;
    OpenTrace& operator=(const OpenTrace&) = delete;

  private:
    const CSerialPort& port_;
    // A reference: the string must outlive the trace. In OpenPath it is the caller's argument,
    // which does.
    const std::string& path_;
    int baud_;
};

}  // namespace

ReadTimeouts PortReadTimeouts(int baudRate) {
    const uint32_t k = TimeoutK(baudRate);
    // At 9600 baud k = 1 gives {22, 2, 1000}; at 1200 baud k = 12 gives {33, 13, 1000}.
    return ReadTimeouts{k + kReadIntervalBaseMs, k + 1, kReadTotalConstantMs};
}

WriteTimeouts PortWriteTimeouts(int baudRate) {
    const uint32_t k = TimeoutK(baudRate);
    // At 9600 baud k = 1 gives {2, 20}.
    return WriteTimeouts{k + 1, kWriteTotalConstantMs};
}

CSerialPort::~CSerialPort() {
    Close();
}

int CSerialPort::Open(int portNumber, int baudRate, int stopBitCode) {
    if (opened_) return 1;
    const std::string path = PortDevicePath(portNumber);
    if (path.empty()) {
        lastError_ = Error::NotFound;
        return 0;
    }
    return OpenPath(path, baudRate, stopBitCode);
}

int CSerialPort::OpenPath(const std::string& path, int baudRate, int stopBitCode) {
    if (opened_) return 1;
    const OpenTrace trace(*this, path, baudRate);
    // Cleared first, so an earlier failure does not show through a successful open.
    lastError_ = Error::None;
    if (baudRate <= 0) {  // the timeouts divide by the baud rate
        lastError_ = Error::BadInput;
        return 0;
    }
    path_ = path;
    // OpenLine is handed lastError_ and returns no line on failure, leaving 0 as the result.
    line_ = OpenLine(path, &lastError_);
    if (!line_) return 0;
    // Timeouts go on before Configure. If Configure fails, the line is dropped and the port stays
    // closed with the line's error.
    ApplyTimeouts(baudRate);
    if (!line_->Configure(baudRate, stopBitCode)) {
        lastError_ = line_->LastError();
        line_.reset();
        return 0;
    }
    // Drops whatever the line held before the open, so it is not read as an answer.
    line_->PurgeAll();
    opened_ = 1;
    return 1;
}

void CSerialPort::ApplyTimeouts(int baudRate) {
    line_->SetTimeouts(PortReadTimeouts(baudRate), PortWriteTimeouts(baudRate));
}

int CSerialPort::Reconfigure(int baudRate, int stopBitCode) {
    // The error is chosen in this order: a bad baud rate first (even with no line), then the
    // line's own error, then Io when there is no line. Any failure closes the port, so the caller
    // must open it again.
    if (!line_ || baudRate <= 0 || !line_->Configure(baudRate, stopBitCode)) {
        lastError_ = baudRate <= 0 ? Error::BadInput : line_ ? line_->LastError() : Error::Io;
        if (line_ && FrameTraceOn()) TraceReconfigure(this, baudRate, lastError_);
        Close();
        return 0;
    }
    ApplyTimeouts(baudRate);
    opened_ = 1;
    if (FrameTraceOn()) TraceReconfigure(this, baudRate, Error::None);
    return 1;
}

int CSerialPort::WriteData(const uint8_t* buffer, int count) {
    // A closed port or a negative count fails as Io without touching the line; a count of 0 still
    // goes to the line.
    if (!opened_ || !line_ || count < 0) {
        lastError_ = Error::Io;
        return 0;
    }
    const bool written = line_->Write(buffer, static_cast<size_t>(count));
    lastError_ = written ? Error::None : line_->LastError();
    if (FrameTraceOn()) TraceWrite(this, buffer, static_cast<size_t>(count), lastError_);
    return written ? 1 : 0;
}

int CSerialPort::ReadData(uint8_t* buffer, int capacity) {
    // A failed read leaves lastError_ as it was, except for DeviceGone, which ReadWithDeadline
    // tests to stop waiting at once.
    if (!opened_ || !line_ || capacity <= 0) return 0;
    const size_t n = line_->Read(buffer, static_cast<size_t>(capacity));
    if (line_->LastError() == Error::DeviceGone) lastError_ = Error::DeviceGone;
    if (FrameTraceOn()) TraceRead(this, buffer, n, line_->LastError());
    return static_cast<int>(n);
}

void CSerialPort::DiscardInput() {
    if (opened_ && line_) line_->PurgeInput();
}

void CSerialPort::Close() {
    // Traces only when a line is held, so closing a closed port (as the destructor may) traces
    // nothing.
    if (line_ && FrameTraceOn()) TraceClose(this);
    line_.reset();
    opened_ = 0;
}

int IsPortFree() {
    return g_portBusy.load() == 0 ? 1 : 0;
}
void SetPortBusy() {
    g_portBusy.store(1);
}
void ClearPortBusy() {
    g_portBusy.store(0);
}

uint32_t DelayMs(uint32_t ms) {
    const uint32_t t0 = TickCount();
    for (;;) {
        // Unsigned subtraction keeps the elapsed time right across a tick-count wraparound.
        const uint32_t elapsed = TickCount() - t0;
        // Strictly greater, so the returned value always exceeds `ms` and DelayMs(0) lasts at
        // least one tick.
        if (elapsed > ms) return elapsed;
        // Sleep through the bulk of the wait, then in 1 ms steps for the last tick.
        const uint32_t left = ms - elapsed;
        // With ms = 10 and 0 elapsed, this sleeps 9 ms, then 1 ms at a time until more than 10
        // have passed; with 2 or fewer left it sleeps 1.
        SleepMs(left > 2 ? left - 1 : 1);
    }
}

}  // namespace kxr
