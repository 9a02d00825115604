// `kxr board` as a program: its first line, its commands on standard input, its exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "link/register_io.h"
#include "link/register_map.h"
#include "link/serial_port.h"
#include "support/temp_dir.h"

// Passed to `posix_spawn` so the child inherits the test's environment.
extern char** environ;

namespace kxr::sim::test {
namespace {

// `KXR_BINARY_DIR` comes from the build; the fixture skips every test when this file is not
// executable.
const std::string kKxr = std::string(KXR_BINARY_DIR) + "/cli/kxr";
constexpr int kLineTimeoutMs = 5000;

// The program with pipes on its standard input and output.
class Child {
  public:
    explicit Child(const std::vector<std::string>& args) {
        int in[2], out[2];
        // The pipes are close-on-exec so the parent's ends do not stay open in the child. The
        // descriptors `dup2` makes on 0 and 1 do not carry the flag. A failed `pipe2` leaves
        // `pid_` at -1, so `Started` is false.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kKxr.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // A failed spawn sets `pid_` to -1, but the pipe ends are still closed and kept as below.
        if (posix_spawn(&pid_, kKxr.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        // The child's ends were closed above, so closing `stdin_` gives the child end of input,
        // and reads on `stdout_` see end of file once the child exits.
        stdin_ = in[1];
        stdout_ = out[0];
    }
    // A child still running is killed and reaped; `Terminate` and `Wait` set `pid_` to -1, so the
    // destructor does not signal it again.
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdin_ >= 0) ::close(stdin_);
        if (stdout_ >= 0) ::close(stdout_);
    }
    bool Started() const { return pid_ > 0; }
    void Send(const std::string& line) {
        const std::string s = line + "\n";
        // A short write fails the test and returns from `Send`.
        ASSERT_EQ(::write(stdin_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    void CloseInput() {
        ::close(stdin_);
        stdin_ = -1;
    }
    // The next line of output, or "<timeout>".
    std::string Line() {
        // The 5000 ms limit runs from the start of this call across every read it needs. `buffer_`
        // keeps any bytes past the first newline for the next call.
        const auto t0 = std::chrono::steady_clock::now();
        for (;;) {
            const size_t eol = buffer_.find('\n');
            if (eol != std::string::npos) {
                std::string line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                return line;
            }
            const auto left =
                kLineTimeoutMs - std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - t0)
                                     .count();
            pollfd p{stdout_, POLLIN, 0};
            char buf[256];
            ssize_t n = 0;
            // Short-circuiting polls only while time is left and reads only when `poll` reports
            // data. End of file and read errors also give "<timeout>".
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0 ||
                (n = ::read(stdout_, buf, sizeof(buf))) <= 0)
                return "<timeout>";
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }
    // Exit status after SIGTERM, or -1.
    int Terminate() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const pid_t p = ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // The exit code is returned only for a normal exit; a child ended by a signal gives -1.
        return p > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Wait() {
        int status = 0;
        const pid_t p = ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return p > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

class KxrBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access(kKxr.c_str(), X_OK) != 0) GTEST_SKIP() << kKxr << " not built";
    }
};

TEST_F(KxrBoard, LinksTheFirstFreePortServesAndTakesCommands) {
    kxr::test::TempDir dir;
    ::symlink("/dev/null", dir.File("COM129").c_str());  // taken: the board picks 130
    Child board({"board", "--port-dir", dir.Path(), "--cells", "8", "--sensors", "3"});
    ASSERT_TRUE(board.Started());
    const std::string first = board.Line();
    ASSERT_EQ(first.rfind("COM130 /dev/pts/", 0), 0u) << first;

    CSerialPort port;
    ASSERT_EQ(port.OpenPath(dir.File("COM130"), 9600, 0), 1);
    uint8_t block[kBlockBufferSize];
    ASSERT_EQ(ReadBlock(port, reg::kCellVoltages, block), 1);
    EXPECT_EQ(block[0], 16);
    ASSERT_EQ(ReadBlock(port, reg::kBasicInfo, block), 1);
    EXPECT_EQ(block[0], 23 + 6);

    // One error-status fault is added, so the next cell-voltage read fails with `ErrorStatus`.
    board.Send("error reg 0x04 count 1");
    EXPECT_EQ(board.Line(), "ok");
    board.Send("frobnicate");
    // An unknown command is answered with an error line, and the board goes on serving.
    EXPECT_EQ(board.Line().rfind("error: ", 0), 0u);
    Error why = Error::None;
    EXPECT_EQ(ReadBlock(port, reg::kCellVoltages, block, nullptr, &why), 0);
    EXPECT_EQ(why, Error::ErrorStatus);

    // End of input keeps it serving; a hang-up brings a new first line.
    board.Send("hangup");
    EXPECT_EQ(board.Line(), "ok");
    // Closing input does not stop the board. The `hangup` added above, with its default count of 1
    // and all registers, drops the line on the next request.
    board.CloseInput();
    EXPECT_EQ(ReadBlock(port, reg::kBasicInfo, block, nullptr, &why), 0);
    EXPECT_EQ(why, Error::DeviceGone);
    port.Close();
    // After the hang-up and the port close, the board prints a new first line under the same
    // COM130 name, and that link opens and answers again.
    EXPECT_EQ(board.Line().rfind("COM130 /dev/pts/", 0), 0u);
    ASSERT_EQ(port.OpenPath(dir.File("COM130"), 9600, 0), 1);
    EXPECT_EQ(ReadBlock(port, reg::kBasicInfo, block), 1);
    port.Close();

    // SIGTERM ends the board with status 0, and the COM130 link is removed, so `lstat` fails.
    EXPECT_EQ(board.Terminate(), 0);
    struct stat st {};
    EXPECT_NE(::lstat(dir.File("COM130").c_str(), &st), 0);
}

TEST_F(KxrBoard, BadOptionsAreAUsageError) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"board", "--cells", "0"},
                                                 {"board", "--sensors", "9"},
                                                 {"board", "--com", "x"},
                                                 {"board", "--bogus"}}) {
        // Each bad option makes the program exit on its own with status 2, without any input;
        // `args[1]` names the case in a failure.
        Child board(args);
        ASSERT_TRUE(board.Started());
        EXPECT_EQ(board.Wait(), 2) << args[1];
    }
}

}  // namespace
}  // namespace kxr::sim::test
