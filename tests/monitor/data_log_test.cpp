#include "monitor/data_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/cp936.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

using test::ReadFileBytes;
using test::TempDir;

PackStatus FourCellPack() {
    PackStatus s;
    s.CellCount = 4;
    s.TempCount = 2;
    const uint16_t cells[] = {3301, 3297, 3310, 3305};
    for (int i = 0; i < 4; ++i) s.CellVoltage[i] = cells[i];
    s.Temperature[0] = 2981;
    s.Temperature[1] = 2931;
    s.PackVoltage = 1323;
    s.Current = 0xFF38;
    s.RemainCapacity = 1500;
    s.FullCapacity = 2000;
    s.RSOC = 75;
    s.Cycle = 12;
    s.FetStatus = 2;
    s.ProtectStatus = 0x0800;
    s.BalanceStatus = 0x10001;
    return s;
}

MonitorPassResult PassWith(bool basic, bool cells) {
    MonitorPassResult r;
    r.decodedBasic = basic;
    r.decodedCells = cells;
    r.decodedVersion = true;
    return r;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class DataLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLocalTimeSource([] { return LocalTime{2024, 3, 5, 9, 7, 2}; });
    }
    void TearDown() override { SetLocalTimeSource(nullptr); }
    TempDir dir;
};

TEST_F(DataLogTest, HeaderAndDataLinesToTheByte) {
    const PackStatus s = FourCellPack();
    EXPECT_EQ(LogHeaderLine(s),
              "Date\t\xCA\xB1\xBC\xE4\tPackVoltage\tCurrent\tCell1\tCell2\tCell3\tCell4\t"
              "Average Cell\tMax Cell\tMin Cell\tRSOC\tRemain Capacity\tFull Capacity\tCycle\t"
              "Temp1\tTemp2\tChg MOS Status\tDsg MOS Status\tProtectStatus\tBalanceStatus\t");
    EXPECT_EQ(LogDataLine(s, GetLocalTime()),
              "2024-03-05\t09:07:02\t13.23V\t-2.00A\t3.301 V\t3.297 V\t3.310 V\t3.305 V\t"
              "3.303 V\t3.310 V\t3.297 V\t75%\t15000mAH\t20000mAH\t12\t25.0\t20.0\t"
              "OFF\tON\t800\t10001\t");
    PackStatus c = s;
    c.Current = 0x0064;
    EXPECT_NE(LogDataLine(c, GetLocalTime()).find("\t1.00A\t"), std::string::npos);
    c.CellCount = 0;  // no cells: the line is still written, average 0, extremes from cell 1
    EXPECT_NE(LogDataLine(c, GetLocalTime()).find("\t1.00A\t0.000 V\t3.301 V\t3.301 V\t75%\t"),
              std::string::npos);
}

TEST_F(DataLogTest, NamesAndDefaults) {
    EXPECT_EQ(DefaultLogFileName(GetLocalTime()), "Record20240305.xls");
    EXPECT_EQ(LogFileName("/logs/", 0, "pack.xls"), "/logs/pack.xls");
    EXPECT_EQ(LogFileName("/logs/", 2, "pack.xls"), "/logs/2#-pack.xls");
}

TEST_F(DataLogTest, FirstLineIsTheHeaderAndAnExistingFileIsEmptied) {
    const std::string path = dir.File("pack.xls");
    test::WriteFileBytes(path, "old contents\r\n");
    DataLog log;
    ASSERT_TRUE(log.Begin(path));
    EXPECT_EQ(ReadFileBytes(path), "");
    const PackStatus s = FourCellPack();
    log.AppendLogRow(s);
    log.AppendLogRow(s);
    EXPECT_EQ(ReadFileBytes(path), LogHeaderLine(s) + "\r\n" + LogDataLine(s, GetLocalTime()) +
                                       "\r\n" + LogDataLine(s, GetLocalTime()) + "\r\n");
    EXPECT_EQ(log.Rows(), 3);
}

