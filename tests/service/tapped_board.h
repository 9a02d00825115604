#pragma once
// The virtual board on an in-process line with a tap on it: every byte the tool sends is
// recorded with the time it was written (on the core's clock), so a test sees the exact frames
// of an exchange and what the board made of them.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/in_process_board.h"
#include "sim/virtual_board.h"

namespace kxr::test {

// One request the tool sent: "W 00 3A6C" (write, register, value), "R 2E" (read) or, for
// anything that is not a register frame, its bytes ("M 03 03 00 00 00 01 85 E8").
struct TappedFrame {
    std::string text;
    std::chrono::nanoseconds at;  // the core's clock (platform/tick.h)
};

std::string WriteFrame(uint8_t reg, uint16_t value);  // "W B2 0CE4"
std::string ReadFrame(uint8_t reg);                   // "R 2E"

class TappedBoard {
  public:
    explicit TappedBoard(const sim::PackConfig& config = sim::PackConfig{});
    TappedBoard(const TappedBoard&) = delete;
    TappedBoard& operator=(const TappedBoard&) = delete;

    const std::string& Path() const { return line_.Name(); }
    sim::VirtualBoard& Board() { return board_; }
    // The requests so far, split into frames, and just their texts.
    std::vector<TappedFrame> Frames();
    std::vector<std::string> FrameTexts();
    void ClearFrames();
    // Raises the core's stop request (link/stop_request.h) when the tool sends `frame`, as a
    // Ctrl-C would arrive while the board answers it; empty: never.
    void RequestStopOn(const std::string& frame);

  private:
    sim::VirtualBoard board_;
    std::mutex mutex_;
    std::vector<uint8_t> sent_;
    std::vector<std::chrono::nanoseconds> sentAt_;
    std::string stopOn_;
    sim::InProcessBoard line_{board_};  // after the fields its tap writes
};

}  // namespace kxr::test
