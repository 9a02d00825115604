// `kxr calibrate`, `kxr control`, `kxr modbus` and `kxr params read` as programs against the
// virtual board: what they print, their exit statuses, a port another program holds, and an
// interrupt in the middle of an exchange.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "firmware/download_worker.h"
#include "firmware/update_session.h"
#include "link/register_map.h"
#include "sim/loader_mode.h"
#include "sim/pty_board.h"
#include "sim/service_registers.h"
#include "support/hex_text.h"
#include "support/kxr_program.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using test::KxrProgram;
using test::WaitUntil;

// `kxr <args> --port <the board> --baud 9600` in the background.
pid_t StartOnBoard(const KxrProgram& kxr, const std::string& args, const sim::PtyBoard& board) {
    return kxr.Start(args + " --port " + board.DevicePath() + " --baud 9600");
}

struct CommandCase {
    const char* args;
    int exitStatus;
    const char* output;  // expected in stdout + stderr
};

TEST(ServiceCommands, MessagesAndExitStatuses) {
    if (!KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
    test::TempDir dir;
    const KxrProgram kxr(dir);
    sim::PtyBoard board;
    std::string error;
    ASSERT_TRUE(board.Start(&error)) << error;
    board.Board().SetFrozen(true);
    board.Board().EditPack([](sim::PackState& p) { p.current = -600; });  // discharging 6 A
    board.Board().WithState([](sim::BoardState& s) { s.params.SetReg(0x10, 0x0BB8); });

    const CommandCase cases[] = {
        {"calibrate cells 3=3300 --ntc 1=25.0", 0, "校准成功!"},
        {"calibrate cells", 1, "所有数值都为0，校准无效"},
        {"calibrate cells --ntc 2=abc", 1,
         "NTC2参考温度不是有效数字! (the reference temperature of NTC2 is not a number)"},
        {"calibrate charge 99", 1, "不能使用0电流校准"},
        {"calibrate charge 1000", 1, "Current: -6000 mA\n正在放电中，不能校准充电电流！"},
        {"calibrate discharge 6500", 0, "Current: -6000 mA\n校准成功! (calibration succeeded)"},
        {"calibrate cells 33=3300", 2, "bad or repeated cell reference '33=3300'"},
        {"control capacity 655351", 1,
         "剩余容量数值超出范围最大655350! (remaining capacity out of range: at most 655350)"},
        {"control capacity 12000", 0, "编辑容量成功"},
        {"control balance odd", 0, "打开均衡成功"},
        {"control exit", 0, "退出成功"},
        {"modbus --register 16", 0,
         "TX_DATA: 03  03  00  10  00  01  84  2D  \nRX_DATA: 03  03  02  0B  B8  "},
        {"modbus --address 2", 1, "设备地址不对!"},
        {"modbus --length x", 2, "--length takes a decimal number"},
    };
    for (const CommandCase& c : cases) {
        const KxrProgram::Run r =
            kxr.Exec(std::string(c.args) + " --port " + board.DevicePath() + " --baud 9600",
                     KxrProgram::Output::Merged);
        const std::string& out = r.out;
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.output), std::string::npos) << c.args << "\n" << out;
    }

    sim::PackState reported;
    board.Board().WithState([&](sim::BoardState& s) { reported = sim::ReportedPack(s); });
    EXPECT_EQ(reported.cellMv[2], 3300);
    EXPECT_EQ(reported.temperature[0], 2981);
    EXPECT_EQ(reported.current, -650);
    EXPECT_EQ(reported.remainCapacity, 1200);
}

