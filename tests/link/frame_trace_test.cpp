/*
 * Checks the frame trace against what an in-process board actually received and answered. The
 * fixture registers a simulated board as COM201 on a manual clock and taps every chunk the board
 * receives, with its time. Each test starts the trace to a temp file, drives real link code (a
 * monitor pass or a loader exchange), stops the trace and parses the file back into lines.
 * Directions, bytes, notes and times are then compared with the tap and with the board's own
 * replies.
 */
#include "link/frame_trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/download_worker.h"
#include "link/comm_settings.h"
#include "link/frame.h"
#include "link/register_io.h"
#include "link/register_map.h"
#include "monitor/monitor_pass.h"
#include "platform/port_names.h"
#include "platform/tick.h"
#include "sim/in_process_board.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

// The board's COM number; the settings store it zero-based, as 200.
constexpr int kBoardPort = 201;

using Bytes = std::vector<uint8_t>;

// One parsed trace line: milliseconds since the trace started, "TX", "RX" or "--", the hex bytes
// shown, and the note after the bar.
struct TraceLine {
    double ms = 0;
    std::string direction;
    Bytes bytes;
    std::string note;
};

// The trace's lines as written, the heading left out.
std::vector<TraceLine> ParseTrace(const std::string& text) {
    // A line holds optional spaces, a time with exactly three decimals, the direction, zero or
    // more two-digit uppercase hex bytes each preceded by a space, then " | " and the note.
    static const std::regex kLine(R"(^ *(\d+\.\d{3}) (TX|RX|--)((?: [0-9A-F]{2})*) \| (.*)$)");
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# frame trace of ", 0) == 0) continue;
        std::smatch m;
        // A line in any other form records a test failure, and parsing still goes on so the
        // remaining lines can be checked.
        if (!std::regex_match(line, m, kLine)) {
            ADD_FAILURE() << "not a trace line: " << line;
            continue;
        }
        TraceLine t{std::stod(m[1]), m[2], {}, m[4]};
        std::istringstream hex(m[3]);
        // Each hex token is read as unsigned and narrowed to a byte.
        for (unsigned b; hex >> std::hex >> b;) t.bytes.push_back(static_cast<uint8_t>(b));
        lines.push_back(t);
    }
    return lines;
}

// Converts a clock interval in nanoseconds to the milliseconds the trace prints.
double MsSince(std::chrono::nanoseconds from, std::chrono::nanoseconds to) {
    return static_cast<double>((to - from).count()) / 1e6;
}

// A frozen pack on an in-process board as COM201, on a manual clock, with a tap on what the
// board receives and the trace written to a file.
class FrameTraceTest : public ::testing::Test {
  protected:
    // One chunk the board received and the clock time at which it arrived.
    struct Tapped {
        Bytes bytes;
        std::chrono::nanoseconds at;
    };

    void SetUp() override {
        // Freezing keeps the pack's values fixed, so a request fed again later gets the same reply
        // bytes; the first test relies on this.
        board.Board().SetFrozen(true);
        board.Board().EditPack([](sim::PackState& p) {
            p.cellMv = {3301, 3297, 3310, 3305};
            p.temperature = {2981, 2931};
            p.hardwareVersion = "HW-7";
        });
        board.SetTap([this](const uint8_t* d, size_t n, std::chrono::nanoseconds at) {
            tapped.push_back({Bytes(d, d + n), at});
        });
        board.AttachAsCom(kBoardPort);
        CommSettings = CommSettingsRecord{};
        // CommSettings is global. Pointing it at index 200 makes the monitor pass open the board,
        // and TearDown resets it so later tests see the defaults.
        CommSettings.CommPortNum = kBoardPort - 1;
        // The pass is given a post callback with an empty body, so posting its results has no
        // effect here.
        param.post = [](int) {};
        param.status = &status;
        param.readStatus = &readStatus;
        param.port = &port;
    }
    void TearDown() override {
        // Stopping the trace here also closes its file when a test failed before reaching
        // StopAndRead.
        StopFrameTrace();
        ClearRegisteredPorts();
        CommSettings = CommSettingsRecord{};
    }

