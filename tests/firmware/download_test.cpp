// The download against the virtual board on an in-process line, and the bytes on the wire
// against a scripted peer; both on a manual clock, so the loader's delays and answer limits
// are exact and cost no wall time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "firmware/update_session.h"
#include "link/comm_settings.h"
#include "link/pack_status.h"
#include "link/register_io.h"
#include "link/register_map.h"
#include "link/worker_slot.h"
#include "platform/port_names.h"
#include "platform/tick.h"
#include "sim/in_process_board.h"
#include "sim/loader_mode.h"
#include "support/hex_text.h"
#include "support/scripted_line.h"
#include "support/temp_dir.h"
#include "window_stub.h"

namespace kxr {
namespace {

using namespace std::chrono_literals;

constexpr int kBoardPort = 201;
constexpr int kBaud = 9600;
// Far above any download these tests run; a hang fails the test instead of blocking it.
constexpr auto kDownloadLimit = 60s;

// 4 blocks: random bytes, an all-zero block 1 (its sum goes out as 00 00) and a last block
// that the file fills only in part.
std::vector<uint8_t> FourBlockProgram() {
    std::mt19937 rng(42);
    std::vector<uint8_t> bytes(3 * kFirmwareBlockSize + 100);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::fill(bytes.begin() + kFirmwareBlockSize, bytes.begin() + 2 * kFirmwareBlockSize, 0);
    return bytes;
}

void UseSettings(int port) {
    CommSettings = CommSettingsRecord{};
    CommSettings.CommPortNum = port - 1;
    CommSettings.BaudRate = kBaud;
}

class DownloadOnBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearPortBusy();
        board.AttachAsCom(kBoardPort);
        UseSettings(kBoardPort);
        program = FourBlockProgram();
        test::WriteFileBytes(dir.File("fw.hex"), test::HexFile(program));
    }
    void TearDown() override {
        JoinLatestWorker();
        ClearRegisteredPorts();
        ClearPortBusy();
    }

    // "Download", the port wait, the worker, the completion message.
    Prompt RunDownload() {
        EXPECT_FALSE(window.session.Download(dir.File("fw.hex"), TickCount()).has_value())
            << window.session.LoadReason();
        EXPECT_EQ(window.WaitForPort(), PortWait::Started);
        Prompt done;
        EXPECT_TRUE(window.AwaitDone(kDownloadLimit, &done)) << "no completion message";
        JoinLatestWorker();
        EXPECT_TRUE(IsPortFree()) << "the worker clears the busy flag";
        EXPECT_EQ(window.Posts(), std::vector<int>{WM_DOWNLOAD_DONE});
        return done;
    }

    // The basic information the board reports now, decoded as the tool decodes it.
    PackStatus ReportedStatus() {
        CSerialPort port;
        EXPECT_EQ(port.Open(kBoardPort, kBaud, 0), 1);
        uint8_t block[kBlockBufferSize];
        EXPECT_EQ(ReadBlock(port, reg::kBasicInfo, block), 1);
        PackStatus s;
        DecodeBasicInfo(s, block);
        return s;
    }

    void ExpectBoardHoldsProgram() {
        const sim::LoaderState l = sim::LoaderSnapshot(board.Board());
        std::vector<uint8_t> want(kFirmwareImageSize, kFirmwareFill);
        std::copy(program.begin(), program.end(), want.begin());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), l.memory.begin()))
            << "the board's memory differs from the file";
    }

    ManualClock clock;
    ScopedClock useClock{clock};
    sim::InProcessBoard board;
    test::TempDir dir;
    test::UpdateWindowStub window;
    std::vector<uint8_t> program;
};

const std::vector<int> kFourBlockProgress = {0, 0, 25, 50, 75, 100};

TEST_F(DownloadOnBoard, CleanDownloadStoresTheFileAndReturnsToNormal) {
    const Prompt done = RunDownload();
    EXPECT_EQ(done.text, "升级成功!");
    EXPECT_EQ(done.caption, "OK");
    EXPECT_EQ(window.Progress(), kFourBlockProgress);
    ExpectBoardHoldsProgram();

    const sim::LoaderState l = sim::LoaderSnapshot(board.Board());
    EXPECT_EQ(l.entries, 1);  // the second request reaches the loader at the wrong speed
    EXPECT_EQ(l.blocksWritten, 4);
    EXPECT_EQ(l.blocksRejected, 0);
    EXPECT_EQ(l.queries, 5);  // entry and one per block
    EXPECT_EQ(l.finishes, 1)
        << "the first finish frame starts the program; the second is noise to it";
    EXPECT_EQ(window.session.Report().comeBack, ComeBack::Answered);
    EXPECT_EQ(window.session.Report().softVersion, FormatSoftVersion(ReportedStatus()));

    // The board runs its program again and answers the ordinary protocol.
    CSerialPort port;
    ASSERT_EQ(port.Open(kBoardPort, kBaud, 0), 1);
    uint8_t block[kBlockBufferSize];
    EXPECT_EQ(ReadBlock(port, reg::kBasicInfo, block), 1);
}

