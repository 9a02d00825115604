// `kxr monitor` as a program against the virtual board: which blocks a pass read, what the
// data log gets, waiting for a port, and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_board.h"
#include "support/kxr_on_board.h"
#include "support/kxr_program.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace kxr {
namespace {

using Outcome = test::KxrProgram::Run;

using test::Lines;
using test::Occurrences;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class MonitorCommand : public test::KxrOnBoard {
  protected:
    // Runs `kxr monitor <args>` with its own settings file and ports folder.
    Outcome Run(const std::string& args) const { return kxr.Exec("monitor " + args); }
};

TEST_F(MonitorCommand, APassSaysWhichBlocksItReadAndNothingStaleLooksNew) {
    const std::regex passTime(
        R"re("pass": \d+, "time": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d", )re");

    // Only the version text fails its checksum: the pack is fresh, every pass.
    board.Board().AddFault({sim::FaultKind::BadChecksum, 0, 0x05, sim::kUntilCleared});
    Outcome o = Run(OnBoard() + "--count 2 --interval 10 --json");
    EXPECT_EQ(o.exitStatus, 0) << o.out << o.err;
    std::vector<std::string> lines = Lines(o.out);
    ASSERT_EQ(lines.size(), 2u) << o.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("{\"pass\": " + std::to_string(i + 1) + ",", 0), 0u) << lines[i];
        EXPECT_TRUE(std::regex_search(lines[i], passTime)) << lines[i];
        EXPECT_NE(lines[i].find("\"read_status\": 20, \"checksum_ok\": false, \"fresh\": "
                                "{\"basic\": true, \"cells\": true, \"version\": false}"),
                  std::string::npos)
            << lines[i];
        EXPECT_NE(lines[i].find("\"cells_mv\": [3"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("\"hardware_version\": null}"), std::string::npos) << lines[i];
    }

    // The cells do not answer the first pass: null in place of every cell figure, the basic
    // information still given; no row for that pass; exit 3.
    board.Board().ClearFaults();
    board.Board().AddFault({sim::FaultKind::Silence, 0, 0x04, 1});
    const std::string log = dir.File("pack.xls");
    o = Run(OnBoard() + "--count 2 --interval 10 --json --log " + log);
    EXPECT_EQ(o.exitStatus, 3) << o.out << o.err;
    lines = Lines(o.out);
    ASSERT_EQ(lines.size(), 2u) << o.out;
    EXPECT_NE(lines[0].find("\"fresh\": {\"basic\": true, \"cells\": false, \"version\": true}"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"cells_mv\": null, \"max_cell_mv\": null, \"min_cell_mv\": null, "
                            "\"diff_mv\": null"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("\"pack_voltage_v\": null"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"cells\": true"), std::string::npos) << lines[1];
    const std::vector<std::string> rows = Lines(test::ReadFileBytes(log));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].rfind("Date\t", 0), 0u);
    EXPECT_NE(o.err.find("1 of 2 passes did not read 0x03 and 0x04"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("data log " + log + ": 1 row written, 0 rows lost, 1 pass not logged"),
              std::string::npos)
        << o.err;

    // Text: the block that was not read says so, with its cause; the others are shown.
    board.Board().AddFault({sim::FaultKind::ErrorStatus, 0, 0x03, 1});
    o = Run(OnBoard() + "--count 1");
    EXPECT_EQ(o.exitStatus, 3) << o.out << o.err;
    EXPECT_NE(o.out.find("  Basic information (0x03): not read this pass (the board answered "
                         "with an error status)\n  MAX Cell: "),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find("PackVoltage:"), std::string::npos) << o.out;
}

