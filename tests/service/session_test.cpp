// The port wait of the service sessions and the exchanges' own failures.
#include <gtest/gtest.h>

#include <functional>

#include "service/service_session.h"
#include "service_test_util.h"
#include "sim/in_process_board.h"

namespace kxr {
namespace {

class SessionTest : public ::testing::Test {
  protected:
    void TearDown() override { test::ResetPort(); }
};

// A busy port is waited for up to the page's limit, then the page's message is shown; the busy
// flag, which belongs to whoever holds the port, is left alone.
TEST_F(SessionTest, EachPageWaitsForTheBusyPortUpToItsLimit) {
    CalibrationSession calibration{nullptr};
    ControlSession control{nullptr};
    ModbusSession modbus{nullptr};
    const Prompt busy{"串口已经被占用, 请重试!", std::string("Error"), PromptIcon::Stop};
    EXPECT_EQ(CalibrationSession::PortBusyPrompt(), busy);
    EXPECT_EQ(ControlSession::PortBusyPrompt(), busy);
    EXPECT_EQ(ModbusSession::PortBusyPrompt(), busy);

    constexpr uint32_t kStart = 0xFFFFFF00u;  // the tick count wraps during the wait
    SetPortBusy();
    ASSERT_FALSE(calibration.Start(CalibrationRequest{}, std::nullopt, kStart));
    ASSERT_FALSE(control.Start(ControlRequest{}, kStart));
    ASSERT_FALSE(modbus.Send(ModbusFields{}, kStart));
    EXPECT_EQ(calibration.OnWaitTick(kStart + 5000), PortWait::Waiting);
    EXPECT_EQ(control.OnWaitTick(kStart + 5000), PortWait::Waiting);
    EXPECT_EQ(modbus.OnWaitTick(kStart + 2000), PortWait::Waiting);
    EXPECT_EQ(modbus.OnWaitTick(kStart + 2001), PortWait::GaveUp);
    EXPECT_EQ(calibration.OnWaitTick(kStart + 5001), PortWait::GaveUp);
    EXPECT_EQ(control.OnWaitTick(kStart + 5001), PortWait::GaveUp);
    EXPECT_TRUE(calibration.Idle());
    EXPECT_TRUE(control.Idle());
    EXPECT_TRUE(modbus.Idle());
    EXPECT_EQ(IsPortFree(), 0);

    // Pressing again restarts the wait.
    ASSERT_FALSE(control.Start(ControlRequest{}, kStart + 9000));
    EXPECT_EQ(control.OnWaitTick(kStart + 14000), PortWait::Waiting);
}

TEST_F(SessionTest, APortThatDoesNotOpenIsReportedAndReleased) {
    test::UsePort("/dev/null/none");
    test::Completion done;
    CalibrationSession calibration{[&] { done.Notify(); }};
    ASSERT_FALSE(calibration.Start(CalibrationRequest{}, std::nullopt, TickCount()));
    ASSERT_TRUE(test::RunToCompletion(calibration, done));
    EXPECT_EQ(calibration.OnExchangeDone(),
              (Prompt{"打开串口失败, 请重试!", std::string("Error"), PromptIcon::Stop}));
    EXPECT_EQ(IsPortFree(), 1);

    ControlSession control{[&] { done.Notify(); }};
    ASSERT_FALSE(control.Start(ControlRequest{}, TickCount()));
    ASSERT_TRUE(test::RunToCompletion(control, done));
    EXPECT_EQ(control.OnExchangeDone(),
              (Prompt{"打开串口失败,请重试!", std::string("Error"), PromptIcon::Stop}));
    EXPECT_EQ(IsPortFree(), 1);

    // No port chosen at all fails the same way.
    CommSettings.CommPortNum = -1;
    ASSERT_FALSE(control.Start(ControlRequest{}, TickCount()));
    ASSERT_TRUE(test::RunToCompletion(control, done));
    EXPECT_FALSE(control.Outcome().portOpened);
    EXPECT_EQ(control.Outcome().why, Error::NotFound);
}

// Another program holds the device. The window fails at once with its open-failure message, as
// it always has; the command line tries the open again every 20 ms for as long as the page
// waits for its port, and then gives the page's port-busy message.
TEST_F(SessionTest, ADeviceHeldByAnotherProgramIsWaitedForOnlyWhenAsked) {
    ManualClock clock;
    ScopedClock useClock{clock};
    sim::InProcessBoard board;
    board.Board().SetFrozen(true);
    CalibrationSession calibration{nullptr, CalibrationWaits{0, 0}};
    ControlSession control{nullptr};
    ModbusSession modbus{nullptr};
    CalibrationRequest cell1;
    cell1.cellReferenceMv[0] = 3300;
    ASSERT_FALSE(calibration.Prepare(cell1, std::nullopt));
    ASSERT_FALSE(control.Prepare(ControlRequest{}));
    ModbusFields word16;
    word16.reg = 0x10;
    ASSERT_FALSE(modbus.Prepare(word16));

    struct Page {
        const char* name;
        uint32_t limitMs;
        std::function<bool(HeldDevice)> run;
        std::function<std::optional<Prompt>()> shown;
        std::string done;  // the message of a run that reached the board
        std::string openFailed;
    };
    const Page pages[] = {
        {"calibration", 5000, [&](HeldDevice h) { return calibration.RunHere(h); },
         [&] { return calibration.Outcome().prompt; }, "校准成功!", "打开串口失败, 请重试!"},
        {"control", 5000, [&](HeldDevice h) { return control.RunHere(h); },
         [&] { return std::optional<Prompt>(control.Outcome().prompt); }, "退出成功",
         "打开串口失败,请重试!"},
        {"modbus", 2000, [&](HeldDevice h) { return modbus.RunHere(h); },
         [&] { return modbus.Outcome().prompt; }, "", "打开串口失败,请重试!"},
    };
    const std::string busy = "串口已经被占用, 请重试!";
    using std::chrono::milliseconds;
    for (const Page& p : pages) {
        SCOPED_TRACE(p.name);
        {  // held for the whole wait
            test::HeldLine held(board.Name());
            test::UsePort(held.Name());
            const uint32_t t0 = TickCount();
            ASSERT_TRUE(p.run(HeldDevice::WaitUpToLimit));
            EXPECT_EQ(TickCount() - t0, p.limitMs);
            EXPECT_EQ(held.Opens(), static_cast<int>(p.limitMs / kPortWaitTickMs) + 1);
            ASSERT_TRUE(p.shown());
            EXPECT_EQ(p.shown()->text, busy);
            EXPECT_EQ(IsPortFree(), 1);

            const uint32_t t1 = TickCount();
            ASSERT_TRUE(p.run(HeldDevice::FailAtOnce));
            EXPECT_EQ(TickCount() - t1, 0u);
            EXPECT_EQ(held.Opens(), static_cast<int>(p.limitMs / kPortWaitTickMs) + 2);
            ASSERT_TRUE(p.shown());
            EXPECT_EQ(p.shown()->text, p.openFailed);
            EXPECT_EQ(IsPortFree(), 1);
        }
        {  // let go of after 300 ms
            test::HeldLine held(board.Name(), NowNs() + milliseconds(300));
            test::UsePort(held.Name());
            ASSERT_TRUE(p.run(HeldDevice::WaitUpToLimit));
            EXPECT_EQ(held.Opens(), 300 / static_cast<int>(kPortWaitTickMs) + 1);
            EXPECT_EQ(p.shown().value_or(Prompt{}).text, p.done);
            EXPECT_EQ(IsPortFree(), 1);
        }
    }
}

}  // namespace
}  // namespace kxr
