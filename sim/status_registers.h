#pragma once
#include "sim/register_table.h"

namespace kxr::sim {

// The live status registers, answered from the pack model.
RegisterAnswer ReadBasicInfo(BoardState& state, const RegisterRequest& request);        // 0x03
RegisterAnswer ReadCellVoltages(BoardState& state, const RegisterRequest& request);     // 0x04
RegisterAnswer ReadHardwareVersion(BoardState& state, const RegisterRequest& request);  // 0x05

}  // namespace kxr::sim
