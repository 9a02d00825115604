#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "link/setting_mode.h"

namespace kxr::cli {

// SIGINT and SIGTERM in the commands that talk to a board. The handler asks the exchange under
// way to stop at its next step (link/stop_request.h); the exchange then leaves the board's
// setting mode and closes the port, and the command ends with one line saying what was done
// and kExitInterrupted.
constexpr int kExitInterrupted = 130;

// How many interrupts stop a command. By default the first one does. A command that one stray
// Ctrl-C must not stop asks for `stopAfter` interrupts, each within `withinMs` of the one
// before (0: any time apart); the handler writes `notice` (a string that lives for the whole
// run, or null) on stderr for each interrupt that does not stop the command yet.
struct InterruptPolicy {
    int stopAfter = 1;
    uint32_t withinMs = 0;
    const char* notice = nullptr;
};

// Installs the handler for SIGINT and SIGTERM with `policy`. The count and the time of the
// last interrupt are kept; a stop request already raised stays raised.
void InstallInterruptHandler(const InterruptPolicy& policy = {});

// Interrupts received so far, and when the last one came (steady clock).
int InterruptCount();
std::optional<std::chrono::steady_clock::time_point> LastInterruptAt();

// True once the interrupts have asked the exchange to stop.
bool Interrupted();

// "kxr <command>: interrupted: <what>" on stderr; returns kExitInterrupted.
int ReportInterrupted(const std::string& command, const std::string& what);

// Where an exchange left the board's setting mode, for a command's message; for a leave the
// board did not confirm, also how to leave it.
std::string SettingModeNote(SettingModeExit exit);

}  // namespace kxr::cli
