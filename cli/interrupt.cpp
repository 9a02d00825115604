/*
 * Counts SIGINT and SIGTERM in a handler and raises the shared stop request once enough of them
 * come close enough together, following the policy that InstallInterruptHandler stores. All state
 * sits in file-scope atomics written by the handler and read by InterruptCount, LastInterruptAt
 * and Interrupted. A run of interrupts restarts at 1 whenever the gap to the previous one exceeds
 * the window.
 */
#include "interrupt.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/stop_request.h"

namespace kxr::cli {
namespace {

// Everything the handler touches is a lock-free atomic; it calls only clock_gettime and write,
// which a signal handler may call.
std::atomic<int> g_count{0};
std::atomic<int> g_run{0};         // interrupts in the current run, each within the limit
std::atomic<int64_t> g_lastNs{0};  // CLOCK_MONOTONIC, the steady clock's; 0 before the first
std::atomic<int> g_stopAfter{1};
// The window in nanoseconds; 0 means any gap continues the run.
std::atomic<int64_t> g_withinNs{0};
std::atomic<const char*> g_notice{nullptr};

int64_t MonotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void OnInterrupt(int) {
    // errno is restored on exit because clock_gettime or write may change it under the interrupted
    // code.
    const int savedErrno = errno;
    const int64_t now = MonotonicNs();
    const int64_t last = g_lastNs.exchange(now);
    g_count.fetch_add(1);
    const int64_t within = g_withinNs.load();
    // With stopAfter 2 and withinMs 1000, a first signal at 5 s writes the notice, and a second at
    // 5.4 s stops. A second at 7 s starts a new run at 1 instead.
    const bool continuesRun = last != 0 && (within == 0 || now - last <= within);
    const int run = continuesRun ? g_run.load() + 1 : 1;
    g_run.store(run);
    if (run >= g_stopAfter.load()) {
        RequestStop();
    } else if (const char* notice = g_notice.load()) {
        ssize_t ignored = ::write(STDERR_FILENO, notice, std::strlen(notice));
        (void)ignored;
    }
    errno = savedErrno;
}

}  // namespace

void InstallInterruptHandler(const InterruptPolicy& policy) {
    g_stopAfter.store(policy.stopAfter < 1 ? 1 : policy.stopAfter);
    // Widened to 64 bits before multiplying, so a large withinMs does not overflow.
    g_withinNs.store(static_cast<int64_t>(policy.withinMs) * 1000000);
    g_notice.store(policy.notice);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Both signals are one stream of interrupts: neither interrupts the other's handler.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // With SA_RESTART, system calls cut short by the handler are resumed instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int InterruptCount() {
    return g_count.load();
}

std::optional<std::chrono::steady_clock::time_point> LastInterruptAt() {
    const int64_t ns = g_lastNs.load();
    if (ns == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(ns)));
}

bool Interrupted() {
    return StopRequested();
}

int ReportInterrupted(const std::string& command, const std::string& what) {
    // stdout is flushed first, so earlier output appears before the interrupt line.
    std::fflush(stdout);
    std::fprintf(stderr, "kxr %s: interrupted: %s\n", command.c_str(), what.c_str());
    return kExitInterrupted;
}

std::string SettingModeNote(SettingModeExit exit) {
    std::string note = SettingModeExitText(exit);
    if (exit == SettingModeExit::NotConfirmed) note += " (leave it with 'kxr control exit')";
    if (exit == SettingModeExit::KeptOn) note += ", balancing by command, until 'kxr control exit'";
    return note;
}

}  // namespace kxr::cli
