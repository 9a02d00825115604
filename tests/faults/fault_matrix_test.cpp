// Every operation against every fault of the virtual board, on the in-process line and a
// manual clock: each cell must end within its deadline, say why it failed, close the port,
// clear the busy flag and leave the board out of its setting mode wherever a leave could
// still be sent (not after the line was dropped).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "firmware/update_session.h"
#include "link/comm_settings.h"
#include "link/serial_port.h"
#include "link/stop_request.h"
#include "link/worker_slot.h"
#include "monitor/monitor_pass.h"
#include "params/page_values.h"
#include "params/param_write.h"
#include "params/read_worker.h"
#include "platform/port_names.h"
#include "platform/tick.h"
#include "service/service_session.h"
#include "sim/in_process_board.h"
#include "support/hex_text.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

constexpr int kPort = 230;
constexpr int kBaud = 9600;
constexpr uint32_t kLateMs = 1600;  // later than any exchange waits for an answer

// What an operation ended with: failed or not, and the cause it gives when it failed.
struct Ending {
    bool failed = false;
    std::string cause;
};

struct Operation {
    const char* name;
    uint32_t deadlineMs;  // by the core's clock, whatever the fault
    std::function<Ending()> run;
};

struct FaultCase {
    const char* name;
    sim::FaultKind kind;
    uint32_t param;
};

const FaultCase kFaults[] = {
    {"silence", sim::FaultKind::Silence, 0},
    {"late answer", sim::FaultKind::Delay, kLateMs},
    {"error status", sim::FaultKind::ErrorStatus, 0},
    {"bad checksum", sim::FaultKind::BadChecksum, 0},
    {"garbage", sim::FaultKind::Garbage, 0},
    {"truncated", sim::FaultKind::Truncate, 0},
    {"hang-up", sim::FaultKind::HangUp, 0},
};

std::string Cause(Error why) {
    return why == Error::None ? std::string() : ErrorText(why);
}

