/*
 * Implements the request helpers and the board's register table, which maps each register number
 * or inclusive range to an allowed access and a handler. The register protocol calls
 * FindBoardRegister for each checked request, tests the row's access bits against the command, and
 * then calls the row's handler, or answers Refused when no row fits.
 */
#include "sim/register_table.h"

#include "link/frame.h"
#include "link/register_map.h"
#include "sim/loader_mode.h"
#include "sim/param_registers.h"
#include "sim/service_registers.h"
#include "sim/status_registers.h"

namespace kxr::sim {

bool RegisterRequest::IsWrite() const {
    return command == kCmdWrite;
}

uint16_t RegisterRequest::Value() const {
    // High byte first: data {0x01, 0x2C} gives 1*256+44 = 300. With a length of 0 or 1, data is
    // never read and the value is 0.
    return length >= 2 ? static_cast<uint16_t>(data[0] * 256 + data[1]) : 0;
}

RegisterAnswer RegisterAnswer::Refused() {
    // The error status comes with no data and is not silent, so a response frame still goes out
    // carrying the error bit.
    return {kStatusErrorBit, {}, false};
}

// The board's registers. A new register is one row here and its handler in a file of its own.
const std::vector<RegisterRow>& BoardRegisters() {
    // Built once on the first call, so the returned reference stays valid for the whole program.
    // The lookup takes the first matching row, so if two ranges overlapped, the earlier row would
    // win.
    static const std::vector<RegisterRow> kRows = {
        {reg::kEnterSetting, reg::kEnterSetting, Access::Write, EnterSettingMode,
         "enter the setting mode"},
        {reg::kLeaveSetting, reg::kLeaveSetting, Access::Write, LeaveSettingModeWithService,
         "leave the setting mode"},
        {reg::kStartLoader, reg::kStartLoader, Access::Write, StartLoader,
         "start the firmware loader"},
        {reg::kBasicInfo, reg::kBasicInfo, Access::Read, ReadBasicInfo, "basic information"},
        {reg::kCellVoltages, reg::kCellVoltages, Access::Read, ReadCellVoltages, "cell voltages"},
        {reg::kHardwareVersion, reg::kHardwareVersion, Access::Read, ReadHardwareVersion,
         "hardware version"},
        {reg::kFirstWordParam, reg::kLastBytePairParam, Access::ReadWrite, ParamWord, "parameters"},
        {reg::kFirstText, reg::kLastText, Access::ReadWrite, ParamText, "texts"},
        {reg::kProtectCounters, reg::kProtectCounters, Access::Read, ProtectCounters,
         "protection counters"},
        {reg::kFirstCurrentCal, reg::kLastCurrentCal, Access::Write, CalibrateCurrent,
         "current calibration"},
        {reg::kFirstCellCal, reg::kLastCellCal, Access::Write, CalibrateCell,
         "cell voltage calibration"},
        {reg::kFirstTempCal, reg::kLastTempCal, Access::Write, CalibrateTemp,
         "temperature calibration"},
        {reg::kSetCapacity, reg::kSetCapacity, Access::Write, SetRemainingCapacity,
         "remaining capacity"},
        {reg::kFetControl, reg::kFetControl, Access::Write, SwitchFets, "FET switch-off mask"},
        {reg::kBalanceControl, reg::kBalanceControl, Access::Write, ForceBalancing,
         "forced balancing"},
    };
    return kRows;
}

const RegisterRow* FindBoardRegister(uint8_t reg) {
    for (const RegisterRow& row : BoardRegisters()) {
        // Both bounds are inclusive, so a single-register row has first equal to last. Each
        // request scans the rows in order.
        if (reg >= row.first && reg <= row.last) return &row;
    }
    return nullptr;
}

}  // namespace kxr::sim
