#include "monitor/data_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

}  // namespace
}  // namespace kxr
