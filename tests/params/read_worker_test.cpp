// The parameter read against the virtual board on an in-process line.
#include "params/read_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "link/comm_settings.h"
#include "link/frame.h"
#include "link/port_job.h"
#include "link/register_map.h"
#include "link/stop_request.h"
#include "link/worker_slot.h"
#include "params/page_values.h"
#include "params/param_table.h"
#include "params/setting_flow.h"
#include "platform/port_names.h"
#include "platform/tick.h"
#include "service/held_line.h"
#include "sim/in_process_board.h"

namespace kxr {
namespace {

constexpr int kBoardPort = 210;
constexpr int kHeldPort = 211;
constexpr int kNothingThere = 251;
constexpr LocalTime kToday{2026, 12, 6, 9, 30, 0};

// Everything the worker reports to its window, in order.
struct Window {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> events;  // "range 0 50", "pos 7", "post 1125", "box <text>"
    bool done = false;

    void Add(std::string e) {
        std::lock_guard<std::mutex> lock(mutex);
        if (e.rfind("post", 0) == 0) done = true;
        events.push_back(std::move(e));
        cv.notify_all();
    }
    std::vector<int> Positions() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> p;
        for (const std::string& e : events)
            if (e.rfind("pos ", 0) == 0) p.push_back(std::stoi(e.substr(4)));
        return p;
    }
};

class ReadWorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        board.Board().SetFrozen(true);
        board.AttachAsCom(kBoardPort);
        CommSettings = CommSettingsRecord{};
        CommSettings.CommPortNum = kBoardPort - 1;
        CommSettings.BaudRate = 9600;
        CommSettings.StopBit = 0;
        job.setRange = [this](int lo, int hi) {
            window.Add("range " + std::to_string(lo) + " " + std::to_string(hi));
        };
        job.setPos = [this](int pos) { window.Add("pos " + std::to_string(pos)); };
        job.post = [this](int message) { window.Add("post " + std::to_string(message)); };
        job.showMessage = [this](const Prompt& p) { window.Add("box " + p.text); };
        job.result = &result;
        job.record = &record;
        board.SetTap([this](const uint8_t* data, size_t n, std::chrono::nanoseconds) {
            std::lock_guard<std::mutex> lock(tapMutex);
            writes.emplace_back(data, data + n);
        });
    }
    void TearDown() override {
        JoinLatestWorker();
        ClearRegisteredPorts();
        ClearStopRequest();
        CommSettings = CommSettingsRecord{};
    }

    // As the page starts it: busy flag set by the starter, then the worker.
    ParamReadOutcome Read() {
        SetPortBusy();
        return ReadParamsThread(job);
    }
    void SetBoard(const std::function<void(sim::ParamBoardState&)>& edit) {
        board.Board().WithState([&](sim::BoardState& s) { edit(s.params); });
    }
    sim::ParamBoardState BoardParams() {
        sim::ParamBoardState copy{sim::PackConfig{}};
        board.Board().WithState([&](sim::BoardState& s) { copy = s.params; });
        return copy;
    }
    // The board's value of a numeric parameter, as the record should hold it.
    // Requests the tool has written so far, and how many of them were leaves (0x01 = 0x0000).
    size_t Writes() {
        std::lock_guard<std::mutex> lock(tapMutex);
        return writes.size();
    }
    int Leaves() {
        std::lock_guard<std::mutex> lock(tapMutex);
        int n = 0;
        for (const std::vector<uint8_t>& w : writes)
            if (w.size() >= 6 && w[1] == kCmdWrite && w[2] == reg::kLeaveSetting && w[4] == 0 &&
                w[5] == 0)
                ++n;
        return n;
    }
    static uint32_t BoardRaw(const sim::ParamBoardState& p, const ParamDef& d) {
        switch (d.part) {
            case RegPart::High:
                return p.High(d.reg);
            case RegPart::Low:
                return p.Low(d.reg);
            default:
                return p.Reg(d.reg);
        }
    }

    // Exchanges on the in-process board and a manual clock: timeouts cost no wall time.
    ManualClock clock;
    ScopedClock useClock{clock};
    sim::InProcessBoard board;
    Window window;
    ParamJob job;
    int result = -1;
    ParamRecord record{};
    std::mutex tapMutex;
    std::vector<std::vector<uint8_t>> writes;
};