    void StartTrace(const std::string& name) {
        path = dir.File(name);
        std::string why;
        // On failure, why carries the reason into the assertion message.
        ASSERT_TRUE(StartFrameTrace(path, "frame trace test", &why)) << why;
    }
    std::vector<TraceLine> StopAndRead() {
        StopFrameTrace();
        return ParseTrace(test::ReadFileBytes(path));
    }
    MonitorPassResult RunPass() {
        // The pass runs as the port's holder, so the busy flag is set first, as it would be by an
        // operation that had taken the port.
        SetPortBusy();
        return MonitorThread(param);
    }

    ManualClock clock;
    ScopedClock useClock{clock};
    sim::InProcessBoard board{sim::PackConfig{}};
    std::vector<Tapped> tapped;
    test::TempDir dir;
    std::string path;
    CSerialPort port;
    PackStatus status;
    std::atomic<int> readStatus{0};
    MonitorParam param;
};

TEST_F(FrameTraceTest, APassIsTracedFrameByFrameAsTheBoardSawAndAnsweredIt) {
    StartTrace("pass.txt");
    const std::chrono::nanoseconds start = NowNs();
    ASSERT_EQ(RunPass().readStatus, kReadStatusSuccess);
    const std::vector<TraceLine> lines = StopAndRead();

    ASSERT_EQ(tapped.size(), 3u);
    // The heading is skipped, so the lines are the open line, a TX/RX pair per tapped request and
    // the close line: 2 + 2 * 3 = 8.
    ASSERT_EQ(lines.size(), 2 + 2 * tapped.size());
    EXPECT_EQ(lines.front().direction, "--");
    EXPECT_EQ(lines.front().ms, 0.0);
    EXPECT_EQ(lines.front().note, "open " + PortDevicePath(kBoardPort) + ", 9600 baud");
    const char* requests[] = {"read 0x03 basic info", "read 0x04 cell voltages",
                              "read 0x05 hardware version"};
    const char* answers[] = {"0x03 basic info: status 0x00, length 27, checksum ok",
                             "0x04 cell voltages: status 0x00, length 8, checksum ok",
                             "0x05 hardware version: status 0x00, length 4, checksum ok"};
    for (size_t i = 0; i < tapped.size(); ++i) {
        const TraceLine& tx = lines[1 + 2 * i];
        const TraceLine& rx = lines[2 + 2 * i];
        EXPECT_EQ(tx.direction, "TX");
        EXPECT_EQ(tx.bytes, tapped[i].bytes) << i;
        // Trace times are printed to 0.001 ms, so rounding can move them by up to half of that
        // from the tap time.
        EXPECT_NEAR(tx.ms, MsSince(start, tapped[i].at), 0.0005) << i;
        EXPECT_EQ(tx.note, requests[i]);
        // The frozen board answers the same request with the same bytes again.
        const std::vector<sim::Reply> replies = board.Board().Feed(tapped[i].bytes);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(rx.direction, "RX");
        EXPECT_EQ(rx.bytes, replies[0].bytes) << i;
        EXPECT_EQ(rx.note, answers[i]);
        // An answer is never logged before the request it follows.
        EXPECT_GE(rx.ms, tx.ms);
    }
    EXPECT_EQ(lines.back().direction, "--");
    EXPECT_EQ(lines.back().note, "close");
    EXPECT_GE(lines.back().ms, lines[lines.size() - 2].ms);
}

