// The virtual board's service registers and its MODBUS answers, frame by frame.
#include <gtest/gtest.h>

#include "link/register_map.h"
#include "service/modbus.h"
#include "sim/service_registers.h"
#include "sim/sim_test_util.h"
#include "sim/virtual_board.h"

namespace kxr::sim {
namespace {

using test::Bytes;
using test::Hex;
using test::WriteRequest;

// The status byte of the board's answer to a write, or -1 when it stays silent.
int Write(VirtualBoard& board, uint8_t reg, uint16_t value) {
    const auto replies = board.Feed(WriteRequest(reg, value));
    return replies.empty() ? -1 : replies.front().bytes[2];
}

Bytes Modbus(VirtualBoard& board, const Bytes& request) {
    const auto replies = board.Feed(request);
    return replies.empty() ? Bytes{} : replies.front().bytes;
}

Bytes WithCrc(Bytes frame) {
    const uint16_t crc = ModbusCrc16(frame.data(), static_cast<uint8_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

class BoardServiceTest : public ::testing::Test {
  protected:
    BoardServiceTest() {
        board.SetFrozen(true);
        board.EditPack(test::KnownPack);
    }
    PackState Reported() {
        PackState p;
        board.WithState([&](BoardState& s) { p = ReportedPack(s); });
        return p;
    }
    VirtualBoard board;
};

TEST_F(BoardServiceTest, CalibrationCountsOnlyWhenStored) {
    // Outside the setting mode every service register refuses.
    for (uint8_t r : {0xADu, 0xB0u, 0xD0u, 0xE0u, 0xE1u, 0xE2u})
        EXPECT_EQ(Write(board, r, 0), 0x80) << int(r);

    ASSERT_EQ(Write(board, reg::kEnterSetting, reg::kEnterSettingValue), 0);
    EXPECT_EQ(Write(board, 0xB1, 3400), 0);
    EXPECT_EQ(Write(board, 0xD1, 3000), 0);
    EXPECT_EQ(Write(board, 0xB4, 3400), 0x80);  // the pack has 4 cells
    EXPECT_EQ(Write(board, 0xD2, 3000), 0x80);  // and 2 sensors
    EXPECT_EQ(Reported().cellMv[1], 3297);      // not yet in force
    ASSERT_EQ(Write(board, reg::kLeaveSetting, reg::kLeaveDiscardValue), 0);
    EXPECT_EQ(Reported().cellMv[1], 3297);  // dropped

    ASSERT_EQ(Write(board, reg::kEnterSetting, reg::kEnterSettingValue), 0);
    EXPECT_EQ(Write(board, 0xB1, 3400), 0);
    EXPECT_EQ(Write(board, 0xD1, 3000), 0);
    ASSERT_EQ(Write(board, reg::kLeaveSetting, reg::kLeaveStoreValue), 0);
    EXPECT_EQ(Reported().cellMv[1], 3400);
    EXPECT_EQ(Reported().temperature[1], 3000);
    // The correction follows the pack: a cell that rises 10 mV is reported 10 mV higher.
    board.EditPack([](PackState& p) { p.cellMv[1] = static_cast<uint16_t>(p.cellMv[1] + 10); });
    EXPECT_EQ(Reported().cellMv[1], 3410);
    // What the register frames carry is the reported value.
    const Bytes cells = test::AsBlock(test::Ask(board, reg::kCellVoltages));
    EXPECT_EQ(cells[3] * 256 + cells[4], 3410);
}

TEST_F(BoardServiceTest, ModbusReadsTheWordRegistersAtAddressesOneAndThree) {
    board.WithState([](BoardState& s) {
        s.params.SetReg(0x3E, 0x1234);
        s.params.SetReg(0x3F, 0x5678);
    });
    EXPECT_EQ(Modbus(board, WithCrc(Hex("01 03 00 3E 00 02"))),
              WithCrc(Hex("01 03 04 12 34 56 78")));
    EXPECT_EQ(Modbus(board, WithCrc(Hex("03 03 00 3F 00 01"))), WithCrc(Hex("03 03 02 56 78")));
    // Beyond the word registers, or before them: illegal address. No count, or too many: illegal
    // value.
    EXPECT_EQ(Modbus(board, WithCrc(Hex("03 03 00 3F 00 02"))), WithCrc(Hex("03 83 02")));
    EXPECT_EQ(Modbus(board, WithCrc(Hex("03 03 00 00 00 01"))), WithCrc(Hex("03 83 02")));
    EXPECT_EQ(Modbus(board, WithCrc(Hex("03 03 00 10 00 00"))), WithCrc(Hex("03 83 03")));
    EXPECT_EQ(Modbus(board, WithCrc(Hex("03 03 00 10 00 7E"))), WithCrc(Hex("03 83 03")));
    // Another address, a wrong CRC or another function: no answer, and the next frame is heard.
    EXPECT_EQ(Modbus(board, WithCrc(Hex("02 03 00 10 00 01"))), Bytes{});
    Bytes bad = WithCrc(Hex("03 03 00 10 00 01"));
    bad[7] ^= 0x01;
    EXPECT_EQ(Modbus(board, bad), Bytes{});
    EXPECT_EQ(Modbus(board, WithCrc(Hex("03 06 00 10 00 01"))), Bytes{});
    EXPECT_EQ(test::Ask(board, reg::kBasicInfo).size(), 23u + 2 * 2 + 7);
}

}  // namespace
}  // namespace kxr::sim
