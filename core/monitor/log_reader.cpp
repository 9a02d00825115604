/*
 * Turns data log text back into numbers, and writes those numbers as CSV. ParseDataLog goes line
 * by line. A line starting with "Date" goes to ReadHeader, which counts the Cell and Temp columns
 * into a Layout. Every other line goes to ReadLine, which checks it against that Layout field by
 * field with the unit-aware parsers. ReadDataLogs expands each path into its roll-over siblings,
 * reads every file whole, and parses it. LogCsvHeader and LogCsvRow format samples for a column
 * count the caller chooses.
 */
#include "monitor/log_reader.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kxr {
namespace {

// Keeps empty fields, so "a\t\tb\t" gives "a", "", "b", "". The empty field after the last tab is
// the one Layout::Fields counts last.
std::vector<std::string_view> Split(std::string_view line, char sep) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t at = line.find(sep, start);
        fields.push_back(
            line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return fields;
        start = at + 1;
    }
}

// A number followed by nothing but `unit` (blanks allowed between).
bool Number(std::string_view field, std::string_view unit, double& value) {
    // The unit must match exactly and with the same case. "3.312 V" with unit "V" leaves "3.312 ",
    // and the blanks are then trimmed.
    if (field.size() < unit.size() || field.substr(field.size() - unit.size()) != unit)
        return false;
    field.remove_suffix(unit.size());
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    // At most 40 characters, so the copy and its terminator fit in buf.
    if (field.empty() || field.size() > 40) return false;
    char buf[48];
    std::memcpy(buf, field.data(), field.size());
    buf[field.size()] = '\0';
    char* end = nullptr;
    errno = 0;
    value = std::strtod(buf, &end);
    // strtod must use up all of the text, and infinities and NaN are refused.
    return errno == 0 && end == buf + field.size() && std::isfinite(value);
}

bool Integer(std::string_view field, std::string_view unit, long long& value) {
    double d = 0;
    // The floor test refuses "12.5%". The 1e15 bound keeps the value exactly representable before
    // the cast.
    if (!Number(field, unit, d) || d != std::floor(d) || std::fabs(d) > 1e15) return false;
    value = static_cast<long long>(d);
    return true;
}

