#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/board_state.h"

namespace kxr::sim {

// What the board sends back for one request, and how.
struct Reply {
    std::vector<uint8_t> bytes;  // empty: the board stays silent
    uint32_t delayMs = 0;        // wait before the first byte (a fault)
    bool hangUp = false;         // drop the line instead of answering (a fault)
    int reg = -1;                // the register the request addressed; -1 for other frames
    size_t requestSize = 0;      // bytes of the request, for line timing
    bool refused = false;        // a fault answered with an error status: nothing took effect
};

// How a protocol sees the bytes at the head of the board's input.
enum class ScanResult {
    NotMine,    // does not start one of this protocol's frames
    NeedMore,   // could become a frame: wait for more bytes
    Malformed,  // started like a frame but is not one (bad length, end or checksum)
    Complete,   // a whole, valid frame of `length` bytes
};

struct Scan {
    ScanResult result = ScanResult::NotMine;
    size_t length = 0;
};

// One kind of frame the board understands. The board offers the head of its input to every
// protocol active in its current mode; the first to find a complete frame answers it. When
// none claims the first byte, the board drops it and looks again, which is how it finds the
// next frame after noise or a corrupted request.
class Protocol {
  public:
    virtual ~Protocol() = default;
    virtual bool ActiveIn(const BoardState& state) const = 0;
    virtual Scan Examine(const uint8_t* data, size_t n, const BoardState& state) const = 0;
    // Answers one complete frame (the `length` bytes Examine reported): fills reply.bytes,
    // or leaves them empty for no answer.
    virtual void Answer(const uint8_t* frame, size_t n, BoardState& state, Reply& reply) = 0;
};

// The board's protocols, in the order they are offered a frame. A new protocol is one line
// in protocols.cpp and a file of its own.
std::vector<std::unique_ptr<Protocol>> MakeProtocols();

// Register frames: DD cmd reg len data ckH ckL 77 in, DD reg status len data ckH ckL 77 out.
std::unique_ptr<Protocol> MakeRegisterProtocol();

}  // namespace kxr::sim
