// The virtual board's parameters: the setting mode and a pack that follows them.
#include <gtest/gtest.h>

#include "link/frame.h"
#include "link/register_map.h"
#include "sim/param_registers.h"
#include "sim/virtual_board.h"

namespace kxr {
namespace {

using Bytes = std::vector<uint8_t>;

// The status byte of the board's answer to one request; -1 when it stays silent.
int Status(sim::VirtualBoard& board, const Bytes& request) {
    // Feed returns the board's answers to the bytes given. Byte 2 of the first answer is its
    // status: 0 for an accepted request and kStatusErrorBit for a refused one in these tests.
    const auto replies = board.Feed(request);
    return replies.empty() ? -1 : replies.front().bytes[2];
}
int Write(sim::VirtualBoard& board, uint8_t reg, uint16_t value) {
    Bytes r(kWriteRequestSize);
    BuildWriteRequest(reg, value, r.data());
    return Status(board, r);
}
uint16_t Read(sim::VirtualBoard& board, uint8_t reg) {
    Bytes r(kReadRequestSize);
    BuildReadRequest(reg, r.data());
    const Bytes answer = board.Feed(r).front().bytes;
    // The read answer carries the value big-endian in bytes 4 and 5; for example 0x0E, 0x10 give
    // 14 * 256 + 16 = 3600.
    return static_cast<uint16_t>(answer[4] * 256 + answer[5]);
}
sim::ParamBoardState Params(sim::VirtualBoard& board) {
    sim::ParamBoardState copy{sim::PackConfig{}};
    // WithState hands the state to the callback, so the parameter block is copied out and can be
    // checked after the call returns.
    board.WithState([&](sim::BoardState& s) { copy = s.params; });
    return copy;
}

TEST(BoardSettingMode, WritesOnlyInsideAndLeavingStoresOrDiscards) {
    sim::VirtualBoard board;
    board.SetFrozen(true);
    // The stored value before any setting session, against which the discard below is checked.
    const uint16_t original = Read(board, 0x24);

    EXPECT_EQ(Write(board, 0x24, 3600), kStatusErrorBit);  // outside the setting mode
    // Entering with a value other than kEnterSettingValue is refused.
    EXPECT_EQ(Write(board, reg::kEnterSetting, 0x1234), kStatusErrorBit);
    EXPECT_EQ(Write(board, reg::kEnterSetting, reg::kEnterSettingValue), 0);
    EXPECT_EQ(Write(board, 0x24, 3600), 0);
    EXPECT_EQ(Read(board, 0x24), 3600);
    // Leaving with the discard value drops the session's writes, so the register reads its value
    // from before the session again.
    EXPECT_EQ(Write(board, reg::kLeaveSetting, reg::kLeaveDiscardValue), 0);
    EXPECT_EQ(Read(board, 0x24), original);

    EXPECT_EQ(Write(board, reg::kEnterSetting, reg::kEnterSettingValue), 0);
    EXPECT_EQ(Write(board, 0x24, 3600), 0);
    // Leaving with the store value keeps the writes. Afterwards parameter writes are refused
    // again, and so is a leave with a value that is neither store nor discard.
    EXPECT_EQ(Write(board, reg::kLeaveSetting, reg::kLeaveStoreValue), 0);
    EXPECT_EQ(Read(board, 0x24), 3600);
    EXPECT_EQ(Write(board, 0x24, 3500), kStatusErrorBit);  // out again
    EXPECT_EQ(Write(board, reg::kLeaveSetting, 0x1111), kStatusErrorBit);

    const Bytes counters = [&] {
        Bytes w(kWriteRequestSize);
        BuildWriteRequest(reg::kProtectCounters, 0, w.data());
        return w;
    }();
    EXPECT_EQ(Status(board, counters), kStatusErrorBit);  // read only
    const sim::ParamBoardState p = Params(board);
    // stores and discards count the sessions by how they were left: one of each here.
    EXPECT_EQ(p.stores, 1);
    EXPECT_EQ(p.discards, 1);
    EXPECT_EQ(p.refusedWrites, 2);
}

// Register 0x2F starts at 4, the four cells. A pack number changes the cell count only once
// stored, and a stored number that names no pack leaves the count unchanged.
TEST(BoardSettingMode, AStoredPackNumSetsTheCellCountADiscardedOneDoesNot) {
    sim::VirtualBoard board;  // four cells
    board.SetFrozen(true);
    EXPECT_EQ(Read(board, 0x2F), 4);
    Write(board, reg::kEnterSetting, reg::kEnterSettingValue);
    Write(board, 0x2F, 13);
    Write(board, reg::kLeaveSetting, reg::kLeaveDiscardValue);
    EXPECT_EQ(board.Pack().cellMv.size(), 4u);

    Write(board, reg::kEnterSetting, reg::kEnterSettingValue);
    Write(board, 0x2F, 13);
    Write(board, reg::kLeaveSetting, reg::kLeaveStoreValue);
    EXPECT_EQ(board.Pack().cellMv.size(), 13u);

    Write(board, reg::kEnterSetting, reg::kEnterSettingValue);
    Write(board, 0x2F, 99);  // no such pack: the cells stay
    Write(board, reg::kLeaveSetting, reg::kLeaveStoreValue);
    EXPECT_EQ(board.Pack().cellMv.size(), 13u);
}

TEST(BoardProtection, CellOverVoltageFollowsTheThresholdDelayAndRelease) {
    sim::VirtualBoard board;
    board.SetFrozen(true);
    board.EditPack([](sim::PackState& s) { s.protectStatus = 0x1000; });  // set by hand: kept
    // Lower the threshold below the pack's cells: the board's own parameter decides.
    Write(board, reg::kEnterSetting, reg::kEnterSettingValue);
    Write(board, 0x24, 3000);    // CellOVP
    Write(board, 0x25, 2900);    // its release
    Write(board, 0x3D, 0x0503);  // cell over-voltage delay 3 s
    Write(board, reg::kLeaveSetting, reg::kLeaveStoreValue);

    // With the 3 s delay, bit 0 of protectStatus is not raised after 2 s but is after 3 s, next to
    // the hand-set 0x1000.
    board.Advance(2000);
    EXPECT_EQ(board.Pack().protectStatus, 0x1000);
    board.Advance(1000);
    EXPECT_EQ(board.Pack().protectStatus, 0x1001);
    EXPECT_EQ(Params(board).counters[sim::kCellOverVoltages], 1);
    board.Advance(5000);  // still above the release: one protection, counted once
    EXPECT_EQ(Params(board).counters[sim::kCellOverVoltages], 1);

    // Raising both threshold and release above the cells ends the protection within a second and
    // leaves the hand-set bit.
    Write(board, reg::kEnterSetting, reg::kEnterSettingValue);
    Write(board, 0x24, 4000);
    Write(board, 0x25, 3900);
    Write(board, reg::kLeaveSetting, reg::kLeaveStoreValue);
    board.Advance(1000);
    EXPECT_EQ(board.Pack().protectStatus, 0x1000);
}

TEST(BoardProtection, DischargeOverCurrentEndsAfterItsReleaseTime) {
    sim::PackConfig config;
    config.dischargeCurrent = 2500;  // 25 A against the board's 20 A
    sim::VirtualBoard board(config);
    board.SetFrozen(true);
    // The bit this test follows in protectStatus for the discharge over-current.
    const uint16_t bit = 1u << 9;
    // The bit needs the full 5 s delay: it is absent after 4 s and set after 5 s. It clears 32 s
    // after it was raised, so it is still set at 31 s.
    board.Advance(4000);
    EXPECT_EQ(board.Pack().protectStatus & bit, 0);
    board.Advance(1000);  // the 5 s delay
    EXPECT_EQ(board.Pack().protectStatus & bit, bit);
    board.Advance(31000);
    EXPECT_EQ(board.Pack().protectStatus & bit, bit);
    board.Advance(1000);  // the 32 s release
    EXPECT_EQ(board.Pack().protectStatus & bit, 0);
    EXPECT_EQ(Params(board).counters[sim::kDischargeOverCurrents], 1);
    // Register 0x29 holds the board's 20 A threshold in negated form, 65536 minus 2000, with 2000
    // in the same 10 mA units as the 2500 above.
    EXPECT_EQ(Read(board, 0x29), 65536 - 2000);
}

// With the default pack and parameters a whole minute passes without any protection bit or counter
// being raised.
TEST(BoardProtection, AFactoryBoardRaisesNothing) {
    sim::VirtualBoard board;
    board.SetFrozen(true);
    board.Advance(60000);
    EXPECT_EQ(board.Pack().protectStatus, 0);
    for (uint16_t c : Params(board).counters) EXPECT_EQ(c, 0);
}

}  // namespace
}  // namespace kxr
