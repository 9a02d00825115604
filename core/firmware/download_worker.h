#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "firmware/firmware_image.h"
#include "link/serial_port.h"
#include "platform/error.h"

namespace kxr {

// Command codes of the loader's download frames; every frame carries 32 data bytes.
constexpr uint8_t kLoaderQuery = 0x3A;        // 32 pseudo-random bytes; answered with 7 bytes
constexpr uint8_t kLoaderBlockHeader = 0x30;  // block index, sum high, sum low, 29 zeros
constexpr uint8_t kLoaderBlockPart1 = 0x31;   // block bytes 0..31; parts 2..4 follow as 0x32..0x34
constexpr uint8_t kLoaderFinish = 0x3B;       // 32 zero bytes
constexpr int kLoaderBlockParts = 4;
constexpr int kLoaderFrameData = 32;
constexpr int kLoaderFrameSize = kLoaderFrameData + 6;  // 38
constexpr int kLoaderAnswerSize = 7;
constexpr int kLoaderStatusOffset = 3;  // the loader's status in its answer
constexpr uint8_t kLoaderReady = 0;     // ready, or the last block was accepted

constexpr int kLoaderBaud = 38400;
constexpr int kOneStopBit = 0;

constexpr int kEntryAttempts = 3;
constexpr int kUpdateRequests = 2;
constexpr int kBlockTries = 3;
constexpr int kAckQueries = 3;
constexpr int kFinishFrames = 2;

constexpr uint32_t kEntrySettleMs = 50;        // after setting the configured baud rate
constexpr uint32_t kUpdateRequestGapMs = 10;   // after each update request
constexpr uint32_t kLoaderStartMs = 200;       // after switching to the loader's baud rate
constexpr uint32_t kEntryAnswerLimitMs = 500;  // for the answer to the entry query
constexpr uint32_t kFrameGapMs = 20;           // after the header and after each block part
constexpr uint32_t kAckSettleMs = 20;          // after the last part, before the first query
constexpr uint32_t kAckReadGapMs = 10;         // between reads of an acknowledgement
constexpr uint32_t kAckAnswerLimitMs = 50;     // for the answer to an acknowledgement query
constexpr uint32_t kFinishSettleMs = 500;      // after the finish frames
constexpr uint32_t kComeBackLimitMs = 5000;    // for the board's own program to answer 0x03
constexpr uint32_t kComeBackRetryMs = 100;     // between tries of that read

// Results the worker stores for its window.
constexpr int kDownloadOk = 0;
constexpr int kDownloadOpenFailed = 1;
constexpr int kDownloadFailed = 2;

// Posted to the window that started the worker when the download has ended.
constexpr int WM_DOWNLOAD_DONE = 1128;  // WM_USER + 104

// Where a failed download stopped, for the command line's explanation.
// Stopped: the command line asked the download to stop (link/stop_request.h); it ends before
// the next block, leaving the board in its loader.
enum class DownloadStage { None, Open, Entry, Block, Finish, Stopped };

// Whether the board ran its program again after a download: checked only after a download
// that succeeded, by reading register 0x03 at the configured speed.
enum class ComeBack { NotChecked, Answered, Silent };

struct DownloadReport {
    DownloadStage failedStage = DownloadStage::None;
    uint32_t failedBlock = 0;      // the block whose tries ran out (DownloadStage::Block)
    Error error = Error::None;     // the port's cause, when the port failed
    bool refusedByLoader = false;  // the loader answered with a status other than ready
    ComeBack comeBack = ComeBack::NotChecked;
    std::string softVersion;  // the program's version from 0x03, as the pack view shows it
};

// What the window hands to the worker. The window owns it and keeps it (and the image) alive
// until the completion message has arrived.
struct DownloadJob {
    std::function<void(int position)> progressBar;  // the bar's SetPos, 0 ... 100
    std::function<void(int message)> ownerWindow;   // posts WM_DOWNLOAD_DONE
    const CFirmwareImage* image = nullptr;
    int* result = nullptr;  // kDownloadOk, kDownloadOpenFailed or kDownloadFailed
    CSerialPort port;       // the worker's own port, closed until the worker opens it
    // How long the open waits for a device another program holds (the command line's
    // kDownloadPortWaitMs); 0, the window's, fails at once.
    uint32_t heldWaitMs = 0;
    DownloadReport report;  // written before the completion message, like the result
};

// The worker: opens the port of CommSettings, asks the board to start its loader, sends the
// image's first BlockCount() blocks with acknowledgements at 38400 baud, closes the port,
// stores the result, posts WM_DOWNLOAD_DONE and then clears the port busy flag. Runs on the
// thread that calls it; nothing is allocated while it runs.
void DownloadWorker(DownloadJob& job);

// A short English account of a failed download, for the command line.
const char* DownloadStageText(DownloadStage stage);

// Whether a loader is running on the board: the line is set to the loader's rate and one
// query is sent; true when a whole answer came. For diagnosis: a board stuck in its loader
// answers this and nothing else.
bool LoaderAnswers(CSerialPort& port);

}  // namespace kxr