// The board does not confirm leaving its setting mode: the command has failed and says how to
// leave it, whatever the page's own message would have been.
TEST(ServiceCommands, AnUnconfirmedLeaveIsAFailureThatSaysWhatToDo) {
    if (!KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
    test::TempDir dir;
    const KxrProgram kxr(dir);
    sim::PtyBoard board;
    std::string error;
    ASSERT_TRUE(board.Start(&error)) << error;
    board.Board().SetFrozen(true);
    const CommandCase cases[] = {
        {"control capacity 12000", 1, "did not confirm leaving its setting mode"},
        {"control mos --chg-off", 1, "kxr control exit"},
        {"calibrate cells 3=3300", 1, "Unkown error occured!"},
        {"params read", 3, "may still be in it (leave it with 'kxr control exit')"},
    };
    for (const CommandCase& c : cases) {
        board.Board().ClearFaults();
        board.Board().AddFault(
            sim::Fault{sim::FaultKind::ErrorStatus, 0, reg::kLeaveSetting, sim::kUntilCleared});
        const pid_t pid = StartOnBoard(kxr, c.args, board);
        ASSERT_GT(pid, 0);
        const int status = KxrProgram::WaitForExit(pid);
        const std::string out = test::ReadFileBytes(kxr.OutFile());
        EXPECT_EQ(status, c.exitStatus) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.output), std::string::npos) << c.args << "\n" << out;
        EXPECT_EQ(out.find("成功"), std::string::npos) << c.args << "\n" << out;
    }
}

