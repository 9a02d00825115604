/*
 * Wraps the setting-mode register writes, and decides, after an exchange ends early, whether a
 * discarding leave is sent and what the outcome reports. Each call is a single WriteRegister
 * exchange on a port the caller opened.
 */
#include "link/setting_mode.h"

#include "link/register_io.h"
#include "link/register_map.h"

namespace kxr {

int EnterSettingMode(CSerialPort& port, Error* why) {
    return WriteRegister(port, reg::kEnterSetting, reg::kEnterSettingValue, why);
}

int LeaveSettingMode(CSerialPort& port, bool store, Error* why) {
    return WriteRegister(port, reg::kLeaveSetting,
                         store ? reg::kLeaveStoreValue : reg::kLeaveDiscardValue, why);
}

SettingModeExit LeaveAfterFailure(CSerialPort& port) {
    // No cause is passed on; the result only tells whether the board acknowledged the leave.
    return LeaveSettingMode(port, false) ? SettingModeExit::Left : SettingModeExit::NotConfirmed;
}

SettingModeExit LeaveAfterFailedEnter(CSerialPort& port, Error why) {
    // ErrorStatus only comes from a framed answer with the error bit set, a refusal. A timeout, a
    // checksum failure or a lost device still sends the leave.
    return why == Error::ErrorStatus ? SettingModeExit::NotEntered : LeaveAfterFailure(port);
}

const char* SettingModeExitText(SettingModeExit exit) {
    switch (exit) {
        case SettingModeExit::NotEntered:
            return "the board did not enter its setting mode";
        case SettingModeExit::Left:
            return "the board left its setting mode";
        case SettingModeExit::NotConfirmed:
            return "the board did not confirm leaving its setting mode and may still be in it";
        case SettingModeExit::KeptOn:
            return "the board stays in its setting mode";
    }
    // Reached only for a value outside the four named ones.
    return "";
}

}  // namespace kxr
