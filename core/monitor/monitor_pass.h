#pragma once
#include <atomic>
#include <functional>

#include "link/pack_status.h"
#include "link/serial_port.h"
#include "platform/error.h"

namespace kxr {

// The monitoring pass opens the port with one stop bit, whatever the settings say.
constexpr int kMonitorStopBitCode = 0;

// Read statuses reported by a pass.
constexpr int kReadStatusOpenFailed = 1;      // "Open Invalid Comm Port Error"
constexpr int kReadStatusReading = 10;        // port open, nothing read yet
constexpr int kReadStatusChecksumError = 20;  // a block arrived with a checksum that did not match
constexpr int kReadStatusSuccess = 40;        // basic information or cell voltages read

// Messages a pass posts to its window (numbers of the window system's user range).
constexpr int WM_PACK_DATA = 1124;    // a pass ended after opening the port: show PackStatus
constexpr int WM_READ_STATUS = 1129;  // the read status changed

constexpr uint32_t kPassSettleMs = 100;  // after opening the port, before the first request
constexpr uint32_t kPassGapMs = 20;      // between the three block reads
constexpr int kScanPeriodMs = 1000;      // the scan timer

struct MonitorParam {
    std::function<void(int message)> post;  // posts WM_READ_STATUS / WM_PACK_DATA to the window
    PackStatus* status = nullptr;
    std::atomic<int>* readStatus = nullptr;
    CSerialPort* port = nullptr;
};

// What a pass saw, for headless callers; windows use the posted messages.
struct MonitorPassResult {
    int readStatus = 0;
    bool checksumOk = true;         // every block that arrived carried a matching checksum
    Error openError = Error::None;  // why the port did not open
    bool decodedBasic = false;
    bool decodedCells = false;
    bool decodedVersion = false;
};

// One monitoring pass: open the port of CommSettings, read registers 0x03, 0x04 and 0x05 into
// the status record, post the read status and the data message, close the port and clear the
// busy flag. A block whose checksum does not match is not decoded; its fields keep their
// earlier values and the pass reports kReadStatusChecksumError.
MonitorPassResult MonitorThread(MonitorParam& p);

// The scan status line's text for a read status ("Stop Scan!" once STOP was pressed).
const char* ScanStatusText(int readStatus, bool scanStopped);
constexpr const char* kScanStopText = "Scan Stop!";         // shown by STOP itself
constexpr const char* kNotConnectedText = "NO Connected!";  // at start-up
// START without a port chosen (caption "Error").
constexpr const char* kNoPortStartText = "Invalid Comm Port,Please Check Comm Port Setting";

// True when a pass with this read status brought data to show (and to log).
bool PassHasData(int readStatus);

}  // namespace kxr
