// The MODBUS test against libmodbus acting as the device: an RTU server at address 3 on one
// end of a socat pseudo-terminal pair, the tool's exchange on the other. The request and its
// CRC must be what the server accepts, and the reply the tool shows must be the server's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../service_test_util.h"
#include "service/modbus.h"
#include "service/service_session.h"

#ifdef KXR_HAVE_LIBMODBUS
#include <modbus.h>
#endif

// Handed to posix_spawnp so socat inherits the test's environment, including the PATH it is looked
// up on.
extern char** environ;

namespace kxr {
namespace {

constexpr int kReadyLimitMs = 5000;  // for socat to report both ends and start relaying
constexpr int kServerPollMs = 20;    // how often the server looks at its stop flag
constexpr int kServerAddress = 3;
constexpr int kHoldingRegisters = 16;
// The line in socat's -d -d log that marks it as relaying; Start waits for it.
constexpr const char* kSocatReady = "starting data transfer loop";
// The prefix of each log line that names a pseudo-terminal; the path follows it up to the end of
// the line.
constexpr const char* kSocatPty = "PTY is ";

// Walks PATH split at ':' and reports whether some entry holds an executable file of that name.
// Empty entries are skipped, and the loop stops after the last entry whether or not PATH ends with
// ':'.
bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// socat relaying between two pseudo-terminals. Start returns once socat has named both ends
// and said that it relays (its -d -d log on standard error), so nothing is sent too early.
class SocatPair {
  public:
    // Stops socat and reaps it before closing the read end of its log pipe; a pid of -1 means
    // socat never started.
    ~SocatPair() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (log_ >= 0) ::close(log_);
    }

    bool Start(std::string& why) {
        // The pipe carries socat's standard error to this process. O_CLOEXEC keeps both ends out
        // of the child, except for the copy dup2 makes on its standard error.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            why = "pipe failed";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        const char* argv[] = {"socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0", nullptr};
        const int rc =
            ::posix_spawnp(&pid_, "socat", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        log_ = fds[0];
        // posix_spawnp returns the error number instead of setting errno, so rc itself goes to
        // strerror. pid_ is reset so the destructor kills nothing.
        if (rc != 0) {
            pid_ = -1;
            why = std::string("cannot start socat: ") + std::strerror(rc);
            return false;
        }
        std::string text;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyLimitMs);
        // Reads the log until the ready line appears, each poll waiting only for what is left of
        // the 5 s limit; any failure message carries the log read so far.
        while (text.find(kSocatReady) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{log_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
                why = "socat did not become ready: " + text;
                return false;
            }
            char buf[512];
            const ssize_t n = ::read(log_, buf, sizeof(buf));
            if (n <= 0) {
                why = "socat ended: " + text;
                return false;
            }
            text.append(buf, static_cast<size_t>(n));
        }
        // Each 'PTY is ' occurrence names one end, taken up to the next CR or LF; the first end
        // goes to the server, the second to the tool.
        for (size_t at = text.find(kSocatPty); at != std::string::npos;
             at = text.find(kSocatPty, at + 1)) {
            const size_t from = at + std::strlen(kSocatPty);
            ends_.push_back(text.substr(from, text.find_first_of("\r\n", from) - from));
        }
        if (ends_.size() != 2) {
            why = "socat did not name two ends: " + text;
            return false;
        }
        return true;
    }

    const std::string& End(size_t i) const { return ends_[i]; }

  private:
    pid_t pid_ = -1;
    int log_ = -1;
    std::vector<std::string> ends_;
};

#ifdef KXR_HAVE_LIBMODBUS

// libmodbus answering read requests at address 3 from holding registers 0 ... 15, on a thread
// of its own; it keeps every request it received.
class ModbusServer {
  public:
    // stop_ is set and the thread joined before the context is closed, because Serve uses ctx_ and
    // map_ until it returns.
    ~ModbusServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (ctx_) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
        if (map_) modbus_mapping_free(map_);
    }

    bool Start(const std::string& device, std::string& why) {
        // An RTU context at the tool's test baud rate with no parity, 8 data bits and 1 stop bit.
        // It answers as address 3, with 16 holding registers and no other tables.
        ctx_ = modbus_new_rtu(device.c_str(), test::kTestBaud, 'N', 8, 1);
        map_ = modbus_mapping_new(0, 0, kHoldingRegisters, 0);
        if (!ctx_ || !map_ || modbus_set_slave(ctx_, kServerAddress) != 0 ||
            modbus_connect(ctx_) != 0) {
            why = std::string("libmodbus: ") + modbus_strerror(errno);
            return false;
        }
        // Register i holds 0x1100 * i + 0x64, so its high byte is 0x11 * i and its low byte 0x64:
        // register 2 is 0x2264, register 15 is 0xFF64.
        for (int i = 0; i < kHoldingRegisters; ++i)
            map_->tab_registers[i] = static_cast<uint16_t>(0x1100 * i + 0x64);
        // The thread starts only after the context is connected and the registers are filled.
        thread_ = std::thread([this] { Serve(); });
        return true;
    }

    // Returns a copy taken under the lock, since the server thread may append at the same time.
    std::vector<std::vector<uint8_t>> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Read without the lock; the values are set in Start, and the tests here send only read
    // requests.
    uint16_t Register(int i) const { return map_->tab_registers[i]; }

