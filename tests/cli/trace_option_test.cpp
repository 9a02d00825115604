// `kxr ... --trace[=FILE]` and KXR_TRACE=FILE as a program against the virtual board: where
// the trace goes and what a monitoring pass leaves in it.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "sim/pty_board.h"
#include "support/kxr_on_board.h"
#include "support/kxr_program.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

using Outcome = test::KxrProgram::Run;

class TraceOption : public test::KxrOnBoard {};

// One pass: the heading, the open, three requests each with its answer, the close.
const std::regex kPassTrace(
    R"(# frame trace of kxr monitor [^\n]*--count 1[^\n]*\n)"
    R"( +0\.000 -- \| open [^\n]+, 9600 baud\n)"
    R"( +\d+\.\d{3} TX DD A5 03 00 FF FD 77 \| read 0x03 basic info\n)"
    R"( +\d+\.\d{3} RX DD 03 00 1B( [0-9A-F]{2}){30} \| 0x03 basic info: status 0x00, length 27, checksum ok\n)"
    R"( +\d+\.\d{3} TX DD A5 04 00 FF FC 77 \| read 0x04 cell voltages\n)"
    R"( +\d+\.\d{3} RX DD 04 00 08( [0-9A-F]{2}){11} \| 0x04 cell voltages: status 0x00, length 8, checksum ok\n)"
    R"( +\d+\.\d{3} TX DD A5 05 00 FF FB 77 \| read 0x05 hardware version\n)"
    R"( +\d+\.\d{3} RX DD 05 00 [^\n]+ \| 0x05 hardware version: status 0x00, length \d+, checksum ok\n)"
    R"( +\d+\.\d{3} -- \| close\n)");

TEST_F(TraceOption, AMonitoringPassWritesEveryFrameToTheTraceFile) {
    const std::string file = dir.File("trace.txt");
    const Outcome o = kxr.Exec("monitor" + OnBoard() + "--count 1 --trace=" + file);
    EXPECT_EQ(o.exitStatus, 0) << o.out << o.err;
    const std::string trace = test::ReadFileBytes(file);
    EXPECT_TRUE(std::regex_match(trace, kPassTrace)) << trace;
    EXPECT_EQ(o.out.find(" TX "), std::string::npos) << o.out;
    EXPECT_EQ(o.err.find(" TX "), std::string::npos) << o.err;
}

TEST_F(TraceOption, TheTraceGoesToStderrOrToKxrTraceAndAFileItCannotWriteIsRefused) {
    // --trace alone, before the command: stderr, and the report stays on stdout.
    Outcome o = kxr.Exec("--trace monitor" + OnBoard() + "--count 1");
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    EXPECT_TRUE(std::regex_search(o.err, kPassTrace)) << o.err;
    EXPECT_NE(o.out.find("Read Success"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(" TX "), std::string::npos) << o.out;

    // KXR_TRACE=FILE: appended to what the file held.
    const std::string file = dir.File("env-trace.txt");
    test::WriteFileBytes(file, "kept\n");
    o = kxr.Exec("monitor" + OnBoard() + "--count 1", test::KxrProgram::Output::Separate,
                 "KXR_TRACE=" + file);
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    const std::string trace = test::ReadFileBytes(file);
    ASSERT_EQ(trace.rfind("kept\n", 0), 0u) << trace;
    EXPECT_TRUE(std::regex_match(trace.substr(5), kPassTrace)) << trace;

    // A trace file that cannot be written: the command does not run.
    const std::string bad = dir.File("no-such-folder/trace.txt");
    o = kxr.Exec("monitor" + OnBoard() + "--count 1 --trace=" + bad);
    EXPECT_EQ(o.exitStatus, 4);
    EXPECT_EQ(o.err, "kxr: cannot write the trace to '" + bad + "': No such file or directory\n");
    EXPECT_EQ(o.out, "");
}

}  // namespace
}  // namespace kxr
