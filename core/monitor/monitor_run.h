#pragma once
#include "link/pack_status.h"
#include "link/serial_port.h"
#include "monitor/data_log.h"
#include "monitor/monitor_pass.h"
#include "platform/error.h"

namespace kxr {

// Monitoring passes one after another on the caller's thread, for a front without a window
// (the command line). Like the window's scan, a pass that cannot open the port ends nothing:
// the next pass tries again, and logging goes on into the same file once the port is back.
class MonitorRun {
  public:
    // `log`, when given, gets the row of every pass (DataLog::LogPass).
    MonitorRun(CSerialPort& port, PackStatus& status, DataLog* log = nullptr);

    struct Pass {
        long long number = 0;  // 1, 2, ...
        MonitorPassResult result;
        LogRowResult logRow;
        // The port's state is not the previous pass's: it failed to open with another cause
        // (the first pass: failed at all), or it opened again after failing.
        bool portChanged = false;
    };
    // Takes the busy flag and runs one pass into the status record.
    Pass RunPass();

    long long Passes() const { return passes_; }
    long long PassesOpened() const { return opened_; }
    // Passes that did not read both 0x03 and 0x04, those that could not open the port included.
    long long PassesMissingPack() const { return missing_; }
    // Why the last pass could not open the port (Error::None when it opened).
    Error LastOpenError() const { return lastOpenError_; }

  private:
    CSerialPort& port_;
    PackStatus& status_;
    DataLog* log_;
    std::atomic<int> readStatus_{0};
    Error lastOpenError_ = Error::None;
    long long passes_ = 0;
    long long opened_ = 0;
    long long missing_ = 0;
};

}  // namespace kxr
