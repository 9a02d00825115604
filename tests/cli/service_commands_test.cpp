// `kxr calibrate`, `kxr control` and `kxr modbus` as programs against the virtual board: what
// they print and their exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "sim/pty_board.h"
#include "sim/service_registers.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

const std::string kKxr = std::string(KXR_BINARY_DIR) + "/cli/kxr";

struct CommandCase {
    const char* args;
    int exitStatus;
    const char* output;  // expected in stdout + stderr
};

TEST(ServiceCommands, MessagesAndExitStatuses) {
    struct stat st {};
    if (::stat(kKxr.c_str(), &st) != 0) GTEST_SKIP() << "build the kxr target first";
    test::TempDir dir;
    sim::PtyBoard board;
    std::string error;
    ASSERT_TRUE(board.Start(&error)) << error;
    board.Board().SetFrozen(true);
    board.Board().EditPack([](sim::PackState& p) { p.current = -600; });  // discharging 6 A
    board.Board().WithState([](sim::BoardState& s) { s.params.SetReg(0x10, 0x0BB8); });

    const CommandCase cases[] = {
        {"calibrate cells 3=3300 --ntc 1=25.0", 0, "校准成功!"},
        {"calibrate cells", 1, "所有数值都为0，校准无效"},
        {"calibrate cells --ntc 2=abc", 1, "NTC2参考温度不是有效数字!"},
        {"calibrate charge 99", 1, "不能使用0电流校准"},
        {"calibrate charge 1000", 1, "Current: -6000 mA\n正在放电中，不能校准充电电流！"},
        {"calibrate discharge 6500", 0, "Current: -6000 mA\n校准成功!"},
        {"calibrate cells 33=3300", 2, "bad or repeated cell reference '33=3300'"},
        {"control capacity 655351", 1, "剩余容量数值超出范围最大655350!"},
        {"control capacity 12000", 0, "编辑容量成功"},
        {"control balance odd", 0, "打开均衡成功"},
        {"control exit", 0, "退出成功"},
        {"modbus --register 16", 0,
         "TX_DATA: 03  03  00  10  00  01  84  2D  \nRX_DATA: 03  03  02  0B  B8  "},
        {"modbus --address 2", 1, "设备地址不对!"},
        {"modbus --length x", 2, "--length takes a decimal number"},
    };
    for (const CommandCase& c : cases) {
        const std::string cmd = "KXR_COMFIG=" + dir.File("Comfig.ini") + " " + kKxr + " " + c.args +
                                " --port " + board.DevicePath() + " --baud 9600 >" +
                                dir.File("out") + " 2>&1";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << cmd;
        const std::string out = test::ReadFileBytes(dir.File("out"));
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.output), std::string::npos) << c.args << "\n" << out;
    }

    sim::PackState reported;
    board.Board().WithState([&](sim::BoardState& s) { reported = sim::ReportedPack(s); });
    EXPECT_EQ(reported.cellMv[2], 3300);
    EXPECT_EQ(reported.temperature[0], 2981);
    EXPECT_EQ(reported.current, -650);
    EXPECT_EQ(reported.remainCapacity, 1200);
}

}  // namespace
}  // namespace kxr
