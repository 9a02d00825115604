#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/line_timing.h"
#include "sim/virtual_board.h"

namespace kxr::sim {

// Serves a VirtualBoard on a pseudo-terminal: the program under test opens the slave side
// like any serial device; the board reads requests and answers on the master side from a
// thread of its own.
class PtyBoard {
  public:
    explicit PtyBoard(const PackConfig& config = PackConfig{});
    ~PtyBoard();
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    // Opens the pseudo-terminal and starts serving. False (with a reason) on failure.
    bool Start(std::string* error = nullptr);
    // Stops serving and closes the pseudo-terminal (the slave side sees a hang-up).
    void Stop();
    bool Running() const;

    // The slave device path, e.g. "/dev/pts/7".
    std::string DevicePath() const;
    // Creates the link <dir>/COM<n> to the slave device. An entry already there is replaced
    // only when it is a link to nothing (left by a board that died); one that leads to a live
    // device (another board, an adapter) or is not a link is refused. The link follows the
    // board to its new device after a hang-up and is removed by Stop, if it is still ours.
    bool LinkAsCom(int portNumber, const std::string& dir, std::string* error = nullptr);
    // The link made by LinkAsCom, or empty.
    std::string LinkPath() const;

    // Called from the serving thread with the new slave path after a hang-up fault has
    // dropped the line and the board has come back on a fresh pseudo-terminal.
    void SetOnNewDevice(std::function<void(const std::string& path)> callback);
    // Hang-ups so far.
    int HangUps() const;

    // Line-timing emulation: the answer starts no sooner than the request's own bytes would
    // have taken to arrive plus a turnaround delay, and each answer byte takes 10 bit times
    // (11 with two stop bits) at the baud rate the program set on the line. Off by default.
    void SetLineTiming(bool enabled, uint32_t turnaroundMs = kDefaultTurnaroundMs);

    // The board behind the line (thread-safe to call while serving).
    VirtualBoard& Board();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kxr::sim
