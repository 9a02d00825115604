#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/board_state.h"

namespace kxr::sim {

// One register frame from the line, already checked (start, end, checksum).
struct RegisterRequest {
    uint8_t command = 0;  // kCmdRead or kCmdWrite
    uint8_t reg = 0;
    const uint8_t* data = nullptr;
    uint8_t length = 0;

    bool IsWrite() const;
    // The 16-bit value of a write (data[0] * 256 + data[1]); 0 when fewer than 2 bytes came.
    uint16_t Value() const;
};

// A response's data length travels in one byte.
constexpr size_t kMaxAnswerData = 255;

// What a register handler answers; the protocol wraps it in a response frame (data beyond
// kMaxAnswerData bytes is not sent).
struct RegisterAnswer {
    uint8_t status = 0;
    std::vector<uint8_t> data;
    bool silent = false;  // no frame at all

    static RegisterAnswer Ok() { return {}; }
    static RegisterAnswer WithData(std::vector<uint8_t> data) {
        return {0, std::move(data), false};
    }
    // Status with bit 7 set, no data: what the board says to a register or value it refuses.
    static RegisterAnswer Refused();
};

enum class Access : uint8_t { Read = 1, Write = 2, ReadWrite = 3 };

using RegisterHandler = RegisterAnswer (*)(BoardState& state, const RegisterRequest& request);

// A row of the board's register table: a register or a range, what may be done with it, and
// the handler that answers. A request outside every row, or with the wrong command for its
// row, is refused with the error status.
struct RegisterRow {
    uint8_t first;
    uint8_t last;
    Access access;
    RegisterHandler handler;
    const char* what;
};

const std::vector<RegisterRow>& BoardRegisters();
// The row holding `reg`, or nullptr.
const RegisterRow* FindBoardRegister(uint8_t reg);

}  // namespace kxr::sim
