// Data logs read back: every field of lines this program writes, roll-over files in order,
// headers in code page 936 or UTF-8, LF or CR LF, and malformed lines counted and skipped;
// the CSV of the numbers.
#include "monitor/log_reader.h"

#include <gtest/gtest.h>

#include "link/pack_status.h"
#include "monitor/data_log.h"
#include "platform/cp936.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

// Builds a status whose cells rise by 1 mV from firstCellMv and whose sensors are 10 raw units
// apart, so every field read back is distinct. For example, Pack(4, 2, 3301) gives cells
// 3301..3304 and raw temperatures 2981 and 2991, which read back as 25.0 and 26.0.
PackStatus Pack(int cells, int sensors, uint16_t firstCellMv) {
    PackStatus s;
    s.CellCount = static_cast<uint8_t>(cells);
    s.TempCount = static_cast<uint8_t>(sensors);
    for (int i = 0; i < cells; ++i) s.CellVoltage[i] = static_cast<uint16_t>(firstCellMv + i);
    for (int i = 0; i < sensors; ++i) s.Temperature[i] = static_cast<uint16_t>(2981 + 10 * i);
    s.PackVoltage = 1323;
    s.Current = 0xFF38;  // -2.00 A
    s.RemainCapacity = 1500;
    s.FullCapacity = 2000;
    s.RSOC = 75;
    s.Cycle = 12;
    s.FetStatus = 2;  // discharge on, charge off
    s.ProtectStatus = 0x0800;
    s.BalanceStatus = 0x10001;
    return s;
}

TEST(LogReader, ReadsBackEveryFieldOfTheLinesThisProgramWrites) {
    test::TempDir dir;
    // A fixed clock makes the date and time written into each line known. It is reset at the end
    // of the writing, since reading does not use it.
    SetLocalTimeSource([] { return LocalTime{2026, 12, 13, 6, 7, 8}; });
    DataLog log;
    ASSERT_TRUE(log.Begin(dir.File("pack.xls")));
    ASSERT_EQ(log.AppendLogRow(Pack(4, 2, 3301)).outcome, LogRowOutcome::Written);
    // The next file of the roll-over, with another layout (32 cells, no sensor).
    log.SetRowsForTesting(kLogRowsPerFile + 1);
    // The row count now stands past a full file, so this row rolls over into 1#-pack.xls, under
    // its own header.
    ASSERT_EQ(log.AppendLogRow(Pack(32, 0, 3000)).outcome, LogRowOutcome::Written);
    SetLocalTimeSource(nullptr);
    // A line cut short and a line of noise in the first file.
    {
        std::string bytes = test::ReadFileBytes(dir.File("pack.xls"));
        // The first added line stops after the pack voltage and the second is noise. Both are
        // skipped, which gives the skipped count of 2 below.
        bytes += "2026-12-13\t06:07:09\t13.23V\t\r\nnoise\r\n";
        test::WriteFileBytes(dir.File("pack.xls"), bytes);
    }

    LogHistory h;
    std::string error;
    // Only the first file is named; the reader finds the roll-over file 1#-pack.xls itself and
    // lists it after the first.
    ASSERT_TRUE(ReadDataLogs({dir.File("pack.xls")}, h, &error)) << error;
    EXPECT_EQ(h.files, (std::vector<std::string>{dir.File("pack.xls"), dir.File("1#-pack.xls")}));
    EXPECT_EQ(h.skipped, 2);
    ASSERT_EQ(h.samples.size(), 2u);
    // The widest layouts come from different files: 32 cells from the second and 2 sensors from
    // the first.
    EXPECT_EQ(h.maxCells, 32);
    EXPECT_EQ(h.maxSensors, 2);

    const LogSample& a = h.samples[0];
    EXPECT_EQ(a.time.year, 2026);
    EXPECT_EQ(a.time.second, 8);
    EXPECT_DOUBLE_EQ(a.packV, 13.23);
    EXPECT_DOUBLE_EQ(a.currentA, -2.00);
    EXPECT_EQ(a.cellMv, (std::vector<int>{3301, 3302, 3303, 3304}));
    // The mean of 3301..3304 is 3302.5; the sample holds 3302.
    EXPECT_EQ(a.averageMv, 3302);
    EXPECT_EQ(a.highestMv, 3304);
    EXPECT_EQ(a.lowestMv, 3301);
    EXPECT_EQ(a.rsocPct, 75);
    EXPECT_EQ(a.remainMah, 15000);
    // The raw 1500 and 2000 were written as 15000mAH and 20000mAH, and they read back as those
    // numbers.
    EXPECT_EQ(a.fullMah, 20000);
    EXPECT_EQ(a.cycles, 12);
    EXPECT_EQ(a.tempC, (std::vector<double>{25.0, 26.0}));
    EXPECT_FALSE(a.chargeFet);
    EXPECT_TRUE(a.dischargeFet);
    // The log holds these as the hex text 800 and 10001. In the CSV below they become the decimals
    // 2048 and 65537.
    EXPECT_EQ(a.protect, 0x0800u);
    EXPECT_EQ(a.balance, 0x10001u);
    EXPECT_EQ(h.samples[1].cellMv.size(), 32u);
    EXPECT_EQ(h.samples[1].cellMv[31], 3031);

    EXPECT_EQ(LogCsvHeader(2, 1),
              "time,pack_v,current_a,remain_mah,full_mah,rsoc_pct,cycles,charge_fet,"
              "discharge_fet,protect,balance,cell1_mv,cell2_mv,temp1_c\n");
    // Five cell and three temperature columns are asked for, but the sample has four and two, so
    // the missing ones stay empty. Every value, empty or not, is followed by a comma.
    EXPECT_EQ(LogCsvRow(a, 5, 3),
              "2026-12-13T06:07:08,13.23,-2.00,15000,20000,75,12,0,1,2048,65537,"
              "3301,3302,3303,3304,,25.0,26.0,\n");
}

TEST(LogReader, TakesAUtf8HeaderAndLfLinesAndSkipsLinesWithoutAHeader) {
    const std::string line =
        "2026-01-02\t03:04:05\t3.30V\t0.00A\t3.300 V\t3.300 V\t3.300 V\t"
        "3.300 V\t50%\t100mAH\t200mAH\t1\tON\tON\t0\t0\t";
    LogHistory h;
    // No header has been read yet, so the reader cannot place the columns and counts the line as
    // skipped.
    ParseDataLog(line + "\n", h);  // no header yet
    EXPECT_EQ(h.skipped, 1);
    // The same history is fed again. This header names one cell column and no Temp column, so the
    // line maps to one cell and no temperatures.
    ParseDataLog(
        "Date\t时间\tPackVoltage\tCurrent\tCell1\tAverage Cell\tMax Cell\tMin Cell\tRSOC\t"
        "Remain Capacity\tFull Capacity\tCycle\tChg MOS Status\tDsg MOS Status\t"
        "ProtectStatus\tBalanceStatus\t\n" +
            line + "\n",
        h);
    ASSERT_EQ(h.samples.size(), 1u);
    EXPECT_EQ(h.samples[0].cellMv, std::vector<int>{3300});
    EXPECT_TRUE(h.samples[0].tempC.empty());
}

}  // namespace
}  // namespace kxr
