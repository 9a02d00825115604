#include "service/board_command.h"

#include "link/register_io.h"
#include "link/register_map.h"
#include "link/setting_mode.h"
#include "service/control_texts.h"
#include "service/service_port.h"

namespace kxr {
namespace {

// A job's first write and its messages ("Exit  Mode" leaves the setting mode without storing).
struct JobFrame {
    uint8_t reg;
    uint16_t value;
    bool trailingExit;
    const char* done;
    const char* failed;
};

JobFrame FrameOf(const ControlRequest& r) {
    switch (r.job) {
        case ControlJob::EditCapacity:
            return {reg::kSetCapacity, static_cast<uint16_t>(r.capacityMah / kCapacityUnitMah),
                    true, kCapacityDoneText, kCapacityFailedText};
        case ControlJob::ControlMos:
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

std::optional<Prompt> CheckControlRequest(const ControlRequest& request) {
    if (request.job == ControlJob::EditCapacity && request.capacityMah > kMaxRemainingCapacityMah)
        return ControlErrorPrompt(kCapacityOutOfRangeText);
    return std::nullopt;
}

uint16_t FetOffMask(bool chargeOff, bool dischargeOff) {
    return static_cast<uint16_t>((chargeOff ? kChargeFetOffBit : 0) |
                                 (dischargeOff ? kDischargeFetOffBit : 0));
}

ControlOutcome RunBoardCommand(CSerialPort& port, const ControlRequest& request) {
    ControlOutcome out;
    out.portOpened = OpenServicePort(port) != 0;
    if (!out.portOpened) {
        out.why = port.LastError();
        ClearPortBusy();
        out.prompt = ControlErrorPrompt(kControlOpenFailedText);
        return out;
    }
    out.settingEntered = EnterSettingMode(port, &out.why) != 0;
    if (!out.settingEntered) {
        port.Close();
        ClearPortBusy();
        out.prompt = ControlErrorPrompt(kControlSettingRefusedText);
        return out;
    }
    const JobFrame frame = FrameOf(request);
    out.jobWritten = request.job == ControlJob::ExitMode
                         ? LeaveSettingMode(port, false, &out.why) != 0
                         : WriteRegister(port, frame.reg, frame.value, &out.why) != 0;
    if (frame.trailingExit) out.exitWritten = LeaveSettingMode(port, false) != 0;
    port.Close();
    ClearPortBusy();
    out.prompt = ControlOutcomePrompt(out.jobWritten ? frame.done : frame.failed);
    return out;
}

}  // namespace kxr