class FaultMatrix : public ::testing::Test {
  protected:
    void SetUp() override {
        board.AttachAsCom(kPort);
        board.Board().SetFrozen(true);
        CommSettings = CommSettingsRecord{};
        CommSettings.CommPortNum = kPort - 1;
        CommSettings.BaudRate = kBaud;
        std::vector<uint8_t> program(3 * kFirmwareBlockSize);
        for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i);
        test::WriteFileBytes(dir.File("fw.hex"), test::HexFile(program));
    }
    void TearDown() override {
        JoinLatestWorker();
        ClearRegisteredPorts();
        ClearPortBusy();
        ClearStopRequest();
        CommSettings = CommSettingsRecord{};
    }

    std::vector<Operation> Operations() {
        return {
            {"monitoring pass", 10000,
             [this] {
                 SetPortBusy();
                 CSerialPort port;
                 std::atomic<int> readStatus{0};
                 PackStatus status;
                 MonitorParam p;
                 p.status = &status;
                 p.readStatus = &readStatus;
                 p.port = &port;
                 const MonitorPassResult r = MonitorThread(p);
                 return Ending{!PassHasData(r.readStatus), ScanStatusText(r.readStatus, false)};
             }},
            {"parameter read", 100000,  // 56 exchanges, each answered late
             [] {
                 ParamRecord record{};
                 int result = 0;
                 ParamJob job;
                 job.result = &result;
                 job.record = &record;
                 SetPortBusy();
                 const ParamReadOutcome out = ReadParamsThread(job);
                 return Ending{result != 1, Cause(out.why)};
             }},
            {"parameter write", 260000,  // two reads and up to 50 writes, each answered late
             [this] {
                 // The page's defaults and a model name: values every check accepts.
                 PageValues page = DefaultPageValues(LocalTime{2026, 1, 1});
                 page.texts[ctl::kModel] = "VB-4S";
                 ParamRecord target{};
                 std::vector<Prompt> refused;
                 EXPECT_TRUE(CheckAndConvert(page, target, refused));
                 WriteOptions options;
                 options.backupDirectory = dir.File("backups");
                 ParamWriter writer(options);
                 SetPortBusy();
                 WriteOutcome out = writer.Prepare(target);
                 if (out.result == WriteResult::Ready) out = writer.Commit();
                 std::string said;
                 for (const std::string& line : DescribeWriteOutcome(out)) said += line + " ";
                 return Ending{out.result != WriteResult::Written, said};
             }},
            {"calibration", 30000,
             [] {
                 CalibrationSession session;
                 CalibrationRequest request;
                 request.job = CalibrationJob::ZeroCurrent;
                 EXPECT_FALSE(session.Prepare(request, std::nullopt));
                 EXPECT_TRUE(session.RunHere());
                 const CalibrationOutcome& out = session.Outcome();
                 const bool ok = out.result == kCalibrationOk && out.stored;
                 return Ending{!ok, out.prompt ? out.prompt->text + " " + Cause(out.why) : ""};
             }},
            {"control command", 10000,
             [] {
                 ControlSession session;
                 ControlRequest request;
                 request.job = ControlJob::EditCapacity;
                 request.capacityMah = 12000;
                 EXPECT_FALSE(session.Prepare(request));
                 EXPECT_TRUE(session.RunHere());
                 const ControlOutcome& out = session.Outcome();
                 return Ending{!out.Succeeded(), out.prompt.text + " " + Cause(out.why)};
             }},
            {"MODBUS query", 10000,
             [] {
                 ModbusSession session;
                 EXPECT_FALSE(session.Prepare(ModbusFields{3, 3, 16, 1}));
                 EXPECT_TRUE(session.RunHere());
                 const ModbusOutcome& out = session.Outcome();
                 return Ending{out.result != ModbusResult::Ok,
                               out.prompt ? out.prompt->text : std::string()};
             }},
            {"download", 60000,
             [this] {
                 UpdateSession session(nullptr, nullptr);
                 EXPECT_FALSE(session.Load(dir.File("fw.hex")));
                 EXPECT_TRUE(session.DownloadHere());
                 const DownloadReport& r = session.Report();
                 if (session.Result() != kDownloadOk)
                     return Ending{true, std::string(DownloadStageText(r.failedStage)) + " " +
                                             Cause(r.error)};
                 // The download went through (the fault spares the loader's frames); the check
                 // afterwards must still say whether the board came back.
                 return Ending{r.comeBack != ComeBack::Answered, ComeBackText(r)};
             }},
        };
    }

    void ResetBoard() {
        board.Board().ClearFaults();
        board.Board().WithState([](sim::BoardState& s) {
            s.params.settingMode = false;
            s.mode = sim::BoardMode::Normal;
        });
    }

    ManualClock clock;
    ScopedClock useClock{clock};
    sim::InProcessBoard board;
    test::TempDir dir;
};

TEST_F(FaultMatrix, EveryOperationEndsCleanlyUnderEveryFault) {
    for (const Operation& op : Operations()) {
        for (const FaultCase& f : kFaults) {
            SCOPED_TRACE(std::string(op.name) + " / " + f.name);
            ResetBoard();
            board.Board().AddFault(
                sim::Fault{f.kind, f.param, sim::kAllRegisters, sim::kUntilCleared});
            const uint32_t t0 = TickCount();
            const Ending end = op.run();
            const uint32_t took = TickCount() - t0;

            EXPECT_LE(took, op.deadlineMs);
            // An answer 1600 ms late is still within what the exchanges wait for, and an error
            // status does not touch MODBUS replies: those may work. Every other cell must
            // fail, and say why.
            const bool mayWork =
                f.kind == sim::FaultKind::Delay ||
                (f.kind == sim::FaultKind::ErrorStatus && std::string(op.name) == "MODBUS query");
            if (!mayWork) {
                EXPECT_TRUE(end.failed);
            }
            if (end.failed) {
                EXPECT_FALSE(end.cause.empty()) << "a failure without a cause";
            }
            EXPECT_FALSE(board.LineOpen()) << "the port was left open";
            EXPECT_EQ(IsPortFree(), 1) << "the busy flag was left set";
            if (f.kind != sim::FaultKind::HangUp) {
                bool inSettingMode = true;
                board.Board().WithState(
                    [&](sim::BoardState& s) { inSettingMode = s.params.settingMode; });
                EXPECT_FALSE(inSettingMode) << "the board was left in its setting mode";
            }
        }
    }
}

}  // namespace
}  // namespace kxr
