/*
 * Writes a target parameter record to the board in two phases that share the writer's state.
 * Prepare checks the values, opens the port, reads the board into before_, writes a backup file of
 * that read and computes diff_ against target_. Only when it returns Ready is the port left open,
 * which is what Holding() reports and what Commit requires. Commit enters the setting mode, writes
 * each register of diff_, leaves storing, then reads the board into after_ and works out the
 * result and what was stored. DescribeWriteOutcome turns either phase's outcome into lines of
 * English.
 */
#include "params/param_write.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/configured_port.h"
#include "link/register_io.h"
#include "link/register_map.h"
#include "link/stop_request.h"
#include "params/page_values.h"
#include "params/param_file.h"
#include "params/param_table.h"
#include "params/read_worker.h"
#include "platform/cp936.h"
#include "platform/port_names.h"

namespace kxr {
namespace {

// Enter, the writes, the store leave.
int WriteExchanges(const ParamDiff& diff) {
    // One exchange per changed register plus the enter and the storing leave. For example, 3
    // changed registers give 5, which matches the step() calls of a successful Commit. CommitSteps
    // adds the read-back's steps to this.
    return static_cast<int>(diff.registers.size()) + 2;
}

// Keeps letters, digits (any script), '-', '.' and '+'; anything else becomes '_', and runs
// of '_' collapse.
std::string FileNamePart(const std::string& utf8) {
    // Bytes of 0x80 and above are kept whole, so multibyte UTF-8 characters pass unchanged.
    // Passing an unsigned char keeps std::isalnum defined. Trace: "AB  Co./1" gives A, B, '_', the
    // second space skipped, C, o, '.', '/' as '_', then 1, so "AB_Co._1".
    std::string out;
    for (unsigned char c : utf8) {
        const bool keep = c >= 0x80 || std::isalnum(c) || c == '-' || c == '.' || c == '+';
        if (keep)
            out.push_back(static_cast<char>(c));
        else if (out.empty() || out.back() != '_')
            out.push_back('_');
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    while (!out.empty() && (out.front() == '_' || out.front() == '.')) out.erase(0, 1);
    return out;
}

// Checks existence only (F_OK), not whether the file can be written.
bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

// XDG_DATA_HOME is used only when set and non-empty; with no usable HOME either, the base becomes
// /tmp/.local/share.
std::string BackupDirectory() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.local/share";
    }
    return base + "/KXRTools/backups";
}

// Each board text is converted from CP936 to UTF-8 and then cleaned. Empty parts are skipped, so
// texts "AB", "", "C1" give "AB_C1" with no doubled '_'.
std::string BackupFileName(const ParamRecord& board, const LocalTime& when) {
    std::string name;
    for (int t = 0; t < kTextCount; ++t) {
        const std::string part = FileNamePart(Cp936ToUtf8(RecordText(board, t)));
        if (part.empty()) continue;
        if (!name.empty()) name += '_';
        name += part;
    }
    if (name.empty()) name = "board";
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d-%02d%02d%02d.fig", when.year, when.month,
                  when.day, when.hour, when.minute, when.second);
    return name + stamp;
}

// The page round trip is applied to a copy: ShowRecord fills the page values and CheckAndConvert
// applies the page's rules into converted, which is then dropped, so only its prompts count. The
// raw check then catches, for example, a byte field holding 300 against RawMax 255.
std::vector<Prompt> CheckWriteValues(const ParamRecord& target) {
    std::vector<Prompt> prompts;
    PageValues page;
    ShowRecord(target, page);
    ParamRecord converted = target;
    CheckAndConvert(page, converted, prompts);
    for (const ParamDef& d : ParamTable()) {
        if (d.part == RegPart::Text || GetRaw(target, d) <= RawMax(d)) continue;
        prompts.push_back(Prompt{std::string(d.key) + " = " + std::to_string(GetRaw(target, d)) +
                                     " does not fit its register (at most " +
                                     std::to_string(RawMax(d)) + ")",
                                 std::string(kCaptionError), PromptIcon::Stop});
    }
    return prompts;
}

