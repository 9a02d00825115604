#include "firmware/download_worker.h"

#include <random>

#include "link/configured_port.h"
#include "link/frame.h"
#include "link/pack_status.h"
#include "link/register_io.h"
#include "link/register_map.h"
#include "link/stop_request.h"
#include "platform/tick.h"

namespace kxr {
namespace {

constexpr int kPercent = 100;

// The line to the loader: download frames out, 7-byte answers in.
class LoaderLine {
  public:
    explicit LoaderLine(CSerialPort& port) : port_(port), random_(TickCount()) {}

    bool SendFrame(uint8_t command, const uint8_t* data) {
        uint8_t frame[kLoaderFrameSize];
        BuildDownloadFrame(command, data, frame, kLoaderFrameData);
        return port_.WriteData(frame, kLoaderFrameSize) != 0;
    }

    // A query with fresh pseudo-random data. Unread input is dropped first, so that the tail
    // of an answer that came too late is never read as the answer to this query.
    bool SendQuery() {
        uint8_t data[kLoaderFrameData];
        for (uint8_t& b : data) b = static_cast<uint8_t>(random_());
        port_.DiscardInput();
        if (!SendFrame(kLoaderQuery, data)) return false;
        queryTick_ = TickCount();
        return true;
    }

    // Reads the 7-byte answer to the last query, each read asking for the bytes still missing;
    // after a read that leaves it incomplete, gives up once `limitMs` have passed since the
    // query, otherwise waits `gapMs` and reads again.
    bool ReadAnswer(uint32_t limitMs, uint32_t gapMs) {
        int have = 0;
        for (;;) {
            const int n = port_.ReadData(answer_ + have, kLoaderAnswerSize - have);
            if (n > 0) have += n;
            if (have >= kLoaderAnswerSize) return true;
            if (port_.LastError() == Error::DeviceGone) return false;
            if (TickCount() - queryTick_ >= limitMs) return false;
            if (gapMs > 0) DelayMs(gapMs);
        }
    }

    uint8_t Status() const { return answer_[kLoaderStatusOffset]; }

