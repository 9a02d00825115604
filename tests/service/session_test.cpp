// The port wait of the service sessions and the exchanges' own failures.
#include <gtest/gtest.h>

#include "service/service_session.h"
#include "service_test_util.h"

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

}  // namespace
}  // namespace kxr
