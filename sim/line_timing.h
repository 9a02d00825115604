#pragma once
#include <chrono>
#include <cstdint>

namespace kxr::sim {

// A byte on an asynchronous line: a start bit, 8 data bits and one stop bit (two with CSTOPB).
constexpr int kBitsPerByte = 10;

constexpr std::chrono::nanoseconds ByteTime(int baud, int bitsPerByte = kBitsPerByte) {
    return std::chrono::nanoseconds(baud > 0 ? 1000000000LL * bitsPerByte / baud : 0);
}

// Turnaround of a board between the end of a request and the first byte of its answer, when
// line timing is on and nothing else is asked for.
constexpr uint32_t kDefaultTurnaroundMs = 2;

}  // namespace kxr::sim