TEST_F(ReadWorkerTest, AFullReadFillsTheRecordFromTheBoard) {
    SetBoard([](sim::ParamBoardState& p) {
        for (int r = sim::kFirstParamReg; r <= sim::kLastParamReg; ++r)
            p.SetReg(static_cast<uint8_t>(r), static_cast<uint16_t>(r * 1000 + r));
        p.SetReg(0x2F, 15);      // Pack Num
        p.SetReg(0x38, 0x9D68);  // the byte pair of the double protection
        p.texts = {"", std::string("\xC5\xE4\xD6\xC3-7", 6), "BC-123"};
        p.counters = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    });
    record.ProtectCounters[5] = 99;  // zeroed by the read

    const ParamReadOutcome out = Read();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out.stepsDone, kReadParamsSteps);
    EXPECT_EQ(window.events.front(), "range 0 50");
    std::vector<int> expected;
    for (int k = 1; k <= kReadParamsSteps; ++k) expected.push_back(k);
    EXPECT_EQ(window.Positions(), expected);
    EXPECT_EQ(window.events.back(), "post 1125");
    EXPECT_EQ(IsPortFree(), 1);
    EXPECT_FALSE(job.port.IsOpen());

    const sim::ParamBoardState p = BoardParams();
    EXPECT_FALSE(p.settingMode);  // left without storing
    EXPECT_EQ(p.entries, 1);
    EXPECT_EQ(p.discards, 1);
    for (const ParamDef& d : ParamTable()) {
        if (d.part == RegPart::Text) continue;
        SCOPED_TRACE(d.key);
        EXPECT_EQ(GetRaw(record, d), BoardRaw(p, d));
    }
    EXPECT_EQ(record.HardChgOverCurrent, 0x9D);
    EXPECT_EQ(record.HardDsgOverCurrent, 0x68);
    EXPECT_EQ(RecordText(record, 0), "");
    EXPECT_EQ(record.ManufacturerName[0], 0);
    EXPECT_EQ(RecordText(record, 1), std::string("\xC5\xE4\xD6\xC3-7", 6));
    EXPECT_EQ(record.DeviceName[1], 0xC5);  // zero-extended bytes
    EXPECT_EQ(RecordText(record, 2), "BC-123");
    for (int i = 0; i < kProtectCounterCount; ++i)
        EXPECT_EQ(record.ProtectCounters[i], uint32_t(i + 1));

    PageValues page = DefaultPageValues(kToday);
    EXPECT_FALSE(FinishRead(result, record, page).has_value());
    EXPECT_EQ(page.Number(ctl::kPackNum), 12);  // "15"
    EXPECT_EQ(page.Number(ctl::kDoubleProtection), 1);
    EXPECT_EQ(page.Text(1141), "11");
}

TEST_F(ReadWorkerTest, ABoardThatStopsAnsweringAfter0x20LeavesTheBarAt18) {
    for (int r = 0x21; r <= 0xAA; ++r)
        board.Board().AddFault(sim::Fault{sim::FaultKind::Silence, 0, r, sim::kUntilCleared});
    board.Board().AddFault(
        sim::Fault{sim::FaultKind::Silence, 0, reg::kLeaveSetting, sim::kUntilCleared});

    const ParamReadOutcome out = Read();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(window.Positions().back(), 18);
    EXPECT_EQ(out.failedRegister, 0x21);
    EXPECT_EQ(out.why, Error::Timeout);
    EXPECT_EQ(window.events.back(), "post 1125");
    EXPECT_EQ(IsPortFree(), 1);
    EXPECT_FALSE(job.port.IsOpen());
    // Told to leave without storing; the board does, but its answer is lost like the others.
    EXPECT_EQ(Leaves(), 1);
    EXPECT_EQ(out.settingMode, SettingModeExit::NotConfirmed);
    EXPECT_FALSE(BoardParams().settingMode);

    PageValues page = DefaultPageValues(kToday);
    const PageValues before = page;
    EXPECT_EQ(FinishRead(result, record, page),
              (Prompt{"读取参数错误！请重试", std::string("Prompt"), PromptIcon::Question}));
    EXPECT_EQ(page, before);

    // The next read enters again regardless and succeeds.
    board.Board().ClearFaults();
    window.events.clear();
    Read();
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(BoardParams().settingMode);
}

TEST_F(ReadWorkerTest, CountersTakeWholeValuesAndTheFirstEleven) {
    struct Case {
        int values;
        bool oddByte;
        int filled;
    };
    for (const Case c :
         {Case{10, true, 10}, Case{11, false, 11}, Case{15, true, 11}, Case{0, false, 0}}) {
        SCOPED_TRACE(c.values * 2 + (c.oddByte ? 1 : 0));
        SetBoard([&](sim::ParamBoardState& p) {
            p.counters.clear();
            for (int i = 0; i < c.values; ++i)
                p.counters.push_back(static_cast<uint16_t>(0x0100 + i));
            p.counterTail = c.oddByte ? std::vector<uint8_t>{0x7F} : std::vector<uint8_t>{};
        });
        Read();
        ASSERT_EQ(result, 1);
        for (int i = 0; i < kProtectCounterCount; ++i)
            EXPECT_EQ(record.ProtectCounters[i], i < c.filled ? uint32_t(0x0100 + i) : 0u) << i;
    }
}

