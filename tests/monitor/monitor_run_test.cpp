// Passes one after another as the command line runs them: a port that cannot be opened ends
// nothing, and the log resumes in the same file once the board is back.
#include "monitor/monitor_run.h"

#include <gtest/gtest.h>

#include <memory>

#include "link/comm_settings.h"
#include "platform/port_names.h"
#include "platform/tick.h"
#include "sim/in_process_board.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

constexpr int kBoardPort = 210;

TEST(MonitorRun, APortThatComesBackResumesTheSameLog) {
    ManualClock clock;
    ScopedClock useClock{clock};
    SetLocalTimeSource([] { return LocalTime{2024, 3, 5, 9, 7, 2}; });
    CommSettings = CommSettingsRecord{};
    CommSettings.CommPortNum = kBoardPort - 1;
    test::TempDir dir;
    const std::string path = dir.File("pack.xls");
    PackStatus status;
    CSerialPort port;
    DataLog log;
    log.BeginAppending(path);
    MonitorRun run(port, status, &log);

    // Nothing behind COM210 yet: told on the first pass only; no file is made.
    MonitorRun::Pass p = run.RunPass();
    EXPECT_EQ(p.number, 1);
    EXPECT_TRUE(p.portChanged);
    EXPECT_EQ(run.LastOpenError(), Error::NotFound);
    EXPECT_EQ(p.logRow.outcome, LogRowOutcome::Skipped);
    p = run.RunPass();
    EXPECT_FALSE(p.portChanged);

    auto board = std::make_unique<sim::InProcessBoard>(sim::PackConfig{});
    board->Board().SetFrozen(true);
    board->AttachAsCom(kBoardPort);
    // Another program holds the device: a new cause, told again.
    {
        CSerialPort other;
        ASSERT_TRUE(other.Open(kBoardPort, 9600, 0));
        p = run.RunPass();
        EXPECT_TRUE(p.portChanged);
        EXPECT_EQ(run.LastOpenError(), Error::Busy);
    }
    p = run.RunPass();  // free again: the port's state changed once more, and the row is written
    EXPECT_TRUE(p.portChanged);
    EXPECT_EQ(run.LastOpenError(), Error::None);
    EXPECT_EQ(p.logRow.outcome, LogRowOutcome::Written);
    EXPECT_EQ(p.logRow.path, path);

    // The adapter goes away for a pass in the middle of the night and comes back.
    board.reset();
    EXPECT_TRUE(run.RunPass().portChanged);
    board = std::make_unique<sim::InProcessBoard>(sim::PackConfig{});
    board->Board().SetFrozen(true);
    board->AttachAsCom(kBoardPort);
    board->Board().AddFault({sim::FaultKind::Silence, 0, 0x04, 1});
    p = run.RunPass();  // opened, but the cells did not answer: no row
    EXPECT_TRUE(p.portChanged);
    EXPECT_EQ(p.logRow.outcome, LogRowOutcome::Skipped);
    EXPECT_EQ(run.RunPass().logRow.outcome, LogRowOutcome::Written);

    EXPECT_EQ(run.Passes(), 7);
    EXPECT_EQ(run.PassesOpened(), 3);
    EXPECT_EQ(run.PassesMissingPack(), 5);
    EXPECT_EQ(log.RowsWritten(), 2);
    EXPECT_EQ(log.RowsSkipped(), 5);
    // Both rows in the one file, under the one header.
    const std::string header = LogHeaderLine(status) + "\r\n";
    const std::string row = LogDataLine(status, GetLocalTime()) + "\r\n";
    EXPECT_EQ(test::ReadFileBytes(path), header + row + row);
    EXPECT_EQ(IsPortFree(), 1);

    board.reset();
    ClearRegisteredPorts();
    CommSettings = CommSettingsRecord{};
    SetLocalTimeSource(nullptr);
}

}  // namespace
}  // namespace kxr
