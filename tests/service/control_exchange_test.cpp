// The board commands against the virtual board: frames, messages and what the board does.
#include <gtest/gtest.h>

#include "link/register_map.h"
#include "service/board_command.h"
#include "service/service_session.h"
#include "service_test_util.h"
#include "sim/service_registers.h"
#include "tapped_board.h"

namespace kxr {
namespace {

using test::WriteFrame;

const std::string kEnter = WriteFrame(0x00, 0x3A6C);
const std::string kDiscard = WriteFrame(0x01, 0x0000);

Prompt Outcome(const char* text) {
    return Prompt{text, std::string("Prompt"), PromptIcon::Information};
}

sim::Fault ErrorOn(uint8_t reg) {
    sim::Fault f;
    f.kind = sim::FaultKind::ErrorStatus;
    f.reg = reg;
    return f;
}

ControlRequest Job(ControlJob job) {
    ControlRequest r;
    r.job = job;
    return r;
}

class ControlExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override { test::UsePort(board.Path()); }
    void TearDown() override { test::ResetPort(); }

    Prompt Run(const ControlRequest& request) {
        board.ClearFrames();
        EXPECT_FALSE(session.Start(request, TickCount()));
        EXPECT_TRUE(test::RunToCompletion(session, done));
        const Prompt shown = session.OnExchangeDone();
        EXPECT_EQ(IsPortFree(), 1);
        return shown;
    }
    sim::PackState Reported() {
        sim::PackState p;
        board.Board().WithState([&](sim::BoardState& s) { p = sim::ReportedPack(s); });
        return p;
    }
    bool InSettingMode() {
        bool on = false;
        board.Board().WithState([&](sim::BoardState& s) { on = s.params.settingMode; });
        return on;
    }

    ManualClock clock;  // a board that stays silent costs no wall time
    ScopedClock useClock{clock};
    test::TappedBoard board;  // 4 cells
    test::Completion done;
    ControlSession session{[this] { done.Notify(); }};
};

TEST_F(ControlExchangeTest, EachJobSendsItsFramesAndTellsItsOutcome) {
    struct Case {
        ControlRequest request;
        std::vector<std::string> frames;
        const char* message;
    };
    ControlRequest capacity = Job(ControlJob::EditCapacity);
    capacity.capacityMah = 655350;
    ControlRequest bothOff = Job(ControlJob::ControlMos);
    bothOff.chargeOff = bothOff.dischargeOff = true;
    ControlRequest dischargeOff = Job(ControlJob::ControlMos);
    dischargeOff.dischargeOff = true;
    const Case cases[] = {
        {capacity, {kEnter, WriteFrame(0xE0, 65535), kDiscard}, "编辑容量成功"},
        {bothOff, {kEnter, WriteFrame(0xE1, 3), kDiscard}, "控制MOS管成功"},
        {dischargeOff, {kEnter, WriteFrame(0xE1, 2), kDiscard}, "控制MOS管成功"},
        {Job(ControlJob::ControlMos), {kEnter, WriteFrame(0xE1, 0), kDiscard}, "控制MOS管成功"},
        {Job(ControlJob::OpenOddBalance), {kEnter, WriteFrame(0xE2, 1)}, "打开均衡成功"},
        {Job(ControlJob::OpenEvenBalance), {kEnter, WriteFrame(0xE2, 2)}, "打开均衡成功"},
        {Job(ControlJob::CloseAllBalance), {kEnter, WriteFrame(0xE2, 3)}, "关闭均衡成功"},
        {Job(ControlJob::ExitMode), {kEnter, kDiscard}, "退出成功"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.request), Outcome(c.message)) << c.frames[1];
        EXPECT_EQ(board.FrameTexts(), c.frames);
    }
}

