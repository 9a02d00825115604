/*
 * Tests VirtualBoard, which turns request bytes passed to Feed into Reply records. A reply holds
 * the answer bytes, the register, the request size, a delay and a hang-up flag. The FrozenBoard
 * fixture loads the known pack with frozen readings, so answers can be compared byte for byte. The
 * tests cover exact frames, out-of-range packs, answer sizes by config, refused requests,
 * resynchronising after noise and split input, and faults. Faults are aimed at a register or at
 * all, counted down per request, and their effects add up.
 */
#include "sim/virtual_board.h"

#include <gtest/gtest.h>

#include "link/register_map.h"
#include "sim_test_util.h"

namespace kxr::sim::test {
namespace {

class FrozenBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        // Freezing first keeps the known pack from moving between requests.
        board.SetFrozen(true);
        board.EditPack(KnownPack);
    }
    VirtualBoard board;
};

TEST_F(FrozenBoard, AnswersTheStatusRegistersWithExactFrames) {
    EXPECT_EQ(Ask(board, reg::kBasicInfo),
              Hex("DD 03 00 1B 05 2B FF 6A 05 DC 07 D0 00 0C 2A 6F 00 02 00 00 00 00 10 4B 03 04 "
                  "02 0B A5 0B 91 FA 3D 77"));
    EXPECT_EQ(Ask(board, reg::kCellVoltages), Hex("DD 04 00 08 0C E5 0C E1 0C EE 0C E9 FC 2B 77"));

    const Bytes hw = Ask(board, reg::kHardwareVersion);
    // An 11-character version plus the 7 frame bytes.
    ASSERT_EQ(hw.size(), 11u + 7u);
    // ResponseChecksumMatches takes the frame and its data length.
    EXPECT_TRUE(ResponseChecksumMatches(hw.data(), 11));

    // What the monitoring pass makes of them.
    PackStatus s;
    // AsBlock reshapes each frame into the length-prefixed block the decoders expect.
    DecodeBasicInfo(s, AsBlock(Ask(board, reg::kBasicInfo)).data());
    DecodeCellVoltages(s, AsBlock(Ask(board, reg::kCellVoltages)).data());
    DecodeHardwareVersion(s, AsBlock(hw).data());
    EXPECT_EQ(s.PackVoltage, 1323u);
    EXPECT_DOUBLE_EQ(CurrentAmps(s), -1.5);
    EXPECT_EQ(FormatProductionDate(s.ProductionDate), "2021-03-15");
    EXPECT_EQ(s.CellCount, 4);
    EXPECT_EQ(s.TempCount, 2);
    EXPECT_EQ(s.CellVoltage[2], 3310);
    EXPECT_EQ(HardwareVersionBytes(s), "KXR-4S-V2.1");

    // Frozen: the same answer later.
    EXPECT_EQ(Ask(board, reg::kCellVoltages), Hex("DD 04 00 08 0C E5 0C E1 0C EE 0C E9 FC 2B 77"));
}

TEST_F(FrozenBoard, CanAnnounceWhatNoGoodBoardWould) {
    // 0 cells, 10 sensors and a 70-byte version: the tool's caps get something to cap.
    board.EditPack([](PackState& s) {
        s.cellMv.clear();
        s.temperature.assign(10, 2981);
        s.hardwareVersion.assign(70, 'x');
    });
    const Bytes basic = Ask(board, reg::kBasicInfo);
    // A basic-info frame is 23 data bytes, 2 per sensor and 7 frame bytes: 23 + 20 + 7 for 10
    // sensors.
    ASSERT_EQ(basic.size(), 23u + 20u + 7u);
    // Data starts at byte 4; the cell count is data byte 21 and the sensor count data byte 22.
    EXPECT_EQ(basic[4 + 21], 0);   // cells
    EXPECT_EQ(basic[4 + 22], 10);  // sensors
    EXPECT_EQ(Ask(board, reg::kCellVoltages), Hex("DD 04 00 00 00 00 77"));
    const Bytes hw = Ask(board, reg::kHardwareVersion);
    // Byte 3 carries the data length, here the full 70 characters.
    EXPECT_EQ(hw[3], 70);
    EXPECT_TRUE(ResponseChecksumMatches(hw.data(), 70));
}

