/*
 * Implements the wait for the process-wide busy flag. TryTakePort makes one check, TakePortWithin
 * repeats it on the calling thread every 20 ms, and PortJob drives the same check from a window's
 * timer. PortJob moves from Idle to WaitingForPort on Begin, to Running once the flag is taken and
 * its work is handed to the latest worker, and back to Idle on Finished or when the wait gives up.
 */
#include "link/port_job.h"

#include "link/serial_port.h"
#include "link/worker_slot.h"
#include "platform/tick.h"

namespace kxr {

PortWait TryTakePort(uint32_t startTick, uint32_t nowTick, uint32_t limitMs) {
    if (IsPortFree()) {
        SetPortBusy();
        return PortWait::Started;
    }
    // Unsigned subtraction survives a wrap of the tick count: a start of 0xFFFFFFF0 and a now of
    // 0x10 give 32 ms. The wait gives up only when strictly more than the limit has passed.
    return nowTick - startTick > limitMs ? PortWait::GaveUp : PortWait::Waiting;
}

bool TakePortWithin(uint32_t limitMs) {
    const uint32_t start = TickCount();
    for (;;) {
        const PortWait step = TryTakePort(start, TickCount(), limitMs);
        if (step != PortWait::Waiting) return step == PortWait::Started;
        SleepMs(kPortWaitTickMs);
    }
}

PortJob::~PortJob() {
    // While this job runs it holds the busy flag, so its worker is the latest one.
    if (phase_ == Phase::Running) JoinLatestWorker();
}

bool PortJob::Begin(uint32_t now, std::function<void()> work) {
    if (phase_ == Phase::Running) return false;
    phase_ = Phase::WaitingForPort;
    waitStart_ = now;
    work_ = std::move(work);
    return true;
}

PortWait PortJob::Tick(uint32_t now) {
    if (phase_ == Phase::Running) return PortWait::Started;
    // Ticks after the wait has given up keep returning GaveUp until Begin is called again.
    if (phase_ != Phase::WaitingForPort) return PortWait::GaveUp;
    const PortWait step = TryTakePort(waitStart_, now, limitMs_);
    if (step == PortWait::GaveUp) phase_ = Phase::Idle;
    if (step != PortWait::Started) return step;
    phase_ = Phase::Running;
    StartLatestWorker(std::move(work_));
    // Once handed to the worker, the work is no longer held by the job.
    work_ = nullptr;
    return PortWait::Started;
}

}  // namespace kxr
