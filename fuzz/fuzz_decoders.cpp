// Any block (length byte, then up to 64 data bytes) through the three decoders, the derived
// values and every text the views and the log make from the record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/frame.h"
#include "link/pack_status.h"
#include "monitor/data_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint8_t block[kxr::kBlockBufferSize] = {};
    const size_t n = (size - 1) < kxr::kMaxBlockData ? size - 1 : kxr::kMaxBlockData;
    block[0] = static_cast<uint8_t>(data[0] % (kxr::kMaxBlockData + 1));
    std::memcpy(block + 1, data + 1, n);
    kxr::PackStatus s;
    kxr::DecodeBasicInfo(s, block);
    kxr::DecodeCellVoltages(s, block);
    kxr::DecodeHardwareVersion(s, block);
    const kxr::CellStats st = kxr::ComputeCellStats(s);
    if (st.highestMv < st.lowestMv) __builtin_trap();
    if (kxr::ShownCellCount(s) > kxr::kMaxCells || kxr::ShownTempCount(s) > kxr::kMaxTemps)
        __builtin_trap();
    if (kxr::HardwareVersionBytes(s).size() > static_cast<size_t>(kxr::kMaxHardwareVersion))
        __builtin_trap();
    (void)kxr::FormatProductionDate(s.ProductionDate);
    (void)kxr::FormatSoftVersion(s);
    (void)kxr::LogHeaderLine(s);
    (void)kxr::LogDataLine(s, kxr::LocalTime{});
    return 0;
}
