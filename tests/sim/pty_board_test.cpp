/*
 * Runs the virtual board behind a pseudo-terminal and talks to it with the real serial port and
 * register code. The fixture freezes the board, loads the known pack and starts it before each
 * test. The tests check that repeated opens are answered and that a hang-up fault or Stop drops
 * the line. They also check COM-number links: taking one over, refusing one and removing it. Two
 * more check that line timing slows the answers and that a leftover exclusive mark is cleared.
 */
#include "sim/pty_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "link/register_io.h"
#include "link/register_map.h"
#include "link/serial_port.h"
#include "platform/port_names.h"
#include "sim_test_util.h"
#include "support/temp_dir.h"

namespace kxr::sim::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBaud = 9600;
constexpr int kPort = 140;

// Milliseconds of steady-clock time passed since t0.
long long MsSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

class ServedBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        // The board is frozen and given the known pack before Start, so every open reads the same
        // values.
        board.Board().SetFrozen(true);
        board.Board().EditPack(KnownPack);
        std::string error;
        ASSERT_TRUE(board.Start(&error)) << error;
    }
    PtyBoard board;
};

TEST_F(ServedBoard, AnswersTheCoreAcrossManyOpensAndCloses) {
    // Twenty rounds of opening, reading and closing the same device path.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        CSerialPort port;
        ASSERT_EQ(port.OpenPath(board.DevicePath(), kBaud, 0), 1);
        uint8_t block[kBlockBufferSize];
        bool checksumOk = false;
        PackStatus s;
        ASSERT_EQ(ReadBlock(port, reg::kBasicInfo, block, &checksumOk), 1);
        EXPECT_TRUE(checksumOk);
        DecodeBasicInfo(s, block);
        ASSERT_EQ(ReadBlock(port, reg::kCellVoltages, block, &checksumOk), 1);
        DecodeCellVoltages(s, block);
        ASSERT_EQ(ReadBlock(port, reg::kHardwareVersion, block, &checksumOk), 1);
        DecodeHardwareVersion(s, block);
        // These values come from KnownPack: 1323 for 13.23 V and 3297 mV for cell 1.
        EXPECT_EQ(s.PackVoltage, 1323u);
        EXPECT_EQ(s.CellVoltage[1], 3297);
        EXPECT_EQ(HardwareVersionBytes(s), "KXR-4S-V2.1");
        Error why = Error::None;
        // Register 0x06 is not writable on the board, so the write returns 0 and reports
        // ErrorStatus.
        EXPECT_EQ(WriteRegister(port, 0x06, 1, &why), 0);
        EXPECT_EQ(why, Error::ErrorStatus);
        port.Close();
    }
}

TEST_F(ServedBoard, HangUpDropsTheLineAndTheBoardComesBackUnderItsPortNumber) {
    kxr::test::TempDir dir;
    ::setenv("KXR_PORT_DIR", dir.Path().c_str(), 1);
    std::string error;
    ASSERT_TRUE(board.LinkAsCom(kPort, dir.Path(), &error)) << error;
    std::promise<std::string> newDevice;
    // The callback fires when the board brings up a new device after the hang-up; the promise
    // hands that path to the test thread.
    board.SetOnNewDevice([&](const std::string& path) { newDevice.set_value(path); });

    CSerialPort port;
    ASSERT_EQ(port.Open(kPort, kBaud, 0), 1);
    EXPECT_EQ(port.DevicePath(), dir.File("COM140"));
    // A hang-up aimed only at the cell-voltage register, for one request; the basic-info read
    // before it is still answered.
    board.Board().AddFault({FaultKind::HangUp, 0, reg::kCellVoltages, 1});
    uint8_t block[kBlockBufferSize];
    ASSERT_EQ(ReadBlock(port, reg::kBasicInfo, block), 1);
    const auto t0 = Clock::now();
    Error why = Error::None;
    EXPECT_EQ(ReadBlock(port, reg::kCellVoltages, block, nullptr, &why), 0);
    EXPECT_EQ(why, Error::DeviceGone);
    // The failure must come from the dropped line within a second, not from a read timeout.
    EXPECT_LT(MsSince(t0), 1000);
    port.Close();

    auto future = newDevice.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The callback's path is the board's current device, reached again through the same COM140
    // link.
    EXPECT_EQ(future.get(), board.DevicePath());
    EXPECT_EQ(board.HangUps(), 1);
    ASSERT_EQ(port.Open(kPort, kBaud, 0), 1);
    EXPECT_EQ(ReadBlock(port, reg::kCellVoltages, block), 1);  // the fault applied once
    // The block's first byte is the data length: 4 cells of 2 bytes each make 8.
    EXPECT_EQ(block[0], 8);

    // Stopping drops the line too, and takes the link away.
    board.Stop();
    EXPECT_EQ(ReadBlock(port, reg::kCellVoltages, block, nullptr, &why), 0);
    EXPECT_EQ(why, Error::DeviceGone);
    struct stat st {};
    // After Stop, lstat on COM140 must fail because the link has been removed.
    EXPECT_NE(::lstat(dir.File("COM140").c_str(), &st), 0);
    ::unsetenv("KXR_PORT_DIR");
}

