// Arbitrary bytes as the board's answer to a block read: assembled the way ReadBlock
// assembles them (in the chunks the line delivers), then decoded into the status record and
// formatted as the views and the log do.
#include <cstddef>
#include <cstdint>

#include "link/frame.h"
#include "link/pack_status.h"
#include "monitor/data_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t reg = data[0] % 3 + 3;  // 0x03, 0x04 or 0x05
    ++data;
    --size;
    kxr::BlockResponse response;
    size_t pos = 0;
    // Chunk sizes come from the input itself, so the fuzzer explores the split points.
    while (pos < size && response.Missing() > 0) {
        const size_t chunk = 1 + data[pos] % 16;
        ++pos;
        const size_t n = chunk < size - pos ? chunk : size - pos;
        pos += response.Append(data + pos, n);
    }
    if (!response.Complete() || response.ErrorStatus()) return 0;
    uint8_t block[kxr::kBlockBufferSize];
    response.CopyBlock(block);
    if (block[0] > kxr::kMaxBlockData) __builtin_trap();
    (void)response.ChecksumMatches();
    static kxr::PackStatus s;
    if (reg == 3) kxr::DecodeBasicInfo(s, block);
    if (reg == 4) kxr::DecodeCellVoltages(s, block);
    if (reg == 5) kxr::DecodeHardwareVersion(s, block);
    (void)kxr::ComputeCellStats(s);
    const std::string line = kxr::LogDataLine(s, kxr::LocalTime{});
    const std::string header = kxr::LogHeaderLine(s);
    if (line.empty() || header.empty()) __builtin_trap();
    return 0;
}
