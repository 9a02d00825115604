// kxr board: the virtual board on a pseudo-terminal, linked as COM<n> in the ports directory.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "commands.h"
#include "platform/port_names.h"
#include "port_options.h"
#include "sim/fault_commands.h"
#include "sim/pty_board.h"
#include "sim/register_table.h"

namespace kxr::cli {
namespace {

// Ports 1 to 128 name real devices; a board picks the first free number above them.
constexpr int kFirstBoardPort = 129;
// The highest port number a board may take. It bounds both --com and the search in FreePortNumber,
// which returns 0 once every number from 129 to here is taken.
constexpr int kLastPort = 255;
// The upper bound of --turnaround in milliseconds. "--turnaround 20000" is refused with "bad
// --turnaround '20000' (0 to 10000)".
constexpr long long kMaxTurnaroundMs = 10000;

void PrintHelp() {
    // The numbers and texts are filled in from the same constants and calls the code uses, so the
    // help cannot disagree with the defaults or with the fault commands the board accepts.
    std::printf(
        "usage: kxr board [--cells N] [--sensors N] [--com N] [--port-dir DIR] [--line-timing]\n"
        "                 [--turnaround MS] [--seed S] [--hw TEXT]\n"
        "Runs a virtual board on a pseudo-terminal and links it as COM<n> in the ports\n"
        "directory. Prints 'COM<n> <device>' as its first line, then serves until interrupted.\n"
        "  --cells N        cells, 1 to 32 (default 4)\n"
        "  --sensors N      temperature sensors, 0 to 8 (default 2)\n"
        "  --com N          port number to link (default: the lowest free from %d)\n"
        "  --port-dir DIR   ports directory (default %s)\n"
        "  --line-timing    answer no faster than a real line at the baud rate set on it\n"
        "  --turnaround MS  board turnaround before each answer, with line timing (implies\n"
        "                   --line-timing; default %u)\n"
        "  --seed S         seed of the pack's random walk (default 1)\n"
        "  --hw TEXT        hardware version text (register 0x05)\n"
        "\n"
        "Commands on standard input, one a line, each answered with 'ok' or 'error: ...':\n"
        "%s"
        "After a hangup the board comes back on a new device; the link follows it and a new\n"
        "'COM<n> <device>' line is printed. End of input keeps the board serving.\n",
        kFirstBoardPort, PortsDirectory().c_str(), sim::kDefaultTurnaroundMs,
        sim::FaultCommandHelp());
}

// Starts from the defaults of PackConfig and kDefaultTurnaroundMs. ParseOptions overwrites only
// the fields whose options were given.
struct BoardOptions {
    sim::PackConfig config;
    // When this is 0, CmdBoard searches the ports directory with FreePortNumber.
    int com = 0;  // 0: pick one
    std::string portDir;
    bool lineTiming = false;
    // Passed to SetLineTiming together with lineTiming. Giving --turnaround also switches
    // lineTiming on.
    uint32_t turnaroundMs = sim::kDefaultTurnaroundMs;
};

// An integer option within [lo, hi]; false (with a message) when present and bad.
bool TakeInt(Args& args, const char* name, long long lo, long long hi, long long& out,
             bool& found) {
    std::string v;
    // When the option is absent, the function returns true and leaves out untouched, so callers
    // must test found before using out.
    found = TakeOption(args, name, v);
    if (!found) return true;
    // Example: "--com 300" fails the range 1 to 255, prints "bad --com '300' (1 to 255)" and
    // returns false.
    if (!ParseInt(v, out) || out < lo || out > hi) {
        std::fprintf(stderr, "kxr board: bad %s '%s' (%lld to %lld)\n", name, v.c_str(), lo, hi);
        return false;
    }
    return true;
}

// The arguments are a copy. Each Take call removes what it consumed, so whatever is left at the
// end is an argument no option claimed.
bool ParseOptions(Args args, BoardOptions& o) {
    long long n = 0;
    bool found = false;
    // The variables n and found are shared by every option. Each TakeInt call resets found, so a
    // value is used only when its own option was present.
    if (!TakeInt(args, "--cells", sim::kMinCells, sim::kMaxCells, n, found)) return false;
    if (found) o.config.cells = static_cast<int>(n);
    if (!TakeInt(args, "--sensors", sim::kMinSensors, sim::kMaxSensors, n, found)) return false;
    if (found) o.config.sensors = static_cast<int>(n);
    if (!TakeInt(args, "--com", 1, kLastPort, n, found)) return false;
    if (found) o.com = static_cast<int>(n);
    if (!TakeInt(args, "--turnaround", 0, kMaxTurnaroundMs, n, found)) return false;
    if (found) {
        o.turnaroundMs = static_cast<uint32_t>(n);
        o.lineTiming = true;
    }
    // The range is the full 32-bit unsigned span, so the cast below keeps the seed exactly.
    if (!TakeInt(args, "--seed", 0, 0xFFFFFFFFLL, n, found)) return false;
    if (found) o.config.seed = static_cast<uint32_t>(n);
    // Either --line-timing or --turnaround switches line timing on. Giving both has the same
    // effect as giving one.
    if (TakeFlag(args, "--line-timing")) o.lineTiming = true;
    std::string v;
    if (TakeOption(args, "--port-dir", v)) {
        if (v.empty()) {
            std::fprintf(stderr, "kxr board: --port-dir needs a directory\n");
            return false;
        }
        o.portDir = v;
    }
    if (TakeOption(args, "--hw", v)) {
        // Text longer than kMaxAnswerData bytes is refused outright rather than shortened.
        if (v.size() > sim::kMaxAnswerData) {
            std::fprintf(stderr, "kxr board: --hw text longer than %zu bytes\n",
                         sim::kMaxAnswerData);
            return false;
        }
        o.config.hardwareVersion = v;
    }
    // A leftover argument may be an unknown option or a stray value. Only the first one is named
    // in the message.
    if (!args.empty()) {
        std::fprintf(stderr, "kxr board: unexpected argument '%s'\n", args[0].c_str());
        return false;
    }
    return true;
}

// The lowest port number from 129 up with nothing named COM<n> in `dir`, or 0.
int FreePortNumber(const std::string& dir) {
    // The check uses lstat rather than stat, so a dangling COM<n> link still counts as taken. Any
    // lstat failure counts the number as free.
    for (int n = kFirstBoardPort; n <= kLastPort; ++n) {
        struct stat st {};
        const std::string entry = dir + "/COM" + std::to_string(n);
        if (::lstat(entry.c_str(), &st) != 0) return n;
    }
    return 0;
}

// Say is called by the command loop and by the new-device callback. The mutex keeps their lines
// from interleaving.
std::mutex g_outMutex;

void Say(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_outMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Each line is flushed so that a program reading through a pipe sees the 'COM<n> <device>'
    // line at once.
    std::fflush(stdout);
}

// Serves standard input's commands until SIGINT or SIGTERM arrives on `signals`.
void RunCommandLoop(sim::VirtualBoard& board, int signals) {
    bool inputOpen = true;
    std::string pending;
    for (;;) {
        // After end of input the descriptor is -1, which poll ignores, so from then on only the
        // signal descriptor can wake the loop.
        pollfd p[2] = {{signals, POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        // A failed poll, such as one cut short by EINTR, is simply retried.
        if (::poll(p, 2, -1) < 0) continue;
        // The signal descriptor is tested first, so a stop request wins even when input is also
        // waiting. The signal itself is never read.
        if (p[0].revents) return;
        if (!p[1].revents) continue;
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
        // A return of 0 is end of input. Any read error other than EINTR or EAGAIN is also treated
        // as end of input.
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            inputOpen = false;  // end of input: keep serving
            continue;
        }
        // pending carries a partial line from one read to the next. A command is applied only once
        // its newline arrives, so text after the last newline at end of input is never applied.
        pending.append(buf, static_cast<size_t>(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            // A trailing CR is stripped so that CRLF input gives the same command.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string answer = sim::ApplyFaultCommand(board, line);
            // When ApplyFaultCommand returns an empty answer, no line is printed.
            if (!answer.empty()) Say(answer);
        }
    }
}

}  // namespace

// Steps in order: parse the options and check the pack, pick the directory and port number, block
// the stop signals, start and link the board, print its line, serve commands, and stop.
int CmdBoard(const Args& argsIn) {
    Args args = argsIn;
    if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
        PrintHelp();
        return kExitOk;
    }
    BoardOptions o;
    if (!ParseOptions(args, o)) return kExitUsage;
    // CheckPackConfig may refuse a combination of options even when each option passed its own
    // range check.
    if (const std::string why = sim::CheckPackConfig(o.config); !why.empty()) {
        std::fprintf(stderr, "kxr board: %s\n", why.c_str());
        return kExitUsage;
    }
    const std::string dir = o.portDir.empty() ? PortsDirectory() : o.portDir;
    if (!MakeDirectories(dir)) {
        std::fprintf(stderr, "kxr board: cannot create the ports directory %s\n", dir.c_str());
        return kExitPortFailed;
    }
    // An explicit --com is passed on as given. Only the default is found by searching the
    // directory.
    const int com = o.com ? o.com : FreePortNumber(dir);
    if (com == 0) {
        std::fprintf(stderr, "kxr board: no free port number in %s\n", dir.c_str());
        return kExitPortFailed;
    }

    // The signals are taken from a descriptor, so they are blocked before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the signal mask, so this must come before board.Start. Otherwise SIGINT
    // could land on a board thread and end the process instead of waking poll.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    // A reader of our output that goes away must not take the board down with it.
    ::signal(SIGPIPE, SIG_IGN);
    if (signals < 0) {
        std::perror("kxr board: signalfd");
        return kExitPortFailed;
    }

    sim::PtyBoard board(o.config);
    board.SetLineTiming(o.lineTiming, o.turnaroundMs);
    std::string error;
    // If Start fails, LinkAsCom is not called because of short-circuit evaluation. Either failure
    // reports through error and closes the signal descriptor.
    if (!board.Start(&error) || !board.LinkAsCom(com, dir, &error)) {
        std::fprintf(stderr, "kxr board: %s\n", error.c_str());
        ::close(signals);
        return kExitPortFailed;
    }
    const std::string name = "COM" + std::to_string(com);
    // The callback prints each new device with the same COM name. This is the repeated line the
    // help text promises after a hangup.
    board.SetOnNewDevice([name](const std::string& path) { Say(name + " " + path); });
    Say(name + " " + board.DevicePath());

    // Returns only on SIGINT or SIGTERM. End of standard input keeps it serving.
    RunCommandLoop(board.Board(), signals);
    board.Stop();
    ::close(signals);
    return kExitOk;
}

}  // namespace kxr::cli