// What the line after the request for the faulty register says.
TEST_F(FrameTraceTest, EachFailureOfAnAnswerIsNamed) {
    // Each case gives the fault, its parameter and the register it hits. It also gives the
    // direction, byte count and note expected on the line right after that register's request.
    struct Case {
        sim::FaultKind fault;
        uint32_t param;
        int reg;
        const char* direction;
        size_t bytes;
        const char* note;
    };
    // The 15 bytes are the cell frame's 8 data bytes plus 7 of framing. Truncate's parameter 10
    // cuts the 34-byte basic-info answer (27 + 7) to 10 bytes.
    const Case cases[] = {
        {sim::FaultKind::Silence, 0, 0x03, "RX", 0, "0x03 basic info: no answer after 1500 ms"},
        {sim::FaultKind::BadChecksum, 0, 0x04, "RX", 15,
         "0x04 cell voltages: status 0x00, length 8, checksum bad"},
        {sim::FaultKind::ErrorStatus, 0, 0x05, "RX", 7,
         "0x05 hardware version: status 0x80 refused, length 0, checksum ok"},
        {sim::FaultKind::Truncate, 10, 0x03, "RX", 10,
         "0x03 basic info: status 0x00, length 27, incomplete, 10 of 34 bytes"},
        {sim::FaultKind::Garbage, 0, 0x04, "RX", 15, "0x04 cell voltages: not a frame"},
        {sim::FaultKind::HangUp, 0, 0x04, "--", 0, "device gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::FaultName(c.fault));
        // Faults are cleared on each round, so only this case's fault is active.
        board.Board().ClearFaults();
        board.Board().AddFault({c.fault, c.param, c.reg, 1});
        StartTrace(std::string(sim::FaultName(c.fault)) + ".txt");
        RunPass();
        const std::vector<TraceLine> lines = StopAndRead();
        const Bytes request = [&] {
            uint8_t frame[kReadRequestSize];
            BuildReadRequest(static_cast<uint8_t>(c.reg), frame);
            return Bytes(frame, frame + kReadRequestSize);
        }();
        size_t i = 0;
        while (i < lines.size() && lines[i].bytes != request) ++i;
        ASSERT_LT(i + 1, lines.size());
        const TraceLine& after = lines[i + 1];
        EXPECT_EQ(after.direction, c.direction);
        EXPECT_EQ(after.bytes.size(), c.bytes);
        EXPECT_EQ(after.note, c.note);
        if (c.fault == sim::FaultKind::Silence) {
            // Silence ends only at the 1500 ms frame deadline, so the gap after the request is at
            // least that long.
            EXPECT_GE(after.ms - lines[i].ms, 1500.0);
        }
        // Nothing else failed: a vanished device is never also "no answer".
        const bool lost = c.fault == sim::FaultKind::Silence || c.fault == sim::FaultKind::HangUp;
        // Counts the lines that report a lost answer or a lost device. There must be exactly one
        // for Silence and HangUp, and none for faults that still deliver bytes.
        size_t losses = 0;
        for (const TraceLine& l : lines)
            losses += l.note.find("no answer") != std::string::npos || l.note == "device gone";
        EXPECT_EQ(losses, lost ? 1u : 0u);
    }
}

// The download's way: a register write, the loader's baud rate, a query and its answer.
TEST_F(FrameTraceTest, WritesBaudRatesAndDownloadFramesAreNamed) {
    StartTrace("loader.txt");
    // Opening the port directly, with the trace already running, produces the open line at 9600
    // baud.
    ASSERT_EQ(port.Open(kBoardPort, 9600, 0), 1);
    ASSERT_EQ(WriteRegister(port, reg::kStartLoader, reg::kStartLoaderValue), 1);
    // The baud change is traced as a "--" line carrying the new rate.
    ASSERT_EQ(port.Reconfigure(kLoaderBaud, 0), 1);
    PauseMs(kLoaderStartMs);
    // Only the first three data bytes are given; aggregate initialization sets the rest to zero.
    uint8_t data[kLoaderFrameData] = {1, 2, 3};
    uint8_t frame[kLoaderFrameSize];
    BuildDownloadFrame(kLoaderQuery, data, frame, kLoaderFrameData);
    ASSERT_EQ(port.WriteData(frame, kLoaderFrameSize), 1);
    uint8_t answer[kLoaderAnswerSize];
    int have = 0;
    // The answer may come in pieces, so up to three reads gather the kLoaderAnswerSize bytes.
    for (int tries = 0; tries < 3 && have < kLoaderAnswerSize; ++tries)
        have += port.ReadData(answer + have, kLoaderAnswerSize - have);
    ASSERT_EQ(have, kLoaderAnswerSize);
    port.Close();

    const std::vector<TraceLine> lines = StopAndRead();
    std::vector<std::string> notes;
    for (const TraceLine& l : lines) notes.push_back(l.direction + " " + l.note);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "-- open " + PortDevicePath(kBoardPort) + ", 9600 baud",
                         "TX write 0x02 start loader = 0x4E71",
                         "RX 0x02 start loader: status 0x00, length 0, checksum ok",
                         "-- 38400 baud",
                         "TX download frame 0x3A, 32 data bytes, checksum ok",
                         "RX download answer 0x3A, status 0x00, checksum ok",
                         "-- close",
                     }));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4].bytes, Bytes(frame, frame + kLoaderFrameSize));
    EXPECT_EQ(lines[5].bytes, Bytes(answer, answer + kLoaderAnswerSize));
}

}  // namespace
}  // namespace kxr
