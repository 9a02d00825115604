// Soak run of the monitoring loop with the data log on: N passes (a day at one a second by
// default) at full speed on the in-process line and a manual clock, while the log's folder is
// deleted and re-created and the log's file system fills up and is freed again. Every pass
// with fresh pack data must end as a row written or a row counted lost, never as neither.
//
// usage: soak [--passes N] [--dir DIR]
// The full file system is a file-size limit (setrlimit RLIMIT_FSIZE): it needs no privilege
// and fails the log's writes with EFBIG the way a full disk fails them with ENOSPC.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "link/comm_settings.h"
#include "link/pack_status.h"
#include "link/serial_port.h"
#include "monitor/data_log.h"
#include "monitor/monitor_pass.h"
#include "monitor/monitor_run.h"
#include "platform/tick.h"
#include "sim/in_process_board.h"

namespace {

using namespace kxr;
namespace fs = std::filesystem;

constexpr long long kDefaultPasses = 86400;
constexpr int kPort = 240;
constexpr int kBaud = 9600;
constexpr long long kNoDataEvery = 97;     // a pass whose cell voltages go unanswered
constexpr long long kFolderGoneFor = 500;  // passes while the log's folder is missing
constexpr long long kDiskFullFor = 500;    // passes while the file system is full

struct Counts {
    long long passes = 0;
    long long withData = 0;
    long long written = 0;
    long long lost = 0;
    long long skipped = 0;
    long long causes = 0;  // lost rows that carried a cause not met before
};

void SetFileSizeLimit(rlim_t bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
    long long passes = kDefaultPasses;
    std::string dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--passes")
            passes = std::atoll(argv[i + 1]);
        else if (a == "--dir")
            dir = argv[i + 1];
    }
    if (passes < 8) {
        std::fprintf(stderr, "soak: --passes must be at least 8\n");
        return 2;
    }
    if (dir.empty())
        dir = (fs::temp_directory_path() / ("kxr-soak-" + std::to_string(::getpid()))).string();
    const fs::path logDir = fs::path(dir) / "log";
    fs::create_directories(logDir);
    // A write beyond the file-size limit raises SIGXFSZ, which would end the program: the
    // write's EFBIG is what the log must handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);

    ManualClock clock;
    ScopedClock useClock(clock);
    sim::InProcessBoard board;
    board.AttachAsCom(kPort);
    CommSettings.CommPortNum = kPort - 1;
    CommSettings.BaudRate = kBaud;

    DataLog log;
    log.BeginAppending((logDir / "pack.xls").string());
    CSerialPort port;
    PackStatus status;
    MonitorRun monitor(port, status, &log);

    const long long folderGoneAt = passes / 4, diskFullAt = passes / 2;
    Counts c;
    const auto t0 = std::chrono::steady_clock::now();
    for (long long pass = 1; pass <= passes; ++pass) {
        if (pass == folderGoneAt) fs::remove_all(logDir);
        if (pass == folderGoneAt + kFolderGoneFor) fs::create_directories(logDir);
        if (pass == diskFullAt) SetFileSizeLimit(1);  // every append now fails
        if (pass == diskFullAt + kDiskFullFor) SetFileSizeLimit(original.rlim_cur);
        if (pass % kNoDataEvery == 0)
            board.Board().AddFault(sim::Fault{sim::FaultKind::Silence, 0, 0x04, 1});

        const MonitorRun::Pass p = monitor.RunPass();
        ++c.passes;
        if (PassHasFreshPack(p.result)) ++c.withData;
        const LogRowResult& row = p.logRow;
        switch (row.outcome) {
            case LogRowOutcome::Written:
                ++c.written;
                break;
            case LogRowOutcome::Lost:
                ++c.lost;
                if (row.newCause) ++c.causes;
                break;
            case LogRowOutcome::Skipped:
                ++c.skipped;
                break;
            case LogRowOutcome::NotLogging:
                break;
        }
        clock.Advance(std::chrono::milliseconds(kScanPeriodMs));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    SetFileSizeLimit(original.rlim_cur);

    const bool countsAgree = c.written == log.RowsWritten() && c.lost == log.RowsLost() &&
                             c.skipped == log.RowsSkipped();
    const bool nothingVanished = c.written + c.lost == c.withData;
    std::printf(
        "passes %lld, with fresh pack data %lld, rows written %lld, rows lost %lld (%lld causes "
        "reported), passes skipped %lld, %.1f s (%.0f passes/s)\n",
        c.passes, c.withData, c.written, c.lost, c.causes, c.skipped, seconds,
        static_cast<double>(c.passes) / seconds);
    std::printf("written + lost = passes with data: %s; the log's own counts agree: %s\n",
                nothingVanished ? "yes" : "NO", countsAgree ? "yes" : "NO");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return nothingVanished && countsAgree && c.lost > 0 && c.written > 0 ? 0 : 1;
}
