/*
 * Runs single monitor passes against a simulated board registered as COM200 on a manual clock.
 * Each test checks the messages a pass posts, the status record it fills and the per-block
 * freshness and causes for registers 0x03, 0x04 and 0x05. The fixture points the pass parameters
 * at its own status, read-status and port members, and records each posted message id under a
 * mutex, waking a condition variable for the worker-thread test. Every pass is started with the
 * port marked busy, and the tests expect it free and the serial port closed afterwards.
 */
#include "monitor/monitor_pass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "link/comm_settings.h"
#include "link/worker_slot.h"
#include "platform/port_names.h"
#include "platform/tick.h"
#include "sim/in_process_board.h"

namespace kxr {
namespace {

// The settings hold the port number less one: kBoardPort - 1 = 199 opens COM200, and later 250
// points at COM251.
constexpr int kBoardPort = 200;

// A frozen 4-cell pack on an in-process virtual board, attached as COM200, on a manual clock.
class MonitorPassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Freezing the board keeps the edited pack values unchanged between passes, so exact
        // values can be expected.
        board.Board().SetFrozen(true);
        board.Board().EditPack([](sim::PackState& p) {
            p.cellMv = {3301, 3297, 3310, 3305};
            p.temperature = {2981, 2931};
            p.packVoltage = 1323;
            p.current = -150;
            p.rsoc = 75;
            p.protectStatus = 0x1001;
            p.fetStatus = 2;
            p.hardwareVersion = "HW-7";
        });
        board.AttachAsCom(kBoardPort);
        // The settings are global, so they are reset here and again in TearDown to keep the COM200
        // choice out of other tests.
        CommSettings = CommSettingsRecord{};
        CommSettings.CommPortNum = kBoardPort - 1;
        status = PackStatus{};
        param.post = [this](int m) {
            std::lock_guard<std::mutex> lock(mutex);
            posts.push_back(m);
            cv.notify_all();
        };
        param.status = &status;
        param.readStatus = &readStatus;
        param.port = &port;
    }
    void TearDown() override {
        // A pass still running on the latest worker is joined before the simulated ports are
        // unregistered.
        JoinLatestWorker();
        ClearRegisteredPorts();
        CommSettings = CommSettingsRecord{};
    }

    MonitorPassResult RunPass() {
        // The pass is run with the port marked busy; the tests then expect IsPortFree() to return
        // 1, showing the pass gave it back.
        SetPortBusy();
        return MonitorThread(param);
    }

    ManualClock clock;
    // Delays inside the pass run on this manual clock, which is what lets the hang-up test bound
    // the elapsed ticks.
    ScopedClock useClock{clock};
    sim::InProcessBoard board{sim::PackConfig{}};
    CSerialPort port;
    PackStatus status;
    std::atomic<int> readStatus{0};
    MonitorParam param;
    MonitorPassResult posted;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> posts;
};

