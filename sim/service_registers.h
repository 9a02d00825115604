#pragma once
#include "sim/board_state.h"
#include "sim/pack_model.h"
#include "sim/register_table.h"

namespace kxr::sim {

// Register handlers (rows of the board's register table). The calibration and command writes
// are accepted only in the setting mode.
RegisterAnswer CalibrateCurrent(BoardState& state, const RegisterRequest& request);  // 0xAD..0xAF
RegisterAnswer CalibrateCell(BoardState& state, const RegisterRequest& request);     // 0xB0..0xCF
RegisterAnswer CalibrateTemp(BoardState& state, const RegisterRequest& request);     // 0xD0..0xD7
RegisterAnswer SetRemainingCapacity(BoardState& state, const RegisterRequest& request);  // 0xE0
RegisterAnswer SwitchFets(BoardState& state, const RegisterRequest& request);            // 0xE1
RegisterAnswer ForceBalancing(BoardState& state, const RegisterRequest& request);        // 0xE2
// 0x01: leaves the setting mode as the parameters do, and with it puts written calibration
// into force (storing) or drops it, and gives balancing back to the board.
RegisterAnswer LeaveSettingModeWithService(BoardState& state, const RegisterRequest& request);

// What the board reports: the pack with its measurement corrections and forced balancing.
PackState ReportedPack(const BoardState& state);

}  // namespace kxr::sim
