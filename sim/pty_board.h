#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "virtual_board.h"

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
    // Creates (or replaces) the link <dir>/COM<n> to the slave device.
    bool LinkAsCom(int portNumber, const std::string& dir, std::string* error = nullptr);

    // Line-timing emulation: each answer byte takes 10 bit times at the line's baud, after a
    // turnaround delay. Off by default.
    void SetLineTiming(bool enabled, uint32_t turnaroundMs = 2);

    // The board behind the line (thread-safe to call while serving).
    VirtualBoard& Board();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kxr::sim
