/*
 * Tests UpdateSession through the window stub: refused paths only prompt, a busy port makes the
 * download give up after its wait, and a port that can't be opened makes the worker report an open
 * failure. The fixture resets the process-wide port-busy flag around each test and writes a valid
 * 200-byte HEX file to load. Teardown joins the latest worker before clearing the flag and
 * registered ports, so no worker outlives its test.
 */
#include "firmware/update_session.h"

#include <gtest/gtest.h>

#include <string>

#include "link/comm_settings.h"
#include "link/serial_port.h"
#include "link/worker_slot.h"
#include "platform/port_names.h"
#include "platform/tick.h"
#include "support/hex_text.h"
#include "support/temp_dir.h"
#include "window_stub.h"

namespace kxr {
namespace {

using namespace std::chrono_literals;

class UpdateSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearPortBusy();
        test::WriteFileBytes(dir.File("fw.hex"), test::HexFile(std::vector<uint8_t>(200, 0x5A)));
    }
    void TearDown() override {
        // Joining first keeps a worker that is still running from changing the port state after it
        // is reset.
        JoinLatestWorker();
        ClearPortBusy();
        ClearRegisteredPorts();
    }
    test::TempDir dir;
    test::UpdateWindowStub window;
};

TEST_F(UpdateSessionTest, RefusedPathsPromptAndStartNothing) {
    auto p = window.session.Download("", TickCount());
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, (Prompt{"文件路径为空，请选择HEX文件!", "Error", PromptIcon::Error}));

    test::WriteFileBytes(dir.File("bad.hex"), test::HexData(0, {1, 2}) + "oops\n");
    // A missing file and a refused file give the same prompt; only LoadReason tells them apart.
    for (const std::string& path : {dir.File("missing.hex"), dir.File("bad.hex")}) {
        p = window.session.Download(path, TickCount());
        ASSERT_TRUE(p.has_value()) << path;
        EXPECT_EQ(*p, (Prompt{"打开文件错误!", "错误", PromptIcon::Error})) << path;
        EXPECT_FALSE(window.session.LoadReason().empty());
    }
    EXPECT_EQ(window.session.GetPhase(), UpdateSession::Phase::Idle);
    // With no download started, a wait tick gives up at once and the port is never taken.
    EXPECT_EQ(window.session.OnWaitTick(TickCount()), PortWait::GaveUp);
    EXPECT_TRUE(IsPortFree());
}

TEST_F(UpdateSessionTest, BusyPortGivesUpAfterFiveSeconds) {
    SetPortBusy();  // another exchange holds the line
    const uint32_t t0 = 1000;
    ASSERT_FALSE(window.session.Download(dir.File("fw.hex"), t0).has_value());
    // The limit is inclusive: exactly kDownloadPortWaitMs after the start it still waits, and one
    // millisecond later it gives up.
    EXPECT_EQ(window.session.OnWaitTick(t0 + kDownloadPortWaitMs), PortWait::Waiting);
    EXPECT_EQ(window.session.OnWaitTick(t0 + kDownloadPortWaitMs + 1), PortWait::GaveUp);
    EXPECT_EQ(window.session.GetPhase(), UpdateSession::Phase::Idle);
    EXPECT_TRUE(window.Progress().empty()) << "no worker may run";
    EXPECT_EQ(kPromptPortBusy,
              (Prompt{"通讯端口被占用，请稍后重试.", "错误", PromptIcon::Question}));
}

TEST_F(UpdateSessionTest, PortThatDoesNotOpenReportsOpeningFailed) {
    constexpr int kPort = 200;
    RegisterPortPath(kPort, dir.File("no-such-tty"));
    // The setting holds a number one below the port registered to the missing path.
    CommSettings.CommPortNum = kPort - 1;
    ASSERT_FALSE(window.session.Download(dir.File("fw.hex"), TickCount()).has_value());
    ASSERT_EQ(window.WaitForPort(), PortWait::Started);
    EXPECT_FALSE(window.session.CanClose());
    // The start text resets the counter to 0, and each next text adds one second, right-aligned in
    // four characters before " S".
    EXPECT_EQ(window.session.StartSecondsText(), "   0 S");
    EXPECT_EQ(window.session.NextSecondsText(), "   1 S");
    EXPECT_EQ(window.session.NextSecondsText(), "   2 S");

    Prompt done;
    ASSERT_TRUE(window.AwaitDone(5s, &done));
    EXPECT_EQ(done, (Prompt{"打开设备失败!", "错误", PromptIcon::Error}));
    EXPECT_EQ(window.session.Result(), kDownloadOpenFailed);
    EXPECT_EQ(window.session.Report().failedStage, DownloadStage::Open);
    EXPECT_EQ(window.Posts(), std::vector<int>{1128});
    EXPECT_EQ(window.Progress(), std::vector<int>{0});
    // The worker clears the busy flag itself, so it is joined before the port is checked.
    JoinLatestWorker();
    EXPECT_TRUE(IsPortFree()) << "the worker clears the busy flag";
    EXPECT_TRUE(window.session.CanClose());
}

}  // namespace
}  // namespace kxr
