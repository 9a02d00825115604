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

}  // namespace kxr
