/*
 * Checks how response blocks become a PackStatus, and the values derived from it. Blocks are given
 * in the form ReadBlock delivers: a length byte followed by up to 64 data bytes. They are passed
 * to DecodeBasicInfo, DecodeCellVoltages and DecodeHardwareVersion. Fields and helpers such as
 * PackVolts, ComputeCellStats and the formatters are then checked. Further cases check the unit
 * rules and that oversized counts stay within the record's arrays.
 */
#include "link/pack_status.h"

#include <gtest/gtest.h>

#include <vector>

namespace kxr {
namespace {

// Turns a whole response frame into the block ReadBlock delivers (length, then data).
std::vector<uint8_t> BlockOf(const std::vector<uint8_t>& frame) {
    // The block takes 65 bytes: the length at [0] and room for 64 data bytes. Frame data starts at
    // frame[4], after the marker, register, status and length.
    std::vector<uint8_t> block(65, 0);
    block[0] = frame[3];
    for (size_t i = 0; i < frame[3]; ++i) block[1 + i] = frame[4 + i];
    return block;
}

// This basic-info answer has 27 data bytes. Voltage is 0x052B = 1323 (13.23 V) and current is
// 0xFF6A = -150. Capacities are 1500 and 2000, the cycle count is 12 and the date is 0x2A6F.
// Balance is 0x0002, software 0x10 and RSOC 0x4B = 75. FETs are 0x03, with 4 cells and 2 sensors
// at 2981 and 2961.
const std::vector<uint8_t> kBasicFrame = {0xDD, 0x03, 0x00, 0x1B, 0x05, 0x2B, 0xFF, 0x6A, 0x05,
                                          0xDC, 0x07, 0xD0, 0x00, 0x0C, 0x2A, 0x6F, 0x00, 0x02,
                                          0x00, 0x00, 0x00, 0x00, 0x10, 0x4B, 0x03, 0x04, 0x02,
                                          0x0B, 0xA5, 0x0B, 0x91, 0xFA, 0x3D, 0x77};
// Four cells: 0x0CE5, 0x0CE1, 0x0CEE and 0x0CE9 are 3301, 3297, 3310 and 3305 mV.
const std::vector<uint8_t> kCellFrame = {0xDD, 0x04, 0x00, 0x08, 0x0C, 0xE5, 0x0C, 0xE1,
                                         0x0C, 0xEE, 0x0C, 0xE9, 0xFC, 0x2B, 0x77};

TEST(PackStatus, DecodesTheBasicInformationExample) {
    PackStatus s;
    DecodeBasicInfo(s, BlockOf(kBasicFrame).data());
    EXPECT_DOUBLE_EQ(PackVolts(s), 13.23);
    EXPECT_EQ(SignedCurrent(s), -150);
    EXPECT_EQ(s.RemainCapacity * 10, 15000u);
    EXPECT_EQ(s.FullCapacity * 10, 20000u);
    EXPECT_EQ(s.Cycle, 12u);
    // For 0x2A6F, the year is 0x2A6F >> 9 = 21, the month is (>> 5) & 0xF = 3 and the day is &
    // 0x1F = 15.
    EXPECT_EQ(FormatProductionDate(s.ProductionDate), "2021-03-15");
    EXPECT_EQ(s.BalanceStatus, 0x2u);  // cell 2
    EXPECT_EQ(s.ProtectStatus, 0);
    EXPECT_EQ(FormatSoftVersion(s), "10");
    EXPECT_EQ(s.RSOC, 75);
    EXPECT_TRUE(ChargeFetOn(s));
    EXPECT_TRUE(DischargeFetOn(s));
    EXPECT_EQ(s.CellCount, 4);
    ASSERT_EQ(s.TempCount, 2);
    // Temperatures are tenths of a kelvin offset by 2731: (2981 - 2731) / 10 = 25.0 and (2961 -
    // 2731) / 10 = 23.0.
    EXPECT_NEAR(TemperatureC(s.Temperature[0]), 25.0, 1e-9);
    EXPECT_NEAR(TemperatureC(s.Temperature[1]), 23.0, 1e-9);
}

TEST(PackStatus, DecodesCellsAndDerivedValues) {
    PackStatus s;
    DecodeBasicInfo(s, BlockOf(kBasicFrame).data());
    DecodeCellVoltages(s, BlockOf(kCellFrame).data());
    const CellStats st = ComputeCellStats(s);
    EXPECT_EQ(st.highestMv, 3310u);
    EXPECT_EQ(st.lowestMv, 3297u);
    // The difference is the highest minus the lowest: 3310 - 3297.
    EXPECT_EQ(st.differenceMv, 13);
    EXPECT_EQ(st.logAverageMv, 3303u);   // 13213 / 4
    EXPECT_EQ(st.viewAverageMv, 3307u);  // 1323 * 10 / 4
}

TEST(PackStatus, FieldRules) {
    struct Case {
        uint16_t raw;
        double amps;
    } currents[] = {{0xFF9C, -1.00}, {0x0064, 1.00}, {0xFF38, -2.00}, {0x8000, -327.68}};
    for (const Case& c : currents) {
        PackStatus s;
        s.Current = c.raw;
        EXPECT_NEAR(CurrentAmps(s), c.amps, 1e-9) << c.raw;
    }
    EXPECT_NEAR(TemperatureC(2631), -10.0, 1e-9);
    EXPECT_NEAR(TemperatureC(2731), 0.0, 1e-9);
    EXPECT_EQ(FormatProductionDate(0), "2000-00-00");
    EXPECT_EQ(FormatProductionDate(0x4A21), "2037-01-01");
    // 0x2C5F gives year 22, month 2 and day 31, so the date is formatted without any calendar
    // check.
    EXPECT_EQ(FormatProductionDate(0x2C5F), "2022-02-31");
}

TEST(PackStatus, BalanceHighHalfAndShortCellBlocks) {
    std::vector<uint8_t> block(65, 0);
    // Length 23 covers data offsets up to 22, which includes the balance high half at offsets
    // 14-15.
    block[0] = 23;
    block[1 + 14] = 0x00;
    block[1 + 15] = 0x01;  // data offset 14, bit 0: cell 17
    PackStatus s;
    DecodeBasicInfo(s, block.data());
    EXPECT_EQ(s.BalanceStatus, 1u << 16);

    for (int i = 0; i < kMaxCells; ++i) s.CellVoltage[i] = 1111;
    std::vector<uint8_t> cells(65, 0);
    cells[0] = 30;  // 15 cells
    for (int i = 0; i < 15; ++i) cells[1 + 2 * i + 1] = static_cast<uint8_t>(i + 1);
    DecodeCellVoltages(s, cells.data());
    EXPECT_EQ(s.CellVoltage[14], 15);
    EXPECT_EQ(s.CellVoltage[15], 1111);  // cells 16..32 keep their earlier values
    cells[0] = 1;                        // below one cell: nothing stored
    s.CellVoltage[0] = 4242;
    DecodeCellVoltages(s, cells.data());
    EXPECT_EQ(s.CellVoltage[0], 4242);
}

TEST(PackStatus, CapacitiesOfTheRecordAreNeverExceeded) {
    // More than 8 sensors announced, a cell count above 32, a 64-byte hardware version.
    std::vector<uint8_t> block(65, 0xAB);
    // Length 64 fills the whole buffer. Data offset 21 is the cell count (200) and offset 22 the
    // sensor count (20).
    block[0] = 64;
    block[1 + 21] = 200;
    block[1 + 22] = 20;
    PackStatus s;
    DecodeBasicInfo(s, block.data());
    EXPECT_EQ(ShownTempCount(s), 8);
    EXPECT_EQ(ShownCellCount(s), 32);
    // The eighth temperature comes from the 0xAB filler, so eight sensors are decoded even though
    // twenty were announced.
    EXPECT_EQ(s.Temperature[7], 0xABAB);
    ComputeCellStats(s);  // must stay inside the record
    DecodeHardwareVersion(s, block.data());
    EXPECT_EQ(s.HardwareVersionLength, kMaxHardwareVersion);
    EXPECT_EQ(HardwareVersionBytes(s).size(), 34u);

    PackStatus zero;  // 0 cells: both extremes are cell 1, averages 0
    zero.CellVoltage[0] = 3000;
    const CellStats st = ComputeCellStats(zero);
    EXPECT_EQ(st.highestMv, 3000u);
    EXPECT_EQ(st.lowestMv, 3000u);
    EXPECT_EQ(st.differenceMv, 0);
    EXPECT_EQ(st.viewAverageMv, 0u);
}

}  // namespace
}  // namespace kxr