ParamWriter::ParamWriter(WriteOptions options) : options_(std::move(options)) {}

// A writer destroyed after a Ready Prepare still closes the port and clears the busy flag.
ParamWriter::~ParamWriter() {
    Cancel();
}

int ParamWriter::PrepareSteps() {
    return kReadParamsSteps;
}

int ParamWriter::CommitSteps() const {
    return WriteExchanges(diff_) + kReadParamsSteps;
}

void ParamWriter::Progress(WriteStage stage, int done, int total) const {
    if (options_.progress) options_.progress(stage, done, total);
}

// The port is closed first and the busy flag cleared after, since the caller took that flag before
// Prepare.
void ParamWriter::Release() {
    port_.Close();
    ClearPortBusy();
}

void ParamWriter::Cancel() {
    if (Holding()) Release();
}

// The backup holds before_, the board as read, not the new values. The loop cuts the 4-character
// ".fig" and tries "-2", "-3" and so on, up to 999.
bool ParamWriter::WriteBackup(WriteOutcome& out) {
    const std::string dir =
        options_.backupDirectory.empty() ? BackupDirectory() : options_.backupDirectory;
    const std::string name = BackupFileName(before_, GetLocalTime());
    std::string path = dir + "/" + name;
    // Two writes within a second keep both backups.
    for (int n = 2; Exists(path) && n < 1000; ++n)
        path = dir + "/" + name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".fig";
    // The path is recorded even when writing fails, so the message can name where it failed.
    out.backupPath = path;
    if (!MakeDirectories(dir)) {
        out.backupError = std::string("cannot create the folder: ") + std::strerror(errno);
        return false;
    }
    // Written beside and renamed, so a backup that exists is a whole one.
    const std::string part = path + ".part";
    const ParamFileResult written = WriteParamFile(part, before_);
    if (!written.ok || std::rename(part.c_str(), path.c_str()) != 0) {
        out.backupError = std::strerror(errno);
        // Removes whatever part file was left, whether the write or the rename failed.
        std::remove(part.c_str());
        return false;
    }
    return true;
}

// Cancel drops any port held by an earlier Prepare. On refusal, result keeps WriteOutcome's
// default, Refused. Each early exit clears the busy flag the caller took, because nothing else
// will.
WriteOutcome ParamWriter::Prepare(const ParamRecord& target) {
    Cancel();
    WriteOutcome out;
    diff_ = ParamDiff{};
    backupPath_.clear();
    if (options_.check) out.refused = CheckWriteValues(target);
    if (!out.refused.empty()) {
        out.why = Error::BadInput;
        ClearPortBusy();
        return out;
    }
    target_ = target;
    if (!OpenConfiguredPort(port_, CommSettings.StopBit, CommSettings, options_.heldWaitMs)) {
        out.result = WriteResult::PortFailed;
        out.why = port_.LastError();
        // Busy tells the caller that another program holds the device, as opposed to any other
        // open failure.
        out.portBusy = out.why == Error::Busy;
        ClearPortBusy();
        return out;
    }
    const ParamReadOutcome read = ReadBoardParams(port_, before_, [this](int step) {
        Progress(WriteStage::Reading, step, kReadParamsSteps);
    });
    if (!read.ok) {
        out.result = read.stopped ? WriteResult::Stopped : WriteResult::ReadFailed;
        out.why = read.why;
        out.failedRegister = read.failedRegister;
        out.settingMode = read.settingMode;
        Release();
        return out;
    }
    out.settingMode = read.settingMode;
    // When the backup option is set, a failed backup releases the port before anything has been
    // sent to the board.
    if (options_.backup && !WriteBackup(out)) {
        out.result = WriteResult::BackupFailed;
        Release();
        return out;
    }
    // Kept so that Commit, which builds a fresh outcome, reports the same backup path.
    backupPath_ = out.backupPath;
    diff_ = DiffParams(before_, target_);
    // Only the Ready path returns with the port still open.
    if (diff_.Empty()) {
        out.result = WriteResult::NothingToWrite;
        Release();
        return out;
    }
    out.result = WriteResult::Ready;
    return out;
}