TEST_F(ReadWorkerTest, LongTextsAreCutAt31) {
    SetBoard([](sim::ParamBoardState& p) {
        p.texts = {std::string(40, 'M'), "D", std::string(63, 'B')};
    });
    Read();
    ASSERT_EQ(result, 1);
    EXPECT_EQ(record.ManufacturerName[0], 31);
    EXPECT_EQ(RecordText(record, 0), std::string(31, 'M'));
    EXPECT_EQ(RecordText(record, 2), std::string(31, 'B'));
}

// Once the board may have entered, a failed exchange is followed by one leave without storing:
// not after an enter it refused, and the read's own leave is not sent again.
TEST_F(ReadWorkerTest, AnErrorAnswerOrACorruptTextStopsTheRead) {
    using enum SettingModeExit;
    struct Case {
        sim::FaultKind kind;
        int reg;
        int lastPosition;
        Error why;
        SettingModeExit exit;
    };
    const Case cases[] = {
        {sim::FaultKind::ErrorStatus, reg::kEnterSetting, 0, Error::ErrorStatus, NotEntered},
        // The board entered, but its answer was lost.
        {sim::FaultKind::Silence, reg::kEnterSetting, 0, Error::Timeout, Left},
        // The refusal has no data, so a word read waits for the bytes that never come.
        {sim::FaultKind::ErrorStatus, 0x2E, 31, Error::Timeout, Left},
        {sim::FaultKind::BadChecksum, 0x3F, 48, Error::Checksum, Left},
        // A block's checksum does not decide a read, but a corrupt text must not be taken.
        {sim::FaultKind::BadChecksum, 0xA1, 50, Error::Checksum, Left},
        {sim::FaultKind::ErrorStatus, reg::kLeaveSetting, 53, Error::ErrorStatus, NotConfirmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        board.Board().ClearFaults();
        board.Board().AddFault(sim::Fault{c.kind, 0, c.reg, 1});
        board.Board().WithState([](sim::BoardState& s) { s.params.settingMode = false; });
        window.events.clear();
        writes.clear();
        const ParamReadOutcome out = Read();
        EXPECT_EQ(result, 0);
        const std::vector<int> positions = window.Positions();
        EXPECT_EQ(positions.empty() ? 0 : positions.back(), c.lastPosition);
        EXPECT_EQ(out.failedRegister, c.reg);
        EXPECT_EQ(out.why, c.why);
        EXPECT_EQ(out.settingMode, c.exit);
        EXPECT_EQ(Leaves(), c.exit == NotEntered ? 0 : 1);
        // A refused leave (error status) takes no effect: the board is still in the mode, as
        // the outcome says it may be.
        EXPECT_EQ(BoardParams().settingMode, c.exit == NotConfirmed);
        EXPECT_EQ(window.events.back(), "post 1125");
        EXPECT_EQ(IsPortFree(), 1);
    }
}

// A Ctrl-C of the command line is seen before the next step: the read ends there and leaves the
// setting mode; a stop that comes after the last block lets the read's own leave finish it.
TEST_F(ReadWorkerTest, AStopRequestEndsTheReadAtItsNextStepAndLeaves) {
    struct Case {
        int stopAtPosition;  // -1: before the read
        int stepsDone;
        bool stopped;
        int result;
        SettingModeExit exit;
    };
    const Case cases[] = {
        {-1, 0, true, 0, SettingModeExit::NotEntered},
        {1, 1, true, 0, SettingModeExit::Left},
        {30, 30, true, 0, SettingModeExit::Left},
        {kReadParamsSteps - 1, kReadParamsSteps, false, 1, SettingModeExit::Left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAtPosition);
        ClearStopRequest();
        writes.clear();
        const int entriesBefore = BoardParams().entries;
        if (c.stopAtPosition < 0) RequestStop();
        job.setPos = [&](int pos) {
            if (pos == c.stopAtPosition) RequestStop();
        };
        const ParamReadOutcome out = Read();
        EXPECT_TRUE(out.portOpened);
        EXPECT_EQ(out.stepsDone, c.stepsDone);
        EXPECT_EQ(out.stopped, c.stopped);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out.settingMode, c.exit);
        EXPECT_EQ(out.failedRegister, -1);
        // Each step is one request; a stopped read adds its leave.
        const size_t sent = c.stopAtPosition < 0 ? 0 : static_cast<size_t>(c.stepsDone) + c.stopped;
        EXPECT_EQ(Writes(), sent);
        EXPECT_EQ(BoardParams().entries, entriesBefore + (c.stopAtPosition < 0 ? 0 : 1));
        EXPECT_FALSE(BoardParams().settingMode);
        EXPECT_FALSE(job.port.IsOpen());
        EXPECT_EQ(IsPortFree(), 1);
        EXPECT_EQ(window.events.back(), "post 1125");
    }
}

