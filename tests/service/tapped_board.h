#pragma once
// The virtual board on a pseudo-terminal with a tap on the line: every byte the tool sends is
// recorded with the time it arrived, so a test sees the exact frames of an exchange and what
// the board made of them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/virtual_board.h"
#include "support/pty_peer.h"

namespace kxr::test {

// One request the tool sent: "W 00 3A6C" (write, register, value), "R 2E" (read) or, for
// anything that is not a register frame, its bytes ("M 03 03 00 00 00 01 85 E8").
struct TappedFrame {
    std::string text;
    std::chrono::steady_clock::time_point at;
};

std::string WriteFrame(uint8_t reg, uint16_t value);  // "W B2 0CE4"
std::string ReadFrame(uint8_t reg);                   // "R 2E"

class TappedBoard {
  public:
    explicit TappedBoard(const sim::PackConfig& config = sim::PackConfig{});
    ~TappedBoard();
    TappedBoard(const TappedBoard&) = delete;
    TappedBoard& operator=(const TappedBoard&) = delete;

    const std::string& Path() const { return peer_.Path(); }
    sim::VirtualBoard& Board() { return board_; }
    // The requests so far, split into frames, and just their texts.
    std::vector<TappedFrame> Frames();
    std::vector<std::string> FrameTexts();
    void ClearFrames();

  private:
    void Serve();

    sim::VirtualBoard board_;
    PtyPeer peer_;
    std::mutex mutex_;
    std::vector<uint8_t> sent_;
    std::vector<std::chrono::steady_clock::time_point> sentAt_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kxr::test