TEST_F(ControlExchangeTest, TheBoardActsOnTheCommands) {
    ControlRequest capacity = Job(ControlJob::EditCapacity);
    capacity.capacityMah = 12345;  // sent as 1234 x 10 mAh
    Run(capacity);
    EXPECT_EQ(Reported().remainCapacity, 1234);
    EXPECT_FALSE(InSettingMode());

    board.Board().EditPack([](sim::PackState& p) { p.current = 400; });
    ControlRequest chargeOff = Job(ControlJob::ControlMos);
    chargeOff.chargeOff = true;
    Run(chargeOff);
    EXPECT_EQ(Reported().fetStatus, 0x02);  // charge FET off, discharge FET on
    EXPECT_EQ(Reported().current, 0);
    Run(Job(ControlJob::ControlMos));
    EXPECT_EQ(Reported().fetStatus, 0x03);

    // Balancing opened by command lasts while the board stays in the setting mode; "Exit  Mode"
    // enters it again and leaves it, and the board balances by itself again.
    board.Board().EditPack([](sim::PackState& p) { p.balanceStatus = 0x04; });
    Run(Job(ControlJob::OpenOddBalance));
    EXPECT_EQ(Reported().balanceStatus, 0x05u);
    EXPECT_TRUE(InSettingMode());
    Run(Job(ControlJob::OpenEvenBalance));
    EXPECT_EQ(Reported().balanceStatus, 0x0Au);
    Run(Job(ControlJob::CloseAllBalance));
    EXPECT_EQ(Reported().balanceStatus, 0u);
    EXPECT_EQ(Run(Job(ControlJob::ExitMode)), Outcome("退出成功"));
    EXPECT_EQ(board.FrameTexts(), (std::vector<std::string>{kEnter, kDiscard}));
    EXPECT_FALSE(InSettingMode());
    EXPECT_EQ(Reported().balanceStatus, 0x04u);
}

// The page's message follows the job's first write; whether the command succeeded also takes
// the board's leaving its setting mode into account. A failed balancing job leaves it.
TEST_F(ControlExchangeTest, TheMessageFollowsTheJobsFirstWriteOnly) {
    using enum SettingModeExit;
    struct Case {
        ControlJob job;
        uint8_t failing;
        std::vector<std::string> frames;
        const char* message;
        std::optional<bool> exitWritten;
        SettingModeExit exit;
        bool succeeded;
    };
    const Case cases[] = {
        {ControlJob::EditCapacity,
         0xE0,
         {kEnter, WriteFrame(0xE0, 0), kDiscard},
         "编辑容量错误!",
         true,
         Left,
         false},
        // The trailing exit is not looked at by the page, but the command has failed.
        {ControlJob::EditCapacity,
         0x01,
         {kEnter, WriteFrame(0xE0, 0), kDiscard},
         "编辑容量成功",
         false,
         NotConfirmed,
         false},
        {ControlJob::ControlMos,
         0xE1,
         {kEnter, WriteFrame(0xE1, 0), kDiscard},
         "控制MOS管失败，请重试",
         true,
         Left,
         false},
        {ControlJob::ControlMos,
         0x01,
         {kEnter, WriteFrame(0xE1, 0), kDiscard},
         "控制MOS管成功",
         false,
         NotConfirmed,
         false},
        {ControlJob::OpenOddBalance,
         0xE2,
         {kEnter, WriteFrame(0xE2, 1), kDiscard},
         "打开均衡失败",
         std::nullopt,
         Left,
         false},
        {ControlJob::CloseAllBalance,
         0xE2,
         {kEnter, WriteFrame(0xE2, 3), kDiscard},
         "关闭均衡失败",
         std::nullopt,
         Left,
         false},
        {ControlJob::ExitMode,
         0x01,
         {kEnter, kDiscard},
         "退出失败",
         std::nullopt,
         NotConfirmed,
         false},
        // No failure: balancing keeps the board in its setting mode on purpose.
        {ControlJob::OpenEvenBalance,
         0x7F,
         {kEnter, WriteFrame(0xE2, 2)},
         "打开均衡成功",
         std::nullopt,
         KeptOn,
         true},
    };
    for (const Case& c : cases) {
        board.Board().AddFault(ErrorOn(c.failing));
        EXPECT_EQ(Run(Job(c.job)), Outcome(c.message)) << c.message;
        EXPECT_EQ(board.FrameTexts(), c.frames) << c.message;
        const ControlOutcome& out = session.Outcome();
        EXPECT_EQ(out.exitWritten, c.exitWritten) << c.message;
        EXPECT_EQ(out.settingMode, c.exit) << c.message;
        EXPECT_EQ(out.Succeeded(), c.succeeded) << c.message;
        board.Board().ClearFaults();
    }

    board.Board().AddFault(ErrorOn(reg::kEnterSetting));
    EXPECT_EQ(Run(Job(ControlJob::ExitMode)),
              (Prompt{"与BMS通讯失败，无法进入设置模式!", std::string("Error"), PromptIcon::Stop}));
    EXPECT_EQ(board.FrameTexts(), (std::vector<std::string>{kEnter}));
    EXPECT_EQ(session.Outcome().settingMode, SettingModeExit::NotEntered);
    EXPECT_FALSE(session.Outcome().Succeeded());

    // An enter whose answer was lost may have been taken: the board is told to leave.
    board.Board().ClearFaults();
    board.Board().AddFault(sim::Fault{sim::FaultKind::Silence, 0, reg::kEnterSetting, 1});
    EXPECT_EQ(Run(Job(ControlJob::EditCapacity)),
              (Prompt{"与BMS通讯失败，无法进入设置模式!", std::string("Error"), PromptIcon::Stop}));
    EXPECT_EQ(board.FrameTexts(), (std::vector<std::string>{kEnter, kDiscard}));
    EXPECT_EQ(session.Outcome().settingMode, SettingModeExit::Left);
    EXPECT_FALSE(InSettingMode());
}

