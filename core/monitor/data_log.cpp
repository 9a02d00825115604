/*
 * Builds and writes the tab-separated data log. The formatters turn a PackStatus and a local time
 * into a header line and a data line. DataLog tracks the current file, how many lines it holds,
 * and which failures have already been reported. Begin or BeginAppending go through Start, which
 * resets the counters and splits the path into directory and name. After that, each LogPass or
 * AppendLogRow counts the current file's lines if they are still unknown, moves on to the next
 * numbered file once the count passes kLogRowsPerFile, and then opens, appends and closes. Every
 * failure goes through Lose, which counts the row and records its cause.
 */
#include "monitor/data_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/cp936.h"
#include "platform/error.h"

namespace kxr {
namespace {

constexpr const char* kLineEnd = "\r\n";

// Formats one value into a 64-byte buffer and appends it; snprintf cuts a longer result short
// rather than overrunning. The two overloads keep %f paired with a double and %lld with a long
// long.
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
    // Zero-padded to four, two and two digits, so names of the same month sort by day.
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

// For dir "logs/", index 2 and name "a.xls" this gives "logs/2#-a.xls". Index 0 keeps the chosen
// name, so the first file is exactly the one picked.
std::string LogFileName(const std::string& dir, uint16_t index, const std::string& name) {
    if (index == 0) return dir + name;
    return dir + std::to_string(index) + "#-" + name;
}

// Uses the same ShownCellCount and ShownTempCount as LogDataLine, so a header and the lines under
// it always have the same number of fields. The reader's Layout depends on that.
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
    // PackVoltage is in units of 10 mV; 5234 gives "52.34V".
    Appendf(line, "%0.2fV\t", s.PackVoltage * 0.01);
    // Current is read as a 16-bit two's-complement value. For 0xFFF6 (65526) the top bit is set,
    // so 65536 - 65526 = 10 gives "-0.10A". The mask drops any bits above the low 16.
    const uint32_t current = s.Current & 0xFFFF;
    if (current & 0x8000)
        Appendf(line, "-%0.2fA\t", (65536 - current) * 0.01);
    else
        Appendf(line, "%0.2fA\t", current * 0.01);
    const int cells = ShownCellCount(s);
    // Cell voltages are in mV; 3312 gives "3.312 V", with a blank before the unit.
    for (int i = 0; i < cells; ++i) Appendf(line, "%0.3f V\t", s.CellVoltage[i] * 0.001);
    const CellStats st = ComputeCellStats(s);
    Appendf(line, "%0.3f V\t", st.logAverageMv * 0.001);
    Appendf(line, "%0.3f V\t", st.highestMv * 0.001);
    Appendf(line, "%0.3f V\t", st.lowestMv * 0.001);
    Appendf(line, "%lld%%\t", static_cast<long long>(s.RSOC));
    // Capacities are in units of 10 mAh; 1234 gives "12340mAH".
    Appendf(line, "%lldmAH\t", static_cast<long long>(s.RemainCapacity) * 10);
    Appendf(line, "%lldmAH\t", static_cast<long long>(s.FullCapacity) * 10);
    Appendf(line, "%lld\t", static_cast<long long>(s.Cycle));
    for (int i = 0; i < ShownTempCount(s); ++i)
        Appendf(line, "%0.1f\t", TemperatureC(s.Temperature[i]));
    line += ChargeFetOn(s) ? "ON\t" : "OFF\t";
    line += DischargeFetOn(s) ? "ON\t" : "OFF\t";
    // Written as lowercase hex with no prefix, which is the form the reader's Hex accepts.
    Appendf(line, "%llx\t", static_cast<long long>(s.ProtectStatus));
    Appendf(line, "%llx\t", static_cast<long long>(s.BalanceStatus));
    return line;
}

namespace {

// Lines in a regular file (0 when it is missing, cannot be read or is a device).
int CountLines(const std::string& path) {
    // Only a regular file is read. Only '\n' bytes are counted, so a last line without a line end
    // does not count.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    int lines = 0;
    char buf[8192];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        for (size_t i = 0; i < n; ++i) lines += buf[i] == '\n';
    std::fclose(f);
    return lines;
}

// Writes all of `bytes`; errno of the failure otherwise.
int WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

std::string LogWriteFailureText(const LogRowResult& r) {
    return "cannot write the data log " + r.path + ": " + r.reason;
}

Prompt LogWriteFailurePrompt(const LogRowResult& r) {
    return Prompt{"Cannot write the data log " + r.path + ": " + r.reason +
                      ".\nMonitoring goes on; rows that cannot be written are lost and counted "
                      "on the status line.",
                  kCaptionError, PromptIcon::Error};
}

std::string LogLostStatusText(const LogRowResult& r, long long lost) {
    // Chooses singular or plural: 1 gives "(1 row lost)", 3 gives "(3 rows lost)".
    return "Log not written: " + r.reason + " (" + std::to_string(lost) +
           (lost == 1 ? " row lost)" : " rows lost)");
}

void DataLog::Start(const std::string& fullPath, bool appending) {
    // A log that reaches a file-size limit gets an error from write() and reports a lost row,
    // rather than the signal that would end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // A path without '/' leaves dir_ empty, so the roll-over names stay relative too.
    const size_t slash = fullPath.rfind('/');
    dir_ = slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1);
    name_ = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
    appending_ = appending;
    // A file Begin has just emptied holds zero lines, so rows_ = 0 is already true. A file being
    // appended to must have its lines counted at the first row.
    counted_ = !appending;
    rows_ = 0;
    index_ = 0;
    written_ = 0;
    lost_ = 0;
    skipped_ = 0;
    causes_.clear();
    logging_ = true;
}

bool DataLog::Begin(const std::string& fullPath) {
    // Logging is turned off first, so a failed create leaves it off even if an earlier log was
    // running.
    logging_ = false;
    // "wb" creates or empties the file. It is closed at once because every row reopens it.
    std::FILE* f = std::fopen(fullPath.c_str(), "wb");
    if (!f) return false;
    std::fclose(f);
    Start(fullPath, false);
    return true;
}

void DataLog::BeginAppending(const std::string& fullPath) {
    Start(fullPath, true);
}

// newCause is true only the first time a (file, errno) pair occurs. A full disk is reported once
// for one file, and again after roll-over to the next file.
LogRowResult DataLog::Lose(const std::string& path, int err) {
    ++lost_;
    LogRowResult r;
    r.outcome = LogRowOutcome::Lost;
    r.path = path;
    r.reason = std::strerror(err);
    const std::pair<std::string, int> cause{path, err};
    r.newCause = std::find(causes_.begin(), causes_.end(), cause) == causes_.end();
    if (r.newCause) causes_.push_back(cause);
    return r;
}

LogRowResult DataLog::LogPass(const MonitorPassResult& pass, const PackStatus& s) {
    if (!logging_) return LogRowResult{};
    // A skipped pass touches neither the file nor the lost count.
    if (!PassHasFreshPack(pass)) {
        ++skipped_;
        LogRowResult r;
        r.outcome = LogRowOutcome::Skipped;
        return r;
    }
    return AppendLogRow(s);
}

LogRowResult DataLog::AppendLogRow(const PackStatus& s) {
    if (!logging_) return LogRowResult{};
    // Each file takes 14400 data lines: header plus 14400 gives rows_ = 14401, which is greater
    // than kLogRowsPerFile, so index_ goes to 1. When appending, counted_ becomes false, so the
    // existing lines of "1#-name" are counted and the loop may pass over several full files. At
    // index 65535 the last file keeps growing.
    for (;;) {
        if (!counted_) {
            rows_ = CountLines(CurrentFile());
            counted_ = true;
        }
        if (rows_ <= kLogRowsPerFile || index_ == UINT16_MAX) break;
        rows_ = 0;
        ++index_;
        counted_ = !appending_;
    }
    // One open, append and close per line.
    const std::string path = CurrentFile();
    // O_APPEND puts each write at the current end. O_CREAT makes the file at its first row, with
    // 0666 narrowed by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Lose(path, errno);
    // The size taken here is what the file held before this row; a failed write truncates back to
    // it.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Lose(path, err);
    }
    if (appending_ && st.st_size == 0) rows_ = 0;  // new, emptied or deleted since
    const bool headerDue = rows_ == 0;
    std::string bytes;
    if (headerDue) bytes = LogHeaderLine(s) + kLineEnd;
    bytes += LogDataLine(s, GetLocalTime()) + kLineEnd;
    if (const int err = WriteAll(fd, bytes)) {
        // Part of a line would join the next one: the file goes back to what it held.
        if (S_ISREG(st.st_mode)) (void)!::ftruncate(fd, st.st_size);
        ::close(fd);
        return Lose(path, err);
    }
    if (::close(fd) != 0) return Lose(path, errno);
    // rows_ counts lines, header included, which is what the roll-over test compares.
    rows_ += headerDue ? 2 : 1;
    ++written_;
    LogRowResult r;
    r.outcome = LogRowOutcome::Written;
    r.path = path;
    return r;
}

}  // namespace kxr
