// Any bytes as a data log: reading never fails outright, every sample has the cells and
// sensors of a header it followed, and each sample's CSV row has exactly the header's columns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "monitor/log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kxr::LogHistory h;
    kxr::ParseDataLog(std::string_view(reinterpret_cast<const char*>(data), size), h);
    const std::string header = kxr::LogCsvHeader(h.maxCells, h.maxSensors);
    size_t columns = 1;
    for (char c : header) columns += c == ',';
    for (const kxr::LogSample& s : h.samples) {
        if (static_cast<int>(s.cellMv.size()) > h.maxCells ||
            static_cast<int>(s.tempC.size()) > h.maxSensors)
            std::abort();
        const std::string row = kxr::LogCsvRow(s, h.maxCells, h.maxSensors);
        size_t fields = 1;
        for (char c : row) fields += c == ',';
        if (fields != columns || row.back() != '\n') std::abort();
    }
    return 0;
}