// The fail lambda releases the port and returns a copy of out with the result and register filled
// in. A stop checked before entering leaves settingMode as NotEntered.
WriteOutcome ParamWriter::Commit() {
    WriteOutcome out;
    out.backupPath = backupPath_;
    // Without a held port (no Prepare, or one that did not end Ready), nothing is sent.
    if (!Holding() || diff_.Empty()) {
        out.result = WriteResult::NothingToWrite;
        return out;
    }
    const int total = WriteExchanges(diff_);
    int done = 0;
    auto step = [&] { Progress(WriteStage::Writing, ++done, total); };
    auto fail = [&](WriteResult result, int reg) {
        out.result = result;
        out.failedRegister = reg;
        Release();
        return out;
    };
    if (StopRequested()) return fail(WriteResult::Stopped, -1);
    if (!EnterSettingMode(port_, &out.why)) {
        // After a failed enter, LeaveAfterFailedEnter decides what settingMode reports.
        out.settingMode = LeaveAfterFailedEnter(port_, out.why);
        return fail(WriteResult::WriteFailed, reg::kEnterSetting);
    }
    step();
    for (const RegisterChange& c : diff_.registers) {
        if (StopRequested()) {
            out.settingMode = LeaveAfterFailure(port_);
            return fail(WriteResult::Stopped, c.reg);
        }
        if (!WriteRegister(port_, c.reg, c.target, &out.why)) {
            out.settingMode = LeaveAfterFailure(port_);
            return fail(WriteResult::WriteFailed, c.reg);
        }
        // written counts only acknowledged writes, and the messages quote it.
        ++out.written;
        step();
    }
    if (StopRequested()) {  // not stored yet: the stop still keeps the board as it was
        out.settingMode = LeaveAfterFailure(port_);
        return fail(WriteResult::Stopped, reg::kLeaveSetting);
    }
    // A nonzero return from the storing leave is the board's confirmation that it stored.
    const bool storeConfirmed = LeaveSettingMode(port_, true, &out.why) != 0;
    if (storeConfirmed) {
        out.settingMode = SettingModeExit::Left;
        out.stored = StoredState::All;
        step();
    } else {
        // The store may have been taken and its answer lost: the discard leave is harmless
        // then, and otherwise keeps the board from storing later. The read-back tells which.
        out.failedRegister = reg::kLeaveSetting;
        out.settingMode = LeaveAfterFailure(port_);
        out.stored = StoredState::Unknown;
    }
    const Error leaveWhy = out.why;
    const ParamReadOutcome read = ReadBoardParams(
        port_, after_, [this](int s) { Progress(WriteStage::Verifying, s, kReadParamsSteps); });
    out.readBackDone = read.ok;
    // When the store was not confirmed, the read-back decides what was stored. A board equal to
    // the target means All, and a board unchanged from before_ means Nothing. Anything else stays
    // Unknown.
    if (read.ok) {
        out.mismatches = DifferingRegisters(after_, target_);
        if (!storeConfirmed) {
            if (out.mismatches.empty())
                out.stored = StoredState::All;
            else if (DifferingRegisters(before_, after_).empty())
                out.stored = StoredState::Nothing;
        }
    } else if (storeConfirmed) {
        out.why = read.why;
        out.failedRegister = read.failedRegister;
    }
    Release();
    if (!read.ok && read.stopped && storeConfirmed) {
        out.result = WriteResult::Stopped;  // stored; the stop came during the read-back
        return out;
    }
    // An unconfirmed store counts as Written only when the read-back proved every value stored.
    // Otherwise it is WriteFailed, with failedRegister set to kLeaveSetting.
    if (!storeConfirmed) {
        out.why = leaveWhy;
        out.result =
            out.stored == StoredState::All ? WriteResult::Written : WriteResult::WriteFailed;
        return out;
    }
    // A failed read-back after a confirmed store also ends as Mismatch, with readBackDone false
    // and no mismatches listed.
    out.result = read.ok && out.mismatches.empty() ? WriteResult::Written : WriteResult::Mismatch;
    return out;
}