// Another program holds the device. The window fails at once with its message; the command
// line tries again every 20 ms for the page's 3000 ms, then shows the page's port-busy message.
TEST_F(ReadWorkerTest, ADeviceHeldByAnotherProgramIsWaitedForOnlyWhenAsked) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        uint32_t heldWaitMs;
        int heldForMs;  // -1: for the whole test
        bool read;
        uint32_t waitedMs;
        int opens;
        const char* box;  // the message shown, if any
    };
    const Case cases[] = {
        {"window", 0, 1000, false, 0, 1, "打开串口失败，请重试！"},
        {"command line, held throughout", kReadPortWaitMs, -1, false, kReadPortWaitMs, 151,
         "通讯口被暂用，稍后在重试！"},
        {"command line, let go", kReadPortWaitMs, 1000, true, 1000, 51, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::chrono::nanoseconds releaseAt =
            c.heldForMs < 0 ? std::chrono::nanoseconds::max() : NowNs() + milliseconds(c.heldForMs);
        test::HeldLine held(board.Name(), releaseAt);
        RegisterPortPath(kHeldPort, held.Name());
        CommSettings.CommPortNum = kHeldPort - 1;
        job.heldWaitMs = c.heldWaitMs;
        window.events.clear();
        writes.clear();
        const uint32_t t0 = TickCount();
        const ParamReadOutcome out = Read();
        EXPECT_EQ(out.portOpened, c.read);
        EXPECT_EQ(result, c.read ? 1 : 0);
        EXPECT_EQ(held.Opens(), c.opens);
        if (!c.read) {
            EXPECT_EQ(TickCount() - t0, c.waitedMs);
            EXPECT_EQ(out.why, Error::Busy);
            EXPECT_EQ(Writes(), 0u);
            EXPECT_EQ(window.events,
                      (std::vector<std::string>{std::string("box ") + c.box, "post 1125"}));
        } else {
            ASSERT_FALSE(writes.empty());
            EXPECT_GE(TickCount() - t0, c.waitedMs);
        }
        EXPECT_EQ(IsPortFree(), 1);
    }
}

TEST_F(ReadWorkerTest, APortThatCannotOpenShowsItsMessageAndStillPosts) {
    CommSettings.CommPortNum = kNothingThere - 1;
    const ParamReadOutcome out = Read();
    EXPECT_FALSE(out.portOpened);
    EXPECT_EQ(result, 0);
    // No range and no position: the bar keeps what it had.
    EXPECT_EQ(window.events, (std::vector<std::string>{"box 打开串口失败，请重试！", "post 1125"}));
    EXPECT_EQ(IsPortFree(), 1);

    CommSettings.CommPortNum = -1;  // no port chosen
    window.events.clear();
    EXPECT_EQ(Read().why, Error::NotFound);
    EXPECT_EQ(window.events.size(), 2u);
}

TEST_F(ReadWorkerTest, RunsAsTheLatestWorkerAndPostsAfterItsLastWrite) {
    // As the page does it: wait for the port, take it, start the worker, handle the post.
    PortJob read(kReadPortWaitMs);
    ASSERT_TRUE(read.Begin(0, [this] { ReadParamsThread(job); }));
    ASSERT_EQ(read.Tick(0), PortWait::Started);
    {
        std::unique_lock<std::mutex> lock(window.mutex);
        ASSERT_TRUE(
            window.cv.wait_for(lock, std::chrono::seconds(30), [this] { return window.done; }));
    }
    read.Finished();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(record.PackNum, 4u);  // the board's own four cells
    EXPECT_EQ(IsPortFree(), 1);
}

TEST(ReadPortBusy, MessageOfTheRead) {
    EXPECT_EQ(PortBusyPrompt(),
              (Prompt{"通讯口被暂用，稍后在重试！", std::string("Prompt"), PromptIcon::Question}));
}

}  // namespace
}  // namespace kxr