// Each pack runs unfrozen from a PackConfig, so the values are live but must stay in plausible
// ranges.
TEST(VirtualBoard, BlockSizesFollowTheConfiguredPack) {
    const struct { int cells, sensors; } cases[] = {{1, 0}, {4, 2}, {16, 5}, {32, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cells << " cells, " << c.sensors << " sensors");
        PackConfig config;
        config.cells = c.cells;
        config.sensors = c.sensors;
        VirtualBoard board(config);
        const Bytes basic = Ask(board, reg::kBasicInfo);
        const Bytes cells = Ask(board, reg::kCellVoltages);
        ASSERT_EQ(basic.size(), 23u + 2u * c.sensors + 7u);
        // Worked example: 4 cells give 2 × 4 + 7 = 15 bytes.
        ASSERT_EQ(cells.size(), 2u * c.cells + 7u);
        // Byte 3 holds each frame's data length, passed on to the checksum check.
        EXPECT_TRUE(ResponseChecksumMatches(basic.data(), basic[3]));
        EXPECT_TRUE(ResponseChecksumMatches(cells.data(), cells[3]));

        PackStatus s;
        DecodeBasicInfo(s, AsBlock(basic).data());
        DecodeCellVoltages(s, AsBlock(cells).data());
        EXPECT_EQ(s.CellCount, c.cells);
        EXPECT_EQ(s.TempCount, c.sensors);
        uint32_t sum = 0;
        for (int i = 0; i < c.cells; ++i) {
            EXPECT_GT(s.CellVoltage[i], 2800);
            EXPECT_LT(s.CellVoltage[i], 3700);
            sum += s.CellVoltage[i];
        }
        // Read in two requests, so the pack may have moved a little in between.
        EXPECT_NEAR(s.PackVoltage * 10.0, sum, 10.0 * c.cells);
        for (int i = 0; i < c.sensors; ++i) {
            EXPECT_GT(TemperatureC(s.Temperature[i]), 15.0);
            EXPECT_LT(TemperatureC(s.Temperature[i]), 40.0);
        }
        // A default config reports 75 % and both FETs on.
        EXPECT_EQ(s.RSOC, 75);
        EXPECT_TRUE(ChargeFetOn(s) && DischargeFetOn(s));
    }
}

TEST(VirtualBoard, RefusesUnknownRegistersAndWrongCommandsWithTheErrorStatus) {
    VirtualBoard board;
    const struct {
        Bytes request;
        uint8_t reg;
    } cases[] = {
        {ReadRequest(0x06), 0x06},
        {ReadRequest(0xF5), 0xF5},
        {WriteRequest(0x06, 1), 0x06},
        {WriteRequest(reg::kCellVoltages, 0x1234), reg::kCellVoltages},  // read-only
    };
    for (const auto& c : cases) {
        const auto replies = board.Feed(c.request);
        ASSERT_EQ(replies.size(), 1u);
        Bytes expected(7);
        // The expected answer is a 7-byte frame for the same register with the error bit and no
        // data.
        BuildResponse(c.reg, kStatusErrorBit, nullptr, 0, expected.data());
        EXPECT_EQ(replies[0].bytes, expected);
        EXPECT_EQ(replies[0].bytes[2], 0x80);
    }
}

TEST(VirtualBoard, IgnoresNoiseAndBrokenRequestsAndFindsTheNextFrame) {
    VirtualBoard board;
    Bytes badSum = ReadRequest(reg::kBasicInfo);
    // Flips one bit of byte 5.
    badSum[5] ^= 0x01;
    Bytes badEnd = ReadRequest(reg::kBasicInfo);
    // Replaces the final byte.
    badEnd[6] = 0x78;
    for (const Bytes& broken : {badSum, badEnd, Hex("DD 33 03 00 FF FD 77"), Hex("00 77 DD")}) {
        // A broken frame gets no reply at all.
        EXPECT_TRUE(board.Feed(broken).empty());
    }
    // Noise, then a request in three pieces: one answer, when the last piece arrives.
    const Bytes req = ReadRequest(reg::kCellVoltages);
    // Noise that contains stray start bytes must not stop the board from finding the next real
    // request.
    EXPECT_TRUE(board.Feed(Hex("13 DD DD A5 77")).empty());
    EXPECT_TRUE(board.Feed(Bytes(req.begin(), req.begin() + 3)).empty());
    EXPECT_TRUE(board.Feed(Bytes(req.begin() + 3, req.begin() + 5)).empty());
    // The answer comes only once the last piece completes the request.
    const auto replies = board.Feed(Bytes(req.begin() + 5, req.end()));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes[1], reg::kCellVoltages);

    // Two requests in one piece: two answers, in order, each knowing its request's size.
    Bytes two = ReadRequest(reg::kHardwareVersion);
    const Bytes write = WriteRequest(0x06, 7);
    two.insert(two.end(), write.begin(), write.end());
    const auto both = board.Feed(two);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].reg, reg::kHardwareVersion);
    // requestSize tells each reply which request it belongs to: a read and then a write in one
    // buffer.
    EXPECT_EQ(both[0].requestSize, kReadRequestSize);
    EXPECT_EQ(both[1].reg, 0x06);
    EXPECT_EQ(both[1].requestSize, kWriteRequestSize);
}

