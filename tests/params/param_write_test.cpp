// Writing parameters to the virtual board on an in-process line and a manual clock: the diff,
// the backup, the writes in register order, the store and the read-back, and what every
// failure leaves on the board.
#include "params/param_write.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

#include "link/comm_settings.h"
#include "link/frame.h"
#include "link/port_job.h"
#include "link/register_map.h"
#include "params/page_values.h"
#include "params/param_file.h"
#include "params/param_table.h"
#include "params/read_worker.h"
#include "platform/port_names.h"
#include "platform/tick.h"
#include "sim/in_process_board.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

constexpr int kBoardPort = 212;

using Bytes = std::vector<uint8_t>;

class ParamWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        board.Board().SetFrozen(true);
        board.AttachAsCom(kBoardPort);
        CommSettings = CommSettingsRecord{};
        CommSettings.CommPortNum = kBoardPort - 1;
        CommSettings.BaudRate = 9600;
        board.SetTap([this](const uint8_t* data, size_t n, std::chrono::nanoseconds) {
            std::lock_guard<std::mutex> lock(tapMutex);
            frames.emplace_back(data, data + n);
        });
        before = ReadBoard();
        ClearFrames();
    }
    void TearDown() override {
        ClearRegisteredPorts();
        CommSettings = CommSettingsRecord{};
    }

    ParamRecord ReadBoard() {
        ParamRecord r{};
        ParamJob job;
        int result = 0;
        job.result = &result;
        job.record = &r;
        SetPortBusy();
        ReadParamsThread(job);
        EXPECT_EQ(result, 1);
        return r;
    }
    // Prepare and Commit as the command line runs them; `fault`, when given, is set between
    // the two (after the first read).
    WriteOutcome Write(const ParamRecord& target, ParamWriter& writer,
                       std::optional<sim::Fault> fault = std::nullopt) {
        SetPortBusy();
        const WriteOutcome prepared = writer.Prepare(target);
        if (prepared.result != WriteResult::Ready) return prepared;
        if (fault) board.Board().AddFault(*fault);
        return writer.Commit();
    }
    WriteOptions Options() {
        WriteOptions o;
        o.backupDirectory = dir.File("backups");
        return o;
    }
    void ClearFrames() {
        std::lock_guard<std::mutex> lock(tapMutex);
        frames.clear();
    }
    // The registers the tool wrote, in order (DD 5A reg ...), with their values.
    std::vector<std::pair<int, int>> WrittenRegisters() {
        std::lock_guard<std::mutex> lock(tapMutex);
        std::vector<std::pair<int, int>> out;
        for (const Bytes& f : frames)
            if (f.size() == kWriteRequestSize && f[0] == kFrameStart && f[1] == 0x5A)
                out.emplace_back(f[2], f[4] * 256 + f[5]);
        return out;
    }
    std::vector<int> ParameterWrites() {
        std::vector<int> regs;
        for (auto [reg, value] : WrittenRegisters())
            if ((reg >= 0x10 && reg <= 0x3F) ||
                (reg == reg::kLeaveSetting && value == reg::kLeaveStoreValue))
                regs.push_back(reg);
        return regs;
    }
    sim::ParamBoardState BoardParams() {
        sim::ParamBoardState copy{sim::PackConfig{}};
        board.Board().WithState([&](sim::BoardState& s) { copy = s.params; });
        return copy;
    }
    // A file's worth of changes: a threshold, a check box of a bit field, a list inside a
    // byte pair, and tenths.
    ParamRecord Changed() const {
        ParamRecord t = before;
        t.CellOverVoltage = before.CellOverVoltage + 50;
        t.BatteryConfig = before.BatteryConfig ^ 0x04;  // "Balance"
        t.SCReleaseTime = before.SCReleaseTime + 3;     // the list of 0x39's low byte
        t.SenseResistor = before.SenseResistor + 5;     // tenths: + 0.5 mR
        return t;
    }

    ManualClock clock;
    ScopedClock useClock{clock};
    // 16 cells: the page's pack-voltage checks refuse the factory set of small packs.
    sim::InProcessBoard board{sim::PackConfig{.cells = 16}};
    test::TempDir dir;
    ParamRecord before{};
    std::mutex tapMutex;
    std::vector<Bytes> frames;
};

