#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "params/param_record.h"

namespace kxr {

// A parameter register whose raw value on the board differs from the one to be written.
struct RegisterChange {
    uint8_t reg = 0;
    uint16_t board = 0;
    uint16_t target = 0;
};

// One line of a diff as a user reads it: a control of the settings page with its unit and
// both values as the page shows them. A register whose raw values differ but look the same
// on the page (a bit no control shows, a temperature's tenths) is shown by its file key with
// raw values.
struct ShownChange {
    uint8_t reg = 0;
    std::string name;
    std::string unit;
    std::string board;
    std::string target;
};

struct ParamDiff {
    std::vector<RegisterChange> registers;  // ascending register order
    std::vector<ShownChange> shown;         // in the same order
    // What differs but is never written by a parameter write: "Manufacturer", "Model",
    // "BarCode" (block registers) and "Protected Count" (the board's own counters).
    std::vector<std::string> notWritten;
    bool Empty() const { return registers.empty(); }
};

ParamDiff DiffParams(const ParamRecord& board, const ParamRecord& target);

// The registers whose raw values differ between two records, ascending.
std::vector<RegisterChange> DifferingRegisters(const ParamRecord& a, const ParamRecord& b);

}  // namespace kxr
