#include "monitor/data_log.h"

#include <cstdio>

#include "platform/cp936.h"
#include "platform/error.h"

namespace kxr {
namespace {

constexpr const char* kLineEnd = "\r\n";

void Appendf(std::string& out, const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), fmt, v);
    out += buf;
}

void Appendf(std::string& out, const char* fmt, long long v) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), fmt, v);
    out += buf;
}

}  // namespace

std::string DefaultLogFileName(const LocalTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "Record%04d%02d%02d.xls", t.year, t.month, t.day);
    return buf;
}

FileDialogSpec LogFileDialogSpec(const LocalTime& today) {
    FileDialogSpec d;
    d.filter = kLogFilter;
    d.defaultExtension = kLogDefaultExtension;
    d.initialName = DefaultLogFileName(today);
    d.save = true;
    d.promptOverwrite = true;
    d.promptCreate = true;
    d.hideReadOnly = true;
    return d;
}

Prompt LogOpenErrorPrompt() {
    return Prompt{kLogOpenErrorText, kCaptionError, PromptIcon::Error};
}

std::string LogFileName(const std::string& dir, uint16_t index, const std::string& name) {
    if (index == 0) return dir + name;
    return dir + std::to_string(index) + "#-" + name;
}

std::string LogHeaderLine(const PackStatus& s) {
    std::string h = "Date\t" + Utf8ToCp936("时间") + "\t";
    h += "PackVoltage\tCurrent\t";
    for (int n = 1; n <= ShownCellCount(s); ++n)
        Appendf(h, "Cell%lld\t", static_cast<long long>(n));
    h += "Average Cell\tMax Cell\tMin Cell\tRSOC\tRemain Capacity\tFull Capacity\tCycle\t";
    for (int n = 1; n <= ShownTempCount(s); ++n)
        Appendf(h, "Temp%lld\t", static_cast<long long>(n));
    h += "Chg MOS Status\tDsg MOS Status\tProtectStatus\tBalanceStatus\t";
    return h;
}

std::string LogDataLine(const PackStatus& s, const LocalTime& t) {
    char buf[96];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d\t%02d:%02d:%02d\t", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    std::string line = buf;
    Appendf(line, "%0.2fV\t", s.PackVoltage * 0.01);
    const uint32_t current = s.Current & 0xFFFF;
    if (current & 0x8000)
        Appendf(line, "-%0.2fA\t", (65536 - current) * 0.01);
    else
        Appendf(line, "%0.2fA\t", current * 0.01);
    const int cells = ShownCellCount(s);
    for (int i = 0; i < cells; ++i) Appendf(line, "%0.3f V\t", s.CellVoltage[i] * 0.001);
    const CellStats st = ComputeCellStats(s);
    Appendf(line, "%0.3f V\t", st.logAverageMv * 0.001);
    Appendf(line, "%0.3f V\t", st.highestMv * 0.001);
    Appendf(line, "%0.3f V\t", st.lowestMv * 0.001);
    Appendf(line, "%lld%%\t", static_cast<long long>(s.RSOC));
    Appendf(line, "%lldmAH\t", static_cast<long long>(s.RemainCapacity) * 10);
    Appendf(line, "%lldmAH\t", static_cast<long long>(s.FullCapacity) * 10);
    Appendf(line, "%lld\t", static_cast<long long>(s.Cycle));
    for (int i = 0; i < ShownTempCount(s); ++i)
        Appendf(line, "%0.1f\t", TemperatureC(s.Temperature[i]));
    line += ChargeFetOn(s) ? "ON\t" : "OFF\t";
    line += DischargeFetOn(s) ? "ON\t" : "OFF\t";
    Appendf(line, "%llx\t", static_cast<long long>(s.ProtectStatus));
    Appendf(line, "%llx\t", static_cast<long long>(s.BalanceStatus));
    return line;
}

bool DataLog::Begin(const std::string& fullPath) {
    logging_ = false;
    std::FILE* f = std::fopen(fullPath.c_str(), "wb");
    if (!f) return false;
    std::fclose(f);
    const size_t slash = fullPath.rfind('/');
    dir_ = slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1);
    name_ = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
    rows_ = 0;
    index_ = 0;
    logging_ = true;
    return true;
}

void DataLog::AppendLogRow(const PackStatus& s) {
    if (!logging_) return;
    if (rows_ > kLogRowsPerFile) {
        rows_ = 0;
        ++index_;
    }
    // One open, append and close per line; a file that cannot be opened skips the line.
    std::FILE* f = std::fopen(CurrentFile().c_str(), "ab");
    if (!f) return;
    std::string bytes;
    const bool headerDue = rows_ == 0;
    if (headerDue) bytes = LogHeaderLine(s) + kLineEnd;
    bytes += LogDataLine(s, GetLocalTime()) + kLineEnd;
    std::fwrite(bytes.data(), 1, bytes.size(), f);  // write errors are not reported
    std::fclose(f);
    rows_ += headerDue ? 2 : 1;
}

}  // namespace kxr
