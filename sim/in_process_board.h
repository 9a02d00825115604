#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/line_timing.h"
#include "sim/virtual_board.h"

namespace kxr::sim {

// Serves a VirtualBoard to the program in the same process, without a pseudo-terminal or a
// thread: the core opens it by name like any port (link/line.h) and its requests are answered
// on the caller's own thread. Answer bytes arrive on the core's clock (platform/tick.h), so a
// test with a ManualClock sees exact timeouts, delays and line timing in no wall time, and one
// on the steady clock sees them as a real line would deliver them.
//
// Like a device opened exclusively, one line at a time: a second open fails with Error::Busy.
// A hang-up fault drops the open line (the program sees the device vanish); the next open
// gets a fresh line to the same board.
class InProcessBoard {
  public:
    // Serves `board`, which must outlive this object.
    explicit InProcessBoard(VirtualBoard& board);
    // Serves a board of its own.
    explicit InProcessBoard(const PackConfig& config = PackConfig{});
    // Unregisters the name (and the port number) and drops an open line.
    ~InProcessBoard();
    InProcessBoard(const InProcessBoard&) = delete;
    InProcessBoard& operator=(const InProcessBoard&) = delete;

    // The name the core opens, "inproc:board-<n>".
    const std::string& Name() const { return name_; }
    // Makes port number `portNumber` (COMn) resolve to this board for the rest of the run, or
    // until this object ends.
    void AttachAsCom(int portNumber);

    // The same line timing as the pseudo-terminal board: an answer starts no sooner than the
    // request would have taken to arrive plus the turnaround, and each byte takes 10 bit
    // times (11 with two stop bits) at the baud rate set on the line. Off by default.
    void SetLineTiming(bool enabled, uint32_t turnaroundMs = kDefaultTurnaroundMs);

    // Called with every chunk of bytes the program writes, with the time it was written (on the
    // core's clock), before the board sees them.
    using Tap = std::function<void(const uint8_t* data, size_t n, std::chrono::nanoseconds at)>;
    void SetTap(Tap tap);

    int HangUps() const;
    bool LineOpen() const;
    VirtualBoard& Board() { return *board_; }

    struct Shared;

  private:
    std::unique_ptr<VirtualBoard> own_;
    VirtualBoard* board_;
    std::shared_ptr<Shared> shared_;
    std::string name_;
    int attachedPort_ = 0;
};

}  // namespace kxr::sim
