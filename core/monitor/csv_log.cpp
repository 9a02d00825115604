/*
 * Appends one CSV row per pack status to a file. It writes a header when the file is empty and
 * otherwise reuses the column counts of the header already there. The row comes from parsing the
 * data log's own header and data lines, so the CSV holds the numbers the log reader would give.
 * Each call opens, writes and closes the file, counting written and lost rows. A lost row records
 * its reason and whether that reason differs from the previous one.
 */
#include "monitor/csv_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "monitor/log_reader.h"

namespace kxr {
namespace {

// The cell and sensor columns of a CSV header line; false when it is not one.
bool HeaderColumns(const std::string& line, int& cells, int& sensors) {
    // A prefix test. Each ",cell" and ",temp" is counted: "time,cell1,cell2,temp1" gives 2 cells
    // and 1 sensor.
    if (line.rfind("time,", 0) != 0) return false;
    cells = sensors = 0;
    for (size_t at = line.find(",cell"); at != std::string::npos; at = line.find(",cell", at + 1))
        ++cells;
    for (size_t at = line.find(",temp"); at != std::string::npos; at = line.find(",temp", at + 1))
        ++sensors;
    return true;
}

}  // namespace

LogRowResult CsvLog::AppendRow(const PackStatus& s, const LocalTime& t) {
    LogRowResult r;
    r.path = path_;
    // The row's numbers are those the data log's line reads back as: one conversion.
    LogHistory h;
    ParseDataLog(LogHeaderLine(s) + "\n" + LogDataLine(s, t) + "\n", h);
    auto lose = [&](int err) {
        r.outcome = LogRowOutcome::Lost;
        r.reason = std::strerror(err);
        // New only when the reason text differs from the last loss. A success keeps lastCause_, so
        // the same error after a success is not new.
        r.newCause = r.reason != lastCause_;
        lastCause_ = r.reason;
        ++lost_;
        return r;
    };
    // The two lines must parse to exactly one sample; anything else is lost as EINVAL.
    if (h.samples.size() != 1) return lose(EINVAL);
    // O_APPEND makes each write land at the current end of the file.
    const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return lose(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return lose(err);
    }
    std::string bytes;
    // An empty file gets a header with this sample's columns, and later rows keep these counts.
    if (st.st_size == 0) {
        cells_ = h.maxCells;
        sensors_ = h.maxSensors;
        bytes = LogCsvHeader(cells_, sensors_);
    } else if (cells_ < 0) {
        std::ifstream in(path_);
        std::string first;
        std::getline(in, first);
        if (!HeaderColumns(first, cells_, sensors_)) {
            cells_ = h.maxCells;
            sensors_ = h.maxSensors;
        }
    }
    bytes += LogCsvRow(h.samples[0], cells_, sensors_);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            // A regular file is cut back to its size before this row, so a partial row does not
            // stay.
            if (S_ISREG(st.st_mode)) (void)!::ftruncate(fd, st.st_size);
            ::close(fd);
            return lose(err);
        }
        done += static_cast<size_t>(n);
    }
    // A failed close loses the row even though its bytes were written.
    if (::close(fd) != 0) return lose(errno);
    ++written_;
    r.outcome = LogRowOutcome::Written;
    return r;
}

}  // namespace kxr
