/*
 * Runs one monitoring pass over the serial port and derives the checks the window and the log use
 * from it. MonitorThread opens the port, then walks kPassBlocks in order: it reads each register,
 * checks the checksum, and decodes the answer into the shared PackStatus. Member pointers record
 * whether each block is fresh or why it is not. The read status is stored both in the result and
 * in the shared atomic. Messages are posted, and the busy flag is cleared on both return paths.
 */
#include "monitor/monitor_pass.h"

#include "link/configured_port.h"
#include "link/register_io.h"
#include "link/register_map.h"
#include "platform/tick.h"

namespace kxr {
namespace {

void Post(const MonitorParam& p, int message) {
    if (p.post) p.post(message);
}

// The blocks of a pass, in the order they are asked for. Basic information and cell voltages
// are the pack's data (either one makes the pass a success); the version text is not.
struct PassBlock {
    uint8_t reg;
    void (*decode)(PackStatus&, const uint8_t*);
    // Member pointers let the single loop set each block's own flag and cause.
    bool MonitorPassResult::*decoded;
    Error MonitorPassResult::*cause;
    bool isData;
};
constexpr PassBlock kPassBlocks[] = {
    {reg::kBasicInfo, DecodeBasicInfo, &MonitorPassResult::decodedBasic,
     &MonitorPassResult::basicCause, true},
    {reg::kCellVoltages, DecodeCellVoltages, &MonitorPassResult::decodedCells,
     &MonitorPassResult::cellsCause, true},
    {reg::kHardwareVersion, DecodeHardwareVersion, &MonitorPassResult::decodedVersion,
     &MonitorPassResult::versionCause, false},
};

}  // namespace

MonitorPassResult MonitorThread(MonitorParam& p) {
    MonitorPassResult r;
    auto setStatus = [&](int status) {
        r.readStatus = status;
        p.readStatus->store(status);
    };
    if (!OpenConfiguredPort(*p.port, kMonitorStopBitCode)) {
        // A failed open always gets a cause other than None, even when the port reports none. All
        // three blocks then carry it.
        r.openError = p.port->LastError() == Error::None ? Error::Io : p.port->LastError();
        for (const PassBlock& b : kPassBlocks) r.*b.cause = r.openError;
        setStatus(kReadStatusOpenFailed);
        if (p.result) *p.result = r;
        Post(p, WM_READ_STATUS);
        ClearPortBusy();
        return r;
    }
    setStatus(kReadStatusReading);
    Post(p, WM_READ_STATUS);
    // Waits kPassSettleMs after opening before the first request.
    PauseMs(kPassSettleMs);

    bool first = true;
    for (const PassBlock& b : kPassBlocks) {
        if (!first) PauseMs(kPassGapMs);
        first = false;
        uint8_t block[kBlockBufferSize];
        bool ck = false;
        Error why = Error::None;
        if (!ReadBlock(*p.port, b.reg, block, &ck, &why)) {
            r.*b.cause = why == Error::None ? Error::Io : why;
            continue;
        }
        if (!ck) {
            r.checksumOk = false;
            r.*b.cause = Error::Checksum;
            continue;
        }
        b.decode(*p.status, block);
        r.*b.decoded = true;
        if (b.reg == reg::kCellVoltages)
            r.cellsInBlock = block[0] / 2 < kMaxCells ? block[0] / 2 : kMaxCells;
        // Either data block decoding is enough for success; the version block never sets it.
        if (b.isData) setStatus(kReadStatusSuccess);
    }
    // A checksum failure in any block overrides success, even when another block decoded.
    if (!r.checksumOk) setStatus(kReadStatusChecksumError);
    // The result is written before WM_PACK_DATA is posted, so the handler sees which blocks are
    // fresh.
    if (p.result) *p.result = r;
    Post(p, WM_READ_STATUS);
    Post(p, WM_PACK_DATA);
    p.port->Close();
    ClearPortBusy();
    return r;
}

const char* ScanStatusText(int readStatus, bool scanStopped) {
    if (scanStopped) return "Stop Scan!";
    switch (readStatus) {
        case kReadStatusOpenFailed:
            return "Open Invalid Comm Port Error";
        case kReadStatusReading:
            return "Reading Data...";
        case kReadStatusChecksumError:
            return "Read Success, Data CheckSum Error...";
        case kReadStatusSuccess:
            return "Read Success";
        default:
            return "";
    }
}

bool PassHasData(int readStatus) {
    return readStatus == kReadStatusSuccess;
}

bool PassShowsData(const MonitorPassResult& r) {
    return r.decodedBasic || r.decodedCells;
}

bool PassHasFreshPack(const MonitorPassResult& r) {
    return r.decodedBasic && r.decodedCells;
}

PackStatus WithShownCells(const MonitorPassResult& pass, const PackStatus& s) {
    PackStatus c = s;
    // Without a fresh 0x03, the cell count shown is the number of voltages the 0x04 answer
    // carried.
    if (!pass.decodedBasic) c.CellCount = static_cast<uint8_t>(pass.cellsInBlock);
    return c;
}

}  // namespace kxr
