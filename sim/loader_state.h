#pragma once
#include <array>
#include <cstdint>

#include "firmware/firmware_image.h"

namespace kxr::sim {

// Faults of the firmware loader, set by a test or an operator.
struct LoaderFaults {
    int silentQueries = 0;     // the next n queries get no answer; -1: every query ...
    int silentAtBlock = -1;    // ... counted only once this block's header has come (-1: at once)
    int refuseBlock = -1;      // this block index is refused ...
    int refuseTimes = 0;       // ... this many times, even when it arrived whole
    int dropLineAtBlock = -1;  // the line drops when this block's header arrives (once)
};

// The loader's own state: the program memory it writes and the block it is receiving.
struct LoaderState {
    // Loader statuses, the fourth byte of its answer to a query.
    static constexpr uint8_t kReady = 0;     // ready, or the last block was written
    static constexpr uint8_t kBlockBad = 1;  // the last block was incomplete or its sum wrong
    static constexpr uint8_t kRefused = 2;   // a refusal fault

    LoaderState() { memory.fill(kFirmwareFill); }

    std::array<uint8_t, kFirmwareImageSize> memory;  // what the board will run
    uint8_t status = kReady;
    // The block being received.
    int blockIndex = -1;
    uint16_t blockSum = 0;
    int partsReceived = 0;
    bool partsInOrder = true;
    std::array<uint8_t, kFirmwareBlockSize> block{};

    // What happened, for tests.
    int entries = 0;         // update requests that started the loader
    int queries = 0;         // query frames received
    int blocksWritten = 0;   // blocks written to memory (a block sent again counts again)
    int blocksRejected = 0;  // blocks refused (bad sum, missing part, refusal fault)
    int finishes = 0;        // finish frames received

    LoaderFaults faults;
};

}  // namespace kxr::sim
