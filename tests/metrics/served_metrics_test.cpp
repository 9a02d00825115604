// `kxr monitor --metrics` as a program against the virtual board: the page it serves passes
// promtool's checks, a Prometheus server scrapes it, and an address it cannot bind ends the
// command before any pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "metrics/metrics_server.h"
#include "sim/pty_board.h"
#include "support/kxr_on_board.h"
#include "support/kxr_program.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

extern char** environ;

namespace kxr {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kPromtool = "/usr/bin/promtool";
constexpr const char* kPrometheus = "/usr/bin/prometheus";
constexpr milliseconds kScrapeInterval{1000};
// Prometheus opening its database and loading the configuration on a busy machine.
constexpr std::chrono::seconds kPrometheusStartLimit{60};
// A query, and this machine's scheduling, beyond the scrapes themselves.
constexpr milliseconds kQuerySlack{1000};
constexpr std::chrono::seconds kPrometheusStopLimit{10};

bool Executable(const char* path) {
    return ::access(path, X_OK) == 0;
}

// Ends a child: `sig` first, SIGKILL when it is still there after `limit`.
void EndChild(pid_t& pid, int sig, std::chrono::seconds limit) {
    if (pid <= 0) return;
    ::kill(pid, sig);
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    pid = -1;
}

// The first match of `re` in `text` (group 1), or empty.
std::string Find(const std::string& text, const std::string& re) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(re)) ? m[1].str() : std::string();
}

class ServedMetrics : public test::KxrOnBoard {
  protected:
    void TearDown() override {
        EndChild(monitor, SIGKILL, std::chrono::seconds(5));
        EndChild(prometheus, SIGTERM, kPrometheusStopLimit);
    }

    std::string MonitorOutput() const { return test::ReadFileBytes(kxr.OutFile()); }

    // `kxr monitor --json --metrics <at> <more>` in the background.
    void StartMonitor(const std::string& at, int intervalMs, const std::string& more = "") {
        monitor = kxr.Start("monitor" + OnBoard() + "--json --interval " +
                            std::to_string(intervalMs) + " --metrics " + at + " " + more);
        ASSERT_GT(monitor, 0);
    }
    // The port the monitor says it serves on.
    int ServedPort() const {
        std::string port;
        test::WaitUntil([&] {
            port = Find(MonitorOutput(), R"re(metrics on http://127\.0\.0\.1:(\d+)/metrics)re");
            return !port.empty();
        });
        return port.empty() ? 0 : std::stoi(port);
    }
    // The pack voltage of the first pass, as its JSON line gives it (empty: no pass).
    std::string FirstPassVolts() const {
        std::string volts;
        test::WaitUntil([&] {
            volts = Find(MonitorOutput(), R"re("pack_voltage_v": ([0-9.]+))re");
            return !volts.empty();
        });
        return volts;
    }
    // Ctrl-C: the monitor ends after the pass under way.
    int Interrupt() {
        ::kill(monitor, SIGINT);
        const int status = test::KxrProgram::WaitForExit(monitor);
        monitor = -1;
        return status;
    }

    pid_t monitor = -1;
    pid_t prometheus = -1;
};

TEST_F(ServedMetrics, ThePagePassesPromtoolAndCarriesThePassFigures) {
    ASSERT_TRUE(Executable(kPromtool)) << kPromtool << " missing: run scripts/setup.sh";
    StartMonitor("127.0.0.1:0", 200, "--log " + dir.File("pack.xls"));
    const int port = ServedPort();
    ASSERT_GT(port, 0) << MonitorOutput();
    const std::string volts = FirstPassVolts();
    ASSERT_FALSE(volts.empty()) << MonitorOutput();

    const test::HttpReply page = test::HttpGet(port, "/metrics");
    ASSERT_EQ(page.status, 200) << page.body;
    const std::string served = Find(
        page.body, "kxr_pack_voltage_volts\\{board=\"" + board.DevicePath() + "\"\\} ([0-9.]+)\n");
    ASSERT_FALSE(served.empty()) << page.body;
    EXPECT_DOUBLE_EQ(std::stod(served), std::stod(volts));
    EXPECT_NE(page.body.find("kxr_cell_voltage_volts{board=\""), std::string::npos);
    // Each pass with its row of the data log (a scrape may fall between the two counts).
    const std::string passes =
        Find(page.body, R"re(kxr_passes_total\{board="[^"]+",outcome="ok"\} (\d+)\n)re");
    const std::string rows =
        Find(page.body, R"re(kxr_log_rows_written_total\{board="[^"]+",log="data"\} (\d+)\n)re");
    ASSERT_NE(passes, "") << page.body;
    ASSERT_NE(rows, "") << page.body;
    EXPECT_GE(std::stoi(rows), 1);
    EXPECT_LE(std::stoi(passes) - std::stoi(rows), 1) << page.body;
    EXPECT_GE(std::stoi(passes) - std::stoi(rows), 0) << page.body;

    // promtool reads the page on its standard input and says nothing when it has no remark.
    const std::string file = dir.File("page.txt"), remarks = dir.File("promtool.out");
    test::WriteFileBytes(file, page.body);
    const int rc = std::system(("timeout 30 " + std::string(kPromtool) + " check metrics < " +
                                file + " > " + remarks + " 2>&1")
                                   .c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << test::ReadFileBytes(remarks);
    EXPECT_EQ(test::ReadFileBytes(remarks), "");

    EXPECT_EQ(Interrupt(), 130) << MonitorOutput();
    // The server ended with the monitor.
    EXPECT_EQ(test::HttpGet(port, "/metrics").status, 0);
}

TEST_F(ServedMetrics, AnAddressThatCannotBeServedEndsTheCommandBeforeAnyPass) {
    // A port this test holds.
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(held, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(held, 1), 0);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string taken = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    struct Case {
        std::string address;
        std::string message;
    };
    const std::vector<Case> cases = {
        {taken, "kxr monitor: cannot serve metrics on " + taken + ": Address already in use\n"},
        // A documentation address: no interface of this machine has it.
        {"192.0.2.1:9464",
         "kxr monitor: cannot serve metrics on 192.0.2.1:9464: Cannot assign "
         "requested address\n"},
        {"127.0.0.1", "kxr monitor: bad --metrics '127.0.0.1': no port in '127.0.0.1'\n"},
        {"[::1]:0", metrics::ServesIpv6() ? ""
                                          : "kxr monitor: cannot serve metrics on [::1]:0: the "
                                            "HTTP server library has no IPv6; give an IPv4 "
                                            "address (127.0.0.1)\n"},
        {"''", "kxr monitor: --metrics needs an address: ADDR:PORT or PORT\n"},
    };
    for (const Case& c : cases) {
        if (c.message.empty()) continue;  // served where the library has IPv6
        const test::KxrProgram::Run r =
            kxr.Exec("monitor" + OnBoard() + "--count 1 --metrics " + c.address);
        EXPECT_EQ(r.exitStatus, 2) << c.address;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "") << c.address << ": no pass runs";
    }
    ::close(held);
}

