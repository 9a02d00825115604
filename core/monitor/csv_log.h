#pragma once
#include <string>

#include "link/pack_status.h"
#include "monitor/data_log.h"
#include "platform/local_clock.h"

namespace kxr {

// The live CSV log of `kxr monitor --csv`: the same columns and numbers as `kxr export` writes
// from a data log, one row per pass that read 0x03 and 0x04, appended to the file (made at the
// first row, a header when it is new or empty). The columns are those of the file's header
// when it has one, else of the first pack written. Like the data log, a row that cannot be
// written whole is taken back out and counted as lost.
class CsvLog {
  public:
    explicit CsvLog(std::string path) : path_(std::move(path)) {}
    LogRowResult AppendRow(const PackStatus& s, const LocalTime& t);
    long long RowsWritten() const { return written_; }
    long long RowsLost() const { return lost_; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    int cells_ = -1;  // columns of the file, once known
    int sensors_ = -1;
    long long written_ = 0;
    long long lost_ = 0;
    std::string lastCause_;
};

}  // namespace kxr
