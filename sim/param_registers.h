#pragma once
#include "sim/board_state.h"
#include "sim/param_state.h"
#include "sim/register_table.h"

namespace kxr::sim {

// Register handlers (rows of the board's register table).
RegisterAnswer EnterSettingMode(BoardState& state, const RegisterRequest& request);  // 0x00
RegisterAnswer LeaveSettingMode(BoardState& state, const RegisterRequest& request);  // 0x01
RegisterAnswer ParamWord(BoardState& state, const RegisterRequest& request);         // 0x10..0x3F
RegisterAnswer ParamText(BoardState& state, const RegisterRequest& request);         // 0xA0..0xA2
RegisterAnswer ProtectCounters(BoardState& state, const RegisterRequest& request);   // 0xAA

// Moves the protection on by `ms` of pack time: a condition that holds for its delay raises
// its bit in the pack's protection status and counts once; it ends when its release
// threshold is crossed (or its release time has passed). Bits set by others are left alone.
void AdvanceProtection(BoardState& state, uint32_t ms);

}  // namespace kxr::sim
