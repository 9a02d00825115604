/*
 * Reads the board's parameters over a serial port into a record, step by step, and reports each
 * finished step as a progress position. ReadParamsThread opens the configured port, hands it to
 * ReadBoardParams, and on both the opened and the failed path clears the busy flag and posts the
 * done message. ReadBoardParams enters the setting mode and runs each table step through
 * RunReadStep. It then either leaves normally or asks the board to leave after a failure. The
 * outcome gathers the step count, the failed register and the cause as the read goes.
 */
#include "params/read_worker.h"

#include "link/configured_port.h"
#include "link/register_io.h"
#include "link/register_map.h"
#include "link/setting_mode.h"
#include "link/stop_request.h"
#include "params/param_table.h"
#include "params/setting_flow.h"

namespace kxr {

namespace {

// One exchange of the table's read steps into the record.
bool RunReadStep(CSerialPort& port, const ReadStep& step, ParamRecord& record, Error& why) {
    // Register steps read one 16-bit word. Every other step reads a block whose first byte counts
    // the payload bytes that follow it.
    if (IsRegisterStep(step)) {
        uint16_t value = 0;
        if (!ReadRegister(port, step.reg, &value, &why)) return false;
        SetRegisterValue(record, step, value);
        return true;
    }
    uint8_t block[kBlockBufferSize];
    bool checksumOk = false;
    if (!ReadBlock(port, step.reg, block, &checksumOk, &why)) return false;
    // ReadBlock can succeed with a bad checksum, so the cause is set here and the block is refused
    // before anything is stored.
    if (!checksumOk) {
        why = Error::Checksum;
        return false;
    }
    const int length = block[0];
    if (step.kind == ReadKind::Text)
        StoreCountedText(record, step.first->text, block + 1, length);
    else
        StoreProtectCounters(record, block + 1, length);
    return true;
}

}  // namespace

ParamReadOutcome ReadBoardParams(CSerialPort& port, ParamRecord& record,
                                 const std::function<void(int step)>& progress) {
    ParamReadOutcome out;
    out.portOpened = true;
    ZeroRecord(record);
    auto done = [&](int step) {
        out.stepsDone = step;
        if (progress) progress(step);
    };
    // Saves the stop flag in the outcome as a side effect, so out.stopped tells a stop apart from
    // a failed exchange.
    auto stopping = [&] { return out.stopped = StopRequested(); };
    int step = 0;
    // A stop requested before anything is sent leaves both entered and enterFailed false, so no
    // leave is tried.
    bool ok = !stopping();
    if (ok) {
        ok = EnterSettingMode(port, &out.why) != 0;
        if (ok)
            done(++step);
        else
            out.failedRegister = reg::kEnterSetting;
    }
    const bool entered = ok;
    // True only when the enter exchange itself failed. A stop before entering is excluded because
    // stopping() has then set out.stopped.
    const bool enterFailed = !ok && !out.stopped;
    for (const ReadStep& s : ParamReadSteps()) {
        // The stop check runs before every table step. Once ok is false, the loop only breaks.
        if (ok && stopping()) ok = false;
        if (!ok) break;
        ok = RunReadStep(port, s, record, out.why);
        if (ok)
            done(++step);
        else
            out.failedRegister = s.reg;
    }
    // There are three endings. If all steps passed, the board leaves normally. If a step failed or
    // stopped after entering, the best-effort leave runs. If the enter itself failed,
    // LeaveAfterFailedEnter is given the cause.
    if (ok) {
        ok = LeaveSettingMode(port, false, &out.why);
        if (ok) {
            done(++step);
            out.settingMode = SettingModeExit::Left;
        } else {
            out.failedRegister = reg::kLeaveSetting;
            out.settingMode = SettingModeExit::NotConfirmed;
        }
    } else if (entered) {
        out.settingMode = LeaveAfterFailure(port);
    } else if (enterFailed) {
        out.settingMode = LeaveAfterFailedEnter(port, out.why);
    }
    out.ok = ok;
    return out;
}

ParamReadOutcome ReadParamsThread(ParamJob& job) {
    ParamReadOutcome out;
    *job.result = 0;
    const bool opened =
        OpenConfiguredPort(job.port, CommSettings.StopBit, CommSettings, job.heldWaitMs) != 0;
    if (!opened) {
        out.why = job.port.LastError();
        // GaveUpOnHeldDevice decides whether the port-busy prompt or the plain open-failure
        // message is shown.
        if (job.showMessage)
            job.showMessage(GaveUpOnHeldDevice(job.port, job.heldWaitMs)
                                ? PortBusyPrompt()
                                : Prompt{kOpenPortFailedMessage, std::nullopt, PromptIcon::None});
    } else {
        if (job.setRange) job.setRange(kReadProgressLow, kReadProgressHigh);
        out = ReadBoardParams(job.port, *job.record, job.setPos);
        if (out.ok) *job.result = 1;
        // The port is closed only on this path, since only this path opened it.
        job.port.Close();
    }
    // This runs before the post on both paths, so the done message never arrives while the busy
    // flag is still set.
    ClearPortBusy();
    if (job.post) job.post(WM_READ_PARAMS_DONE);
    return out;
}

}  // namespace kxr