// Each case clears the faults, adds one fault, feeds a cell-voltage read and checks the replies
// against the clean 15-byte answer.
TEST_F(FrozenBoard, EachFaultChangesTheAnswerAsNamed) {
    const Bytes good = Ask(board, reg::kCellVoltages);
    ASSERT_EQ(good.size(), 15u);
    struct Case {
        Fault fault;
        void (*check)(const std::vector<Reply>& replies, const Bytes& good);
    };
    const Case cases[] = {
        {{FaultKind::Silence}, [](const auto& r, const Bytes&) { EXPECT_TRUE(r.empty()); }},
        {{FaultKind::Delay, 250},
         [](const auto& r, const Bytes& good) {
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(r[0].delayMs, 250u);
             // A delay only sets delayMs; the bytes stay the clean answer.
             EXPECT_EQ(r[0].bytes, good);
         }},
        {{FaultKind::ErrorStatus},
         [](const auto& r, const Bytes&) {
             EXPECT_EQ(r.at(0).bytes, Hex("DD 04 80 00 FF 80 77"));
         }},
        {{FaultKind::BadChecksum},
         [](const auto& r, const Bytes& good) {
             const Bytes& b = r.at(0).bytes;
             ASSERT_EQ(b.size(), good.size());
             // The first 12 bytes, the 4-byte header and the 8 data bytes, are unchanged; only the
             // bytes after them may differ.
             EXPECT_TRUE(std::equal(good.begin(), good.begin() + 12, b.begin()));
             EXPECT_FALSE(ResponseChecksumMatches(b.data(), 8));
         }},
        {{FaultKind::Truncate},
         [](const auto& r, const Bytes& good) {
             // Truncate with no length keeps the first 7 bytes; with 3 it keeps 3.
             EXPECT_EQ(r.at(0).bytes, Bytes(good.begin(), good.begin() + 7));
         }},
        {{FaultKind::Truncate, 3},
         [](const auto& r, const Bytes& good) {
             EXPECT_EQ(r.at(0).bytes, Bytes(good.begin(), good.begin() + 3));
         }},
        {{FaultKind::Garbage},
         [](const auto& r, const Bytes& good) {
             // Garbage keeps the length but changes the content.
             EXPECT_EQ(r.at(0).bytes.size(), good.size());
             EXPECT_NE(r.at(0).bytes, good);
         }},
        {{FaultKind::HangUp},
         [](const auto& r, const Bytes&) {
             ASSERT_EQ(r.size(), 1u);
             // A hang-up gives one reply with no bytes and the hangUp flag set.
             EXPECT_TRUE(r[0].hangUp);
             EXPECT_TRUE(r[0].bytes.empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DescribeFault(c.fault));
        board.ClearFaults();
        board.AddFault(c.fault);
        c.check(board.Feed(ReadRequest(reg::kCellVoltages)), good);
    }
    board.ClearFaults();
    // Once the faults are cleared, the answer is the clean frame again.
    EXPECT_EQ(Ask(board, reg::kCellVoltages), good);
}

TEST_F(FrozenBoard, FaultsCountDownAndCanAimAtOneRegister) {
    // "Answer only register 0x05."
    board.AddFault({FaultKind::Silence, 0, reg::kBasicInfo});
    // Faults added with no count stay in force across all three passes until ClearFaults.
    board.AddFault({FaultKind::Silence, 0, reg::kCellVoltages});
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_TRUE(Ask(board, reg::kBasicInfo).empty());
        EXPECT_TRUE(Ask(board, reg::kCellVoltages).empty());
        EXPECT_FALSE(Ask(board, reg::kHardwareVersion).empty());
    }
    board.ClearFaults();
    EXPECT_FALSE(Ask(board, reg::kBasicInfo).empty());

    // The next two requests, whatever their register.
    board.AddFault({FaultKind::ErrorStatus, 0, kAllRegisters, 2});
    EXPECT_EQ(Ask(board, reg::kBasicInfo)[2], 0x80);
    EXPECT_EQ(Ask(board, reg::kHardwareVersion)[2], 0x80);
    EXPECT_EQ(Ask(board, reg::kBasicInfo)[2], 0x00);
    EXPECT_TRUE(board.Faults().empty());

    // Faults add up: late and corrupted.
    board.AddFault({FaultKind::Delay, 40});
    board.AddFault({FaultKind::Delay, 60, reg::kBasicInfo});
    board.AddFault({FaultKind::BadChecksum, 0, kAllRegisters, 1});
    // The delays add up: the unaimed 40 ms plus the 60 ms aimed at basic info make 100 ms, and the
    // checksum fault applies as well.
    const auto r = board.Feed(ReadRequest(reg::kBasicInfo));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].delayMs, 100u);
    EXPECT_FALSE(ResponseChecksumMatches(r[0].bytes.data(), r[0].bytes[3]));
}

}  // namespace
}  // namespace kxr::sim::test
