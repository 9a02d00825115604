#pragma once
#include <cstdint>
#include <optional>

#include "link/serial_port.h"
#include "link/setting_mode.h"
#include "platform/error.h"
#include "platform/prompt.h"

namespace kxr {

// The direct commands of the "OtherFunction" page; the values are the page's job numbers.
enum class ControlJob : int {
    EditCapacity = 0,     // "EDIT RM"
    ControlMos = 1,       // "Control MOS"
    OpenOddBalance = 2,   // "Open Odd Balance"
    OpenEvenBalance = 3,  // "Open Even Balance"
    CloseAllBalance = 4,  // "Close All"
    ExitMode = 5,         // "Exit  Mode"
};

// The remaining capacity register takes 10 mAh, so 655350 mAh is the most it can be sent.
constexpr uint32_t kMaxRemainingCapacityMah = 655350;
constexpr uint32_t kCapacityUnitMah = 10;
// The FET register: a set bit switches that FET off; 0 switches both on.
constexpr uint16_t kChargeFetOffBit = 0x01;
constexpr uint16_t kDischargeFetOffBit = 0x02;
// The balancing register.
constexpr uint16_t kBalanceOpenOdd = 1;
constexpr uint16_t kBalanceOpenEven = 2;
constexpr uint16_t kBalanceCloseAll = 3;

// What the page hands to an exchange: the job and its boxes as they were when it was pressed.
struct ControlRequest {
    ControlJob job = ControlJob::ExitMode;
    uint32_t capacityMah = 0;   // "EDIT RM"
    bool chargeOff = false;     // "CHG_OFF"
    bool dischargeOff = false;  // "DSG_OFF"
};

// The check before a job starts: a remaining capacity above 655350 mAh is refused.
std::optional<Prompt> CheckControlRequest(const ControlRequest& request);
uint16_t FetOffMask(bool chargeOff, bool dischargeOff);

struct ControlOutcome {
    bool portOpened = false;
    bool settingEntered = false;
    bool jobWritten = false;
    // The trailing exit of the capacity and MOSFET jobs (leaving the setting mode without
    // storing); its answer does not change the message. Empty for the other jobs.
    std::optional<bool> exitWritten;
    Error why = Error::None;
    SettingModeExit settingMode = SettingModeExit::NotEntered;
    bool stopped = false;  // a stop was requested and the job was not sent, or was undone
    Prompt prompt;

    // The job was written and the board is where the job leaves it: out of the setting mode,
    // confirmed, or (balancing) in it. A capacity or MOSFET job whose exit the board did not
    // confirm has failed, whatever the page's message says.
    bool Succeeded() const {
        return jobWritten && !stopped &&
               (settingMode == SettingModeExit::Left || settingMode == SettingModeExit::KeptOn);
    }
};

// The exchange, on the calling thread, with the busy flag already set by the starter: opens
// the port, enters the setting mode, runs the job's writes, closes the port and clears the busy
// flag. The message follows the job's first write. The balancing jobs leave the board in the
// setting mode; the capacity, MOSFET and exit jobs take it out. A balancing job that failed, or
// any job once a stop has been requested, leaves the setting mode storing nothing (a stop
// before the job's write sends no job at all), as does an enter whose answer was lost or
// corrupt. A device held by another program is waited
// for up to `heldWaitMs`, and then the message is the page's port-busy message.
ControlOutcome RunBoardCommand(CSerialPort& port, const ControlRequest& request,
                               uint32_t heldWaitMs = 0);

}  // namespace kxr
