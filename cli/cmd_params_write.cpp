// kxr params diff and kxr params write: a parameter file against the board (or another file),
// and writing it with a backup first and a read-back at the end.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "gloss.h"
#include "interrupt.h"
#include "link/port_job.h"
#include "link/stop_request.h"
#include "params/param_diff.h"
#include "params/param_file.h"
#include "params/param_write.h"
#include "params/setting_flow.h"
#include "params_write.h"
#include "platform/json_writer.h"
#include "port_options.h"

namespace kxr::cli {

// The exit statuses listed here are the ones that ExitFor and the early returns of ParamsDiff and
// ParamsWrite produce. A change to either side needs the other.
const char* const kParamsWriteHelp =
    "diff   FILE: the board's parameters against the file's; A.fig B.fig: two files, no board\n"
    "write  writes FILE's parameters to the board: the Save checks first (nothing is sent\n"
    "       when one fails), then a full read of the board, kept as a backup in\n"
    "       $XDG_DATA_HOME/KXRTools/backups (~/.local/share/KXRTools/backups), the diff, and\n"
    "       after a confirmation the registers that differ, stored with 0x01 = 0x2828 and\n"
    "       read back. On a terminal it asks before writing; otherwise give --yes.\n"
    "       --dry-run reads and diffs and sends no write; --json prints the outcome as JSON.\n"
    "       The texts (0xA0-0xA2) and the protection counters are never written.\n"
    "       Exit status: 0 written and verified, or nothing to write; 1 port not opened;\n"
    "       2 usage; 3 an exchange failed (nothing stored, unless the message says\n"
    "       otherwise); 4 a file error or a check refused the values; 6 written, but the\n"
    "       read-back differs or failed; 130 interrupted.\n";

namespace {

constexpr int kExitExchangeFailed = 3;
// Shares the common file-error status, so an unreadable file and values refused by the checks both
// end with 4, as on the other commands.
constexpr int kExitFileOrCheck = kExitFileError;
// Used only for Mismatch: the registers were stored, but reading them back did not give the values
// written.
constexpr int kExitNotVerified = 6;

// Formats a register number with at least two uppercase hex digits. For example, 10 gives "0x0A"
// and 160 gives "0xA0".
std::string Hex(int reg) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", reg);
    return b;
}

// Prints one row per shown change, with the two value columns headed by the caller's labels. The
// closing count is the size of d.registers, not the number of rows printed. The notWritten names
// are printed even when the diff itself is empty.
void PrintDiff(const ParamDiff& d, const char* boardColumn, const char* newColumn) {
    if (d.Empty()) {
        std::printf("no parameter register differs\n");
    } else {
        std::printf("%-6s %-48s %-10s %-10s %s\n", "reg", "parameter", boardColumn, newColumn,
                    "unit");
        for (const ShownChange& c : d.shown)
            std::printf("%-6s %-48s %-10s %-10s %s\n", Hex(c.reg).c_str(), c.name.c_str(),
                        c.board.c_str(), c.target.c_str(), c.unit.c_str());
        std::printf("%zu register(s) differ\n", d.registers.size());
    }
    if (!d.notWritten.empty()) {
        std::string names;
        // Puts ", " only between names, so {"a", "b"} gives "a, b".
        for (const std::string& n : d.notWritten) names += (names.empty() ? "" : ", ") + n;
        std::printf("differ but are never written by 'params write': %s\n", names.c_str());
    }
}

// Returns a fragment, not an object: three keyed arrays with no surrounding braces, for the caller
// to splice into its own object. "diff" carries display strings through JsonString. "registers"
// carries raw integers.
std::string DiffJson(const ParamDiff& d) {
    std::string j = "\"diff\": [";
    for (size_t i = 0; i < d.shown.size(); ++i) {
        const ShownChange& c = d.shown[i];
        j += std::string(i ? ", " : "") + "{\"reg\": " + std::to_string(c.reg) +
             ", \"name\": " + JsonString(c.name) + ", \"unit\": " + JsonString(c.unit) +
             ", \"board\": " + JsonString(c.board) + ", \"new\": " + JsonString(c.target) + "}";
    }
    j += "], \"registers\": [";
    for (size_t i = 0; i < d.registers.size(); ++i)
        j += std::string(i ? ", " : "") + "{\"reg\": " + std::to_string(d.registers[i].reg) +
             ", \"board\": " + std::to_string(d.registers[i].board) +
             ", \"new\": " + std::to_string(d.registers[i].target) + "}";
    j += "], \"not_written\": [";
    for (size_t i = 0; i < d.notWritten.size(); ++i)
        j += std::string(i ? ", " : "") + JsonString(d.notWritten[i]);
    return j + "]";
}

// These are the "result" names of the JSON output. "?" comes back only for a value outside the
// listed enumerators.
const char* ResultName(WriteResult r) {
    switch (r) {
        case WriteResult::Ready:
            return "ready";
        case WriteResult::NothingToWrite:
            return "nothing_to_write";
        case WriteResult::Refused:
            return "refused";
        case WriteResult::PortFailed:
            return "port_failed";
        case WriteResult::ReadFailed:
            return "read_failed";
        case WriteResult::BackupFailed:
            return "backup_failed";
        case WriteResult::WriteFailed:
            return "write_failed";
        case WriteResult::Stopped:
            return "stopped";
        case WriteResult::Written:
            return "written";
        case WriteResult::Mismatch:
            return "mismatch";
    }
    return "?";
}

// Ready counts as success because the diff command stops after Prepare. BackupFailed shares status
// 4 with file errors, while read and write failures share 3. An unlisted value also falls back to
// 3.
int ExitFor(const WriteOutcome& o) {
    switch (o.result) {
        case WriteResult::Ready:
        case WriteResult::NothingToWrite:
        case WriteResult::Written:
            return kExitOk;
        case WriteResult::PortFailed:
            return kExitPortFailed;
        case WriteResult::Refused:
        case WriteResult::BackupFailed:
            return kExitFileOrCheck;
        case WriteResult::ReadFailed:
        case WriteResult::WriteFailed:
            return kExitExchangeFailed;
        case WriteResult::Stopped:
            return kExitInterrupted;
        case WriteResult::Mismatch:
            return kExitNotVerified;
    }
    return kExitExchangeFailed;
}

// Progress on stderr, redrawn in place, only when someone watches it.
class StageLine {
  public:
    StageLine() : tty_(::isatty(STDERR_FILENO) != 0) {}
    // Each call redraws the line in place with a leading carriage return. Stage 1 with 3 of 40
    // done shows "writing" padded to 18 columns, then "  3/40". kNames is indexed by the stage's
    // integer value. The newline comes only when done reaches total.
    void Show(WriteStage stage, int done, int total) {
        if (!tty_) return;
        static const char* const kNames[] = {"reading the board", "writing", "reading back"};
        std::fprintf(stderr, "\r%-18s %3d/%d", kNames[static_cast<int>(stage)], done, total);
        if (done == total) std::fprintf(stderr, "\n");
    }

