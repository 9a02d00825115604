// `kxr params write` and `kxr params diff` as programs against the virtual board: exit
// statuses, what they print, the backup, and that refused or rehearsed writes store nothing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "params/param_file.h"
#include "sim/fault_commands.h"
#include "sim/pty_board.h"
#include "support/kxr_program.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

using test::KxrProgram;

std::vector<std::string> FilesIn(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// A 16-cell board (its factory set passes the page's checks), its parameters read into
// board.fig, and changed.fig with two registers changed (0x24 and 0x3F, the last one).
class ParamsWriteCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!KxrProgram::Built()) GTEST_SKIP() << "build the kxr target first";
        std::string error;
        ASSERT_TRUE(board.Start(&error)) << error;
        board.Board().SetFrozen(true);
        onBoard = " --port " + board.DevicePath() + " --baud 9600";
        ASSERT_EQ(kxr.Exec("params read --out " + dir.File("board.fig") + onBoard).exitStatus, 0);
        ASSERT_TRUE(ReadParamFile(dir.File("board.fig"), original).ok);
        changed = original;
        changed.CellOverVoltage += 100;
        changed.DsgOCDelay += 2;
        ASSERT_TRUE(WriteParamFile(dir.File("changed.fig"), changed).ok);
    }

    test::TempDir dir;
    const KxrProgram kxr{dir};
    sim::PtyBoard board{sim::PackConfig{.cells = 16}};
    std::string onBoard;
    ParamRecord original{};
    ParamRecord changed{};
};

TEST_F(ParamsWriteCommand, ExitStatusesBackupsAndWhatIsStored) {
    ParamRecord refused = changed;
    refused.CellOverVoltage = 5000;
    ASSERT_TRUE(WriteParamFile(dir.File("refused.fig"), refused).ok);
    auto stores = [&] {
        int n = 0;
        board.Board().WithState([&](sim::BoardState& s) { n = s.params.stores; });
        return n;
    };

    struct Case {
        std::string args;
        const char* boardCommand;  // for `kxr board`'s input first, or nullptr
        int exitStatus;
        std::string output;  // in stdout + stderr
        int stores;          // the board's stores so far
        size_t backups;      // backups so far
    };
    const Case cases[] = {
        {"params diff " + dir.File("board.fig") + " " + dir.File("changed.fig"), nullptr, 0,
         "2 register(s) differ", 0, 0},
        {"params write " + dir.File("changed.fig"), nullptr, 2, "give --yes", 0, 0},
        {"params write --yes " + dir.File("refused.fig"), nullptr, 4,
         "nothing was sent to the board", 0, 0},
        {"params write --dry-run " + dir.File("changed.fig"), nullptr, 0,
         "dry run: nothing was written", 0, 0},
        {"params write --yes " + dir.File("changed.fig"), nullptr, 0,
         "written, stored and read back", 1, 1},
        {"params diff " + dir.File("changed.fig"), nullptr, 0, "no parameter register differs", 1,
         1},
        {"params write --yes " + dir.File("changed.fig"), nullptr, 0, "nothing to write", 1, 2},
        {"params write --yes " + dir.File("board.fig"), "storeother reg 0x24", 6,
         "0x24: wrote " + std::to_string(original.CellOverVoltage) + ", reads " +
             std::to_string(changed.CellOverVoltage),
         2, 3},
    };
    for (const Case& c : cases) {
        if (c.boardCommand) {
            ASSERT_EQ(sim::ApplyFaultCommand(board.Board(), c.boardCommand), "ok");
        }
        const KxrProgram::Run r = kxr.Exec(c.args + onBoard, KxrProgram::Output::Merged);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.output), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(stores(), c.stores) << c.args;
        EXPECT_EQ(FilesIn(dir.File("data/KXRTools/backups")).size(), c.backups) << c.args;
    }
    // One backup is the board as it was before anything was written, byte for byte.
    int original_backups = 0;
    for (const std::string& name : FilesIn(dir.File("data/KXRTools/backups")))
        original_backups += test::ReadFileBytes(dir.File("data/KXRTools/backups/" + name)) ==
                            test::ReadFileBytes(dir.File("board.fig"));
    EXPECT_EQ(original_backups, 1);
}

// Ctrl-C while the last register is being written: the store is not sent, the board leaves
// its setting mode storing nothing, and the command ends with 130 and one line.
TEST_F(ParamsWriteCommand, AnInterruptBeforeTheStoreStoresNothing) {
    // The read of 0x3F and then its write are answered 800 ms late.
    board.Board().AddFault(sim::Fault{sim::FaultKind::Delay, 800, 0x3F, 2});

    const pid_t pid = kxr.Start("params write --yes " + dir.File("changed.fig") + onBoard);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return board.Board().Faults().empty(); }));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(KxrProgram::WaitForExit(pid), 130);
    const std::string out = test::ReadFileBytes(kxr.OutFile());
    EXPECT_NE(out.find("kxr params write: interrupted: stopped after 2 of the writes; nothing was "
                       "stored, the board left its setting mode; the port is closed\n"),
              std::string::npos)
        << out;
    board.Board().WithState([](sim::BoardState& s) {
        EXPECT_FALSE(s.params.settingMode);
        EXPECT_EQ(s.params.stores, 0);
        EXPECT_EQ(s.params.regs, s.params.savedRegs);
    });
}

}  // namespace
}  // namespace kxr
