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

struct MonitorPassResult;

struct MonitorParam {
    // Posts WM_READ_STATUS / WM_PACK_DATA to the window; empty where no window watches.
    std::function<void(int message)> post;
    PackStatus* status = nullptr;
    std::atomic<int>* readStatus = nullptr;
    CSerialPort* port = nullptr;
    // When set, receives the pass's result before WM_PACK_DATA is posted, so that the window's
    // handler knows which blocks the record holds fresh.
    MonitorPassResult* result = nullptr;
};

// What a pass saw. A block is fresh when it was read and decoded in this pass; a block that
// was not answered, was answered with an error status or failed its checksum is not decoded,
// and the record keeps its values from an earlier pass (zeros before the first).
struct MonitorPassResult {
    int readStatus = 0;
    bool checksumOk = true;         // every block that arrived carried a matching checksum
    Error openError = Error::None;  // why the port did not open
    bool decodedBasic = false;      // register 0x03 is fresh
    bool decodedCells = false;      // register 0x04 is fresh
    bool decodedVersion = false;    // register 0x05 is fresh
    // Why a block is not fresh (Error::None when it is): Timeout (no complete answer),
    // ErrorStatus, Checksum, or the port's own failure (the open error, DeviceGone, Io).
    Error basicCause = Error::None;
    Error cellsCause = Error::None;
    Error versionCause = Error::None;
    int cellsInBlock = 0;  // cell voltages the 0x04 answer carried, when fresh
};

// One monitoring pass: open the port of CommSettings, read registers 0x03, 0x04 and 0x05 into
// the status record, post the read status and the data message, close the port and clear the
// busy flag. Only the blocks that arrive whole, without an error status and with a matching
// checksum are decoded; a checksum that does not match makes the pass report
// kReadStatusChecksumError, as the status line shows it.
MonitorPassResult MonitorThread(MonitorParam& p);

// The scan status line's text for a read status ("Stop Scan!" once STOP was pressed).
const char* ScanStatusText(int readStatus, bool scanStopped);
constexpr const char* kScanStopText = "Scan Stop!";         // shown by STOP itself
constexpr const char* kNotConnectedText = "NO Connected!";  // at start-up
// START without a port chosen (caption "Error").
constexpr const char* kNoPortStartText = "Invalid Comm Port,Please Check Comm Port Setting";

// True for the read status of a pass that read pack data and met no checksum error.
bool PassHasData(int readStatus);
// True when the pass brought fresh pack data to show: 0x03 or 0x04 (or both). The view then
// shows the fresh blocks' values and keeps the others as they were.
bool PassShowsData(const MonitorPassResult& r);
// True when the pass read both 0x03 and 0x04, the only passes the data log records.
bool PassHasFreshPack(const MonitorPassResult& r);
// The record as a pass shows it: as many cells as 0x03 says when it is fresh, else as many as
// the 0x04 answer carried.
PackStatus WithShownCells(const MonitorPassResult& pass, const PackStatus& s);

}  // namespace kxr
