/*
 * Runs one direct board command: opens the service port, enters the setting mode, sends the job's
 * single register write, then decides whether the board stays in the setting mode or leaves it.
 * Every return clears the busy flag. FrameOf maps each job to its register, its value, whether a
 * storeless exit follows, and its done and failed messages. RunBoardCommand looks at it only after
 * the setting mode is entered. The stop request is polled before the enter, before the write and,
 * for a written balancing job, after it, and each poll changes how the setting mode is left.
 */
#include "service/board_command.h"

#include "link/configured_port.h"
#include "link/register_io.h"
#include "link/register_map.h"
#include "link/setting_mode.h"
#include "link/stop_request.h"
#include "service/control_texts.h"
#include "service/service_port.h"

namespace kxr {
namespace {

// A job's first write and its messages ("Exit  Mode" leaves the setting mode without storing).
struct JobFrame {
    uint8_t reg;
    uint16_t value;
    // Set only for the capacity and MOSFET jobs, which must take the board out of the setting mode
    // after their write.
    bool trailingExit;
    const char* done;
    const char* failed;
};

// ExitMode falls out of the switch to the leave-without-storing frame, and so does any job value
// outside the listed cases.
JobFrame FrameOf(const ControlRequest& r) {
    switch (r.job) {
        case ControlJob::EditCapacity:
            // The capacity is sent in 10 mAh units and truncated, so 12345 mAh sends 1234.
            // CheckControlRequest keeps it at or below 655350, whose quotient 65535 still fits 16
            // bits.
            return {reg::kSetCapacity, static_cast<uint16_t>(r.capacityMah / kCapacityUnitMah),
                    true, kCapacityDoneText, kCapacityFailedText};
        case ControlJob::ControlMos:
            // For example, chargeOff alone gives 0x01, both give 0x03, and neither gives 0, which
            // switches both FETs on.
            return {reg::kFetControl, FetOffMask(r.chargeOff, r.dischargeOff), true, kMosDoneText,
                    kMosFailedText};
        case ControlJob::OpenOddBalance:
            return {reg::kBalanceControl, kBalanceOpenOdd, false, kBalanceOpenedText,
                    kBalanceOpenFailedText};
        case ControlJob::OpenEvenBalance:
            return {reg::kBalanceControl, kBalanceOpenEven, false, kBalanceOpenedText,
                    kBalanceOpenFailedText};
        case ControlJob::CloseAllBalance:
            return {reg::kBalanceControl, kBalanceCloseAll, false, kBalanceClosedText,
                    kBalanceCloseFailedText};
        case ControlJob::ExitMode:
            break;
    }
    return {reg::kLeaveSetting, reg::kLeaveDiscardValue, false, kExitDoneText, kExitFailedText};
}

}  // namespace

// Only the capacity job is checked, and exactly 655350 mAh passes.
std::optional<Prompt> CheckControlRequest(const ControlRequest& request) {
    if (request.job == ControlJob::EditCapacity && request.capacityMah > kMaxRemainingCapacityMah)
        return ControlErrorPrompt(kCapacityOutOfRangeText);
    return std::nullopt;
}

uint16_t FetOffMask(bool chargeOff, bool dischargeOff) {
    return static_cast<uint16_t>((chargeOff ? kChargeFetOffBit : 0) |
                                 (dischargeOff ? kDischargeFetOffBit : 0));
}

ControlOutcome RunBoardCommand(CSerialPort& port, const ControlRequest& request,
                               uint32_t heldWaitMs) {
    ControlOutcome out;
    out.portOpened = OpenServicePort(port, heldWaitMs) != 0;
    if (!out.portOpened) {
        out.why = port.LastError();
        ClearPortBusy();
        out.prompt = ControlErrorPrompt(
            GaveUpOnHeldDevice(port, heldWaitMs) ? kControlPortBusyText : kControlOpenFailedText);
        return out;
    }
    out.stopped = StopRequested();
    // A stop seen here skips the enter, so nothing is sent to the board and no leave follows.
    out.settingEntered = !out.stopped && EnterSettingMode(port, &out.why) != 0;
    if (!out.settingEntered) {
        // A leave is tried only after an enter that was actually sent, and it is given the enter's
        // failure cause.
        if (!out.stopped) out.settingMode = LeaveAfterFailedEnter(port, out.why);
        port.Close();
        ClearPortBusy();
        out.prompt = ControlErrorPrompt(kControlSettingRefusedText);
        return out;
    }
    const JobFrame frame = FrameOf(request);
    const bool exitJob = request.job == ControlJob::ExitMode;
    out.stopped = StopRequested();
    if (!out.stopped)
        out.jobWritten = exitJob ? LeaveSettingMode(port, false, &out.why) != 0
                                 : WriteRegister(port, frame.reg, frame.value, &out.why) != 0;
    if (frame.trailingExit) {
        // This exit is sent even after a failed write or a stop, so these two jobs always try to
        // take the board out. Its answer sets only settingMode.
        out.exitWritten = LeaveSettingMode(port, false) != 0;
        out.settingMode = *out.exitWritten ? SettingModeExit::Left : SettingModeExit::NotConfirmed;
    } else if (exitJob && !out.stopped) {
        out.settingMode = out.jobWritten ? SettingModeExit::Left : SettingModeExit::NotConfirmed;
    } else {
        // Balancing by command lasts while the board stays in its setting mode; a stop undoes it.
        if (out.jobWritten) out.stopped = StopRequested();
        out.settingMode =
            out.jobWritten && !out.stopped ? SettingModeExit::KeptOn : LeaveAfterFailure(port);
    }
    port.Close();
    ClearPortBusy();
    out.prompt = ControlOutcomePrompt(out.jobWritten ? frame.done : frame.failed);
    return out;
}

}  // namespace kxr
