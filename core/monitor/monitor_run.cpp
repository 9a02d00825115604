/*
 * Runs one monitoring pass per RunPass call: it marks the port busy, runs MonitorThread into the
 * shared status record, updates the counters and logs a row when a log was given.
 */
#include "monitor/monitor_run.h"

namespace kxr {

MonitorRun::MonitorRun(CSerialPort& port, PackStatus& status, DataLog* log)
    : port_(port), status_(status), log_(log) {}

MonitorRun::Pass MonitorRun::RunPass() {
    MonitorParam param;
    param.status = &status_;
    param.readStatus = &readStatus_;
    param.port = &port_;

    Pass p;
    p.number = ++passes_;
    SetPortBusy();
    p.result = MonitorThread(param);
    const Error openError =
        p.result.readStatus == kReadStatusOpenFailed ? p.result.openError : Error::None;
    p.portChanged = openError != lastOpenError_;
    lastOpenError_ = openError;
    if (openError == Error::None) ++opened_;
    if (!PassHasFreshPack(p.result)) ++missing_;
    if (log_) p.logRow = log_->LogPass(p.result, status_);
    return p;
}

}  // namespace kxr
