/*
 * Checks how the board's fault commands are parsed and applied. `ParseFaultCommand` is run over a
 * table of lines and expected fields. `ApplyFaultCommand` is checked to answer "ok" or an "error:
 * " line and to leave the fault list untouched on a rejected line. The `storeother` command's
 * register and value are read back from the board state, including their reset by `clear`.
 */
#include "sim/fault_commands.h"

#include <gtest/gtest.h>

#include "sim/virtual_board.h"

namespace kxr::sim {
namespace {

TEST(FaultCommands, ParseIntoFaults) {
    // Omitted `reg` and `count` default to `kAllRegisters` and `kUntilCleared`, except `hangup`,
    // whose count defaults to 1. Keywords may come in any order, with extra spaces.
    const struct {
        const char* line;
        FaultKind kind;
        uint32_t param;
        int reg;
        int count;
    } cases[] = {
        {"silence", FaultKind::Silence, 0, kAllRegisters, kUntilCleared},
        {"silence reg 0x03", FaultKind::Silence, 0, 0x03, kUntilCleared},
        {"delay 250 count 3", FaultKind::Delay, 250, kAllRegisters, 3},
        {"  error   count 2 reg 5 ", FaultKind::ErrorStatus, 0, 5, 2},
        {"badsum reg 0xAA", FaultKind::BadChecksum, 0, 0xAA, kUntilCleared},
        {"truncate", FaultKind::Truncate, 0, kAllRegisters, kUntilCleared},
        {"truncate 4 reg 0x04", FaultKind::Truncate, 4, 0x04, kUntilCleared},
        {"garbage count 1", FaultKind::Garbage, 0, kAllRegisters, 1},
        {"hangup", FaultKind::HangUp, 0, kAllRegisters, 1},
        {"hangup reg 0x04 count 2", FaultKind::HangUp, 0, 0x04, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Fault f;
        std::string error;
        ASSERT_TRUE(ParseFaultCommand(c.line, f, error)) << error;
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.param, c.param);
        EXPECT_EQ(f.reg, c.reg);
        EXPECT_EQ(f.count, c.count);
    }
}

TEST(FaultCommands, AnswerOkOrAnError) {
    VirtualBoard board;
    EXPECT_EQ(ApplyFaultCommand(board, "silence reg 0x03"), "ok");
    EXPECT_EQ(ApplyFaultCommand(board, "delay 100 count 2"), "ok");
    ASSERT_EQ(board.Faults().size(), 2u);
    EXPECT_EQ(board.Faults()[1].param, 100u);

    // Rejected lines include a missing or non-numeric parameter, a zero truncate length, a
    // register over 0xFF, a zero or negative count, an unknown word and `clear` with an argument.
    for (const char* bad :
         {"delay", "delay soon", "truncate 0", "silence reg 0x100", "silence reg",
          "silence count 0", "silence count -1", "silence now", "explode", "clear all"}) {
        // `rfind(prefix, 0) == 0` tests that the answer starts with "error: ".
        EXPECT_EQ(ApplyFaultCommand(board, bad).rfind("error: ", 0), 0u) << bad;
    }
    // None of the rejected lines added a fault.
    EXPECT_EQ(board.Faults().size(), 2u);
    EXPECT_EQ(ApplyFaultCommand(board, "clear"), "ok");
    EXPECT_TRUE(board.Faults().empty());
    // A blank line gets an empty answer, neither "ok" nor an error.
    EXPECT_EQ(ApplyFaultCommand(board, "   "), "");
}

TEST(FaultCommands, StoreOtherNamesAParameterRegisterAndClearEndsIt) {
    VirtualBoard board;
    auto storeOther = [&] {
        std::pair<int, int> r;
        // The state is only reachable inside the callback, so the pair is copied out.
        board.WithState([&](BoardState& s) {
            r = {s.params.storeOtherReg, s.params.storeOtherValue};
        });
        return r;
    };
    EXPECT_EQ(ApplyFaultCommand(board, "storeother reg 0x24 value 4000"), "ok");
    EXPECT_EQ(storeOther(), std::make_pair(0x24, 4000));
    EXPECT_EQ(ApplyFaultCommand(board, "storeother reg 0x3F"), "ok");
    // A `storeother` without `value` stores -1 as its value.
    EXPECT_EQ(storeOther(), std::make_pair(0x3F, -1));
    // Register 0x05 and 0x40 are rejected while 0x24 and 0x3F are accepted; a value of 65536
    // exceeds 16 bits.
    for (const char* bad : {"storeother", "storeother reg 0x05", "storeother reg 0x40",
                            "storeother reg 0x24 value 65536", "storeother reg 0x24 value",
                            "storeother value 3 reg"}) {
        EXPECT_EQ(ApplyFaultCommand(board, bad).rfind("error: ", 0), 0u) << bad;
    }
    EXPECT_EQ(ApplyFaultCommand(board, "clear"), "ok");
    EXPECT_EQ(storeOther(), std::make_pair(-1, -1));
}

}  // namespace
}  // namespace kxr::sim
