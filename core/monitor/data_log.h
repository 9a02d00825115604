#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "link/pack_status.h"
#include "monitor/monitor_pass.h"
#include "platform/local_clock.h"
#include "platform/prompt.h"

namespace kxr {

constexpr int kLogRowsPerFile = 14400;  // four hours at one line a second
constexpr const char* kLogFilter = "Data files(*.xls)|*.xls|All files(*.*)|*.*||";
constexpr const char* kLogDefaultExtension = "xls";
// The chosen log file cannot be created (caption "Error").
constexpr const char* kLogOpenErrorText = "Open file error!";

// "Record%04d%02d%02d.xls" for the given day.
std::string DefaultLogFileName(const LocalTime& t);
// The "Save Data" file dialog: today's default name, the filter, asking before overwriting an
// existing file and before creating a new one, no read-only box.
FileDialogSpec LogFileDialogSpec(const LocalTime& today);
// The message when the chosen log file cannot be created.
Prompt LogOpenErrorPrompt();
// Index 0: dir + name; index k >= 1: "%s%d#-%s" of dir, k, name. `dir` ends with '/'.
std::string LogFileName(const std::string& dir, uint16_t index, const std::string& name);
// Header and data lines without their line end, as bytes for the file (the header's 时间
// in code page 936). Every field is followed by a tab.
std::string LogHeaderLine(const PackStatus& s);
std::string LogDataLine(const PackStatus& s, const LocalTime& t);

// What became of one row handed to the log.
enum class LogRowOutcome {
    NotLogging,  // logging is off
    Written,
    Skipped,  // the pass did not read both 0x03 and 0x04: no row, by rule
    Lost,     // the file could not be opened or written
};

struct LogRowResult {
    LogRowOutcome outcome = LogRowOutcome::NotLogging;
    // For a lost row: the file, the system's reason, and whether this log meets this cause
    // (file and reason) for the first time, so that a front reports each cause once.
    std::string path;
    std::string reason;
    bool newCause = false;
    bool Lost() const { return outcome == LogRowOutcome::Lost; }
};

// "cannot write the data log <path>: <reason>", for the command line.
std::string LogWriteFailureText(const LogRowResult& r);
// The window's message, once per cause (caption "Error").
Prompt LogWriteFailurePrompt(const LogRowResult& r);
// The window's scan status line after a lost row: "Log not written: <reason> (<n> rows lost)".
std::string LogLostStatusText(const LogRowResult& r, long long lost);

// The data log: a tab-separated text file that a spreadsheet opens, one header line and
// then one line per monitoring pass that read 0x03 and 0x04, continued in "1#-name",
// "2#-name"... every 14400 data lines. The file is opened, appended to and closed for every
// line. A line that cannot be written whole is taken back out of the file (the file keeps
// what it held before) and counted as lost; logging goes on with the next line.
class DataLog {
  public:
    // The window: creates (or empties) the chosen file and turns logging on; false when the
    // file cannot be created (logging stays off). The header goes before the first line of
    // each file this log starts.
    bool Begin(const std::string& fullPath);
    // The command line: turns logging on without touching the file. The first line creates
    // the file or is appended to what it holds (its lines count towards its 14400); a header
    // goes first whenever the file is new or empty.
    void BeginAppending(const std::string& fullPath);
    // Turns logging off; the files written stay as they are.
    void Stop() { logging_ = false; }
    bool IsLogging() const { return logging_; }

    // Appends one data line (after the header, when one is due).
    LogRowResult AppendLogRow(const PackStatus& s);
    // The row of one monitoring pass: appended for a pass that read 0x03 and 0x04, counted as
    // skipped for any other.
    LogRowResult LogPass(const MonitorPassResult& pass, const PackStatus& s);

    // Counts since Begin: rows written, rows lost, passes not logged for want of fresh data.
    long long RowsWritten() const { return written_; }
    long long RowsLost() const { return lost_; }
    long long RowsSkipped() const { return skipped_; }

    // Lines (header included) this log has in its current file.
    int Rows() const { return rows_; }
    uint16_t Index() const { return index_; }
    std::string CurrentFile() const { return LogFileName(dir_, index_, name_); }
    // For tests of the roll-over: pretend `rows` lines are in the current file.
    void SetRowsForTesting(int rows) { rows_ = rows; }

  private:
    void Start(const std::string& fullPath, bool appending);
    LogRowResult Lose(const std::string& path, int err);

    bool logging_ = false;
    bool appending_ = false;
    bool counted_ = true;  // rows_ holds the current file's lines (appending: once looked at)
    std::string dir_;
    std::string name_;
    uint16_t index_ = 0;
    int rows_ = 0;
    long long written_ = 0;
    long long lost_ = 0;
    long long skipped_ = 0;
    std::vector<std::pair<std::string, int>> causes_;  // (file, errno) already reported
};

}  // namespace kxr
