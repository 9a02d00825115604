// The one wait for the port that every operation uses: by the window's ticks (PortJob) and on
// the command line's own thread (TakePortWithin).
#include "link/port_job.h"

#include <gtest/gtest.h>

#include <atomic>

#include "link/serial_port.h"
#include "link/worker_slot.h"
#include "platform/tick.h"

namespace kxr {
namespace {

class PortJobTest : public ::testing::Test {
  protected:
    void TearDown() override {
        JoinLatestWorker();
        ClearPortBusy();
    }
};

TEST_F(PortJobTest, BusyPortIsWaitedForUpToTheLimitAcrossTheTickWrap) {
    constexpr uint32_t kStart = 0xFFFFFF00u;
    SetPortBusy();
    EXPECT_EQ(TryTakePort(kStart, kStart + 3000, 3000), PortWait::Waiting);
    EXPECT_EQ(TryTakePort(kStart, kStart + 3001, 3000), PortWait::GaveUp);
    EXPECT_EQ(IsPortFree(), 0);  // the flag belongs to whoever holds the port
    ClearPortBusy();
    EXPECT_EQ(TryTakePort(kStart, kStart + 99999, 3000), PortWait::Started);
    EXPECT_EQ(IsPortFree(), 0);
}

TEST_F(PortJobTest, RunsTheWorkOnceThePortIsFreeAndOnlyThen) {
    std::atomic<int> runs{0};
    PortJob job(2000);
    SetPortBusy();
    ASSERT_TRUE(job.Begin(100, [&] {
        ++runs;
        ClearPortBusy();
    }));
    EXPECT_EQ(job.Tick(120), PortWait::Waiting);
    EXPECT_EQ(job.GetPhase(), PortJob::Phase::WaitingForPort);
    ClearPortBusy();
    EXPECT_EQ(job.Tick(140), PortWait::Started);
    EXPECT_TRUE(job.Running());
    EXPECT_FALSE(job.Begin(160, [&] { ++runs; }));  // no second start while it runs
    EXPECT_EQ(job.Tick(180), PortWait::Started);    // a late tick starts nothing more
    JoinLatestWorker();
    job.Finished();
    EXPECT_TRUE(job.Idle());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(IsPortFree(), 1);
}

TEST_F(PortJobTest, GivingUpRunsNothingAndAPressAgainRestartsTheWait) {
    bool ran = false;
    PortJob job(5000);
    SetPortBusy();
    ASSERT_TRUE(job.Begin(0, [&] { ran = true; }));
    EXPECT_EQ(job.Tick(5001), PortWait::GaveUp);
    EXPECT_TRUE(job.Idle());
    EXPECT_EQ(job.Tick(5020), PortWait::GaveUp);  // a stray tick after giving up
    ASSERT_TRUE(job.Begin(9000, [&] { ran = true; }));
    EXPECT_EQ(job.Tick(14000), PortWait::Waiting);
    EXPECT_FALSE(ran);
}

TEST_F(PortJobTest, CommandLineWaitTakesAFreePortAndGivesUpOnABusyOne) {
    ManualClock clock;
    ScopedClock use(clock);
    EXPECT_TRUE(TakePortWithin(2000));
    EXPECT_EQ(IsPortFree(), 0);
    const uint32_t start = TickCount();
    EXPECT_FALSE(TakePortWithin(2000));  // still busy: it ticks until past the limit
    const uint32_t waited = TickCount() - start;
    EXPECT_GT(waited, 2000u);
    EXPECT_LE(waited, 2000u + kPortWaitTickMs);
}

}  // namespace
}  // namespace kxr
