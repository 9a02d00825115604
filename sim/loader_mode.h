#pragma once
#include <memory>

#include "sim/loader_state.h"
#include "sim/protocol.h"
#include "sim/register_table.h"

namespace kxr::sim {

class VirtualBoard;

// Register 0x02 = 0x4E71: the board answers and hands over to its firmware loader, which
// listens for download frames at 38400 baud until the finish frame.
RegisterAnswer StartLoader(BoardState& state, const RegisterRequest& request);

// Download frames (BB cmd len data ckH ckL CC) while the loader runs: queries answered with
// 7 bytes whose fourth is the loader's status, block headers and parts, the finish frame.
std::unique_ptr<Protocol> MakeLoaderProtocol();

// Thread-safe access to a serving board's loader.
LoaderState LoaderSnapshot(VirtualBoard& board);
void SetLoaderFaults(VirtualBoard& board, const LoaderFaults& faults);

}  // namespace kxr::sim
