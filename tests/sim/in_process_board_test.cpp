/*
 * Exercises the in-process board through `CSerialPort` and the register calls, under a manual
 * clock. The fixture installs the clock before the board is built, freezes the board and loads
 * `KnownPack`. With the manual clock, the modelled line time is the only time that passes. The
 * tests cover exact line timing, exclusive opening by port number, the hang-up fault, and a board
 * that is destroyed under an open port.
 */
#include "sim/in_process_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "link/register_io.h"
#include "link/register_map.h"
#include "link/serial_port.h"
#include "platform/port_names.h"
#include "platform/tick.h"
#include "sim_test_util.h"

namespace kxr::sim::test {
namespace {

constexpr int kBaud = 9600;
constexpr int kPort = 141;

class InProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        board.Board().SetFrozen(true);
        board.Board().EditPack(KnownPack);
    }
    ManualClock clock;
    // Declared after `clock` and before `board`, so the board is created and destroyed while the
    // manual clock is in use.
    ScopedClock useClock{clock};
    InProcessBoard board;
};

TEST_F(InProcess, LineTimingIsExactOnTheManualClock) {
    constexpr int kSlowBaud = 2400;
    constexpr uint32_t kTurnaroundMs = 5;
    board.SetLineTiming(true, kTurnaroundMs);
    CSerialPort port;
    ASSERT_EQ(port.OpenPath(board.Name(), kSlowBaud, 0), 1);
    uint8_t block[kBlockBufferSize];
    // 7 request bytes and 15 answer bytes at 2400 baud, plus the turnaround.
    const auto floor = ByteTime(kSlowBaud) * 22 + std::chrono::milliseconds(kTurnaroundMs);
    auto t0 = clock.Now();
    ASSERT_EQ(ReadBlock(port, reg::kCellVoltages, block), 1);
    // Equality holds because the manual clock advances only by the modelled byte times and
    // turnaround.
    EXPECT_EQ(clock.Now() - t0, floor);
    EXPECT_EQ(block[0], 8);

    // A one-shot delay of 300 adds exactly 300 ms to the next exchange and no more.
    board.Board().AddFault({FaultKind::Delay, 300, kAllRegisters, 1});
    t0 = clock.Now();
    ASSERT_EQ(ReadBlock(port, reg::kCellVoltages, block), 1);
    EXPECT_EQ(clock.Now() - t0, floor + std::chrono::milliseconds(300));
}

TEST_F(InProcess, OpensByPortNumberExclusivelyAndForgetsTheNumberAtTheEnd) {
    {
        InProcessBoard other;
        other.AttachAsCom(kPort);
        CSerialPort first;
        CSerialPort second;
        // While `first` holds the port, `second` is refused with `Busy`; after `first` closes, the
        // same open succeeds.
        ASSERT_EQ(first.Open(kPort, kBaud, 0), 1);
        EXPECT_TRUE(other.LineOpen());
        EXPECT_EQ(second.Open(kPort, kBaud, 0), 0);
        EXPECT_EQ(second.LastError(), Error::Busy);
        first.Close();
        EXPECT_EQ(second.Open(kPort, kBaud, 0), 1);
        uint8_t block[kBlockBufferSize];
        EXPECT_EQ(ReadBlock(second, reg::kBasicInfo, block), 1);
    }
    // Once `other` is destroyed, port 141 no longer resolves to an in-process line path.
    EXPECT_NE(PortDevicePath(kPort).rfind(kInProcessLinePrefix, 0), 0u);
}

TEST_F(InProcess, HangUpDropsTheLineAndTheNextOpenGetsAFreshOne) {
    CSerialPort port;
    ASSERT_EQ(port.OpenPath(board.Name(), kBaud, 0), 1);
    // The hang-up fires only on the cell-voltage register, so the basic-info read before it still
    // succeeds.
    board.Board().AddFault({FaultKind::HangUp, 0, reg::kCellVoltages, 1});
    uint8_t block[kBlockBufferSize];
    ASSERT_EQ(ReadBlock(port, reg::kBasicInfo, block), 1);
    const auto t0 = clock.Now();
    Error why = Error::None;
    EXPECT_EQ(ReadBlock(port, reg::kCellVoltages, block, nullptr, &why), 0);
    EXPECT_EQ(why, Error::DeviceGone);
    // The failure costs no clock time, and the dropped line also fails the following write with
    // `DeviceGone`.
    EXPECT_EQ(clock.Now(), t0);
    EXPECT_EQ(WriteRegister(port, 0x06, 1, &why), 0);
    EXPECT_EQ(why, Error::DeviceGone);
    EXPECT_EQ(board.HangUps(), 1);
    port.Close();

    // Reopening by name gives a new line, and the fault's single count has been used up.
    ASSERT_EQ(port.OpenPath(board.Name(), kBaud, 0), 1);
    EXPECT_EQ(ReadBlock(port, reg::kCellVoltages, block), 1);  // the fault applied once
    EXPECT_EQ(block[0], 8);
}

TEST_F(InProcess, ABoardThatEndsUnderAnOpenPortIsAVanishedDevice) {
    auto gone = std::make_unique<InProcessBoard>();
    CSerialPort port;
    ASSERT_EQ(port.OpenPath(gone->Name(), kBaud, 0), 1);
    // Destroying the board while the port stays open makes the next read report `DeviceGone`.
    gone.reset();
    uint8_t block[kBlockBufferSize];
    Error why = Error::None;
    EXPECT_EQ(ReadBlock(port, reg::kBasicInfo, block, nullptr, &why), 0);
    EXPECT_EQ(why, Error::DeviceGone);
}

}  // namespace
}  // namespace kxr::sim::test
