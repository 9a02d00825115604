#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "link/setting_mode.h"
#include "params/param_diff.h"
#include "params/param_record.h"
#include "platform/error.h"
#include "platform/local_clock.h"
#include "platform/prompt.h"

namespace kxr {

// Writing parameters to the board, so that it never ends up half-configured without the user
// knowing and nothing it held is lost:
//   Prepare: the page's checks on the new values (nothing is sent when one fails); a full
//            read of the board, which is the diff's "before" and the backup (a parameter file
//            written before anything is sent; one that cannot be written stops here); the
//            diff. With something to write the port stays open and the busy flag held, so the
//            board written is the board that was read (a replugged adapter fails the write).
//   Commit:  the setting mode entered, each differing register written in ascending order,
//            the mode left storing (0x01 = 0x2828); then a second full read compared with
//            every parameter register of the new values. A failure before the store leaves
//            storing nothing (0x01 = 0x0000) and says whether the board confirmed it.
//   Cancel:  closes the port and clears the busy flag.
// The caller takes the busy flag before Prepare (a PortJob, or TakePortWithin); the writer
// clears it once the port is closed. Texts (0xA0..0xA2) and protection counters are never
// written. A stop request (link/stop_request.h) ends either phase at its next exchange.

// Posted to the Setting page when a write's Prepare and Commit have ended (numbers of the
// window system's user range that no other message uses).
constexpr int WM_WRITE_PREPARED = 1130;
constexpr int WM_WRITE_DONE = 1131;

// "Write" waits for the port as long as "Read" does.
constexpr uint32_t kWritePortWaitMs = 3000;

enum class WriteStage { Reading, Writing, Verifying };

enum class WriteResult {
    Ready,           // Prepare: a diff to write; the port is held
    NothingToWrite,  // the board already holds every value
    Refused,         // a check refused the new values; nothing was sent
    PortFailed,      // the port did not open
    ReadFailed,      // the first read failed; nothing was written
    BackupFailed,    // the backup could not be written; nothing was written
    WriteFailed,     // entering, a write or the store leave failed
    Stopped,         // a stop request ended the operation (stored: All when it came after the
                     // store, during the read-back)
    Written,         // written, stored and read back equal
    Mismatch,        // stored, but the read-back differs (or could not be done)
};

// What the board holds after a Commit that went wrong.
enum class StoredState { Nothing, All, Unknown };

struct WriteOutcome {
    WriteResult result = WriteResult::Refused;
    std::vector<Prompt> refused;  // Refused: the checks' messages, in order
    Error why = Error::None;      // the failed exchange's or the open's cause
    int failedRegister = -1;      // the register of the failed exchange
    SettingModeExit settingMode = SettingModeExit::NotEntered;
    StoredState stored = StoredState::Nothing;
    bool portBusy = false;                   // PortFailed: another program held the device
    std::string backupPath;                  // the backup written by Prepare, or where it failed
    std::string backupError;                 // BackupFailed: why
    int written = 0;                         // registers acknowledged
    bool readBackDone = false;               // Mismatch: false when the second read failed
    std::vector<RegisterChange> mismatches;  // read back (board) and written (target)
};

struct WriteOptions {
    uint32_t heldWaitMs = 0;      // how long the open waits for a device another program holds
    bool backup = true;           // false for a diff or a dry run: nothing will be written
    bool check = true;            // false for a diff: a file the page refuses still compares
    std::string backupDirectory;  // empty: BackupDirectory()
    std::function<void(WriteStage stage, int done, int total)> progress;  // may be empty
};

// $XDG_DATA_HOME/KXRTools/backups, or ~/.local/share/KXRTools/backups.
std::string BackupDirectory();
// "<manufacturer>_<model>_<bar code>_YYYYMMDD-HHMMSS.fig" from the board's texts (UTF-8,
// characters a file name cannot hold replaced by '_'; "board" when all three are empty).
std::string BackupFileName(const ParamRecord& board, const LocalTime& when);

// Step 1 alone: the page's checks (CheckAndConvert's rules, as the page shows these values)
// and every value fitting its register. Empty when the values may be written.
std::vector<Prompt> CheckWriteValues(const ParamRecord& target);

class ParamWriter {
  public:
    explicit ParamWriter(WriteOptions options = {});
    ~ParamWriter();  // cancels a prepared write
    ParamWriter(const ParamWriter&) = delete;
    ParamWriter& operator=(const ParamWriter&) = delete;

    // Replaces the progress callback (not while a phase runs).
    void SetProgress(std::function<void(WriteStage, int, int)> progress) {
        options_.progress = std::move(progress);
    }

    WriteOutcome Prepare(const ParamRecord& target);
    WriteOutcome Commit();
    void Cancel();
    bool Holding() const { return port_.IsOpen(); }

    const ParamRecord& Before() const { return before_; }  // the board as first read
    const ParamRecord& After() const { return after_; }    // the board as read back
    const ParamDiff& Diff() const { return diff_; }
    // Exchanges of each phase, for a progress bar's range.
    static int PrepareSteps();
    int CommitSteps() const;

  private:
    void Release();
    void Progress(WriteStage stage, int done, int total) const;
    bool WriteBackup(WriteOutcome& out);

    WriteOptions options_;
    CSerialPort port_;
    ParamRecord target_{};
    ParamRecord before_{};
    ParamRecord after_{};
    ParamDiff diff_;
    std::string backupPath_;  // the last Prepare's backup; Commit reports it again
};

// The outcome in plain English, one line each, for the command line and the window's message.
std::vector<std::string> DescribeWriteOutcome(const WriteOutcome& outcome);

}  // namespace kxr
