#pragma once
#include <cstdint>

#include "sim/loader_state.h"
#include "sim/pack_model.h"
#include "sim/param_state.h"
#include "sim/service_state.h"

namespace kxr::sim {

// Which program the board's processor runs: its normal firmware (register frames and MODBUS)
// or its firmware loader (download frames at the loader's baud rate).
enum class BoardMode { Normal, Loader };

// Everything the board keeps between frames. The register handlers and the protocols read
// and change it, always under the board's lock. A feature of the board that needs state of
// its own (parameters, the setting mode, calibration, the loader's progress) adds a member
// here, with its type in a header of its own.
struct BoardState {
    explicit BoardState(const PackConfig& config) : pack(config), params(config) {}

    PackModel pack;
    BoardMode mode = BoardMode::Normal;
    // The baud rate the line is set to (0: unknown), so a protocol can ignore frames sent at
    // a rate it does not listen at.
    int lineBaud = 0;
    // The rate the board listens at in its normal mode (0: whatever the line is set to, as
    // the virtual board has always done); frames sent at another rate reach it as noise.
    int boardBaud = 0;
    LoaderState loader;
    ParamBoardState params;
    ServiceBoardState service;
};

}  // namespace kxr::sim
