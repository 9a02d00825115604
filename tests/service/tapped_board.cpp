/*
 * Records every byte the tool writes to the in-process board and turns that record back into
 * readable frames. The line's tap appends each write to `sent_`, with one timestamp per byte in
 * `sentAt_`. `Frames` then walks the whole record with `FrameText`, so frame boundaries come from
 * the bytes and not from how the writes were split. A register frame starts with `kFrameStart` and
 * has a length byte at `d[3]`; writes with two data bytes and reads with none become "W"/"R" text,
 * and anything else is dumped as "M" and hex. `RequestStopOn` is checked against each write as it
 * arrives.
 */
#include "tapped_board.h"

#include <cstdio>

#include "link/frame.h"
#include "link/stop_request.h"
#include "service/modbus.h"

namespace kxr::test {
namespace {

constexpr size_t kRegisterFrameOverhead = 7;

std::string Hex2(uint8_t b) {
    char t[4];
    std::snprintf(t, sizeof(t), "%02X", b);
    return t;
}

// The text of the frame at `d` (`left` bytes on), and its size.
std::string FrameText(const uint8_t* d, size_t left, size_t& size) {
    // An unrecognised byte is taken alone, so a walk over the record always advances.
    size = 1;
    std::string text;
    // Short-circuiting means `d[3]` is read only once the header is in hand, and the frame is
    // taken only if all `d[3] + 7` bytes are present.
    if (d[0] == kFrameStart && left >= kResponseHeaderSize &&
        left >= d[3] + kRegisterFrameOverhead) {
        size = d[3] + kRegisterFrameOverhead;
        // The value is big-endian: data bytes 3A 6C give "W reg 3A6C".
        if (d[1] == kCmdWrite && d[3] == 2)
            text = WriteFrame(d[2], static_cast<uint16_t>(d[4] << 8 | d[5]));
        else if (d[1] == kCmdRead && d[3] == 0)
            text = ReadFrame(d[2]);
    } else if (left >= kModbusRequestSize && d[0] != kFrameStart) {
        // Bytes that do not start a register frame are taken as one request of
        // `kModbusRequestSize` if that many are left; otherwise a single byte is taken.
        size = kModbusRequestSize;
    }
    // Register frames of any other shape also fall through to the hex dump, covering their full
    // size.
    if (text.empty()) {
        text = "M";
        for (size_t k = 0; k < size; ++k) text += " " + Hex2(d[k]);
    }
    return text;
}

}  // namespace

std::string WriteFrame(uint8_t reg, uint16_t value) {
    char t[16];
    std::snprintf(t, sizeof(t), "W %02X %04X", reg, value);
    return t;
}

std::string ReadFrame(uint8_t reg) {
    return "R " + Hex2(reg);
}

TappedBoard::TappedBoard(const sim::PackConfig& config) : board_(config) {
    board_.SetFrozen(true);
    line_.SetTap([this](const uint8_t* data, size_t n, std::chrono::nanoseconds at) {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.insert(sent_.end(), data, data + n);
        // One timestamp per byte keeps `sentAt_[i]` aligned with `sent_[i]`, so `Frames` can time
        // a frame by its first byte.
        sentAt_.insert(sentAt_.end(), n, at);
        size_t size = 0;
        // Only the first frame of each write is compared; `n > 0` guards the read of `d[0]`.
        if (!stopOn_.empty() && n > 0 && FrameText(data, n, size) == stopOn_) RequestStop();
    });
}

void TappedBoard::RequestStopOn(const std::string& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopOn_ = frame;
}

std::vector<TappedFrame> TappedBoard::Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TappedFrame> frames;
    size_t i = 0;
    while (i < sent_.size()) {
        size_t size = 1;
        const std::string text = FrameText(sent_.data() + i, sent_.size() - i, size);
        frames.push_back({text, sentAt_[i]});
        i += size;
    }
    return frames;
}

std::vector<std::string> TappedBoard::FrameTexts() {
    std::vector<std::string> texts;
    for (const TappedFrame& f : Frames()) texts.push_back(f.text);
    return texts;
}

void TappedBoard::ClearFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
    sentAt_.clear();
}

}  // namespace kxr::test
