// `kxr export` as a program: a log written by `kxr monitor --log` becomes CSV that Python's csv
// module reads without options, every value a plain number and every time ISO 8601, the same
// file `kxr monitor --csv` writes live.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "sim/pty_board.h"
#include "support/kxr_program.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace kxr {
namespace {

using test::KxrProgram;

TEST(ExportCommand, ALogBecomesCsvThatPythonReads) {
    if (!KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
    if (std::system("python3 -c 'import csv' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
    test::TempDir dir;
    const KxrProgram kxr(dir);
    sim::PtyBoard board{sim::PackConfig{.cells = 13, .sensors = 3}};
    std::string error;
    ASSERT_TRUE(board.Start(&error)) << error;
    const std::string log = dir.File("pack.xls"), csv = dir.File("pack.csv");
    const std::string live = dir.File("live.csv");
    ASSERT_EQ(kxr.Exec("monitor --count 3 --interval 50 -p " + board.DevicePath() + " --log " +
                       log + " --csv " + live)
                  .exitStatus,
              0);

    KxrProgram::Run r = kxr.Exec("export " + log + " --out " + csv);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("kxr export: 3 lines from 1 file(s)"), std::string::npos) << r.err;
    const std::string check =
        "python3 -c \"import csv, datetime, sys\n"
        "rows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
        "assert len(rows) == 3, len(rows)\n"
        "assert len(rows[0]) == 11 + 13 + 3, list(rows[0])\n"
        "for row in rows:\n"
        "    datetime.datetime.fromisoformat(row.pop('time'))\n"
        "    [float(v) for v in row.values()]\n"
        "assert 2500 < int(rows[0]['cell13_mv']) < 4300\n\" " +
        csv;
    EXPECT_EQ(std::system(check.c_str()), 0) << test::ReadFileBytes(csv);
    // `kxr monitor --csv` wrote the same passes as the same numbers, live.
    EXPECT_EQ(test::ReadFileBytes(live), test::ReadFileBytes(csv));

    r = kxr.Exec("export " + dir.File("missing.xls"));
    EXPECT_EQ(r.exitStatus, 4);
    EXPECT_NE(r.err.find("missing.xls"), std::string::npos) << r.err;
}

// The CSV's columns are those of the widest log, even when it comes last; rows of a narrower
// log leave the extra columns empty. An --out that names a log being read is refused before
// anything is opened for writing, so the log is still there.
TEST(ExportCommand, ColumnsFitTheWidestLogAndNoLogIsOverwritten) {
    if (!KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
    test::TempDir dir;
    const KxrProgram kxr(dir);
    const std::string narrow = dir.File("narrow.xls"), wide = dir.File("wide.xls");
    for (const auto& [log, cells] : {std::pair{narrow, 4}, std::pair{wide, 16}}) {
        sim::PtyBoard board{sim::PackConfig{.cells = cells, .sensors = 2}};
        std::string error;
        ASSERT_TRUE(board.Start(&error)) << error;
        ASSERT_EQ(
            kxr.Exec("monitor --count 2 --interval 50 -p " + board.DevicePath() + " --log " + log)
                .exitStatus,
            0);
    }

    const std::string csv = dir.File("both.csv");
    KxrProgram::Run r = kxr.Exec("export " + narrow + " " + wide + " --out " + csv);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("kxr export: 4 lines from 2 file(s)"), std::string::npos) << r.err;
    const std::vector<std::string> lines = test::Lines(test::ReadFileBytes(csv));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find(",cell16_mv,temp1_c,temp2_c"), std::string::npos) << lines[0];
    const auto columns = [](const std::string& l) { return std::count(l.begin(), l.end(), ','); };
    for (const std::string& l : lines) EXPECT_EQ(columns(l), 11 + 16 + 2 - 1) << l;
    EXPECT_NE(lines[1].find(",,,,,,,,,,,,,"), std::string::npos)
        << "cells 5 to 16 empty: " << lines[1];

    const std::string before = test::ReadFileBytes(wide);
    r = kxr.Exec("export " + narrow + " " + wide + " --out " + wide);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("is one of the logs read"), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadFileBytes(wide), before);
}

}  // namespace
}  // namespace kxr
