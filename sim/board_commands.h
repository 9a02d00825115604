#pragma once
#include <string>

#include "sim/faults.h"

namespace kxr::sim {

class VirtualBoard;

// Operator commands for a running board, one a line, as `kxr board` reads them:
//   silence | delay MS | error | badsum | truncate [N] | garbage | hangup   [reg R] [count K]
//   clear
// Parses a fault line; false with the reason in `error`.
bool ParseFaultCommand(const std::string& line, Fault& fault, std::string& error);
// Carries out one line: "ok", or "error: <why>". An empty line gives an empty answer.
std::string RunBoardCommand(VirtualBoard& board, const std::string& line);
// The commands, one a line, for help texts.
const char* BoardCommandHelp();

}  // namespace kxr::sim
