#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "sim/board_state.h"
#include "sim/faults.h"
#include "sim/pack_model.h"
#include "sim/protocol.h"

namespace kxr::sim {

// The board without its line: bytes in, answers out. It collects the bytes it is fed, finds
// the frames among them (dropping noise and requests with a bad checksum without a word, as
// a real board does), answers each from its register table and its pack, and passes every
// answer through the faults in force. Thread-safe: a server feeds it from its thread while a
// test or an operator edits the pack and sets faults from another.
class VirtualBoard {
  public:
    explicit VirtualBoard(const PackConfig& config = PackConfig{});
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // Bytes from the line; the replies to the requests they complete, in order. A reply with
    // no bytes and no hang-up (silence) is left out.
    std::vector<Reply> Feed(const uint8_t* data, size_t n);
    std::vector<Reply> Feed(const std::vector<uint8_t>& bytes) {
        return Feed(bytes.data(), bytes.size());
    }
    // The baud rate the line is set to, for protocols that listen at one rate only.
    void SetLineBaud(int baud);

    void AddFault(const Fault& fault);
    void ClearFaults();
    std::vector<Fault> Faults() const;

    // A copy of what the board reports now.
    PackState Pack() const;
    // Changes the pack's state under the board's lock.
    void EditPack(const std::function<void(PackState&)>& edit);
    // A frozen pack keeps every value until edited or advanced by hand; otherwise it moves
    // with the core's clock (platform/tick.h), brought up to date before each answer.
    void SetFrozen(bool frozen);
    bool Frozen() const;
    // Moves the pack on by `ms`, frozen or not.
    void Advance(uint32_t ms);

    // Runs `fn` on the whole board state under the board's lock.
    void WithState(const std::function<void(BoardState&)>& fn);

  private:
    using Time = std::chrono::nanoseconds;  // on the core's clock
    void CatchUp(Time now);

    mutable std::mutex mutex_;
    BoardState state_;
    FaultSet faults_;
    std::vector<std::unique_ptr<Protocol>> protocols_;
    std::vector<uint8_t> input_;
    std::mt19937 rng_;
    bool frozen_ = false;
    Time lastAdvance_;
    Time lastInput_;
};

}  // namespace kxr::sim
