#pragma once
#include <string>

#include "sim/faults.h"

namespace kxr::sim {

class VirtualBoard;

// Fault commands for a running board, one a line, as `kxr board` reads them from its input:
//   silence | delay MS | error | badsum | truncate [N] | garbage | hangup   [reg R] [count K]
//   clear
// Parses a fault line; false with the reason in `error`.
bool ParseFaultCommand(const std::string& line, Fault& fault, std::string& error);
// Carries out one input line on the board (adds its fault, or removes them all for "clear"):
// "ok", or "error: <why>". An empty line gives an empty answer.
std::string ApplyFaultCommand(VirtualBoard& board, const std::string& line);
// The commands, one a line, for help texts.
const char* FaultCommandHelp();

}  // namespace kxr::sim