// Ctrl-C (or SIGTERM) while the board is slow to answer in the middle of an exchange: the
// exchange stops at its next step, the board leaves its setting mode without storing (balancing
// by command ends with it), and the command ends with 130 and one line.
TEST(ServiceCommands, AnInterruptLeavesTheSettingModeAndExits130) {
    if (!KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
    constexpr uint32_t kLateMs = 800;  // within the tool's 1500 ms for an answer
    struct Case {
        const char* args;
        int slowReg;  // the board answers this request late
        int signal;
        const char* line;
    };
    const Case cases[] = {
        {"calibrate cells 3=3300 5=3310", 0xB2, SIGINT,
         "kxr calibrate: interrupted: stopped after 1 of the values, nothing stored, the board "
         "left its setting mode; the port is closed\n"},
        {"params read", 0x20, SIGTERM,
         "kxr params read: interrupted: the read stopped after step 18 of 54, the board left "
         "its setting mode; the port is closed\n"},
        {"control balance odd", 0xE2, SIGINT,
         "kxr control: interrupted: the command was taken, the board left its setting mode; the "
         "port is closed\n"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const KxrProgram kxr(dir);
        sim::PtyBoard board;
        std::string error;
        ASSERT_TRUE(board.Start(&error)) << error;
        board.Board().SetFrozen(true);
        board.Board().AddFault(sim::Fault{sim::FaultKind::Delay, kLateMs, c.slowReg, 1});
        sim::PackState before;
        board.Board().WithState([&](sim::BoardState& s) { before = sim::ReportedPack(s); });

        const pid_t pid = StartOnBoard(kxr, c.args, board);
        ASSERT_GT(pid, 0);
        // The slow request has reached the board (its fault has been used): the command waits
        // for the answer.
        ASSERT_TRUE(WaitUntil([&] { return board.Board().Faults().empty(); })) << c.args;
        ASSERT_EQ(::kill(pid, c.signal), 0);
        const int status = KxrProgram::WaitForExit(pid);
        const std::string out = test::ReadFileBytes(kxr.OutFile());
        EXPECT_EQ(status, 130) << c.args << "\n" << out;
        EXPECT_EQ(out, c.line) << c.args;

        sim::PackState after;
        board.Board().WithState([&](sim::BoardState& s) {
            EXPECT_FALSE(s.params.settingMode) << c.args;
            EXPECT_EQ(s.params.stores, 0) << c.args;
            EXPECT_EQ(s.service.storedCalibrations, 0) << c.args;
            after = sim::ReportedPack(s);
        });
        EXPECT_EQ(after.cellMv, before.cellMv) << c.args;
        EXPECT_EQ(after.balanceStatus, before.balanceStatus) << c.args;
    }
}

// Another program holds the device: the commands wait as long as the window's page waits for
// its port, then give the page's port-busy message; a port let go of in time is used.
TEST(ServiceCommands, APortHeldByAnotherProgramIsWaitedFor) {
    if (!KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
    test::TempDir dir;
    const KxrProgram kxr(dir);
    sim::PtyBoard board;
    std::string error;
    ASSERT_TRUE(board.Start(&error)) << error;
    board.Board().SetFrozen(true);
    struct Case {
        const char* args;
        int letGoAfterMs;  // -1: held until the command has ended
        int minMs;         // the command ends no sooner
        int exitStatus;
        const char* output;
    };
    const Case cases[] = {
        {"modbus --register 16", -1, 2000, 1, "串口已经被占用, 请重试!"},
        {"params read", -1, 3000, 1, "通讯口被暂用，稍后在重试！"},
        {"control exit", 600, 600, 0, "退出成功"},
    };
    for (const Case& c : cases) {
        const int holder = ::open(board.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        const auto start = steady_clock::now();
        const pid_t pid = StartOnBoard(kxr, c.args, board);
        ASSERT_GT(pid, 0);
        if (c.letGoAfterMs >= 0) {
            std::this_thread::sleep_for(milliseconds(c.letGoAfterMs));
            ::close(holder);
        }
        const int status = KxrProgram::WaitForExit(pid);
        if (c.letGoAfterMs < 0) ::close(holder);
        const auto took = steady_clock::now() - start;
        const std::string out = test::ReadFileBytes(kxr.OutFile());
        EXPECT_EQ(status, c.exitStatus) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.output), std::string::npos) << c.args << "\n" << out;
        EXPECT_GE(took, milliseconds(c.minMs)) << c.args;
    }
}

// `kxr flash`: another program holding the device is waited for as long as the Update window
// waits for its port; one Ctrl-C only warns (stopping leaves the board in its loader), a second
// within 5 s stops the download before its next block.
TEST(ServiceCommands, FlashWaitsForAHeldPortAndStopsOnlyOnASecondCtrlC) {
    if (!KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
    test::TempDir dir;
    const KxrProgram kxr(dir);
    std::vector<uint8_t> program(20 * kFirmwareBlockSize);
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 13);
    test::WriteFileBytes(dir.File("fw.hex"), test::HexFile(program));
    const std::string flash = "flash " + dir.File("fw.hex");

    struct Case {
        int holdMs;                 // the device is held this long (-1: to the end)
        std::vector<int> signalAt;  // SIGINTs, ms after the start
        int exitStatus;
        const char* output;
    };
    const Case cases[] = {
        {-1, {}, 1, "通讯端口被占用，请稍后重试."},
        {0, {2500, 2800}, 130, "kxr flash: interrupted: the download stopped before block "},
        {0, {2500}, 0, "升级成功!"},
    };
    for (const Case& c : cases) {
        sim::PtyBoard board;
        std::string error;
        ASSERT_TRUE(board.Start(&error)) << error;
        int holder = -1;
        if (c.holdMs != 0) {
            holder = ::open(board.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        const auto start = steady_clock::now();
        const pid_t pid = StartOnBoard(kxr, flash, board);
        ASSERT_GT(pid, 0);
        for (int at : c.signalAt) {
            std::this_thread::sleep_until(start + milliseconds(at));
            ASSERT_EQ(::kill(pid, SIGINT), 0);
        }
        const int status = KxrProgram::WaitForExit(pid);
        const auto took = steady_clock::now() - start;
        if (holder >= 0) ::close(holder);
        const std::string out = test::ReadFileBytes(kxr.OutFile());
        EXPECT_EQ(status, c.exitStatus) << out;
        EXPECT_NE(out.find(c.output), std::string::npos) << out;
        const sim::LoaderState l = sim::LoaderSnapshot(board.Board());
        if (c.holdMs < 0) {
            EXPECT_GE(took, milliseconds(kDownloadPortWaitMs));
            EXPECT_EQ(l.entries, 0) << "nothing may reach a board another program holds";
        }
        if (c.signalAt.size() == 1) {
            EXPECT_NE(out.find("press Ctrl-C again within 5 s"), std::string::npos) << out;
            EXPECT_TRUE(std::equal(program.begin(), program.end(), l.memory.begin()));
        }
        if (c.exitStatus == 130) {
            EXPECT_LT(l.blocksWritten, 20) << "the download went on to its end";
            board.Board().WithState(
                [](sim::BoardState& s) { EXPECT_EQ(s.mode, sim::BoardMode::Loader); });
        }
    }
}

}  // namespace
}  // namespace kxr