  private:
    CSerialPort& port_;
    std::minstd_rand random_;
    uint32_t queryTick_ = 0;
    uint8_t answer_[kLoaderAnswerSize] = {};
};

enum class Ack { Accepted, Refused, Silent };

// Asks the loader up to three times whether the block arrived whole.
Ack AwaitAcknowledgement(LoaderLine& line) {
    for (int q = 0; q < kAckQueries; ++q) {
        if (!line.SendQuery()) continue;
        if (!line.ReadAnswer(kAckAnswerLimitMs, kAckReadGapMs)) continue;
        return line.Status() == kLoaderReady ? Ack::Accepted : Ack::Refused;
    }
    return Ack::Silent;
}

// Header and the four parts of block j, each followed by the frame gap.
bool SendBlock(LoaderLine& line, const CFirmwareImage& image, uint32_t j) {
    uint8_t header[kLoaderFrameData] = {};
    const uint32_t sum = static_cast<uint32_t>(image.BlockSum(j));
    header[0] = static_cast<uint8_t>(j & 0xFF);
    header[1] = static_cast<uint8_t>((sum >> 8) & 0xFF);
    header[2] = static_cast<uint8_t>(sum & 0xFF);  // a sum of 0x10000 goes out as 00 00
    if (!line.SendFrame(kLoaderBlockHeader, header)) return false;
    PauseMs(kFrameGapMs);
    const uint8_t* block = image.Block(j);
    for (int p = 0; p < kLoaderBlockParts; ++p) {
        if (!line.SendFrame(static_cast<uint8_t>(kLoaderBlockPart1 + p),
                            block + p * kLoaderFrameData))
            return false;
        PauseMs(kFrameGapMs);
    }
    return true;
}

// Puts the board into its loader and waits until the loader reports ready.
// Returns kDownloadOk when it is ready, kDownloadFailed otherwise.
int EnterLoader(DownloadJob& job, LoaderLine& line) {
    for (int attempt = 0; attempt < kEntryAttempts; ++attempt) {
        if (!job.port.Reconfigure(CommSettings.BaudRate, kOneStopBit)) return kDownloadFailed;
        PauseMs(kEntrySettleMs);
        for (int r = 0; r < kUpdateRequests; ++r) {
            // The answers are not needed: the board may already be in its loader.
            WriteRegister(job.port, reg::kStartLoader, reg::kStartLoaderValue);
            PauseMs(kUpdateRequestGapMs);
        }
        if (!job.port.Reconfigure(kLoaderBaud, kOneStopBit)) return kDownloadFailed;
        PauseMs(kLoaderStartMs);
        if (!line.SendQuery()) return kDownloadFailed;
        if (line.ReadAnswer(kEntryAnswerLimitMs, 0)) {
            if (line.Status() == kLoaderReady) return kDownloadOk;
            job.report.refusedByLoader = true;
        }
    }
    return kDownloadFailed;
}

int RunDownload(DownloadJob& job) {
    const CFirmwareImage& image = *job.image;
    LoaderLine line(job.port);

    if (EnterLoader(job, line) != kDownloadOk) {
        job.report.failedStage = DownloadStage::Entry;
        return kDownloadFailed;
    }
    job.report.refusedByLoader = false;

    const uint32_t count = image.BlockCount();
    for (uint32_t j = 0; j < count; ++j) {
        if (StopRequested()) {
            job.report.failedStage = DownloadStage::Stopped;
            job.report.failedBlock = j;
            return kDownloadFailed;
        }
        bool accepted = false;
        for (int t = 0; t < kBlockTries && !accepted; ++t) {
            if (!SendBlock(line, image, j)) continue;
            PauseMs(kAckSettleMs);
            const Ack ack = AwaitAcknowledgement(line);
            accepted = ack == Ack::Accepted;
            job.report.refusedByLoader = ack == Ack::Refused;
        }
        if (!accepted) {
            job.report.failedStage = DownloadStage::Block;
            job.report.failedBlock = j;
            return kDownloadFailed;
        }
        job.report.refusedByLoader = false;
        if (job.progressBar) job.progressBar(static_cast<int>(j * kPercent / count));
    }

    const uint8_t zeros[kLoaderFrameData] = {};
    for (int f = 0; f < kFinishFrames; ++f) {
        if (!line.SendFrame(kLoaderFinish, zeros)) {
            job.report.failedStage = DownloadStage::Finish;
            return kDownloadFailed;
        }
    }
    PauseMs(kFinishSettleMs);
    if (job.progressBar) job.progressBar(kPercent);
    return kDownloadOk;
}

// After a download the board's own program should answer at the configured speed again:
// reopen there and read the basic information until it answers or the limit has passed.
void CheckBoardCameBack(DownloadJob& job) {
    job.port.Close();
    const uint32_t start = TickCount();
    for (;;) {
        if (OpenConfiguredPort(job.port, CommSettings.StopBit)) {
            uint8_t block[kBlockBufferSize];
            bool checksumOk = false;
            const bool read = ReadBlock(job.port, reg::kBasicInfo, block, &checksumOk) != 0;
            job.port.Close();
            if (read && checksumOk) {
                PackStatus status;
                DecodeBasicInfo(status, block);
                job.report.comeBack = ComeBack::Answered;
                job.report.softVersion = FormatSoftVersion(status);
                return;
            }
        }
        if (TickCount() - start >= kComeBackLimitMs) break;
        DelayMs(kComeBackRetryMs);
    }
    job.report.comeBack = ComeBack::Silent;
}

}  // namespace

void DownloadWorker(DownloadJob& job) {
    job.report = DownloadReport{};
    if (job.progressBar) job.progressBar(0);

    int result = kDownloadOpenFailed;
    if (!OpenConfiguredPort(job.port, CommSettings.StopBit, CommSettings, job.heldWaitMs)) {
        job.report.failedStage = DownloadStage::Open;
        job.report.error = job.port.LastError();
    } else {
        result = RunDownload(job);
        if (result != kDownloadOk) job.report.error = job.port.LastError();
        if (result == kDownloadOk) CheckBoardCameBack(job);
        job.port.Close();
    }
    *job.result = result;
    if (job.ownerWindow) job.ownerWindow(WM_DOWNLOAD_DONE);
    ClearPortBusy();
}

const char* DownloadStageText(DownloadStage stage) {
    switch (stage) {
        case DownloadStage::None:
            return "";
        case DownloadStage::Open:
            return "the port could not be opened";
        case DownloadStage::Entry:
            return "the board's loader did not report ready";
        case DownloadStage::Block:
            return "a block was not acknowledged after three tries";
        case DownloadStage::Finish:
            return "the finish frames could not be written";
        case DownloadStage::Stopped:
            return "stopped on request";
    }
    return "";
}

bool LoaderAnswers(CSerialPort& port) {
    if (!port.Reconfigure(kLoaderBaud, kOneStopBit)) return false;
    LoaderLine line(port);
    return line.SendQuery() && line.ReadAnswer(kEntryAnswerLimitMs, 0);
}

}  // namespace kxr