TEST_F(MonitorPassTest, APassReadsTheThreeRegistersAndReports) {
    const MonitorPassResult r = RunPass();
    EXPECT_EQ(r.readStatus, kReadStatusSuccess);
    EXPECT_EQ(readStatus.load(), kReadStatusSuccess);
    EXPECT_TRUE(r.checksumOk);
    // The expected posts are two status messages, then the data message once the record is filled.
    EXPECT_EQ(posts, (std::vector<int>{WM_READ_STATUS, WM_READ_STATUS, WM_PACK_DATA}));
    EXPECT_EQ(IsPortFree(), 1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(status.CellCount, 4);
    EXPECT_EQ(status.CellVoltage[2], 3310);
    EXPECT_EQ(SignedCurrent(status), -150);
    EXPECT_EQ(status.ProtectStatus, 0x1001);
    EXPECT_EQ(status.FetStatus, 2);
    EXPECT_NEAR(TemperatureC(status.Temperature[1]), 20.0, 1e-9);
    EXPECT_EQ(HardwareVersionBytes(status), "HW-7");
    // The spread of 13 mV is the highest cell minus the lowest: 3310 - 3297.
    EXPECT_EQ(ComputeCellStats(status).differenceMv, 13);
}

TEST_F(MonitorPassTest, PortThatCannotOpenReportsStatusOneOnly) {
    CommSettings.CommPortNum = 250;  // COM251: nothing there
    const MonitorPassResult r = RunPass();
    EXPECT_EQ(r.readStatus, kReadStatusOpenFailed);
    EXPECT_EQ(r.openError, Error::NotFound);
    // When the port cannot be opened, only one status message is posted and no data message
    // follows.
    EXPECT_EQ(posts, std::vector<int>{WM_READ_STATUS});
    EXPECT_EQ(IsPortFree(), 1);
    EXPECT_STREQ(ScanStatusText(r.readStatus, false), "Open Invalid Comm Port Error");
    // No block is fresh, each for the port's reason.
    EXPECT_FALSE(PassShowsData(r));
    for (Error cause : {r.basicCause, r.cellsCause, r.versionCause})
        EXPECT_EQ(cause, Error::NotFound);
}

// One block fails in each case; the others are read and decoded, and the failed one keeps
// the values of the pass before, with its cause.
TEST_F(MonitorPassTest, OnlyTheBlockThatFailedIsStale) {
    struct Case {
        sim::FaultKind fault;
        int reg;
        Error cause;
        int readStatus;
    };
    // Only a checksum fault changes the pass status to kReadStatusChecksumError; with the other
    // faults the remaining blocks still decode, so the status stays success.
    const Case cases[] = {
        {sim::FaultKind::Silence, 0x03, Error::Timeout, kReadStatusSuccess},
        {sim::FaultKind::ErrorStatus, 0x04, Error::ErrorStatus, kReadStatusSuccess},
        {sim::FaultKind::Truncate, 0x04, Error::Timeout, kReadStatusSuccess},
        {sim::FaultKind::BadChecksum, 0x03, Error::Checksum, kReadStatusChecksumError},
        {sim::FaultKind::BadChecksum, 0x05, Error::Checksum, kReadStatusChecksumError},
        {sim::FaultKind::HangUp, 0x05, Error::DeviceGone, kReadStatusSuccess},
    };
    param.result = &posted;
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::DescribeFault({c.fault, 0, c.reg, 1}));
        board.Board().ClearFaults();
        board.Board().EditPack([](sim::PackState& p) {
            p.cellMv = {3301, 3297, 3310, 3305};
            p.cycles = 10;
            p.hardwareVersion = "HW-7";
        });
        // A clean pass first stores cycles 10, cell 3301 and HW-7; the edit below changes all
        // three, so a block that fails keeps the first values and a fresh block shows the new
        // ones.
        ASSERT_TRUE(PassHasFreshPack(RunPass()));
        board.Board().EditPack([](sim::PackState& p) {
            p.cellMv = {3000, 3001, 3002, 3003};
            p.cycles = 11;
            p.hardwareVersion = "HW-8";
        });
        board.Board().AddFault({c.fault, 0, c.reg, 1});
        const MonitorPassResult r = RunPass();
        EXPECT_EQ(r.readStatus, c.readStatus);
        EXPECT_EQ(r.decodedBasic, c.reg != 0x03);
        EXPECT_EQ(r.decodedCells, c.reg != 0x04);
        EXPECT_EQ(r.decodedVersion, c.reg != 0x05);
        EXPECT_EQ(r.basicCause, c.reg == 0x03 ? c.cause : Error::None);
        EXPECT_EQ(r.cellsCause, c.reg == 0x04 ? c.cause : Error::None);
        EXPECT_EQ(r.versionCause, c.reg == 0x05 ? c.cause : Error::None);
        // For example, when 0x03 fails, Cycle keeps 10 from the earlier pass; in every other case
        // it reads 11.
        EXPECT_EQ(status.Cycle, c.reg == 0x03 ? 10u : 11u);
        EXPECT_EQ(status.CellVoltage[0], c.reg == 0x04 ? 3301 : 3000);
        EXPECT_EQ(HardwareVersionBytes(status), c.reg == 0x05 ? "HW-7" : "HW-8");
        EXPECT_EQ(r.cellsInBlock, c.reg == 0x04 ? 0 : 4);
        // Something of the pack is always new to show; only 0x03 and 0x04 together make a row.
        EXPECT_TRUE(PassShowsData(r));
        // A fresh pack needs both 0x03 and 0x04, so it holds only in the case where 0x05 failed.
        EXPECT_EQ(PassHasFreshPack(r), c.reg == 0x05);
        // The window reads the same result once WM_PACK_DATA arrives.
        EXPECT_EQ(posted.decodedCells, r.decodedCells);
        EXPECT_EQ(posted.basicCause, r.basicCause);
        EXPECT_EQ(IsPortFree(), 1);
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST_F(MonitorPassTest, BoardAnsweringOnlyTheVersionShowsNothing) {
    // With 0x03 and 0x04 silent until cleared, only the version decodes. The status is
    // kReadStatusReading, the fresh record keeps CellCount 0, and a data message is still posted
    // last.
    board.Board().AddFault({sim::FaultKind::Silence, 0, 0x03, sim::kUntilCleared});
    board.Board().AddFault({sim::FaultKind::Silence, 0, 0x04, sim::kUntilCleared});
    const MonitorPassResult r = RunPass();
    EXPECT_EQ(r.readStatus, kReadStatusReading);
    EXPECT_FALSE(PassHasData(r.readStatus));
    EXPECT_TRUE(r.decodedVersion);
    EXPECT_EQ(status.CellCount, 0);
    EXPECT_EQ(posts.back(), WM_PACK_DATA);
    EXPECT_EQ(IsPortFree(), 1);
}

TEST_F(MonitorPassTest, BadChecksumIsNotDecodedAndIsReported) {
    // This first pass loads cell 3301, so the faulty pass below can be seen to leave it in place.
    RunPass();
    board.Board().EditPack([](sim::PackState& p) { p.cellMv = {3000, 3000, 3000, 3000}; });
    board.Board().AddFault({sim::FaultKind::BadChecksum, 0, 0x04, 1});
    const MonitorPassResult r = RunPass();
    EXPECT_EQ(r.readStatus, kReadStatusChecksumError);
    EXPECT_FALSE(r.checksumOk);
    EXPECT_FALSE(PassHasData(r.readStatus));
    EXPECT_EQ(status.CellVoltage[0], 3301);  // the earlier values stay
    EXPECT_STREQ(ScanStatusText(r.readStatus, false), "Read Success, Data CheckSum Error...");
    EXPECT_EQ(RunPass().readStatus, kReadStatusSuccess);  // the fault was for one answer
    EXPECT_EQ(status.CellVoltage[0], 3000);
}

TEST_F(MonitorPassTest, GarbageAndTruncatedAnswersNeverPassAsData) {
    for (sim::FaultKind kind : {sim::FaultKind::Garbage, sim::FaultKind::Truncate}) {
        board.Board().ClearFaults();
        // The fault covers every register until cleared, and the status is zeroed first, so any
        // value taken from a bad answer would show in cell 0.
        board.Board().AddFault({kind, 0, sim::kAllRegisters, sim::kUntilCleared});
        status = PackStatus{};
        const MonitorPassResult r = RunPass();
        EXPECT_FALSE(PassHasData(r.readStatus)) << sim::FaultName(kind);
        EXPECT_EQ(status.CellVoltage[0], 0) << sim::FaultName(kind);
        EXPECT_EQ(IsPortFree(), 1);
    }
}

TEST_F(MonitorPassTest, AdapterPulledMidPassEndsThePassAtOnce) {
    board.Board().AddFault({sim::FaultKind::HangUp, 0, 0x04, 1});
    const uint32_t t0 = TickCount();
    const MonitorPassResult r = RunPass();
    // The settle and gap delays only: no read waits out a timeout.
    EXPECT_LE(TickCount() - t0, kPassSettleMs + 2 * kPassGapMs + 2);
    EXPECT_EQ(r.readStatus, kReadStatusSuccess);  // 0x03 was read before the line went
    EXPECT_TRUE(r.decodedBasic);
    EXPECT_FALSE(r.decodedCells);
    EXPECT_EQ(IsPortFree(), 1);
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(MonitorPassTest, PassOnTheLatestWorkerPostsStatusBeforeData) {
    // MonitorThread is called directly on the worker here, so the port is marked busy by hand, as
    // RunPass does.
    SetPortBusy();
    StartLatestWorker([this] { MonitorThread(param); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits up to ten seconds of real time until the last post is the data message; the
        // predicate also covers spurious wake-ups.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10),
                                [this] { return !posts.empty() && posts.back() == WM_PACK_DATA; }));
        // The data message comes after the last status message, and the record is complete
        // when it arrives.
        EXPECT_EQ(posts[posts.size() - 2], WM_READ_STATUS);
        EXPECT_EQ(readStatus.load(), kReadStatusSuccess);
        EXPECT_EQ(status.CellVoltage[3], 3305);
    }
    // The worker is joined before the check that it has stopped and that the port is free.
    JoinLatestWorker();
    EXPECT_FALSE(LatestWorkerRunning());
    EXPECT_EQ(IsPortFree(), 1);
}

}  // namespace
}  // namespace kxr
