#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>

#include "support/temp_dir.h"

namespace kxr::test {

// The `kxr` program of this build, run by end-to-end tests with the settings file, the ports
// folder and the data folder (backups) of a temporary directory, so that no test sees or
// writes the user's own.
class KxrProgram {
  public:
    // Longer than any command takes on a silent board.
    static constexpr std::chrono::seconds kLimit{30};

    explicit KxrProgram(const TempDir& dir) : dir_(dir) {}

    static std::string Path();
    // False until the kxr target is built (tests then skip).
    static bool Built();

    // `kxr <args>` run to its end. Separate: stdout and stderr apart; Merged: both in `out`,
    // in the order written. `launcher` goes before the program (e.g. "timeout -s INT 1").
    enum class Output { Separate, Merged };
    struct Run {
        int exitStatus = -1;  // -1: killed by a signal
        std::string out;
        std::string err;
    };
    Run Exec(const std::string& args, Output output = Output::Separate,
             const std::string& launcher = "") const;

    // `kxr <args>` started in the background, stdout and stderr together in OutFile().
    pid_t Start(const std::string& args) const;
    std::string OutFile() const { return dir_.File("kxr.out"); }
    // The exit status of a started program, or -1 when it did not end within kLimit (it is
    // then killed) or ended by a signal.
    static int WaitForExit(pid_t pid);

  private:
    std::string Env() const;
    const TempDir& dir_;
};

void PauseForPoll();  // 5 ms

// Polls `condition` every 5 ms for up to KxrProgram::kLimit.
template <typename Condition>
bool WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + KxrProgram::kLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        PauseForPoll();
    }
    return true;
}

}  // namespace kxr::test
