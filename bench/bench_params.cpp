// A full parameter read (54 exchanges: enter the setting mode, 40 words, 8 byte pairs, 3 texts,
// the protection counters, leave) against the virtual board with line timing at 9600 baud.
//
// floor_ms is the line time of every request and answer (10 bit times a byte) plus the board's
// turnaround before each answer; the read has no pauses of its own. Real time should sit just
// above the floor; CPU time near zero (the reads wait in poll).
#include <benchmark/benchmark.h>

#include "link/comm_settings.h"
#include "link/frame.h"
#include "link/register_map.h"
#include "link/serial_port.h"
#include "params/param_table.h"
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

void BM_ParamReadLineTimed(benchmark::State& state) {
    sim::PtyBoard board;
    if (!board.Start()) {
        state.SkipWithError("cannot start the virtual board");
        return;
    }
    board.SetLineTiming(true, sim::kDefaultTurnaroundMs);
    board.Board().SetFrozen(true);
    RegisterPortPath(kBoardPort, board.DevicePath());
    CommSettings.CommPortNum = kBoardPort - 1;
    CommSettings.BaudRate = kBaud;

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

}  // namespace

BENCHMARK_MAIN();
