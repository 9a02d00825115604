// A firmware download (60 blocks, and a whole image of 240) against the virtual board with
// line timing, ending with the check that the board came back (one read of 0x03 at 9600).
//
// floor_ms is the specified delays plus the line time of every frame and answer at its baud
// rate (the update requests at 9600, everything else at 38400) and the board's turnaround per
// answer. A real UART sends a block's frames while the tool waits its 20 ms gaps, so the line
// time of the header and parts overlaps those gaps; floor_overlapped_ms counts only the line
// time that cannot overlap (the query exchanges and the update request). The virtual loader
// does not answer the second update request (it listens at 38400 only), so every download also
// waits that request's deadline (second_request_wait_ms, as long as the reads take to give
// up). ratio_to_floor is the download's own time over floor_overlapped_ms +
// second_request_wait_ms: what the tool's gaps and sleeps add to what the line and the
// prescribed delays take. CPU time stays near zero: the gaps sleep.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "firmware/download_worker.h"
#include "firmware/firmware_image.h"
#include "link/comm_settings.h"
#include "link/frame.h"
#include "link/register_io.h"
#include "link/serial_port.h"
#include "platform/port_names.h"
#include "sim/line_timing.h"
#include "sim/loader_mode.h"
#include "sim/pty_board.h"

namespace {

using namespace kxr;

constexpr int kBaud = 9600;
constexpr int kBoardPort = 203;
constexpr size_t kRecordBytes = 32;

double ByteMs(int baud) {
    return 1000.0 * sim::kBitsPerByte / baud;
}

// The whole image as Intel HEX text, random bytes.
std::string RandomHex(size_t size) {
    std::mt19937 rng(2024);
    std::string hex;
    char buf[4];
    for (size_t a = 0; a < size; a += kRecordBytes) {
        unsigned sum = kRecordBytes + (a >> 8) + (a & 0xFF);
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(kRecordBytes));
        hex += std::string(":") + buf;
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(a >> 8));
        hex += buf;
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(a & 0xFF));
        hex += std::string(buf) + "00";
        for (size_t i = 0; i < kRecordBytes; ++i) {
            const unsigned b = rng() & 0xFF;
            sum += b;
            std::snprintf(buf, sizeof buf, "%02X", b);
            hex += buf;
        }
        std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        hex += std::string(buf) + "\r\n";
    }
    return hex + ":00000001FF\r\n";
}

struct Floor {
    double all;
    double overlapped;
};

Floor DownloadFloorMs(uint32_t blocks) {
    const double turnaround = sim::kDefaultTurnaroundMs;
    const double exchange =
        (kLoaderFrameSize + kLoaderAnswerSize) * ByteMs(kLoaderBaud) + turnaround;
    // Entry: one attempt; the first update request is answered, the second is not.
    const double requests =
        (2 * kWriteRequestSize + kWriteResponseSize) * ByteMs(kBaud) + turnaround;
    const double entryDelays =
        kEntrySettleMs + kUpdateRequests * kUpdateRequestGapMs + kLoaderStartMs;
    // A block: header and four parts, each followed by the frame gap, the settle, one query.
    const double blockDelays = (1 + kLoaderBlockParts) * kFrameGapMs + kAckSettleMs;
    const double blockFrames = (1 + kLoaderBlockParts) * kLoaderFrameSize * ByteMs(kLoaderBaud);
    const double finish = kFinishFrames * kLoaderFrameSize * ByteMs(kLoaderBaud) + kFinishSettleMs;
    // The check afterwards: 0x03 of the board (2 sensors) at the configured speed.
    const size_t basicAnswer = kResponseHeaderSize + 23 + 2 * 2 + kResponseTrailerSize;
    const double comeBack = (kReadRequestSize + basicAnswer) * ByteMs(kBaud) + turnaround;
    const double overlapped = entryDelays + requests + exchange +
                              blocks * (blockDelays + exchange) + kFinishSettleMs + comeBack;
    return {entryDelays + requests + exchange + blocks * (blockDelays + blockFrames + exchange) +
                finish + comeBack,
            overlapped};
}

void BM_Download(benchmark::State& state) {
    const size_t blocks = static_cast<size_t>(state.range(0));
    sim::PtyBoard board;
    if (!board.Start()) {
        state.SkipWithError("cannot start the virtual board");
        return;
    }
    board.SetLineTiming(true, sim::kDefaultTurnaroundMs);
    RegisterPortPath(kBoardPort, board.DevicePath());
    CommSettings.CommPortNum = kBoardPort - 1;
    CommSettings.BaudRate = kBaud;
    CommSettings.StopBit = 0;

    CFirmwareImage image;
    if (image.LoadHexText(RandomHex(blocks * kFirmwareBlockSize)) != kLoadHexOk ||
        image.BlockCount() != blocks) {
        state.SkipWithError("the image did not load");
        return;
    }
    int result = -1;
    DownloadJob job;
    job.image = &image;
    job.result = &result;
    double ms = 0;
    for (auto _ : state) {
        SetPortBusy();
        const auto t0 = std::chrono::steady_clock::now();
        DownloadWorker(job);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                  .count();
        if (result != kDownloadOk) state.SkipWithError("the download failed");
        if (job.report.comeBack != ComeBack::Answered)
            state.SkipWithError("the board did not come back");
    }
    const sim::LoaderState l = sim::LoaderSnapshot(board.Board());
    if (std::equal(l.memory.begin(), l.memory.end(), image.Image()) == false)
        state.SkipWithError("the board's memory differs from the image");

    const Floor floor = DownloadFloorMs(image.BlockCount());
    state.counters["floor_ms"] = floor.all;
    state.counters["floor_overlapped_ms"] = floor.overlapped;
    // Two reads of a silent 9600 baud line, each ending at the port's total timeout.
    const ReadTimeouts t = PortReadTimeouts(kBaud);
    const double readMs = t.totalConstantMs + t.totalMultiplierMs * double(kWriteResponseSize);
    state.counters["second_request_wait_ms"] = 2 * readMs;
    state.counters["ratio_to_floor"] =
        ms / static_cast<double>(state.iterations()) / (floor.overlapped + 2 * readMs);
    ClearRegisteredPorts();
}
BENCHMARK(BM_Download)
    ->Arg(60)
    ->Arg(kFirmwareBlocks)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