TEST_F(DownloadOnBoard, BoardThatNeverAnswersFailsAfterThreeAttempts) {
    sim::SetLoaderFaults(board.Board(), sim::LoaderFaults{-1, -1, -1, 0, -1});
    const uint32_t t0 = TickCount();
    const Prompt done = RunDownload();
    const uint32_t elapsed = TickCount() - t0;

    EXPECT_EQ(done.text, "升级失败，请重试!");
    EXPECT_EQ(done.caption, "错误");
    EXPECT_EQ(window.session.Report().failedStage, DownloadStage::Entry);
    EXPECT_EQ(sim::LoaderSnapshot(board.Board()).queries, kEntryAttempts);
    EXPECT_EQ(window.Progress(), std::vector<int>{0});
    // Each attempt waits out its delays and the 500 ms answer limit.
    EXPECT_GE(elapsed, kEntryAttempts * (kEntrySettleMs + kUpdateRequests * kUpdateRequestGapMs +
                                         kLoaderStartMs + kEntryAnswerLimitMs));
}

// The download itself succeeds, but the board's program never answers afterwards.
TEST_F(DownloadOnBoard, ABoardThatStaysSilentAfterwardsIsReported) {
    board.Board().AddFault(
        sim::Fault{sim::FaultKind::Silence, 0, reg::kBasicInfo, sim::kUntilCleared});
    const uint32_t t0 = TickCount();
    EXPECT_EQ(RunDownload().text, "升级成功!");
    EXPECT_EQ(window.session.Report().comeBack, ComeBack::Silent);
    EXPECT_GE(TickCount() - t0, kComeBackLimitMs);
    EXPECT_NE(ComeBackText(window.session.Report()).find("did not answer"), std::string::npos);
}

// A download cut off in the middle of a block leaves the board in its loader with half a
// block; flashing again must work.
TEST_F(DownloadOnBoard, ADownloadCutOffMidBlockCanBeRunAgain) {
    sim::SetLoaderFaults(board.Board(), sim::LoaderFaults{0, -1, -1, 0, 2});  // drop at block 2
    EXPECT_EQ(RunDownload().text, "升级失败，请重试!");
    ASSERT_EQ(board.HangUps(), 1);

    test::UpdateWindowStub again;
    ASSERT_FALSE(again.session.Download(dir.File("fw.hex"), TickCount()).has_value());
    ASSERT_EQ(again.WaitForPort(), PortWait::Started);
    Prompt done;
    ASSERT_TRUE(again.AwaitDone(kDownloadLimit, &done));
    JoinLatestWorker();
    EXPECT_EQ(done.text, "升级成功!") << DownloadStageText(again.session.Report().failedStage);
    EXPECT_EQ(again.Progress(), kFourBlockProgress);
    ExpectBoardHoldsProgram();
}

// Faults while the blocks go out: what the board ends with, and the outcome.
struct BlockFaultCase {
    const char* name;
    sim::LoaderFaults faults;
    bool succeeds;
    int blocksWritten;
    int blocksRejected;
    std::vector<int> progress;
};

class DownloadBlockFaults : public DownloadOnBoard,
                            public ::testing::WithParamInterface<BlockFaultCase> {};