TEST_F(ParamWriteTest, WritesTheDifferencesInOrderStoresAndVerifies) {
    ParamWriter writer(Options());
    const ParamRecord target = Changed();
    const WriteOutcome out = Write(target, writer);
    ASSERT_EQ(out.result, WriteResult::Written) << DescribeWriteOutcome(out).front();

    EXPECT_EQ(ParameterWrites(), (std::vector<int>{0x24, 0x2C, 0x2D, 0x39, reg::kLeaveSetting}));
    const ParamRecord after = ReadBoard();
    for (const ReadStep& s : ParamReadSteps()) {
        if (!IsRegisterStep(s)) continue;
        EXPECT_EQ(RegisterValue(after, s), RegisterValue(target, s)) << +s.reg;
    }
    EXPECT_FALSE(BoardParams().settingMode);
    EXPECT_EQ(BoardParams().stores, 1);
    // The backup is the board as it was, byte for byte as "Save" would write it.
    EXPECT_EQ(test::ReadFileBytes(out.backupPath), FormatParamFile(before));
    EXPECT_EQ(out.backupPath.rfind(dir.File("backups/ZORVA_VB-16S_VB0000001_"), 0), 0u)
        << out.backupPath;

    // The diff as a user reads it, in page units.
    const ParamDiff& d = writer.Diff();
    ASSERT_EQ(d.shown.size(), 4u);
    EXPECT_EQ(d.shown[0].name, "CellOVP");
    EXPECT_EQ(d.shown[0].unit, "mV");
    EXPECT_EQ(d.shown[1].name, "Resistor");
    EXPECT_EQ(d.shown[1].target, TenthsToText(target.SenseResistor));
    EXPECT_EQ(d.shown[2].name, "Balance");
    EXPECT_EQ(d.shown[2].board + d.shown[2].target,
              before.BatteryConfig & 0x04 ? "onoff" : "offon");
    EXPECT_EQ(d.shown[3].name, "SC Release Time");

    // Again: nothing differs, nothing is sent but the read.
    ClearFrames();
    EXPECT_EQ(Write(target, writer).result, WriteResult::NothingToWrite);
    EXPECT_TRUE(ParameterWrites().empty());
    EXPECT_EQ(IsPortFree(), 1);
}

TEST_F(ParamWriteTest, AFailedWriteStoresNothingAndLeavesTheSettingMode) {
    const int regs[] = {0x24, 0x2C, 0x2D, 0x39};
    const sim::FaultKind kinds[] = {sim::FaultKind::ErrorStatus, sim::FaultKind::Silence,
                                    sim::FaultKind::HangUp};
    const sim::ParamBoardState start = BoardParams();
    for (sim::FaultKind kind : kinds) {
        for (int k : {1, 2, 4}) {
            SCOPED_TRACE(std::string(sim::FaultName(kind)) + " at write " + std::to_string(k));
            board.Board().ClearFaults();
            // A board the last hang-up left in its setting mode is power-cycled.
            board.Board().WithState([](sim::BoardState& s) {
                s.params.settingMode = false;
                s.params.regs = s.params.savedRegs;
            });
            ParamWriter writer(Options());
            const WriteOutcome out = Write(Changed(), writer, sim::Fault{kind, 0, regs[k - 1], 1});

            EXPECT_EQ(out.result, WriteResult::WriteFailed);
            EXPECT_EQ(out.failedRegister, regs[k - 1]);
            EXPECT_EQ(out.written, k - 1);
            const sim::ParamBoardState now = BoardParams();
            EXPECT_EQ(now.savedRegs, start.regs) << "something was stored";
            EXPECT_EQ(now.stores, 0);
            if (kind == sim::FaultKind::HangUp) {
                // The line is gone: no leave can reach the board, and the user is told so.
                EXPECT_EQ(out.settingMode, SettingModeExit::NotConfirmed);
                std::string text;
                for (const std::string& line : DescribeWriteOutcome(out)) text += line + "\n";
                EXPECT_NE(text.find("kxr control exit"), std::string::npos) << text;
            } else {
                EXPECT_EQ(out.settingMode, SettingModeExit::Left);
                EXPECT_FALSE(now.settingMode);
                EXPECT_EQ(now.regs, start.regs);
            }
            EXPECT_FALSE(board.LineOpen());
            EXPECT_EQ(IsPortFree(), 1);
        }
    }
}