bool Hex(std::string_view field, uint32_t& value) {
    // Eight digits at most, so the value fits in 32 bits. No sign or "0x" prefix is accepted.
    if (field.empty() || field.size() > 8) return false;
    value = 0;
    for (char c : field) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

bool Fet(std::string_view field, bool& on) {
    if (field == "ON") return on = true, true;
    if (field == "OFF") return on = false, true;
    return false;
}

int Millivolts(double volts) {
    // Rounds, so 3.312 gives 3312 even when 3.312 * 1000 comes out just under it.
    return static_cast<int>(std::lround(volts * 1000));
}

// "2026-12-13" and "06:37:29".
bool Time(std::string_view date, std::string_view clock, LocalTime& t) {
    if (date.size() != 10 || clock.size() != 8) return false;
    const std::string d(date), c(clock);
    char tail = 0;
    // The trailing %c makes sscanf return 4 when anything follows the last number, so the != 3
    // test refuses the field.
    if (std::sscanf(d.c_str(), "%4d-%2d-%2d%c", &t.year, &t.month, &t.day, &tail) != 3)
        return false;
    if (std::sscanf(c.c_str(), "%2d:%2d:%2d%c", &t.hour, &t.minute, &t.second, &tail) != 3)
        return false;
    // Seconds up to 60 are accepted.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23 &&
           t.minute <= 59 && t.second <= 60 && t.hour >= 0 && t.minute >= 0 && t.second >= 0;
}

struct Layout {
    bool known = false;
    int cells = 0;
    int sensors = 0;
    // With 4 cells and 2 sensors: 2 + 2 + 4 + 3 + 4 + 2 + 4 + 1 = 22 fields.
    size_t Fields() const {
        // date, time, pack, current, cells, avg, max, min, rsoc, remain, full, cycle, temps,
        // two FETs, protect, balance, and the empty field after the last tab
        return 2 + 2 + cells + 3 + 4 + sensors + 4 + 1;
    }
};

// "Date\t<time>\tPackVoltage\tCurrent\tCell1\t...\tTemp1\t...\t"
bool ReadHeader(const std::vector<std::string_view>& f, Layout& layout) {
    if (f.size() < 2 || f[0] != "Date") return false;
    Layout l;
    l.known = true;
    // Only names with a digit right after "Cell" or "Temp" count. "Average Cell", "Max Cell" and
    // "Min Cell" do not start with "Cell", so they are not counted. The second column's name is
    // never checked, so either encoding of the time header is accepted.
    for (std::string_view name : f) {
        if (name.size() > 4 && name.substr(0, 4) == "Cell" &&
            std::isdigit(static_cast<unsigned char>(name[4])))
            ++l.cells;
        if (name.size() > 4 && name.substr(0, 4) == "Temp" &&
            std::isdigit(static_cast<unsigned char>(name[4])))
            ++l.sensors;
    }
    if (f.size() != l.Fields()) return false;
    layout = l;
    return true;
}

bool ReadLine(const std::vector<std::string_view>& f, const Layout& l, LogSample& s) {
    // A non-empty last field means the line did not end with a tab. The size check also guarantees
    // that the four fields at i..i+3 used at the end exist.
    if (!l.known || f.size() != l.Fields() || !f.back().empty()) return false;
    size_t i = 0;
    if (!Time(f[0], f[1], s.time)) return false;
    i = 2;
    if (!Number(f[i++], "V", s.packV) || !Number(f[i++], "A", s.currentA)) return false;
    s.cellMv.resize(static_cast<size_t>(l.cells));
    for (int c = 0; c < l.cells; ++c) {
        double v = 0;
        if (!Number(f[i++], "V", v)) return false;
        s.cellMv[static_cast<size_t>(c)] = Millivolts(v);
    }
    double avg = 0, hi = 0, lo = 0;
    if (!Number(f[i++], "V", avg) || !Number(f[i++], "V", hi) || !Number(f[i++], "V", lo))
        return false;
    s.averageMv = Millivolts(avg);
    s.highestMv = Millivolts(hi);
    s.lowestMv = Millivolts(lo);
    long long rsoc = 0, cycles = 0;
    // Cycles carry no unit, so the field must be a bare integer.
    if (!Integer(f[i++], "%", rsoc) || !Integer(f[i++], "mAH", s.remainMah) ||
        !Integer(f[i++], "mAH", s.fullMah) || !Integer(f[i++], "", cycles))
        return false;
    s.rsocPct = static_cast<int>(rsoc);
    s.cycles = static_cast<int>(cycles);
    s.tempC.resize(static_cast<size_t>(l.sensors));
    for (int t = 0; t < l.sensors; ++t)
        if (!Number(f[i++], "", s.tempC[static_cast<size_t>(t)])) return false;
    return Fet(f[i], s.chargeFet) && Fet(f[i + 1], s.dischargeFet) && Hex(f[i + 2], s.protect) &&
           Hex(f[i + 3], s.balance);
}

std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

// The layout starts unknown, so lines before the first header are skipped. A bad header resets it,
// so the lines under that header are skipped until a good header appears.
void ParseDataLog(std::string_view bytes, LogHistory& h) {
    Layout layout;
    size_t start = 0;
    while (start < bytes.size()) {
        // A last line with no '\n' is still read. Setting start past the end then stops the loop.
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const std::vector<std::string_view> fields = Split(line, '\t');
        if (!fields.empty() && fields[0] == "Date") {
            if (!ReadHeader(fields, layout)) {
                layout = Layout{};
                ++h.skipped;
            }
            continue;
        }
        LogSample s;
        if (!ReadLine(fields, layout, s)) {
            ++h.skipped;
            continue;
        }
        // maxCells and maxSensors take the widest layout across all files, which gives callers a
        // CSV width that fits every sample.
        if (layout.cells > h.maxCells) h.maxCells = layout.cells;
        if (layout.sensors > h.maxSensors) h.maxSensors = layout.sensors;
        ++h.lines;
        if (h.onSample)
            h.onSample(std::move(s));
        else
            h.samples.push_back(std::move(s));
    }
}

std::vector<std::string> DataLogFileSet(const std::string& path) {
    std::vector<std::string> files{path};
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Stops at the first index that does not exist, so a gap hides the files after it. The given
    // path is always listed first, whether or not it exists.
    for (int k = 1; k <= 65535; ++k) {
        const std::string next = dir + std::to_string(k) + "#-" + name;
        struct stat st {};
        if (::stat(next.c_str(), &st) != 0) break;
        files.push_back(next);
    }
    return files;
}

bool ReadDataLogs(const std::vector<std::string>& paths, LogHistory& h, std::string* error) {
    for (const std::string& path : paths) {
        for (const std::string& file : DataLogFileSet(path)) {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream bytes;
            // The whole file is read into memory before parsing.
            if (in) bytes << in.rdbuf();
            if (!in || in.bad()) {
                // errno may be zero after a failed stream read; EIO is reported then. Files read
                // earlier stay in h, and h.files lists only the files that were read.
                if (error) *error = file + ": " + std::strerror(errno ? errno : EIO);
                return false;
            }
            h.files.push_back(file);
            ParseDataLog(bytes.str(), h);
        }
    }
    return true;
}

// 11 fixed columns plus cells plus sensors, in the same order LogCsvRow writes them.
std::string LogCsvHeader(int cells, int sensors) {
    std::string h =
        "time,pack_v,current_a,remain_mah,full_mah,rsoc_pct,cycles,charge_fet,discharge_fet,"
        "protect,balance";
    for (int c = 1; c <= cells; ++c) h += ",cell" + std::to_string(c) + "_mv";
    for (int t = 1; t <= sensors; ++t) h += ",temp" + std::to_string(t) + "_c";
    return h + "\n";
}

std::string LogCsvRow(const LogSample& s, int cells, int sensors) {
    char time[32];
    std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02d", s.time.year, s.time.month,
                  s.time.day, s.time.hour, s.time.minute, s.time.second);
    std::string r = std::string(time) + "," + Fixed(s.packV, 2) + "," + Fixed(s.currentA, 2) + "," +
                    std::to_string(s.remainMah) + "," + std::to_string(s.fullMah) + "," +
                    std::to_string(s.rsocPct) + "," + std::to_string(s.cycles) + "," +
                    (s.chargeFet ? "1" : "0") + "," + (s.dischargeFet ? "1" : "0") + "," +
                    std::to_string(s.protect) + "," + std::to_string(s.balance);
    // Samples with fewer cells than columns get empty fields. Cells beyond the column count are
    // left out.
    for (int c = 0; c < cells; ++c)
        r += "," + (c < static_cast<int>(s.cellMv.size())
                        ? std::to_string(s.cellMv[static_cast<size_t>(c)])
                        : std::string());
    for (int t = 0; t < sensors; ++t)
        r += "," + (t < static_cast<int>(s.tempC.size()) ? Fixed(s.tempC[static_cast<size_t>(t)], 1)
                                                         : std::string());
    return r + "\n";
}

}  // namespace kxr
