// `kxr ports` aliases, the forms --port takes, and `kxr doctor` on a held port, as programs
// against the virtual board.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "link/serial_port.h"
#include "sim/pty_board.h"
#include "support/kxr_program.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

using test::KxrProgram;

// The cases share one folder and run in order. The alias made first is used by the next three
// runs, and the second --unalias fails because the first has already removed it.
TEST(PortsCommand, AliasesAndEveryFormOfPort) {
    if (!KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
    test::TempDir dir;
    const KxrProgram kxr(dir);
    sim::PtyBoard board;
    std::string error;
    ASSERT_TRUE(board.Start(&error)) << error;
    // Frozen, the pack keeps its values between runs.
    board.Board().SetFrozen(true);
    const std::string pty = board.DevicePath();

    struct Case {
        std::string args;
        int exitStatus;
        std::string output;  // in stdout + stderr
    };
    // The cases exercise these forms of --port: COM140, lowercase com140, --port=140 as a bare
    // number, a full path, and a bare name looked up under /dev. Bad numbers, bad baud rates and
    // missing devices are also covered.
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
    // An empty expected output always matches, so those cases check only the exit status.
    for (const Case& c : cases) {
        const KxrProgram::Run r = kxr.Exec(c.args, KxrProgram::Output::Merged);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.output), std::string::npos) << c.args << "\n" << r.out;
        // The same check is made on every case: no output may contain COM256.
        EXPECT_EQ(r.out.find("COM256"), std::string::npos) << c.args << "\n" << r.out;
    }
    // readlink returns -1 when the path does not exist or is not a link, so a -1 here shows the
    // COM140 link is gone.
    char target[256] = {};
    EXPECT_EQ(::readlink(dir.File("COM140").c_str(), target, sizeof target), -1)
        << "--unalias left the link";
}

// A port another process holds: the doctor stops at that check and names the process.
TEST(DoctorCommand, NamesTheProgramThatHoldsThePort) {
    if (!KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
    test::TempDir dir;
    const KxrProgram kxr(dir);
    sim::PtyBoard board;
    std::string error;
    ASSERT_TRUE(board.Start(&error)) << error;
    board.Board().SetFrozen(true);

    // With the port free, the doctor must get as far as reading register 0x03.
    KxrProgram::Run r = kxr.Exec("doctor -p " + board.DevicePath());
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("OK   the board answers register 0x03 at 9600 baud"), std::string::npos)
        << r.out;

    // OpenPath returns 1 on success. The device stays open until holder goes out of scope at the
    // end of the test.
    CSerialPort holder;  // this test program holds the device, as another program would
    ASSERT_EQ(holder.OpenPath(board.DevicePath(), 9600, 0), 1);
    r = kxr.Exec("doctor -p " + board.DevicePath());
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    // The doctor must name this test program's own pid, since this process holds the port.
    char self[32];
    std::snprintf(self, sizeof self, "(pid %d)", static_cast<int>(::getpid()));
    EXPECT_NE(r.out.find("FAIL another program holds it: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(self), std::string::npos) << r.out;
    // After a FAIL the doctor stops, so the register check must not appear at all.
    EXPECT_EQ(r.out.find("register 0x03"), std::string::npos) << "the checks go on after a FAIL";
}

// The manual page is made from the help texts: every command has its section.
TEST(ManualPage, HasEveryCommandAndTheEnvironment) {
    // KXR_BINARY_DIR comes from the build. An empty read means the page was not generated, so the
    // test skips.
    const std::string page = test::ReadFileBytes(std::string(KXR_BINARY_DIR) + "/cli/kxr.1");
    if (page.empty()) GTEST_SKIP() << "build the kxr_manpage target first";
    // Every command must have its own ".SS name" section line.
    for (const char* command : {"ports", "doctor", "monitor", "board", "params", "calibrate",
                                "control", "modbus", "flash"})
        EXPECT_NE(page.find(std::string(".SS ") + command + "\n"), std::string::npos) << command;
    for (const char* text :
         {"Exit status: 0 written and verified", ".B KXR_TRACE", "--alias N DEVICE"})
        EXPECT_NE(page.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace kxr