std::vector<std::string> DescribeWriteOutcome(const WriteOutcome& o) {
    std::vector<std::string> lines;
    // A negative register prints "(none)". Other registers are masked to their low byte, so 0x13
    // prints "0x13".
    auto hex = [](int reg) {
        if (reg < 0) return std::string("(none)");
        char b[8];
        std::snprintf(b, sizeof b, "0x%02X", reg & 0xFF);
        return std::string(b);
    };
    auto leave = [&] {
        std::string s = SettingModeExitText(o.settingMode);
        // Only an unconfirmed leave adds the hint on how to leave the mode by hand.
        if (o.settingMode == SettingModeExit::NotConfirmed)
            s += " (leave it with 'kxr control exit' or \"Exit  Mode\" on OtherFunction)";
        return s;
    };
    switch (o.result) {
        case WriteResult::Ready:
            break;
        case WriteResult::NothingToWrite:
            lines.push_back("nothing to write: the board already holds these values");
            break;
        case WriteResult::Refused:
            for (const Prompt& p : o.refused) lines.push_back(p.text);
            lines.push_back("nothing was sent to the board");
            break;
        case WriteResult::PortFailed:
            lines.push_back(std::string("the port did not open: ") + ErrorText(o.why) +
                            "; nothing was sent");
            break;
        case WriteResult::ReadFailed:
            lines.push_back("reading the board failed at register " + hex(o.failedRegister) + " (" +
                            ErrorText(o.why) + "); nothing was written, " + leave());
            break;
        case WriteResult::BackupFailed:
            lines.push_back("the backup " + o.backupPath + " could not be written (" +
                            o.backupError + "); nothing was written");
            break;
        case WriteResult::Stopped:
            if (o.stored == StoredState::All) {
                lines.push_back(
                    "written and stored; stopped during the read-back, so the "
                    "values were not verified");
                break;
            }
            lines.push_back("stopped after " + std::to_string(o.written) +
                            " of the writes; nothing was stored" +
                            (o.settingMode == SettingModeExit::NotEntered ? "" : ", " + leave()));
            break;
        case WriteResult::WriteFailed:
            // kLeaveSetting marks a failure of the store itself rather than of a register write,
            // and the stored state then chooses the second line.
            if (o.failedRegister == reg::kLeaveSetting) {
                lines.push_back(std::string("the board did not confirm storing (") +
                                ErrorText(o.why) + ")");
                lines.push_back(o.stored == StoredState::Nothing
                                    ? "the read-back shows that nothing was stored"
                                    : "it is not known what the board stored: read it again");
            } else {
                lines.push_back("writing register " + hex(o.failedRegister) + " failed (" +
                                ErrorText(o.why) + ") after " + std::to_string(o.written) +
                                " writes; nothing was stored");
            }
            lines.push_back(leave());
            break;
        case WriteResult::Written:
            lines.push_back("written, stored and read back: the board holds every value");
            break;
        case WriteResult::Mismatch:
            if (!o.readBackDone) {
                lines.push_back("written and stored, but the read-back failed at register " +
                                hex(o.failedRegister) + " (" + ErrorText(o.why) +
                                "): read the board again to check it");
                break;
            }
            lines.push_back("written and stored, but " + std::to_string(o.mismatches.size()) +
                            " register(s) read back differently:");
            for (const RegisterChange& m : o.mismatches)
                lines.push_back("  " + hex(m.reg) + ": wrote " + std::to_string(m.target) +
                                ", reads " + std::to_string(m.board));
            break;
    }
    // BackupFailed's own line already names the path, so it is not repeated.
    if (!o.backupPath.empty() && o.result != WriteResult::BackupFailed)
        lines.push_back("backup of the board before: " + o.backupPath);
    return lines;
}

}  // namespace kxr