TEST_F(ServedMetrics, APrometheusServerSeesThePackWithinTwoScrapes) {
    ASSERT_TRUE(Executable(kPrometheus)) << kPrometheus << " missing: run scripts/setup.sh";
    // The monitor serves first, on a port the system gives it (a port chosen here beforehand
    // could be taken by another program before the monitor binds it), with the board silent:
    // the page has no pack figures until the board answers.
    board.Board().AddFault({sim::FaultKind::Silence, 0, sim::kAllRegisters, sim::kUntilCleared});
    StartMonitor("127.0.0.1:0", 1000);
    const int exporterPort = ServedPort();
    ASSERT_GT(exporterPort, 0) << MonitorOutput();
    const int promPort = test::FreeLoopbackPort();
    ASSERT_GT(promPort, 0);
    const std::string exporter = "127.0.0.1:" + std::to_string(exporterPort);
    const std::string interval = std::to_string(kScrapeInterval.count()) + "ms";
    test::WriteFileBytes(dir.File("prometheus.yml"),
                         "global:\n"
                         "  scrape_interval: " +
                             interval +
                             "\n"
                             "  scrape_timeout: " +
                             interval +
                             "\n"
                             "scrape_configs:\n"
                             "  - job_name: kxr\n"
                             "    static_configs:\n"
                             "      - targets: ['" +
                             exporter + "']\n");

    // Prometheus on this machine only, with its database in the test's folder.
    const std::string config = "--config.file=" + dir.File("prometheus.yml");
    const std::string storage = "--storage.tsdb.path=" + dir.File("tsdb");
    const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(promPort);
    const std::vector<std::string> args = {kPrometheus, config, storage, listen,
                                           "--log.level=warn"};
    std::vector<char*> argv;
    for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    const std::string log = dir.File("prometheus.log");
    posix_spawn_file_actions_addopen(&io, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&io, 1, 2);
    const int spawned = ::posix_spawn(&prometheus, kPrometheus, &io, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&io);
    ASSERT_EQ(spawned, 0);

    // Started: it answers, has taken the exporter as a target (its discovery passes targets on
    // a few seconds after start) and has scraped it, without a pack so far.
    const auto startLimit = Clock::now() + kPrometheusStartLimit;
    while (test::HttpGet(promPort, "/api/v1/targets").body.find("\"health\":\"up\"") ==
           std::string::npos) {
        ASSERT_LT(Clock::now(), startLimit) << test::ReadFileBytes(log);
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_EQ(Find(test::HttpGet(exporterPort, "/metrics").body, "(kxr_pack_voltage_volts\\{)"),
              "");

    board.Board().ClearFaults();
    const std::string volts = FirstPassVolts();
    const auto firstPass = Clock::now();
    ASSERT_FALSE(volts.empty()) << MonitorOutput();

    // Two scrapes after the first pass at the latest, the query answers with its figure.
    const auto limit = firstPass + 2 * kScrapeInterval + kQuerySlack;
    std::string answer;
    std::string value;
    while (value.empty() && Clock::now() < limit) {
        answer = test::HttpGet(promPort, "/api/v1/query?query=kxr_pack_voltage_volts").body;
        value = Find(answer, R"re("value":\[[0-9.]+,"([^"]+)"\])re");
        if (value.empty()) std::this_thread::sleep_for(milliseconds(50));
    }
    const auto seenAfter =
        std::chrono::duration_cast<milliseconds>(Clock::now() - firstPass).count();
    ASSERT_FALSE(value.empty()) << "nothing after " << seenAfter << " ms: " << answer << "\n"
                                << test::ReadFileBytes(log);
    RecordProperty("seen_after_first_pass_ms", std::to_string(seenAfter));
    EXPECT_DOUBLE_EQ(std::stod(value), std::stod(volts));
    EXPECT_NE(answer.find("\"job\":\"kxr\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"board\":\"" + board.DevicePath() + "\""), std::string::npos) << answer;
    std::printf("kxr_pack_voltage_volts seen by Prometheus %lld ms after the first pass\n",
                static_cast<long long>(seenAfter));
}

}  // namespace
}  // namespace kxr
