// A full parameter read (54 exchanges: enter the setting mode, 40 words, 8 byte pairs, 3 texts,
// the protection counters, leave) against the virtual board with line timing at 9600 baud,
// and a parameter write that changes all 48 registers (a read, the backup, enter, 48 writes,
// the store, the read-back).
//
// floor_ms is the line time of every request and answer (10 bit times a byte) plus the board's
// turnaround before each answer; the read has no pauses of its own. Real time should sit just
// above the floor; CPU time near zero (the reads wait in poll).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/comm_settings.h"
#include "link/frame.h"
#include "link/register_map.h"
#include "link/serial_port.h"
#include "params/param_table.h"
#include "params/param_write.h"
#include "params/read_worker.h"
#include "platform/port_names.h"
#include "sim/line_timing.h"
#include "sim/param_registers.h"
#include "sim/pty_board.h"

namespace {

using namespace kxr;

constexpr int kBaud = 9600;
constexpr int kBoardPort = 204;
constexpr size_t kFrameOverhead = 7;  // response frame around its data

double FloorMs(const sim::ParamBoardState& board) {
    size_t bytes = 2 * (kWriteRequestSize + kWriteResponseSize);  // enter and leave
    for (const ReadStep& s : ParamReadSteps()) {
        bytes += kReadRequestSize;
        switch (s.kind) {
            case ReadKind::Word:
            case ReadKind::BytePair:
                bytes += kReadResponseSize;
                break;
            case ReadKind::Text:
                bytes += kFrameOverhead + 1 +
                         board.texts[static_cast<size_t>(s.reg - reg::kFirstText)].size();
                break;
            case ReadKind::Counters:
                bytes += kFrameOverhead + 2 * board.counters.size() + board.counterTail.size();
                break;
        }
    }
    const double byteMs = 1000.0 * sim::kBitsPerByte / kBaud;
    return static_cast<double>(bytes) * byteMs + kReadParamsSteps * sim::kDefaultTurnaroundMs;
}

// The board with line timing at 9600 baud, frozen, as the configured port.
bool StartTimedBoard(sim::PtyBoard& board, benchmark::State& state) {
    if (!board.Start()) {
        state.SkipWithError("cannot start the virtual board");
        return false;
    }
    board.SetLineTiming(true, sim::kDefaultTurnaroundMs);
    board.Board().SetFrozen(true);
    RegisterPortPath(kBoardPort, board.DevicePath());
    CommSettings.CommPortNum = kBoardPort - 1;
    CommSettings.BaudRate = kBaud;
    return true;
}

void BM_ParamReadLineTimed(benchmark::State& state) {
    sim::PtyBoard board;
    if (!StartTimedBoard(board, state)) return;

    ParamRecord record{};
    int result = 0;
    ParamJob job;
    job.result = &result;
    job.record = &record;
    for (auto _ : state) {
        SetPortBusy();
        ReadParamsThread(job);
        if (result != 1) state.SkipWithError("the read failed");
    }
    sim::ParamBoardState params{sim::PackConfig{}};
    board.Board().WithState([&](sim::BoardState& s) { params = s.params; });
    state.counters["floor_ms"] = FloorMs(params);
}
BENCHMARK(BM_ParamReadLineTimed)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every register one step away from the board's: a valid record that differs everywhere.
ParamRecord EveryRegisterChanged(const ParamRecord& r) {
    ParamRecord out = r;
    for (const ReadStep& s : ParamReadSteps()) {
        if (!IsRegisterStep(s)) continue;
        const uint16_t step = s.kind == ReadKind::BytePair ? 0x0101 : 1;
        SetRegisterValue(out, s, static_cast<uint16_t>(RegisterValue(r, s) + step));
    }
    return out;
}

// floor_ms: two full reads (each as above) and 50 write exchanges (enter, 48 registers, the
// store); ratio_to_floor: the median write's time over it.
void BM_ParamWriteLineTimed(benchmark::State& state) {
    sim::PtyBoard board{sim::PackConfig{.cells = 16}};  // a factory set the page's checks take
    if (!StartTimedBoard(board, state)) return;
    char folder[] = "/tmp/kxr-bench-backups-XXXXXX";
    WriteOptions options;
    options.backupDirectory = ::mkdtemp(folder);

    ParamRecord records[2]{};
    ParamJob job;
    int result = 0;
    job.result = &result;
    job.record = &records[0];
    SetPortBusy();
    ReadParamsThread(job);
    records[1] = EveryRegisterChanged(records[0]);
    std::vector<double> ms;
    for (auto _ : state) {
        const ParamRecord& target = records[(ms.size() + 1) % 2];
        ParamWriter writer(options);
        const auto t0 = std::chrono::steady_clock::now();
        SetPortBusy();
        WriteOutcome out = writer.Prepare(target);
        if (out.result == WriteResult::Ready) out = writer.Commit();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        if (out.result != WriteResult::Written || writer.Diff().registers.size() != 48)
            state.SkipWithError("the write did not change every register");
    }
    sim::ParamBoardState params{sim::PackConfig{}};
    board.Board().WithState([&](sim::BoardState& s) { params = s.params; });
    const double byteMs = 1000.0 * sim::kBitsPerByte / kBaud;
    const double writes =
        50 * ((kWriteRequestSize + kWriteResponseSize) * byteMs + sim::kDefaultTurnaroundMs);
    const double floor = 2 * FloorMs(params) + writes;
    std::sort(ms.begin(), ms.end());
    state.counters["floor_ms"] = floor;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["ratio_to_floor"] = ms[ms.size() / 2] / floor;
    std::string cleanup = std::string("rm -rf ") + folder;
    if (std::system(cleanup.c_str()) != 0) state.SkipWithError("cannot remove the backups");
    ClearRegisteredPorts();
}
BENCHMARK(BM_ParamWriteLineTimed)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