TEST_P(DownloadBlockFaults, OutcomeAndBoardMemory) {
    const BlockFaultCase& c = GetParam();
    sim::SetLoaderFaults(board.Board(), c.faults);
    const Prompt done = RunDownload();
    const sim::LoaderState l = sim::LoaderSnapshot(board.Board());

    EXPECT_EQ(done.text, c.succeeds ? "升级成功!" : "升级失败，请重试!");
    EXPECT_EQ(window.Progress(), c.progress);
    EXPECT_EQ(l.blocksWritten, c.blocksWritten);
    EXPECT_EQ(l.blocksRejected, c.blocksRejected);
    if (c.succeeds) {
        ExpectBoardHoldsProgram();
    } else {
        EXPECT_EQ(window.session.Report().failedStage, DownloadStage::Block);
        EXPECT_EQ(window.session.Report().failedBlock, 2u);
        EXPECT_EQ(l.finishes, 0) << "a failed download is never finished";
    }
    if (c.faults.dropLineAtBlock >= 0) {
        EXPECT_EQ(board.HangUps(), 1);
        EXPECT_EQ(window.session.Report().error, Error::DeviceGone);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadBlockFaults,
    ::testing::Values(
        // Refused twice, then written: the third try goes through.
        BlockFaultCase{"refused_twice", {0, -1, 2, 2, -1}, true, 4, 2, kFourBlockProgress},
        // Refused three times: the download stops at block 2.
        BlockFaultCase{"refused_three_times", {0, -1, 2, 3, -1}, false, 2, 3, {0, 0, 25}},
        // Block 1's acknowledgement is lost three times: the block goes out again, and the
        // loader writes it again.
        BlockFaultCase{"acknowledgement_lost", {3, 1, -1, 0, -1}, true, 5, 0, kFourBlockProgress},
        // The line drops when block 2's header arrives: every further write fails at once.
        BlockFaultCase{"line_dropped", {0, -1, -1, 0, 2}, false, 2, 0, {0, 0, 25}}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes on the wire, against a peer that plays the loader by script: each write of the
// tool gets the next answer (an empty one is silence).
TEST(DownloadWire, FramesOfAOneBlockDownload) {
    ManualClock clock;
    ScopedClock useClock(clock);
    ClearPortBusy();
    test::ScriptedLine peer;
    test::TempDir dir;
    constexpr int kPeerPort = 202;
    RegisterPortPath(kPeerPort, peer.Name());
    UseSettings(kPeerPort);
    std::vector<uint8_t> data(32);
    for (int i = 0; i < 16; ++i) {
        data[i] = static_cast<uint8_t>(i + 1);
        data[16 + i] = static_cast<uint8_t>(0xA0 + i);
    }
    test::WriteFileBytes(dir.File("fw.hex"), test::HexFile(data));

    const std::vector<uint8_t> ready = {0xBB, 0x3A, 0x01, 0x00, 0xFF, 0xC5, 0xCC};
    peer.AnswerNow({0xDD, 0x02, 0x00, 0x00, 0x00, 0x00, 0x77});  // the first update request
    peer.Answer({});  // silent to the second: the tool waits out its deadline, then queries
    peer.AnswerNow(ready);
    for (int i = 0; i < 5; ++i) peer.Answer({});  // the block's header and its four parts
    peer.AnswerNow(ready);

    test::UpdateWindowStub window;
    ASSERT_FALSE(window.session.Download(dir.File("fw.hex"), TickCount()).has_value());
    ASSERT_EQ(window.WaitForPort(), PortWait::Started);
    Prompt done;
    ASSERT_TRUE(window.AwaitDone(kDownloadLimit, &done));
    JoinLatestWorker();
    EXPECT_EQ(done.text, "升级成功!");
    EXPECT_EQ(window.Progress(), (std::vector<int>{0, 0, 100}));

    // Then the check that the board came back: register 0x03 at the configured speed, which
    // this peer never answers.
    EXPECT_EQ(window.session.Report().comeBack, ComeBack::Silent);
    const std::vector<std::vector<uint8_t>> writes = peer.Writes();
    ASSERT_GT(writes.size(), 11u);
    const std::vector<uint8_t> readBasic = {0xDD, 0xA5, 0x03, 0x00, 0xFF, 0xFD, 0x77};
    for (size_t w = 11; w < writes.size(); ++w) EXPECT_EQ(writes[w], readBasic) << "write " << w;
    const std::vector<uint8_t> request = {0xDD, 0x5A, 0x02, 0x02, 0x4E, 0x71, 0xFF, 0x3D, 0x77};
    EXPECT_EQ(writes[0], request);
    EXPECT_EQ(writes[1], request) << "the second update request";
    for (size_t q : {2u, 8u}) {
        ASSERT_EQ(writes[q].size(), size_t(kLoaderFrameSize)) << "query " << q;
        EXPECT_EQ(writes[q][0], 0xBB);
        EXPECT_EQ(writes[q][1], 0x3A);
        EXPECT_EQ(writes[q][2], 0x20);
        EXPECT_EQ(writes[q][37], 0xCC);
    }
    // Block 0: 1..16, A0..AF and 96 bytes of FF sum to 0x6AA0, so its sum is 0x9560.
    std::vector<uint8_t> header = {0xBB, 0x30, 0x20, 0x00, 0x95, 0x60};
    header.resize(3 + 32, 0);
    header.insert(header.end(), {0xFE, 0xBB, 0xCC});  // 0x10000 - (0x30 + 0x20 + 0x95 + 0x60)
    EXPECT_EQ(writes[3], header);
    for (int p = 0; p < 4; ++p) {
        const std::vector<uint8_t>& part = writes[4 + p];
        ASSERT_EQ(part.size(), size_t(kLoaderFrameSize)) << "part " << p + 1;
        EXPECT_EQ(part[1], 0x31 + p);
        for (int i = 0; i < 32; ++i) {
            const size_t a = static_cast<size_t>(p * 32 + i);
            EXPECT_EQ(part[3 + i], a < data.size() ? data[a] : 0xFF) << "part " << p + 1;
        }
    }
    std::vector<uint8_t> finish = {0xBB, 0x3B, 0x20};
    finish.resize(3 + 32, 0);
    finish.insert(finish.end(), {0xFF, 0xA5, 0xCC});  // 0x10000 - (0x3B + 0x20)
    EXPECT_EQ(writes[9], finish);
    EXPECT_EQ(writes[10], finish);
    ClearRegisteredPorts();
}

}  // namespace
}  // namespace kxr