TEST_F(ParamWriteTest, AValueTheBoardDidNotKeepIsCaughtByTheReadBack) {
    board.Board().WithState([](sim::BoardState& s) { s.params.storeOtherReg = 0x2C; });
    ParamWriter writer(Options());
    const ParamRecord target = Changed();
    const WriteOutcome out = Write(target, writer);
    EXPECT_EQ(out.result, WriteResult::Mismatch);
    ASSERT_EQ(out.mismatches.size(), 1u);
    EXPECT_EQ(out.mismatches[0].reg, 0x2C);
    EXPECT_EQ(out.mismatches[0].target, target.SenseResistor);
    EXPECT_EQ(out.mismatches[0].board, before.SenseResistor);
    EXPECT_EQ(BoardParams().stores, 1) << "the other values were stored";
}

TEST_F(ParamWriteTest, AStoreTheBoardRefusedIsKnownToHaveStoredNothing) {
    ParamWriter writer(Options());
    const WriteOutcome out =  // refuses the store (0x2828)
        Write(Changed(), writer, sim::Fault{sim::FaultKind::ErrorStatus, 0, reg::kLeaveSetting, 1});
    EXPECT_EQ(out.result, WriteResult::WriteFailed);
    EXPECT_EQ(out.failedRegister, reg::kLeaveSetting);
    EXPECT_EQ(out.stored, StoredState::Nothing);
    EXPECT_EQ(BoardParams().regs, BoardParams().savedRegs);
    EXPECT_FALSE(BoardParams().settingMode);
}

// Nothing but reads may reach the board when the values are refused, when the backup cannot
// be written, or when only the diff was asked for.
TEST_F(ParamWriteTest, RefusedValuesAFailedBackupAndADiffSendNoWrite) {
    ParamRecord refused = Changed();
    refused.CellOverVoltage = 5000;  // beyond 3000..4500 mV
    ParamWriter checked(Options());
    WriteOutcome out = Write(refused, checked);
    EXPECT_EQ(out.result, WriteResult::Refused);
    EXPECT_FALSE(out.refused.empty());
    {
        std::lock_guard<std::mutex> lock(tapMutex);
        EXPECT_TRUE(frames.empty()) << "a refused value must not even open the port";
    }

    WriteOptions noFolder = Options();
    test::WriteFileBytes(dir.File("file"), "x");
    noFolder.backupDirectory = dir.File("file/backups");  // under a regular file
    ParamWriter unsaved(noFolder);
    out = Write(Changed(), unsaved);
    EXPECT_EQ(out.result, WriteResult::BackupFailed);
    EXPECT_FALSE(out.backupError.empty());

    WriteOptions diffOnly = Options();
    diffOnly.backup = false;
    diffOnly.check = false;
    ParamWriter differ(diffOnly);
    SetPortBusy();
    EXPECT_EQ(differ.Prepare(refused).result, WriteResult::Ready);
    EXPECT_EQ(differ.Diff().registers.size(), 4u);
    differ.Cancel();

    EXPECT_TRUE(ParameterWrites().empty());
    EXPECT_EQ(BoardParams().regs, BoardParams().savedRegs);
    EXPECT_FALSE(board.LineOpen());
    EXPECT_EQ(IsPortFree(), 1);
}

TEST(ParamDiffTest, RawOnlyDifferencesAndUnwrittenFieldsAreListed) {
    ParamRecord a{}, b{};
    a.ChgOverTemp = b.ChgOverTemp = 2731 + 650;
    b.ChgOverTemp += 3;  // 65.0 and 65.3 C: the page shows 65 for both
    SetRecordText(a, 1, "VB-4S");
    SetRecordText(b, 1, "VB-8S");
    b.ProtectCounters[2] = 1;
    const ParamDiff d = DiffParams(a, b);
    ASSERT_EQ(d.registers.size(), 1u);
    ASSERT_EQ(d.shown.size(), 1u);
    EXPECT_EQ(d.shown[0].name, "ChgOverTemp");
    EXPECT_EQ(d.shown[0].unit, "raw");
    EXPECT_EQ(d.notWritten, (std::vector<std::string>{"Model", "Protected Count"}));
}

}  // namespace
}  // namespace kxr
