#pragma once
#include <cstdint>
#include <string>

#include "link/pack_status.h"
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

// The data log: a tab-separated text file that a spreadsheet opens, one header line and
// then one line per monitoring pass, continued in "1#-name", "2#-name"... every 14400 data
// lines. The file is opened, appended to and closed for every line.
class DataLog {
  public:
    // Creates (or empties) the chosen file and turns logging on; false when the file cannot
    // be created (logging stays off).
    bool Begin(const std::string& fullPath);
    // Turns logging off; the files written stay as they are.
    void Stop() { logging_ = false; }
    bool IsLogging() const { return logging_; }

    // Appends one data line (after the header, when one is due). A file that cannot be
    // opened skips the line silently; logging stays on and the counter does not advance.
    void AppendLogRow(const PackStatus& s);

    int Rows() const { return rows_; }
    uint16_t Index() const { return index_; }
    std::string CurrentFile() const { return LogFileName(dir_, index_, name_); }
    // For tests of the roll-over: pretend `rows` lines are in the current file.
    void SetRowsForTesting(int rows) { rows_ = rows; }

  private:
    bool logging_ = false;
    std::string dir_;
    std::string name_;
    uint16_t index_ = 0;
    int rows_ = 0;
};

}  // namespace kxr