TEST_F(DataLogTest, RollsOverAfter14400DataLines) {
    const std::string path = dir.File("pack.xls");
    DataLog log;
    ASSERT_TRUE(log.Begin(path));
    const PackStatus s = FourCellPack();
    log.AppendLogRow(s);
    log.SetRowsForTesting(1 + 14399);  // header and 14399 data lines so far
    log.AppendLogRow(s);               // the 14400th still goes to the first file
    EXPECT_EQ(log.Index(), 0);
    log.AppendLogRow(s);  // the 14401st starts file 1, after its own header
    EXPECT_EQ(log.Index(), 1);
    EXPECT_EQ(ReadFileBytes(dir.File("1#-pack.xls")),
              LogHeaderLine(s) + "\r\n" + LogDataLine(s, GetLocalTime()) + "\r\n");
}

TEST_F(DataLogTest, DeletedOrBlockedFilesLoseNothingElse) {
    const std::string path = dir.File("pack.xls");
    DataLog log;
    ASSERT_TRUE(log.Begin(path));
    const PackStatus s = FourCellPack();
    log.AppendLogRow(s);
    std::remove(path.c_str());
    log.AppendLogRow(s);  // created anew, without a header
    EXPECT_EQ(ReadFileBytes(path), LogDataLine(s, GetLocalTime()) + "\r\n");

    // A file that cannot be opened: the line is skipped, the counter does not move.
    std::remove(path.c_str());
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    const int rows = log.Rows();
    log.AppendLogRow(s);
    EXPECT_EQ(log.Rows(), rows);
    EXPECT_TRUE(log.IsLogging());

    DataLog bad;
    EXPECT_FALSE(bad.Begin(dir.File("no/such/dir/x.xls")));
    EXPECT_FALSE(bad.IsLogging());
}

// The command line's log: nothing is made or emptied before the first row; rows go after
// what the file holds; a header only into a new or empty file, from the first pass that read
// 0x03 and 0x04.
TEST_F(DataLogTest, TheCommandLineLogAppendsAndMakesTheFileAtItsFirstRow) {
    const PackStatus s = FourCellPack();
    const std::string header = LogHeaderLine(s) + "\r\n";
    const std::string row = LogDataLine(s, GetLocalTime()) + "\r\n";
    const std::string path = dir.File("pack.xls");

    DataLog log;
    log.BeginAppending(path);
    EXPECT_TRUE(log.IsLogging());
    // Passes without fresh cells or basic information: no row, counted; a record without
    // cells never makes the header.
    EXPECT_EQ(log.LogPass(PassWith(true, false), PackStatus{}).outcome, LogRowOutcome::Skipped);
    EXPECT_EQ(log.LogPass(PassWith(false, true), PackStatus{}).outcome, LogRowOutcome::Skipped);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(log.LogPass(PassWith(true, true), s).outcome, LogRowOutcome::Written);
    EXPECT_EQ(ReadFileBytes(path), header + row);
    EXPECT_EQ(log.RowsSkipped(), 2);
    EXPECT_EQ(log.RowsWritten(), 1);

    DataLog again;
    again.BeginAppending(path);
    again.LogPass(PassWith(true, true), s);
    EXPECT_EQ(ReadFileBytes(path), header + row + row);
    EXPECT_EQ(again.Rows(), 3);

    // Deleted or emptied meanwhile: the file starts again with its header.
    std::remove(path.c_str());
    again.LogPass(PassWith(true, true), s);
    EXPECT_EQ(ReadFileBytes(path), header + row);
    test::WriteFileBytes(path, "");
    again.LogPass(PassWith(true, true), s);
    EXPECT_EQ(ReadFileBytes(path), header + row);
    EXPECT_EQ(again.RowsWritten(), 3);
    EXPECT_EQ(again.RowsLost(), 0);
}

