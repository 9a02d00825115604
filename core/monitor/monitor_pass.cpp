#include "monitor/monitor_pass.h"

#include <climits>

#include "link/comm_settings.h"
#include "link/register_io.h"
#include "link/register_map.h"
#include "platform/tick.h"

namespace kxr {

MonitorPassResult MonitorThread(MonitorParam& p) {
    MonitorPassResult r;
    auto setStatus = [&](int status) {
        r.readStatus = status;
        p.readStatus->store(status);
    };
    const long long portNumber = static_cast<long long>(CommSettings.CommPortNum) + 1;
    const bool opened = portNumber >= 1 && portNumber <= INT_MAX &&
                        p.port->Open(static_cast<int>(portNumber), CommSettings.BaudRate, 0);
    if (!opened) {
        r.openError = portNumber >= 1 ? p.port->LastError() : Error::NotFound;
        setStatus(kReadStatusOpenFailed);
        p.post(WM_READ_STATUS);
        ClearPortBusy();
        return r;
    }
    setStatus(kReadStatusReading);
    p.post(WM_READ_STATUS);
    SleepMs(kPassSettleMs);

    uint8_t block[kBlockBufferSize];
    bool ck = false;
    if (ReadBlock(*p.port, reg::kBasicInfo, block, &ck)) {
        if (ck) {
            DecodeBasicInfo(*p.status, block);
            r.decodedBasic = true;
            setStatus(kReadStatusSuccess);
        } else {
            r.checksumOk = false;
        }
    }
    DelayMs(kPassGapMs);
    if (ReadBlock(*p.port, reg::kCellVoltages, block, &ck)) {
        if (ck) {
            DecodeCellVoltages(*p.status, block);
            r.decodedCells = true;
            setStatus(kReadStatusSuccess);
        } else {
            r.checksumOk = false;
        }
    }
    DelayMs(kPassGapMs);
    if (ReadBlock(*p.port, reg::kHardwareVersion, block, &ck)) {
        if (ck) {
            DecodeHardwareVersion(*p.status, block);
            r.decodedVersion = true;
        } else {
            r.checksumOk = false;
        }
    }
    if (!r.checksumOk) setStatus(kReadStatusChecksumError);
    p.post(WM_READ_STATUS);
    p.post(WM_PACK_DATA);
    p.port->Close();
    ClearPortBusy();
    return r;
}

const char* ScanStatusText(int readStatus, bool scanStopped) {
    if (scanStopped) return "Stop Scan!";
    switch (readStatus) {
        case kReadStatusOpenFailed: return "Open Invalid Comm Port Error";
        case kReadStatusReading: return "Reading Data...";
        case kReadStatusChecksumError: return "Read Success, Data CheckSum Error...";
        case kReadStatusSuccess: return "Read Success";
        default: return "";
    }
}

bool PassHasData(int readStatus) { return readStatus == kReadStatusSuccess; }

}  // namespace kxr
