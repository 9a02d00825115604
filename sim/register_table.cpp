#include "sim/register_table.h"

#include "link/frame.h"
#include "link/register_map.h"
#include "sim/loader_mode.h"
#include "sim/status_registers.h"

namespace kxr::sim {

bool RegisterRequest::IsWrite() const { return command == kCmdWrite; }

uint16_t RegisterRequest::Value() const {
    return length >= 2 ? static_cast<uint16_t>(data[0] * 256 + data[1]) : 0;
}

RegisterAnswer RegisterAnswer::Refused() { return {kStatusErrorBit, {}, false}; }

// The board's registers. A new register is one row here and its handler in a file of its own.
const std::vector<RegisterRow>& BoardRegisters() {
    static const std::vector<RegisterRow> kRows = {
        {reg::kStartLoader, reg::kStartLoader, Access::Write, StartLoader, "start the firmware loader"},
        {reg::kBasicInfo, reg::kBasicInfo, Access::Read, ReadBasicInfo, "basic information"},
        {reg::kCellVoltages, reg::kCellVoltages, Access::Read, ReadCellVoltages, "cell voltages"},
        {reg::kHardwareVersion, reg::kHardwareVersion, Access::Read, ReadHardwareVersion,
         "hardware version"},
    };
    return kRows;
}

const RegisterRow* FindBoardRegister(uint8_t reg) {
    for (const RegisterRow& row : BoardRegisters()) {
        if (reg >= row.first && reg <= row.last) return &row;
    }
    return nullptr;
}

}  // namespace kxr::sim