  private:
    // The 20 ms poll timeout bounds how long the destructor waits for this loop to see stop_. Each
    // accepted request is recorded before it is answered, so it shows in Requests once the tool
    // has its reply.
    void Serve() {
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            pollfd p{modbus_get_socket(ctx_), POLLIN, 0};
            if (::poll(&p, 1, kServerPollMs) <= 0) continue;
            const int n = modbus_receive(ctx_, query);
            if (n <= 0) continue;  // not for this address, or a broken frame
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.emplace_back(query, query + n);
            }
            modbus_reply(ctx_, query, n, map_);
        }
    }

    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> requests_;
};

#endif

class ModbusPeerTest : public ::testing::Test {
  protected:
    // Skips rather than fails when libmodbus or socat is missing. Otherwise the server takes
    // socat's first end, and the tool's port is set to the second.
    void SetUp() override {
#ifndef KXR_HAVE_LIBMODBUS
        GTEST_SKIP() << "built without libmodbus (install libmodbus-dev)";
#else
        if (!OnPath("socat")) GTEST_SKIP() << "socat is not installed";
        std::string why;
        ASSERT_TRUE(socat.Start(why)) << why;
        ASSERT_TRUE(server.Start(socat.End(0), why)) << why;
        test::UsePort(socat.End(1));
#endif
    }
    void TearDown() override {
        test::ResetPort();
    }

    // Send returns false when it accepts the fields and starts; the outcome is read only after the
    // exchange has signalled done.
    const ModbusOutcome& Send(const ModbusFields& fields) {
        EXPECT_FALSE(session.Send(fields, TickCount()));
        EXPECT_TRUE(test::RunToCompletion(session, done));
        return session.OnExchangeDone();
    }

    // Declared before the server, so the server is destroyed first and closes its end while socat
    // still runs.
    SocatPair socat;
#ifdef KXR_HAVE_LIBMODBUS
    ModbusServer server;
#endif
    test::Completion done;
    ModbusSession session{[this] { done.Notify(); }};
};

#ifdef KXR_HAVE_LIBMODBUS

// Formats the low byte as two upper-case hex digits and two blanks, the four characters per byte
// the tool's reply text uses.
std::string Hex2(unsigned v) {
    char t[8];
    std::snprintf(t, sizeof(t), "%02X  ", v & 0xFFu);
    return t;
}

TEST_F(ModbusPeerTest, TheServerTakesTheRequestAndTheToolShowsItsReply) {
    // Address 3, function 3, starting at register 2, three registers.
    const ModbusOutcome& out = Send({3, 3, 2, 3});
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::vector<uint8_t> received = server.Requests().front();
    // libmodbus checked the CRC before it handed the request over.
    EXPECT_EQ(received,
              std::vector<uint8_t>(session.Request(), session.Request() + kModbusRequestSize));
    EXPECT_EQ(session.RequestText(), FormatModbusBytes(received.data(), received.size()));

    EXPECT_EQ(out.result, ModbusResult::Ok);
    EXPECT_FALSE(out.prompt);  // the server's CRC matched the tool's
    // The reply's head is address 3, function 3 and a count of 6 bytes. The three registers follow
    // high byte first, for example register 2 as '22  64  '.
    std::string data = "03  03  06  ";
    for (int r = 2; r < 5; ++r) data += Hex2(server.Register(r) >> 8) + Hex2(server.Register(r));
    ASSERT_TRUE(out.replyText);
    // 3 head bytes, 6 data bytes and 2 CRC bytes at four characters each make 44.
    ASSERT_EQ(out.replyText->size(), (3 + 6 + 2) * 4u);
    // Only the part before the CRC is compared with the server's registers.
    EXPECT_EQ(out.replyText->substr(0, data.size()), data);
}

TEST_F(ModbusPeerTest, AnExceptionFromTheServerShowsAsAnErrorCode) {
    const ModbusOutcome& out = Send({3, 3, kHoldingRegisters, 1});  // one past its registers
    EXPECT_EQ(out.result, ModbusResult::Exception);
    EXPECT_EQ(out.prompt, (Prompt{"返回错误代码", std::string("Prompt"), PromptIcon::Information}));
    ASSERT_TRUE(out.replyText);
    EXPECT_EQ(out.replyText->substr(0, 6), "038302");  // illegal data address
    EXPECT_EQ(out.replyText->size(), 8u);              // four bytes without blanks
}

TEST_F(ModbusPeerTest, ARequestForAnotherAddressIsNotAnswered) {
    // The server answers only address 3, so nothing comes back and the tool finds no length; the
    // server records no request for it.
    const ModbusOutcome& out = Send({1, 3, 0, 1});
    EXPECT_EQ(out.result, ModbusResult::NoLength);
    EXPECT_EQ(out.prompt,
              (Prompt{"读取长度失败,请重试!", std::string("Prompt"), PromptIcon::Information}));
    EXPECT_TRUE(server.Requests().empty());
}

#else

// Gives the fixture a test, so its SetUp reports the skip when built without libmodbus.
TEST_F(ModbusPeerTest, NeedsLibmodbus) {}

#endif

}  // namespace
}  // namespace kxr
