#pragma once
#include <gtest/gtest.h>

#include <string>

#include "sim/pty_board.h"
#include "support/kxr_program.h"
#include "support/temp_dir.h"

namespace kxr::test {

// The fixture of tests that run the kxr program against a virtual board on a pseudo-terminal:
// the board with its readings frozen (every pass reads the same pack), and kxr with its own
// settings and folders in `dir`. Skips while the kxr program is not built.
class KxrOnBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
        std::string error;
        ASSERT_TRUE(board.Start(&error)) << error;
        board.Board().SetFrozen(true);
    }

    // The options that point kxr at the board.
    std::string OnBoard() const { return " --port " + board.DevicePath() + " --baud 9600 "; }

    TempDir dir;
    const KxrProgram kxr{dir};
    sim::PtyBoard board;
};

}  // namespace kxr::test
