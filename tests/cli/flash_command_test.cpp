// `kxr flash` as a program against the virtual board: exit statuses and what it prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/loader_mode.h"
#include "sim/pty_board.h"
#include "support/hex_text.h"
#include "support/kxr_program.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

// One row per outcome: the file to flash, whether the port exists, the loader faults set on the
// board before the run, and the exit status and text expected.
struct FlashCase {
    const char* name;
    // With nullptr the test writes the 300-byte program it generates, as a hex file.
    const char* hex;  // file contents; nullptr: the good file
    bool boardPort;   // false: a device that does not exist
    sim::LoaderFaults faults;
    int exitStatus;
    const char* output;  // expected in stdout + stderr
};

class FlashCommand : public ::testing::TestWithParam<FlashCase> {};

// Each case gets a fresh temporary folder and board, so faults and loader memory never carry over
// from one case to the next.
TEST_P(FlashCommand, ExitStatusAndMessage) {
    const FlashCase& c = GetParam();
    if (!test::KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
    test::TempDir dir;
    const test::KxrProgram kxr(dir);
    sim::PtyBoard board;
    std::string error;
    ASSERT_TRUE(board.Start(&error)) << error;
    sim::SetLoaderFaults(board.Board(), c.faults);
    // Each byte is i*7 cut to 8 bits, so byte 37 (259) is stored as 3. The pattern repeats only
    // every 256 bytes, so a block written at the wrong offset fails the memory comparison.
    std::vector<uint8_t> program(300);
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 7);
    test::WriteFileBytes(dir.File("fw.hex"), c.hex ? c.hex : test::HexFile(program));

    // A path inside the empty temporary folder never names a device, so the open must fail.
    const std::string port = c.boardPort ? board.DevicePath() : dir.File("no-such-tty");
    // Merged output lets one search cover a message whether it went to stdout or stderr.
    const test::KxrProgram::Run r =
        kxr.Exec("flash --port " + port + " --baud 9600 " + dir.File("fw.hex"),
                 test::KxrProgram::Output::Merged);
    const std::string& out = r.out;
    EXPECT_EQ(r.exitStatus, c.exitStatus) << out;
    EXPECT_NE(out.find(c.output), std::string::npos) << out;
    // A success must leave the program at the start of the loader's memory and must have reported
    // progress up to 100%.
    if (c.exitStatus == 0) {
        const sim::LoaderState l = sim::LoaderSnapshot(board.Board());
        EXPECT_TRUE(std::equal(program.begin(), program.end(), l.memory.begin()));
        EXPECT_NE(out.find("100%"), std::string::npos) << out;
    }
    // Exit 4 means the file was refused before any contact, so the loader must count no entries.
    if (c.exitStatus == 4) {
        EXPECT_EQ(sim::LoaderSnapshot(board.Board()).entries, 0) << "nothing may be sent";
    }
}

// In file_refused, the record's bytes sum to 0x04+0x01+0x02+0x03+0x04 = 0x0E. Its two's complement
// is F2, so the file's F1 is refused.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FlashCommand,
    ::testing::Values(
        FlashCase{"success", nullptr, true, {}, 0, "升级成功! (update succeeded)"},
        FlashCase{"port_missing", nullptr, false, {}, 1, "打开设备失败!"},
        FlashCase{"block_refused",
                  nullptr,
                  true,
                  {0, -1, 1, 3, -1},
                  2,
                  "升级失败，请重试! (update failed, try again) a block was not acknowledged after "
                  "three tries (block 1)"},
        // Refused before anything is sent, with the reason.
        FlashCase{
            "file_refused",
            ":0400000001020304F1\n:00000001FF\n",
            true,
            {},
            4,
            "打开文件错误! (could not open the file) line 1: record checksum F1 does not match, "
            "expected F2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kxr
