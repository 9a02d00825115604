#include <csignal>
#include <cstdio>

#include "commands.h"
#include "link/comm_settings.h"
#include "link/serial_port.h"
#include "monitor/data_log.h"
#include "monitor/monitor_pass.h"
#include "pack_report.h"
#include "platform/tick.h"
#include "port_options.h"

namespace kxr::cli {
namespace {

constexpr int kExitNoData = 3;
constexpr uint32_t kSleepSliceMs = 50;  // how quickly an interrupt is noticed between passes

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
    g_interrupted = 1;
}

void PrintHelp() {
    std::printf(
        "usage: kxr monitor [--port P] [--baud B] [--count N] [--interval MS] [--log FILE] "
        "[--json]\n"
        "Reads the pack (registers 0x03, 0x04, 0x05) once per interval (default 1000 ms), the\n"
        "first pass at once, until interrupted or N passes are done.\n"
        "  --log FILE  create or empty FILE and append the tab-separated data log to it\n"
        "  --json      one JSON object per pass on one line\n"
        "Exit status: 0 every pass read data; 1 the port could not be opened; 2 usage error;\n"
        "3 a pass read no data.\n");
}

}  // namespace

int CmdMonitor(const Args& argsIn) {
    Args args = argsIn;
    if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
        PrintHelp();
        return kExitOk;
    }
    if (!ApplyPortOptions(args)) return kExitUsage;
    long long count = 0;
    long long interval = kScanPeriodMs;
    std::string value;
    if (TakeOption(args, "--count", value) && (!ParseInt(value, count) || count < 1)) {
        std::fprintf(stderr, "kxr monitor: bad --count '%s'\n", value.c_str());
        return kExitUsage;
    }
    if (TakeOption(args, "--interval", value) &&
        (!ParseInt(value, interval) || interval < 1 || interval > 86400000)) {
        std::fprintf(stderr, "kxr monitor: bad --interval '%s'\n", value.c_str());
        return kExitUsage;
    }
    std::string logPath;
    const bool logging = TakeOption(args, "--log", logPath);
    const bool json = TakeFlag(args, "--json");
    if (!args.empty()) {
        std::fprintf(stderr, "kxr monitor: unexpected argument '%s'\n", args[0].c_str());
        return kExitUsage;
    }
    if (CommSettings.CommPortNum < 0) {
        std::fprintf(stderr,
                     "kxr monitor: no port chosen: give --port, or choose one with COM in the "
                     "window\n");
        return kExitPortFailed;
    }
    DataLog log;
    if (logging && !log.Begin(logPath)) {
        std::fprintf(stderr, "kxr monitor: Open file error! (%s)\n", logPath.c_str());
        return kExitUsage;
    }

    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    CSerialPort port;
    std::atomic<int> readStatus{0};
    MonitorParam param;
    param.post = [](int) {};  // no window: the result is printed below
    param.status = &g_PackStatus;
    param.readStatus = &readStatus;
    param.port = &port;

    int exitStatus = kExitOk;
    const uint32_t start = TickCount();
    for (long long pass = 1; !g_interrupted && (count == 0 || pass <= count); ++pass) {
        SetPortBusy();
        const MonitorPassResult r = MonitorThread(param);
        if (json)
            std::printf("%s\n", PassJson(r, g_PackStatus).c_str());
        else
            std::printf("%s\n", PassText(static_cast<int>(pass), r, g_PackStatus).c_str());
        std::fflush(stdout);
        if (r.readStatus == kReadStatusOpenFailed) {
            std::fprintf(stderr, "kxr monitor: cannot open %s: %s\n", DescribeCurrentPort().c_str(),
                         ErrorText(r.openError));
            return kExitPortFailed;
        }
        if (PassHasData(r.readStatus)) {
            if (logging) log.AppendLogRow(g_PackStatus);
        } else {
            exitStatus = kExitNoData;
        }
        if (count != 0 && pass == count) break;
        // Passes start on the ticks of a fixed period; a pass longer than the period is
        // followed at once by the next.
        const uint32_t elapsed = TickCount() - start;
        const uint32_t next =
            static_cast<uint32_t>((elapsed / interval + 1) * static_cast<uint64_t>(interval));
        while (!g_interrupted && TickCount() - start < next) {
            const uint32_t left = next - (TickCount() - start);
            SleepMs(left < kSleepSliceMs ? left : kSleepSliceMs);
        }
    }
    return exitStatus;
}

}  // namespace kxr::cli
