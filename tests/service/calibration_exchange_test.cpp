// Calibration exchanges against the virtual board, through the session a page uses: the exact
// frames, the messages, and what the board reports afterwards.
#include <gtest/gtest.h>

#include "link/register_map.h"
#include "service/calibration.h"
#include "service/service_session.h"
#include "service_test_util.h"
#include "sim/service_registers.h"
#include "tapped_board.h"

namespace kxr {
namespace {

using test::ReadFrame;
using test::WriteFrame;

// The fixed frames of every exchange are kept as text, so an expected sequence can be compared
// with FrameTexts() whole.
const std::string kEnter = WriteFrame(0x00, 0x3A6C);
const std::string kReadMask = ReadFrame(0x2E);
const std::string kStore = WriteFrame(0x01, 0x2828);
const std::string kDiscard = WriteFrame(0x01, 0x0000);
// Both waits are zero so these tests skip the pacing; the CalibrationPacing test below runs with
// the real waits.
constexpr CalibrationWaits kQuick{0, 0};

// Every finished job is shown with the "Prompt" caption and the information icon; only the text
// changes from case to case.
Prompt Outcome(const char* text) {
    return Prompt{text, std::string("Prompt"), PromptIcon::Information};
}

// Eight cells and three sensors let the tests write to cells and sensors the pack really has, and
// also past its cell count.
sim::PackConfig EightCellsThreeSensors() {
    sim::PackConfig c;
    c.cells = 8;
    c.sensors = 3;
    return c;
}

// Makes the board answer the given register with an error status instead of its usual reply.
sim::Fault ErrorOn(uint8_t reg) {
    sim::Fault f;
    f.kind = sim::FaultKind::ErrorStatus;
    f.reg = reg;
    return f;
}

// Members are built in declaration order: the clock comes before the ScopedClock that installs it,
// and done before the session whose callback notifies it. The session is also destroyed first.
class CalibrationExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override { test::UsePort(board.Path()); }
    void TearDown() override { test::ResetPort(); }

    // Runs one job from start to end and returns the prompt it shows. Each run leaves the session
    // idle and the port free, so the next run in the same test starts clean.
    Prompt Run(const CalibrationRequest& request, std::optional<int> readingMa = std::nullopt) {
        board.ClearFrames();
        // Start gives back a value only when it refuses the job, so a falsy result means the
        // exchange began.
        EXPECT_FALSE(session.Start(request, readingMa, TickCount()));
        EXPECT_TRUE(test::RunToCompletion(session, done));
        // The prompt is only available after the worker has finished; a run that shows nothing
        // returns an empty Prompt.
        const std::optional<Prompt> shown = session.OnExchangeDone();
        EXPECT_TRUE(session.Idle());
        EXPECT_EQ(IsPortFree(), 1);
        return shown.value_or(Prompt{});
    }
    sim::PackState Reported() {
        sim::PackState p;
        board.Board().WithState([&](sim::BoardState& s) { p = sim::ReportedPack(s); });
        return p;
    }
    void SetMask(uint16_t mask) {
        board.Board().WithState([&](sim::BoardState& s) { s.params.SetReg(reg::kNtcMask, mask); });
    }
    void SetCurrent(int16_t current) {
        board.Board().EditPack([&](sim::PackState& p) { p.current = current; });
    }
    bool InSettingMode() {
        bool on = false;
        board.Board().WithState([&](sim::BoardState& s) { on = s.params.settingMode; });
        return on;
    }
    // Counts the calibrations the board has stored, so a test can tell a leave with storing from
    // one without.
    int StoredCalibrations() {
        int n = 0;
        board.Board().WithState([&](sim::BoardState& s) { n = s.service.storedCalibrations; });
        return n;
    }