TEST_F(DataLogTest, AppendingCountsTheLinesAFileAlreadyHolds) {
    const PackStatus s = FourCellPack();
    const std::string path = dir.File("pack.xls");
    std::string full = LogHeaderLine(s) + "\r\n";
    for (int i = 0; i < kLogRowsPerFile; ++i) full += "earlier\r\n";
    test::WriteFileBytes(path, full);

    DataLog log;
    log.BeginAppending(path);
    log.AppendLogRow(s);  // the file holds its 14400 data lines: the row starts file 1
    EXPECT_EQ(log.Index(), 1);
    EXPECT_EQ(ReadFileBytes(path), full);
    EXPECT_EQ(ReadFileBytes(dir.File("1#-pack.xls")),
              LogHeaderLine(s) + "\r\n" + LogDataLine(s, GetLocalTime()) + "\r\n");
}

// A full device, a missing folder: the row is lost and counted, each cause (file and reason)
// is new once, and logging goes on and recovers when the file can be written again.
TEST_F(DataLogTest, RowsThatCannotBeWrittenAreLostCountedAndEachCauseIsNewOnce) {
    const PackStatus s = FourCellPack();
    for (bool window : {true, false}) {
        SCOPED_TRACE(window ? "window" : "command line");
        DataLog log;
        if (window)
            ASSERT_TRUE(log.Begin("/dev/full"));
        else
            log.BeginAppending("/dev/full");
        const LogRowResult first = log.LogPass(PassWith(true, true), s);
        EXPECT_TRUE(first.Lost());
        EXPECT_TRUE(first.newCause);
        EXPECT_EQ(first.path, "/dev/full");
        EXPECT_EQ(first.reason, std::strerror(ENOSPC));
        EXPECT_EQ(LogWriteFailureText(first),
                  "cannot write the data log /dev/full: " + std::string(std::strerror(ENOSPC)));
        EXPECT_EQ(LogLostStatusText(first, 1),
                  "Log not written: " + std::string(std::strerror(ENOSPC)) + " (1 row lost)");
        const LogRowResult second = log.LogPass(PassWith(true, true), s);
        EXPECT_TRUE(second.Lost());
        EXPECT_FALSE(second.newCause);
        EXPECT_EQ(log.RowsLost(), 2);
        EXPECT_EQ(log.RowsWritten(), 0);
        EXPECT_TRUE(log.IsLogging());
    }

    const std::string folder = dir.File("logs");
    const std::string path = folder + "/pack.xls";
    DataLog log;
    log.BeginAppending(path);
    const LogRowResult missing = log.AppendLogRow(s);
    EXPECT_TRUE(missing.Lost() && missing.newCause);
    EXPECT_EQ(missing.reason, std::strerror(ENOENT));
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(log.AppendLogRow(s).outcome, LogRowOutcome::Written);
    EXPECT_EQ(ReadFileBytes(path),
              LogHeaderLine(s) + "\r\n" + LogDataLine(s, GetLocalTime()) + "\r\n");
    std::remove(path.c_str());
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    const LogRowResult again = log.AppendLogRow(s);
    EXPECT_TRUE(again.Lost());
    EXPECT_FALSE(again.newCause);  // the same file, the same reason
    EXPECT_EQ(log.RowsWritten() + log.RowsLost(), 3);
}

// A write that stops part-way (here at a file-size limit) leaves the file as it was, and the
// limit's signal does not end the program.
TEST_F(DataLogTest, ARowCutShortIsTakenBackOutOfTheFile) {
    const PackStatus s = FourCellPack();
    const std::string path = dir.File("pack.xls");
    DataLog log;
    log.BeginAppending(path);
    ASSERT_EQ(log.AppendLogRow(s).outcome, LogRowOutcome::Written);
    const std::string before = ReadFileBytes(path);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = before.size() + 10;  // room for part of the next line only
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const LogRowResult cut = log.AppendLogRow(s);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_TRUE(cut.Lost());
    EXPECT_EQ(cut.reason, std::strerror(EFBIG));
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(log.AppendLogRow(s).outcome, LogRowOutcome::Written);
    EXPECT_EQ(ReadFileBytes(path), before + LogDataLine(s, GetLocalTime()) + "\r\n");
}

}  // namespace
}  // namespace kxr
