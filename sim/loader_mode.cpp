#include "sim/loader_mode.h"

#include <cstring>

#include "firmware/download_worker.h"
#include "link/frame.h"
#include "link/register_map.h"
#include "sim/virtual_board.h"

namespace kxr::sim {
namespace {

constexpr size_t kDownloadOverhead = 6;  // start, command, length, checksum (2), end
constexpr size_t kAnswerData = 1;        // the status: BB 3A 01 status ckH ckL CC

// The frame as it should be for its command and data: the checksum is the one the tool's
// frame builder computes.
bool ChecksumMatches(const uint8_t* d) {
    uint8_t expected[kLoaderFrameSize];
    BuildDownloadFrame(d[1], d + 3, expected, kLoaderFrameData);
    return std::memcmp(expected, d, kLoaderFrameSize) == 0;
}

bool IsLoaderCommand(uint8_t c) {
    return c == kLoaderQuery || c == kLoaderBlockHeader || c == kLoaderFinish ||
           (c >= kLoaderBlockPart1 && c < kLoaderBlockPart1 + kLoaderBlockParts);
}

// The loader forgets any block in progress and reports ready again, as it does when it starts.
void RestartBlockState(LoaderState& l) {
    l.status = LoaderState::kReady;
    l.blockIndex = -1;
    l.partsReceived = 0;
}

void Reject(LoaderState& l) {
    l.status = LoaderState::kBlockBad;
    ++l.blocksRejected;
}

// All four parts are in: write the block when its sum matches the header's.
void CompleteBlock(LoaderState& l) {
    if (!l.partsInOrder || l.blockIndex < 0 ||
        static_cast<size_t>(l.blockIndex) >= kFirmwareBlocks) {
        Reject(l);
        return;
    }
    const uint16_t sum = static_cast<uint16_t>(FirmwareBlockSum(l.block.data()) & 0xFFFF);
    if (sum != l.blockSum) {
        Reject(l);
        return;
    }
    if (l.faults.refuseBlock == l.blockIndex && l.faults.refuseTimes > 0) {
        --l.faults.refuseTimes;
        l.status = LoaderState::kRefused;
        ++l.blocksRejected;
        return;
    }
    std::memcpy(l.memory.data() + static_cast<size_t>(l.blockIndex) * kFirmwareBlockSize,
                l.block.data(), kFirmwareBlockSize);
    l.status = LoaderState::kReady;
    ++l.blocksWritten;
}

class LoaderProtocol final : public Protocol {
    static bool IsNoise(const BoardState& state) {
        return state.lineBaud != 0 && state.lineBaud != kLoaderBaud;
    }

  public:
    bool ActiveIn(const BoardState& state) const override {
        return state.mode == BoardMode::Loader;
    }

    Scan Examine(const uint8_t* d, size_t n, const BoardState& state) const override {
        // Bytes sent at another speed reach the loader as noise, all of them at once: a new
        // entry (the update requests at the board's own speed) looks like this to it.
        if (IsNoise(state)) return {n > 0 ? ScanResult::Complete : ScanResult::NotMine, n};
        if (n == 0 || d[0] != kDownloadStart) return {ScanResult::NotMine, 0};
        if (n >= 2 && !IsLoaderCommand(d[1])) return {ScanResult::Malformed, 0};
        if (n < 3) return {ScanResult::NeedMore, 0};
        if (d[2] != kLoaderFrameData) return {ScanResult::Malformed, 0};
        const size_t total = kLoaderFrameSize;
        if (n < total) return {ScanResult::NeedMore, 0};
        if (d[total - 1] != kDownloadEnd || !ChecksumMatches(d)) return {ScanResult::Malformed, 0};
        return {ScanResult::Complete, total};
    }

    void Answer(const uint8_t* frame, size_t, BoardState& state, Reply& reply) override {
        LoaderState& l = state.loader;
        if (IsNoise(state)) {
            // Line noise resets the loader's receiver: a block cut short by an interrupted
            // download is dropped, so that a new download finds the loader ready.
            RestartBlockState(l);
            return;
        }
        const uint8_t command = frame[1];
        const uint8_t* data = frame + 3;
        if (command == kLoaderQuery) {
            ++l.queries;
            const bool silentNow =
                l.faults.silentAtBlock < 0 || l.faults.silentAtBlock == l.blockIndex;
            if (l.faults.silentQueries != 0 && silentNow) {
                if (l.faults.silentQueries > 0) --l.faults.silentQueries;
                return;
            }
            reply.bytes.resize(kAnswerData + kDownloadOverhead);
            BuildDownloadFrame(kLoaderQuery, &l.status, reply.bytes.data(), kAnswerData);
        } else if (command == kLoaderBlockHeader) {
            l.blockIndex = data[0];
            l.blockSum = static_cast<uint16_t>(data[1] << 8 | data[2]);
            l.partsReceived = 0;
            l.partsInOrder = true;
            l.status = LoaderState::kBlockBad;  // until the block is in whole
            if (l.faults.dropLineAtBlock == l.blockIndex) {
                l.faults.dropLineAtBlock = -1;
                reply.hangUp = true;
            }
        } else if (command == kLoaderFinish) {
            ++l.finishes;
            state.mode = BoardMode::Normal;  // the new program runs
        } else {
            const int part = command - kLoaderBlockPart1;
            if (part != l.partsReceived) l.partsInOrder = false;
            std::memcpy(l.block.data() + part * kLoaderFrameData, data, kLoaderFrameData);
            if (++l.partsReceived == kLoaderBlockParts) CompleteBlock(l);
        }
    }
};

}  // namespace

RegisterAnswer StartLoader(BoardState& state, const RegisterRequest& request) {
    if (!request.IsWrite() || request.Value() != reg::kStartLoaderValue)
        return RegisterAnswer::Refused();
    state.mode = BoardMode::Loader;
    RestartBlockState(state.loader);
    ++state.loader.entries;
    return RegisterAnswer::Ok();
}

std::unique_ptr<Protocol> MakeLoaderProtocol() {
    return std::make_unique<LoaderProtocol>();
}

LoaderState LoaderSnapshot(VirtualBoard& board) {
    LoaderState copy;
    board.WithState([&](BoardState& s) { copy = s.loader; });
    return copy;
}

void SetLoaderFaults(VirtualBoard& board, const LoaderFaults& faults) {
    board.WithState([&](BoardState& s) { s.loader.faults = faults; });
}

}  // namespace kxr::sim