// A Ctrl-C of the command line: a job not yet sent is not sent, a capacity or MOSFET job under
// way finishes with its exit, and balancing under way is undone by leaving the setting mode.
TEST_F(ControlExchangeTest, AStopRequestLeavesTheSettingMode) {
    struct Case {
        ControlJob job;
        std::string stopOn;
        std::vector<std::string> frames;
        bool jobWritten;
        bool stopped;
    };
    const Case cases[] = {
        {ControlJob::EditCapacity, kEnter, {kEnter, kDiscard}, false, true},
        {ControlJob::EditCapacity,
         WriteFrame(0xE0, 0),
         {kEnter, WriteFrame(0xE0, 0), kDiscard},
         true,
         false},
        {ControlJob::OpenOddBalance, kEnter, {kEnter, kDiscard}, false, true},
        {ControlJob::OpenOddBalance,
         WriteFrame(0xE2, 1),
         {kEnter, WriteFrame(0xE2, 1), kDiscard},
         true,
         true},
        {ControlJob::ExitMode, kEnter, {kEnter, kDiscard}, false, true},
    };
    for (const Case& c : cases) {
        ClearStopRequest();
        board.RequestStopOn(c.stopOn);
        Run(Job(c.job));
        const std::string name = c.frames[1] + " after " + c.stopOn;
        EXPECT_EQ(board.FrameTexts(), c.frames) << name;
        const ControlOutcome& out = session.Outcome();
        EXPECT_EQ(out.jobWritten, c.jobWritten) << name;
        EXPECT_EQ(out.stopped, c.stopped) << name;
        EXPECT_EQ(out.settingMode, SettingModeExit::Left) << name;
        EXPECT_EQ(out.Succeeded(), !c.stopped) << name;
        EXPECT_FALSE(InSettingMode()) << name;
    }
}

TEST(ControlChecks, RemainingCapacityUpTo655350) {
    ControlRequest r = Job(ControlJob::EditCapacity);
    r.capacityMah = 655350;
    EXPECT_FALSE(CheckControlRequest(r));
    r.capacityMah = 655351;
    EXPECT_EQ(CheckControlRequest(r),
              (Prompt{"剩余容量数值超出范围最大655350!", std::string("Error"), PromptIcon::Stop}));
    // Only the capacity job looks at the box.
    r.job = ControlJob::ExitMode;
    EXPECT_FALSE(CheckControlRequest(r));

    // A refused capacity starts nothing.
    ControlSession session{nullptr};
    r.job = ControlJob::EditCapacity;
    EXPECT_TRUE(session.Start(r, 0));
    EXPECT_TRUE(session.Idle());
}

}  // namespace
}  // namespace kxr