  private:
    // Set once at construction from whether stderr is a terminal. When false, Show prints nothing.
    bool tty_;
};

// On failure the message is "kxr params <sub>: <path>: <glossed prompt>". When the result carries
// no prompt, nothing follows the path.
bool LoadRecord(const std::string& path, const char* sub, ParamRecord& r) {
    const ParamFileResult read = ReadParamFile(path, r);
    if (read.ok) return true;
    std::fprintf(stderr, "kxr params %s: %s: %s\n", sub, path.c_str(),
                 read.prompt ? Glossed(read.prompt->text).c_str() : "");
    return false;
}

// "y" or "yes" typed on the terminal; an interrupt or end of input is a no.
bool Confirm(size_t registers) {
    // The prompt ends without a newline, so stderr is flushed for it to appear before input is
    // awaited.
    std::fprintf(stderr, "Write %zu parameters to the board? [y/N] ", registers);
    std::fflush(stderr);
    std::string answer;
    // Polls stdin in 100 ms slices instead of blocking in read, so an interrupt is seen within
    // about 100 ms and counts as a no.
    for (;;) {
        if (StopRequested()) return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        // End of input (read returns 0) or a read error is a no.
        if (::read(STDIN_FILENO, &c, 1) != 1) return false;
        // Bytes are collected up to the newline with no trimming. So "y " or "Yes" is refused;
        // only y, Y, yes and YES are accepted.
        if (c == '\n') break;
        answer.push_back(c);
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

}  // namespace

// With two files, no port is opened and the columns are "first" and "second". With one file, the
// board is read and the columns are "board" and "file".
int ParamsDiff(Args args) {
    if (!ApplyPortOptions(args)) return kExitUsage;
    if (args.size() != 1 && args.size() != 2) {
        std::fprintf(stderr, "kxr params diff: give FILE (against the board) or A.fig B.fig\n");
        return kExitUsage;
    }
    ParamRecord target{};
    // The last argument is always the target: the one FILE, or B.fig when two are given.
    if (!LoadRecord(args.back(), "diff", target)) return kExitFileOrCheck;
    if (args.size() == 2) {
        ParamRecord first{};
        if (!LoadRecord(args[0], "diff", first)) return kExitFileOrCheck;
        PrintDiff(DiffParams(first, target), "first", "second");
        return kExitOk;
    }
    InstallInterruptHandler();
    StageLine line;
    WriteOptions options;
    options.heldWaitMs = kWritePortWaitMs;
    // No backup and no Save checks are run, because nothing is to be written.
    options.backup = false;
    options.check = false;
    options.progress = [&](WriteStage s, int done, int total) { line.Show(s, done, total); };
    ParamWriter writer(options);
    // The port must be taken within kWritePortWaitMs before Prepare is called. Otherwise the busy
    // prompt is printed and the status is 1.
    if (!TakePortWithin(kWritePortWaitMs)) {
        std::fprintf(stderr, "kxr params diff: %s\n", Glossed(PortBusyPrompt().text).c_str());
        return kExitPortFailed;
    }
    // Prepare without the checks or a backup: the board is read and compared, never written.
    const WriteOutcome o = writer.Prepare(target);
    // Cancel follows Prepare whatever it returned, so no Commit can follow. The diff is still read
    // from the writer afterwards.
    writer.Cancel();
    if (o.result != WriteResult::Ready && o.result != WriteResult::NothingToWrite) {
        for (const std::string& l : DescribeWriteOutcome(o))
            std::fprintf(stderr, "kxr params diff: %s\n", l.c_str());
        // An interrupt takes precedence over the outcome's own status, so a stop during the read
        // ends with 130.
        return Interrupted() ? kExitInterrupted : ExitFor(o);
    }
    PrintDiff(writer.Diff(), "board", "file");
    return kExitOk;
}

// The order is: flags, the file argument, whether a confirmation is possible, loading, the checks,
// the port, Prepare, the diff, the confirmation or dry run, Commit, then the report. Each step
// that fails returns before the next starts.
int ParamsWrite(Args args) {
    if (!ApplyPortOptions(args)) return kExitUsage;
    // The flags are taken out of args before the positional arguments are counted. "-y" is the
    // same as "--yes".
    const bool dryRun = TakeFlag(args, "--dry-run");
    const bool yes = TakeFlag(args, "--yes") || TakeFlag(args, "-y");
    const bool json = TakeFlag(args, "--json");
    // Exactly one argument may remain, and it must not start with "-". An unknown flag therefore
    // stays in args and makes the count wrong; the message quotes the last remaining argument.
    if (args.size() != 1 || args[0].rfind("-", 0) == 0) {
        std::fprintf(stderr, "kxr params write: give one parameter file%s\n",
                     args.empty() ? "" : (" (not '" + args.back() + "')").c_str());
        return kExitUsage;
    }
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    // A write needs --yes unless it can ask on a terminal. --json is treated like no terminal, so
    // a JSON run must give --yes or --dry-run. A dry run never asks.
    if (!dryRun && !yes && (!terminal || json)) {
        std::fprintf(stderr,
                     "kxr params write: no terminal to confirm on: give --yes to write without "
                     "asking, or --dry-run to see the diff\n");
        return kExitUsage;
    }
    ParamRecord target{};
    if (!LoadRecord(args[0], "write", target)) return kExitFileOrCheck;
    // The checks before the port: a refused file sends nothing and waits for nothing.
    if (const std::vector<Prompt> refused = CheckWriteValues(target); !refused.empty()) {
        for (const Prompt& p : refused)
            std::fprintf(stderr, "kxr params write: %s\n", Glossed(p.text).c_str());
        std::fprintf(stderr, "kxr params write: nothing was sent to the board\n");
        return kExitFileOrCheck;
    }

    InstallInterruptHandler();
    StageLine line;
    WriteOptions options;
    options.heldWaitMs = kWritePortWaitMs;
    // A backup is made only for a real write, so a dry run leaves backupPath empty.
    options.backup = !dryRun;
    options.progress = [&](WriteStage s, int done, int total) { line.Show(s, done, total); };
    ParamWriter writer(options);
    if (!TakePortWithin(kWritePortWaitMs)) {
        std::fprintf(stderr, "kxr params write: %s\n", Glossed(PortBusyPrompt().text).c_str());
        return kExitPortFailed;
    }
    WriteOutcome o = writer.Prepare(target);
    const bool ready = o.result == WriteResult::Ready;
    // Kept from Prepare's outcome because o is overwritten by Commit's outcome below, and the JSON
    // reports this path.
    const std::string backup = o.backupPath;
    // The text diff is printed only when there is something to write. NothingToWrite goes on to
    // the messages from DescribeWriteOutcome.
    if (ready && !json) {
        PrintDiff(writer.Diff(), "board", "file");
        std::fflush(stdout);  // the diff before any message on stderr
    }
    // The prompt is shown only for a real write without --yes. Declining ends with status 0 and
    // nothing sent; an interrupt during the prompt ends with 130.
    if (ready && !dryRun && !yes && !Confirm(writer.Diff().registers.size())) {
        writer.Cancel();
        if (Interrupted())
            return ReportInterrupted("params write", "nothing was written; the port is closed");
        std::fprintf(stderr, "kxr params write: nothing was written\n");
        return kExitOk;
    }
    // "dry_run" is not one of ResultName's names; it appears only here.
    if (ready && dryRun) {
        writer.Cancel();
        if (json)
            std::printf("{\"result\": \"dry_run\", %s}\n", DiffJson(writer.Diff()).c_str());
        else
            std::printf("dry run: nothing was written\n");
        return kExitOk;
    }
    // Commit runs only after a Ready Prepare. Any other Prepare outcome, such as Refused or
    // ReadFailed, is reported as it stands.
    if (ready) o = writer.Commit();
    const std::vector<std::string> lines = DescribeWriteOutcome(o);
    if (json) {
        // "written" is the target value and "read" is the value the board gave back. The JSON is
        // printed even when the write failed, before the interrupt check below.
        std::string j = "{\"result\": " + JsonString(ResultName(o.result)) +
                        ", \"backup\": " + (backup.empty() ? "null" : JsonString(backup)) + ", " +
                        DiffJson(writer.Diff()) + ", \"mismatches\": [";
        for (size_t i = 0; i < o.mismatches.size(); ++i)
            j += std::string(i ? ", " : "") + "{\"reg\": " + std::to_string(o.mismatches[i].reg) +
                 ", \"written\": " + std::to_string(o.mismatches[i].target) +
                 ", \"read\": " + std::to_string(o.mismatches[i].board) + "}";
        j += "], \"messages\": [";
        for (size_t i = 0; i < lines.size(); ++i)
            j += std::string(i ? ", " : "") + JsonString(lines[i]);
        std::printf("%s]}\n", j.c_str());
    }
    // Decides whether the messages go to stdout bare or to stderr with the command prefix.
    const bool ok = o.result == WriteResult::Written || o.result == WriteResult::NothingToWrite;
    // A stopped write ends with one line: the first description line plus the port note, and
    // status 130. In text mode the other lines are not printed.
    if (Interrupted() && o.result == WriteResult::Stopped) {
        std::string what = lines.empty() ? std::string() : lines.front();
        return ReportInterrupted("params write", what + "; the port is closed");
    }
    if (!json)
        for (const std::string& l : lines)
            std::fprintf(ok ? stdout : stderr, "%s%s\n", ok ? "" : "kxr params write: ", l.c_str());
    return ExitFor(o);
}

}  // namespace kxr::cli
