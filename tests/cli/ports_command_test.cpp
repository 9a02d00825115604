// `kxr ports` aliases and the forms --port takes, as programs against the virtual board.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "sim/pty_board.h"
#include "support/kxr_program.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

using test::KxrProgram;

TEST(PortsCommand, AliasesAndEveryFormOfPort) {
    if (!KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
    test::TempDir dir;
    const KxrProgram kxr(dir);
    sim::PtyBoard board;
    std::string error;
    ASSERT_TRUE(board.Start(&error)) << error;
    board.Board().SetFrozen(true);
    const std::string pty = board.DevicePath();

    struct Case {
        std::string args;
        int exitStatus;
        std::string output;  // in stdout + stderr
    };
    const Case cases[] = {
        {"ports --alias 140 " + pty, 0, "COM140 -> " + pty},
        {"monitor --count 1 -p COM140", 0, "Read Success"},
        {"monitor --count 1 --port com140 -b 9600", 0, "Read Success"},
        {"monitor --count 1 --port=140", 0, "Read Success"},
        {"monitor --count 1 -p /dev/kxr-none", 1, "cannot open /dev/kxr-none: no such serial port"},
        {"monitor --count 1 -p kxr-none", 1, "cannot open /dev/kxr-none"},
        {"monitor --count 1 -p COM0", 2, "bad --port 'COM0'"},
        {"monitor --count 1 -p COM140 --baud 12345", 2,
         "unsupported baud rate '12345'; the line takes 1200, 1800, 2400"},
        {"ports --alias 0 " + pty, 2, "bad port number '0'"},
        {"ports --alias 141 /dev/kxr-none", 1, "/dev/kxr-none: no such device"},
        {"ports --unalias 140", 0, ""},
        {"ports --unalias 140", 1, "no alias COM140"},
        {"ports --json", 0, "["},
    };
    for (const Case& c : cases) {
        const KxrProgram::Run r = kxr.Exec(c.args, KxrProgram::Output::Merged);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.output), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(r.out.find("COM256"), std::string::npos) << c.args << "\n" << r.out;
    }
    char target[256] = {};
    EXPECT_EQ(::readlink(dir.File("COM140").c_str(), target, sizeof target), -1)
        << "--unalias left the link";
}

}  // namespace
}  // namespace kxr
