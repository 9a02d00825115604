#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_clock.h"

namespace kxr {

// Reading data logs back: the tab-separated files "Save Data" and `kxr monitor --log` write
// (a header line, then a line per pass with the units glued to the numbers), with their
// roll-over siblings, into plain numbers; and the numbers as CSV.

// One line of a data log in plain numbers.
struct LogSample {
    LocalTime time;
    double packV = 0;
    double currentA = 0;
    std::vector<int> cellMv;
    int averageMv = 0;
    int highestMv = 0;
    int lowestMv = 0;
    int rsocPct = 0;
    long long remainMah = 0;
    long long fullMah = 0;
    int cycles = 0;
    std::vector<double> tempC;
    bool chargeFet = false;
    bool dischargeFet = false;
    uint32_t protect = 0;
    uint32_t balance = 0;
};

struct LogHistory {
    std::vector<LogSample> samples;  // in file order
    // When set, each line read goes here instead of into `samples` (a day of lines is tens of
    // megabytes as samples; a reader that keeps less need not hold them all).
    std::function<void(LogSample&&)> onSample;
    long long lines = 0;             // lines read, kept or handed on
    std::vector<std::string> files;  // the files read, in order
    long long skipped = 0;           // lines that could not be read (malformed, no header)
    int maxCells = 0;
    int maxSensors = 0;
};

// Adds one file's lines. A header ("Date", then the time column in code page 936 or UTF-8,
// "Cell<n>" and "Temp<n>" columns) sets the layout of the lines after it; lines end in LF or
// CR LF. A line that does not fit the layout is counted as skipped.
void ParseDataLog(std::string_view bytes, LogHistory& history);

// A log and its roll-over siblings in writing order: "dir/name", "dir/1#-name",
// "dir/2#-name", ... as long as they exist.
std::vector<std::string> DataLogFileSet(const std::string& path);

// Reads each log with its siblings, in order. False with `error` ("<path>: <reason>") when a
// file cannot be read; what was read before stays in `history`.
bool ReadDataLogs(const std::vector<std::string>& paths, LogHistory& history, std::string* error);

// CSV of plain numbers, UTF-8, LF lines: "time,pack_v,current_a,remain_mah,full_mah,rsoc_pct,
// cycles,charge_fet,discharge_fet,protect,balance,cell1_mv,...,temp1_c,...". Times are ISO
// 8601 local times; a sample with fewer cells or sensors than the columns leaves them empty.
std::string LogCsvHeader(int cells, int sensors);
std::string LogCsvRow(const LogSample& s, int cells, int sensors);

}  // namespace kxr