// A port number already linked to a live device is refused, and the board that holds it keeps
// its link, also after the refused board ends; a link to nothing is taken over.
TEST_F(ServedBoard, APortNumberInUseIsRefusedAndALinkToNothingIsTakenOver) {
    ::kxr::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(board.LinkAsCom(kPort, dir.Path(), &error)) << error;
    const std::string link = dir.Path() + "/COM" + std::to_string(kPort);
    {
        PtyBoard second;
        ASSERT_TRUE(second.Start(&error)) << error;
        EXPECT_FALSE(second.LinkAsCom(kPort, dir.Path(), &error));
        // The refusal message must contain "present", which points at the live device holding the
        // number.
        EXPECT_NE(error.find("present"), std::string::npos) << error;
        second.Stop();
    }
    char target[512] = {};
    // The buffer is zero-filled and readlink gets one byte less than its size, so the target stays
    // NUL-terminated.
    ASSERT_GT(::readlink(link.c_str(), target, sizeof(target) - 1), 0);
    EXPECT_EQ(std::string(target), board.DevicePath()) << "the first board's link was touched";

    const std::string stale = dir.Path() + "/COM" + std::to_string(kPort + 1);
    // A link to a path that does not exist, which a new board may take over.
    ASSERT_EQ(::symlink("/dev/pts/nothing-here", stale.c_str()), 0);
    const std::string plain = dir.Path() + "/COM" + std::to_string(kPort + 2);
    ::kxr::test::WriteFileBytes(plain, "not a link");
    PtyBoard third;
    ASSERT_TRUE(third.Start(&error)) << error;
    EXPECT_FALSE(third.LinkAsCom(kPort + 2, dir.Path(), &error));
    EXPECT_TRUE(third.LinkAsCom(kPort + 1, dir.Path(), &error)) << error;
    third.Stop();
    struct stat gone {};
    EXPECT_NE(::lstat(stale.c_str(), &gone), 0) << "its own link is removed when it ends";
}

TEST_F(ServedBoard, LineTimingTakesTheTimeOfARealLine) {
    constexpr int kSlowBaud = 2400;
    constexpr uint32_t kTurnaroundMs = 5;
    board.SetLineTiming(true, kTurnaroundMs);
    CSerialPort port;
    ASSERT_EQ(port.OpenPath(board.DevicePath(), kSlowBaud, 0), 1);
    uint8_t block[kBlockBufferSize];
    const auto t0 = Clock::now();
    ASSERT_EQ(ReadBlock(port, reg::kCellVoltages, block), 1);
    const auto elapsed = Clock::now() - t0;
    // 7 request bytes and 15 answer bytes at 2400 baud, plus the turnaround.
    const auto floor = ByteTime(kSlowBaud) * 22 + std::chrono::milliseconds(kTurnaroundMs);
    EXPECT_GE(elapsed, floor);
    // Allows 500 ms on top of the computed line time for scheduling.
    EXPECT_LT(elapsed, floor + std::chrono::milliseconds(500));

    // A delay fault comes on top.
    board.Board().AddFault({FaultKind::Delay, 300, kAllRegisters, 1});
    const auto t1 = Clock::now();
    ASSERT_EQ(ReadBlock(port, reg::kCellVoltages, block), 1);
    EXPECT_GE(Clock::now() - t1, floor + std::chrono::milliseconds(300));
}

TEST_F(ServedBoard, ClearsAnExclusiveMarkLeftByAProgramThatDied) {
    // What a program killed while holding the line leaves behind: the mark without its lock.
    const int fd = ::open(board.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // TIOCEXCL sets the exclusive mark; closing right after leaves the mark with no holder.
    ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
    ::close(fd);
    const auto t0 = Clock::now();
    int exclusive = 1;
    // Polls every 50 ms for up to 5 s until a probe reads the mark as cleared. exclusive starts at
    // 1 so the first probe always runs.
    while (exclusive && MsSince(t0) < 5000) {
        // Opening may fail while the mark is set (it does not stop root).
        const int probe = ::open(board.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (probe >= 0) {
            // TIOCGEXCL reads the mark into exclusive, nonzero while it is set.
            ASSERT_EQ(::ioctl(probe, TIOCGEXCL, &exclusive), 0);
            ::close(probe);
        }
        if (exclusive) ::usleep(50000);
    }
    EXPECT_EQ(exclusive, 0);
}

}  // namespace
}  // namespace kxr::sim::test