    // A manual clock: a board that stays silent costs no wall time.
    ManualClock clock;
    ScopedClock useClock{clock};
    test::TappedBoard board{EightCellsThreeSensors()};
    test::Completion done;
    CalibrationSession session{[this] { done.Notify(); }, kQuick};
};

TEST_F(CalibrationExchangeTest, CellReferencesAreWrittenThenStoredAndTheBoardFollows) {
    const uint16_t cell1Before = Reported().cellMv[0];
    CalibrationRequest request;
    // Cell 3 is index 2, so it is written to register 0xB0 + 2 = 0xB2; cells left at zero are not
    // sent.
    request.cellReferenceMv[2] = 3300;
    EXPECT_EQ(Run(request), Outcome("校准成功!"));
    EXPECT_EQ(board.FrameTexts(),
              (std::vector<std::string>{kEnter, kReadMask, WriteFrame(0xB2, 3300), kStore}));
    EXPECT_EQ(Reported().cellMv[2], 3300);
    EXPECT_EQ(Reported().cellMv[0], cell1Before);
    EXPECT_EQ(session.Outcome().count, 1);

    // A reference is sent as its low 16 bits: 70000 mV goes out as 4464.
    request = CalibrationRequest{};
    request.cellReferenceMv[0] = 70000;
    // Cell 32 maps to 0xB0 + 31 = 0xCF. The board refuses that write, and the failure message
    // names cell 32.
    request.cellReferenceMv[31] = 3000;  // cell 32: written, though this board has 8 cells
    EXPECT_EQ(Run(request), Outcome("校准第32节失败!"));
    EXPECT_EQ(board.FrameTexts(),
              (std::vector<std::string>{kEnter, kReadMask, WriteFrame(0xB0, 4464),
                                        WriteFrame(0xCF, 3000), kStore}));
    // 70000 - 65536 = 4464, which the board takes as the new reference for cell 1.
    EXPECT_EQ(Reported().cellMv[0], 4464);
}

TEST_F(CalibrationExchangeTest, NothingToCalibrateStillEntersAndLeavesTheSettingMode) {
    EXPECT_EQ(Run(CalibrationRequest{}), Outcome("所有数值都为0，校准无效"));
    // With no values set, the mask is still read and the store still sent, so the board never
    // stays in the setting mode.
    EXPECT_EQ(board.FrameTexts(), (std::vector<std::string>{kEnter, kReadMask, kStore}));
    EXPECT_FALSE(InSettingMode());
}

TEST_F(CalibrationExchangeTest, NtcRowsTakeTheSetBitsOfTheMask) {
    // Mask 0x05 has bits 0 and 2 set, so row 1 goes to sensor 0 (0xD0) and row 2 to sensor 2
    // (0xD2). Row 3 has no set bit, so its "20.0" is never sent.
    SetMask(0x05);
    const uint16_t middleBefore = Reported().temperature[1];
    CalibrationRequest request;
    ASSERT_FALSE(ReadNtcReferenceBoxes({"25.0", "30.5", "20.0"}, request));
    EXPECT_EQ(Run(request), Outcome("校准成功!"));
    // 25.0 C is 250 tenths plus 2731, giving 2981; 30.5 C gives 305 + 2731 = 3036.
    EXPECT_EQ(board.FrameTexts(),
              (std::vector<std::string>{kEnter, kReadMask, WriteFrame(0xD0, 2981),
                                        WriteFrame(0xD2, 3036), kStore}));
    EXPECT_EQ(Reported().temperature[0], 2981);
    EXPECT_EQ(Reported().temperature[1], middleBefore);
    EXPECT_EQ(Reported().temperature[2], 3036);

    // An empty row skips its sensor; a row holding 0 calibrates it to 0.0 degrees C.
    ASSERT_FALSE(ReadNtcReferenceBoxes({"", "0"}, request));
    EXPECT_EQ(Run(request), Outcome("校准成功!"));
    EXPECT_EQ(board.FrameTexts(),
              (std::vector<std::string>{kEnter, kReadMask, WriteFrame(0xD2, 2731), kStore}));
}

TEST_F(CalibrationExchangeTest, TheLastFailureNamesTheMessageAndAFailedExitHidesIt) {
    struct Case {
        const char* name;
        std::vector<uint8_t> failing;
        const char* message;
    };
    const Case cases[] = {
        {"cells 3 and 7", {0xB2, 0xB6}, "校准第7节失败!"},
        {"cell 3 then a sensor", {0xB2, 0xD1}, "校准温度失败!"},
        {"cell 3 and the exit", {0xB2, 0x01}, "Unkown error occured!"},
    };
    CalibrationRequest request;
    request.cellReferenceMv[2] = 3300;
    request.cellReferenceMv[4] = 3310;
    request.cellReferenceMv[6] = 3320;
    // Under the board's own mask, row 2 holding 21.5 C goes to 0xD1 as 215 + 2731 = 2946.
    ASSERT_FALSE(ReadNtcReferenceBoxes({"", "21.5"}, request));
    for (const Case& c : cases) {
        // Faults build up on the board until ClearFaults, so each case sets only its own failing
        // registers.
        for (uint8_t r : c.failing) board.Board().AddFault(ErrorOn(r));
        EXPECT_EQ(Run(request), Outcome(c.message)) << c.name;
        // A failed write does not stop the job: every value and the exit are still sent.
        EXPECT_EQ(board.FrameTexts(),
                  (std::vector<std::string>{kEnter, kReadMask, WriteFrame(0xB2, 3300),
                                            WriteFrame(0xB4, 3310), WriteFrame(0xB6, 3320),
                                            WriteFrame(0xD1, 2946), kStore}))
            << c.name;
        // Clears the faults so the next case starts from a board that answers everything.
        board.Board().ClearFaults();
    }
}

TEST_F(CalibrationExchangeTest, CurrentJobsSendTheirReferenceInTensOfMilliamps) {
    struct Case {
        CalibrationJob job;
        uint32_t referenceMa;
        int16_t trueCurrent;  // 10 mA
        std::string frame;
        const char* message;
        int16_t reportedAfter;
    };
    using enum CalibrationJob;
    const Case cases[] = {
        {ZeroCurrent, 0, 3, WriteFrame(0xAD, 0), "校准成功!", 0},
        {ChargeCurrent, 100, 400, WriteFrame(0xAE, 10), "校准成功!", 10},
        {ChargeCurrent, 5000, 400, WriteFrame(0xAE, 500), "校准成功!", 500},
        {DischargeCurrent, 6500, -600, WriteFrame(0xAF, 650), "校准成功!", -650},
        // 5 mA passes the page's check and goes out as 0, which this board refuses.
        {DischargeCurrent, 5, -600, WriteFrame(0xAF, 0), "校准放电电流失败!", -600},
        // No charge current flows for the board to calibrate against.
        {ChargeCurrent, 1000, 0, WriteFrame(0xAE, 100), "校准充电电流失败!", 0},
    };
    for (const Case& c : cases) {
        // Resets the board's service state so a calibration stored in one case does not change the
        // current reported in the next.
        board.Board().WithState([](sim::BoardState& s) { s.service = sim::ServiceBoardState{}; });
        SetCurrent(c.trueCurrent);
        CalibrationRequest request;
        request.job = c.job;
        request.chargeReferenceMa = c.referenceMa;
        request.dischargeReferenceMa = c.referenceMa;
        // The reading passed in is the board's reported current times ten, because the board
        // reports in tens of mA. The frame carries the reference divided by ten: 5000 mA goes out
        // as 500, 5 mA as 0.
        EXPECT_EQ(Run(request, Reported().current * 10), Outcome(c.message)) << c.frame;
        EXPECT_EQ(board.FrameTexts(),
                  (std::vector<std::string>{kEnter, kReadMask, c.frame, kStore}));
        EXPECT_EQ(Reported().current, c.reportedAfter) << c.frame;
    }

    // The zero-current job needs no reading, so Run is called without one; the error on 0xAD gives
    // the static-current failure message.
    board.Board().AddFault(ErrorOn(0xAD));
    CalibrationRequest idle;
    idle.job = ZeroCurrent;
    EXPECT_EQ(Run(idle), Outcome("校准静态电流失败!"));
}

// The page's message stays "all values 0"; the board is told to leave without storing, and the
// outcome says whether it confirmed.
TEST_F(CalibrationExchangeTest, AnUnreadableMaskWritesNothingAndLeavesWithoutStoring) {
    struct Case {
        const char* name;
        std::vector<sim::Fault> faults;
        SettingModeExit exit;
    };
    // Only the kind and register fields are explained here; the mask read and the leave each go
    // unanswered.
    const sim::Fault silentMask{sim::FaultKind::Silence, 0, reg::kNtcMask, 1};
    const sim::Fault silentLeave{sim::FaultKind::Silence, 0, reg::kLeaveSetting, 1};
    const Case cases[] = {
        {"error answer to the mask", {ErrorOn(reg::kNtcMask)}, SettingModeExit::Left},
        {"silent after entering", {silentMask, silentLeave}, SettingModeExit::NotConfirmed},
    };
    CalibrationRequest request;
    request.cellReferenceMv[2] = 3300;
    for (const Case& c : cases) {
        board.Board().ClearFaults();
        for (const sim::Fault& f : c.faults) board.Board().AddFault(f);
        EXPECT_EQ(Run(request), Outcome("所有数值都为0，校准无效")) << c.name;
        EXPECT_EQ(board.FrameTexts(), (std::vector<std::string>{kEnter, kReadMask, kDiscard}))
            << c.name;
        const CalibrationOutcome& out = session.Outcome();
        EXPECT_FALSE(out.maskRead) << c.name;
        EXPECT_FALSE(out.stored) << c.name;
        EXPECT_EQ(out.settingMode, c.exit) << c.name;
        EXPECT_FALSE(InSettingMode()) << c.name;  // a silent board still hears the leave
        EXPECT_EQ(StoredCalibrations(), 0) << c.name;
    }
}

// A Ctrl-C of the command line arrives while the board answers one frame: the exchange sends
// nothing after it but a leave without storing, unless the store itself was under way.
TEST_F(CalibrationExchangeTest, AStopRequestEndsBeforeStoringAndLeaves) {
    struct Case {
        std::string stopOn;
        std::vector<std::string> frames;
        bool stopped;
    };
    const Case cases[] = {
        {kEnter, {kEnter, kDiscard}, true},
        {kReadMask, {kEnter, kReadMask, kDiscard}, true},
        {WriteFrame(0xB2, 3300), {kEnter, kReadMask, WriteFrame(0xB2, 3300), kDiscard}, true},
        {kStore,
         {kEnter, kReadMask, WriteFrame(0xB2, 3300), WriteFrame(0xB4, 3310), kStore},
         false},
    };
    CalibrationRequest request;
    request.cellReferenceMv[2] = 3300;
    request.cellReferenceMv[4] = 3310;
    for (const Case& c : cases) {
        ClearStopRequest();
        // The board raises the stop request while it answers the named frame, so each case tests
        // stopping at a different step.
        board.RequestStopOn(c.stopOn);
        const uint16_t cell3Before = Reported().cellMv[2];
        const int storedBefore = StoredCalibrations();
        Run(request);
        EXPECT_EQ(board.FrameTexts(), c.frames) << c.stopOn;
        const CalibrationOutcome& out = session.Outcome();
        EXPECT_EQ(out.stopped, c.stopped) << c.stopOn;
        // Storing and stopping are opposites here: a stop during the store frame arrives too late
        // to prevent it, so that case stores and sends no discard.
        EXPECT_EQ(out.stored, !c.stopped) << c.stopOn;
        EXPECT_EQ(out.settingMode, SettingModeExit::Left) << c.stopOn;
        EXPECT_FALSE(InSettingMode()) << c.stopOn;
        EXPECT_EQ(StoredCalibrations(), storedBefore + (c.stopped ? 0 : 1)) << c.stopOn;
        if (c.stopped) {
            EXPECT_EQ(Reported().cellMv[2], cell3Before) << c.stopOn;
        }
    }
}

TEST_F(CalibrationExchangeTest, ARefusedSettingModeIsReportedNotSilent) {
    board.Board().AddFault(ErrorOn(reg::kEnterSetting));
    CalibrationRequest request;
    request.cellReferenceMv[2] = 3300;
    EXPECT_EQ(Run(request),
              (Prompt{"与BMS通讯失败，无法进入设置模式!", std::string("Error"), PromptIcon::Stop}));
    EXPECT_EQ(board.FrameTexts(), (std::vector<std::string>{kEnter}));
}

// On the real clock: the window's thread must be free while the worker waits.
TEST(CalibrationPacing, TheBoardSettlesAfterEnteringAndStoresBeforeThePortCloses) {
    // Uses its own board and port because the fixture's manual clock and zero waits would hide the
    // timing this test measures.
    test::TappedBoard board{EightCellsThreeSensors()};
    test::UsePort(board.Path());
    test::Completion finished;
    CalibrationSession paced{[&] { finished.Notify(); }};  // the real waits
    CalibrationRequest request;
    request.cellReferenceMv[2] = 3300;
    ASSERT_FALSE(paced.Start(request, std::nullopt, TickCount()));
    // Ticks until the session decides; Started means the worker took the exchange and the tick
    // returned.
    ASSERT_EQ(test::TickUntilDecided(paced), PortWait::Started);
    // The tick hands the exchange to the worker and returns: the window's thread is free long
    // before the board has been told to store.
    const auto started = NowNs();
    EXPECT_EQ(paced.GetPhase(), PortJob::Phase::Running);
    EXPECT_EQ(finished.Calls(), 0);
    ASSERT_TRUE(finished.Wait());
    const auto ended = NowNs();
    paced.OnExchangeDone();

    const std::vector<test::TappedFrame> frames = board.Frames();
    ASSERT_EQ(frames.size(), 4u);
    // The tick returned before the store frame was sent, which shows the waiting happened on the
    // worker and not on the calling thread.
    EXPECT_LT(started, frames[3].at);
    using std::chrono::milliseconds;
    // The gap between the enter frame and the mask read must cover the enter wait.
    EXPECT_GE(frames[1].at - frames[0].at, milliseconds(kCalibrationEnterWaitMs));
    // Completion comes at least the store wait after the store frame, so the board has time to
    // store before the port closes.
    EXPECT_GE(ended - frames[3].at, milliseconds(kCalibrationStoreWaitMs));
    test::ResetPort();
}

}  // namespace
}  // namespace kxr