TEST_F(MonitorCommand, TheLogAppendsAndNeverLosesRowsInSilence) {
    // An existing log is continued, without a second header.
    const std::string log = dir.File("pack.xls");
    test::WriteFileBytes(log, "earlier\r\n");
    Outcome o = Run(OnBoard() + "--count 1 --log " + log);
    EXPECT_EQ(o.exitStatus, 0) << o.out << o.err;
    std::vector<std::string> rows = Lines(test::ReadFileBytes(log));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "earlier\r");
    EXPECT_TRUE(std::regex_search(rows[1], std::regex(R"(^\d{4}-\d\d-\d\d\t)"))) << rows[1];
    EXPECT_EQ(o.err, "");

    // A full device: the cause once, every lost row counted, monitoring to the end, exit 4.
    o = Run(OnBoard() + "--count 3 --interval 10 --log /dev/full");
    EXPECT_EQ(o.exitStatus, 4) << o.out << o.err;
    EXPECT_EQ(Occurrences(o.out, "Read Success\n"), 3u) << o.out;
    EXPECT_EQ(Occurrences(o.err,
                          "kxr monitor: cannot write the data log /dev/full: No space "
                          "left on device; monitoring goes on\n"),
              1u)
        << o.err;
    EXPECT_NE(o.err.find("0 rows written, 3 rows lost, 0 passes not logged"), std::string::npos)
        << o.err;

    // A port that never opens: the log is neither made nor touched; exit 1.
    o = Run("--port COM250 --count 2 --interval 10 --log " + log);
    EXPECT_EQ(o.exitStatus, 1) << o.out << o.err;
    EXPECT_EQ(o.err,
              "kxr monitor: waiting for COM250: no such serial port\n"
              "kxr monitor: cannot open COM250: no such serial port\n");
    EXPECT_EQ(Lines(test::ReadFileBytes(log)), rows);
    o = Run("--port COM250 --count 1 --log " + dir.File("new.xls"));
    EXPECT_EQ(o.exitStatus, 1);
    EXPECT_FALSE(Exists(dir.File("new.xls")));
}

// The adapter is not there when monitoring starts (or is re-enumerating): the command says
// so once, keeps trying, and logs into the same file once the board is back.
TEST_F(MonitorCommand, WaitsForThePortAndResumesTheLog) {
    constexpr int kPort = 140;
    const std::string log = dir.File("night.xls");
    std::thread plugIn([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        board.LinkAsCom(kPort, dir.Path());
    });
    const Outcome o = Run("--port COM" + std::to_string(kPort) +
                          " --baud 9600 --count 8 --interval 250 --log " + log);
    plugIn.join();
    EXPECT_EQ(o.exitStatus, 3) << o.out << o.err;
    EXPECT_EQ(Occurrences(o.err, "kxr monitor: waiting for COM140: no such serial port\n"), 1u)
        << o.err;
    EXPECT_EQ(Occurrences(o.err, "kxr monitor: COM140 (" + dir.File("COM140") + ") open again\n"),
              1u)
        << o.err;
    const size_t failed = Occurrences(o.out, "Open Invalid Comm Port Error (no such serial port)");
    const size_t read = Occurrences(o.out, "  Read Success\n");
    EXPECT_GE(failed, 2u) << o.out;
    EXPECT_GE(read, 2u) << o.out;
    EXPECT_EQ(failed + read, 8u) << o.out;
    const std::vector<std::string> rows = Lines(test::ReadFileBytes(log));
    ASSERT_EQ(rows.size(), read + 1);
    EXPECT_EQ(rows[0].rfind("Date\t", 0), 0u);
}

// Ctrl-C ends an open-ended run after the pass under way: the totals, then one line, exit 130.
TEST_F(MonitorCommand, AnInterruptEndsTheRunWithOneLineAnd130) {
    const std::string log = dir.File("ctrl-c.xls");
    const Outcome o =
        kxr.Exec("monitor" + OnBoard() + "--interval 200 --log " + log,
                 test::KxrProgram::Output::Separate, "timeout --preserve-status -s INT 1.5");
    const std::string& err = o.err;
    EXPECT_EQ(o.exitStatus, 130) << err;
    const std::vector<std::string> lines = Lines(err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("kxr monitor: interrupted: stopped after ", 0), 0u) << err;
    EXPECT_NE(lines.back().find("; the port is closed"), std::string::npos) << err;
    const size_t passes = Occurrences(o.out, "  Read Success\n");
    EXPECT_GE(passes, 2u);
    EXPECT_EQ(Lines(test::ReadFileBytes(log)).size(), passes + 1)
        << "a row per pass, and the header";
}

// A silent board: the pass says on stderr which registers did not answer and after how long,
// and its JSON claims no checksum it never saw.
TEST_F(MonitorCommand, APassThatReadsNothingSaysWhy) {
    board.Board().AddFault({sim::FaultKind::Silence, 0, sim::kAllRegisters, sim::kUntilCleared});
    const Outcome o = Run(OnBoard() + "--count 1 --json");
    EXPECT_EQ(o.exitStatus, 3) << o.err;
    EXPECT_NE(o.out.find("\"checksum_ok\": null"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("kxr monitor: pass 1 read nothing: 0x03 no answer within 1500 ms, 0x04 "
                         "no answer within 1500 ms\n"),
              std::string::npos)
        << o.err;
}

}  // namespace
}  // namespace kxr
