// One monitoring pass against the virtual board with line timing at 9600 baud. The floor of a
// pass is the settling wait, the two gaps between reads, the line time of the three exchanges
// (request and answer bytes at 10 bit times each) and the board's turnaround per exchange.
// Real time should sit just above the floor (ratio_to_floor, the pass's own time over it); CPU
// time near zero (waits sleep).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "link/comm_settings.h"
#include "link/frame.h"
#include "link/serial_port.h"
#include "monitor/monitor_pass.h"
#include "platform/port_names.h"
#include "sim/line_timing.h"
#include "sim/pty_board.h"

namespace {

constexpr int kBaud = 9600;
constexpr int kBoardPort = 200;

double FloorMs(int cells, int sensors, size_t versionLength) {
    const size_t requests = 3 * kxr::kReadRequestSize;
    const size_t answers = (7 + 23 + 2 * sensors) + (7 + 2 * cells) + (7 + versionLength);
    const double byteMs = 10.0 * 1000.0 / kBaud;
    return kxr::kPassSettleMs + 2.0 * kxr::kPassGapMs + (requests + answers) * byteMs +
           3.0 * kxr::sim::kDefaultTurnaroundMs;
}

void BM_MonitorPassLineTimed(benchmark::State& state) {
    const int cells = static_cast<int>(state.range(0));
    kxr::sim::PackConfig config;
    config.cells = cells;
    config.sensors = 2;
    kxr::sim::PtyBoard board(config);
    if (!board.Start()) {
        state.SkipWithError("cannot start the virtual board");
        return;
    }
    board.SetLineTiming(true, kxr::sim::kDefaultTurnaroundMs);
    kxr::RegisterPortPath(kBoardPort, board.DevicePath());
    kxr::CommSettings.CommPortNum = kBoardPort - 1;
    kxr::CommSettings.BaudRate = kBaud;

    kxr::CSerialPort port;
    std::atomic<int> readStatus{0};
    kxr::MonitorParam param;
    param.status = &kxr::g_PackStatus;
    param.readStatus = &readStatus;
    param.port = &port;
    double ms = 0;
    for (auto _ : state) {
        kxr::SetPortBusy();
        const auto t0 = std::chrono::steady_clock::now();
        const kxr::MonitorPassResult r = kxr::MonitorThread(param);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                  .count();
        if (r.readStatus != kxr::kReadStatusSuccess) state.SkipWithError("pass read no data");
    }
    const double floor = FloorMs(cells, config.sensors, config.hardwareVersion.size());
    state.counters["floor_ms"] = floor;
    state.counters["ratio_to_floor"] = ms / static_cast<double>(state.iterations()) / floor;
}
BENCHMARK(BM_MonitorPassLineTimed)
    ->Arg(4)
    ->Arg(16)
    ->Arg(32)
    ->Iterations(60)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
