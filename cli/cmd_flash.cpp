// kxr flash: the "Update" window's download from the command line.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "commands.h"
#include "firmware/update_session.h"
#include "link/comm_settings.h"
#include "link/worker_slot.h"
#include "platform/tick.h"
#include "port_options.h"

namespace kxr::cli {
namespace {

constexpr int kExitDownloadFailed = 2;
constexpr int kExitFileRefused = 3;
constexpr int kBarWidth = 40;

void PrintHelp() {
    std::printf(
        "usage: kxr flash [--port P] [--baud B] FILE.hex\n"
        "Downloads an Intel HEX firmware file to the board's loader: asks the board to start its\n"
        "loader (register 0x02) at the configured baud rate, then sends the image block by block\n"
        "at 38400 baud, each block acknowledged. The file is checked before anything is sent.\n"
        "An interrupted download leaves the board in its loader: run flash again.\n"
        "Exit status: 0 success; 1 the port could not be opened; 2 the download failed (or a\n"
        "usage error); 3 the file was refused.\n");
}

// The completion message and the bar's position, handed over from the worker.
class Window {
public:
    void SetPos(int p) {
        std::lock_guard<std::mutex> lock(mutex_);
        position_ = p;
        cv_.notify_all();
    }
    void Post(int) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        cv_.notify_all();
    }
    // Waits until the position changes, the download ends or `deadline`; returns whether it
    // ended, with the position.
    bool Wait(std::chrono::steady_clock::time_point deadline, int shown, int& position) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_until(lock, deadline, [&] { return done_ || position_ != shown; });
        position = position_;
        return done_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int position_ = 0;
    bool done_ = false;
};

// "[#####-----]  25%   12 S": on a terminal redrawn in place, otherwise a line per change.
class ProgressLine {
public:
    ProgressLine() : tty_(::isatty(STDOUT_FILENO) != 0) {}

    void Show(int percent, const std::string& seconds) {
        if (!tty_ && percent == shownPercent_) return;  // a log gets a line per step only
        shownPercent_ = percent;
        const int filled = percent * kBarWidth / 100;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(kBarWidth - filled), '-');
        std::printf("%s[%s] %3d%% %s%s", tty_ ? "\r" : "", bar.c_str(), percent, seconds.c_str(),
                    tty_ ? "" : "\n");
        std::fflush(stdout);
    }
    void End() {
        if (tty_) std::printf("\n");
    }

private:
    bool tty_;
    int shownPercent_ = -1;
};

int ExitFor(int result) {
    switch (result) {
        case kDownloadOk: return kExitOk;
        case kDownloadOpenFailed: return kExitPortFailed;
        default: return kExitDownloadFailed;
    }
}

}  // namespace

int CmdFlash(const Args& argsIn) {
    Args args = argsIn;
    if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
        PrintHelp();
        return kExitOk;
    }
    if (!ApplyPortOptions(args)) return kExitUsage;
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        std::fprintf(stderr, args.empty() ? "kxr flash: %s\n" : "kxr flash: unexpected '%s'\n",
                     args.empty() ? kPromptPathEmpty.text.c_str() : args[0].c_str());
        PrintHelp();
        return kExitUsage;
    }
    if (CommSettings.CommPortNum < 0) {
        std::fprintf(stderr,
                     "kxr flash: no port chosen: give --port, or choose one with COM in the "
                     "window\n");
        return kExitPortFailed;
    }

    Window window;
    UpdateSession session([&window](int p) { window.SetPos(p); },
                          [&window](int m) { window.Post(m); });
    if (auto refused = session.Download(args[0], TickCount())) {
        std::fprintf(stderr, "kxr flash: %s %s\n", refused->text.c_str(), session.LoadReason().c_str());
        return kExitFileRefused;
    }
    std::printf("%s: %u blocks to %s\n", args[0].c_str(), session.Image().BlockCount(),
                DescribeCurrentPort().c_str());
    for (;;) {
        const auto step = session.OnWaitTick(TickCount());
        if (step == UpdateSession::WaitStep::Started) break;
        if (step == UpdateSession::WaitStep::GaveUp) {
            std::fprintf(stderr, "kxr flash: %s\n", kPromptPortBusy.text.c_str());
            return kExitPortFailed;
        }
        SleepMs(kPortWaitTickMs);
    }

    // The seconds tick and the bar, until the completion message.
    ProgressLine line;
    std::string seconds = session.StartSecondsText();
    int position = 0;
    line.Show(position, seconds);
    auto nextTick = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSecondsTickMs);
    for (;;) {
        const bool done = window.Wait(nextTick, position, position);
        if (done) break;
        if (std::chrono::steady_clock::now() >= nextTick) {
            seconds = session.NextSecondsText();
            nextTick += std::chrono::milliseconds(kSecondsTickMs);
        }
        line.Show(position, seconds);
    }
    const Prompt outcome = session.OnDownloadDone();
    JoinLatestWorker();
    line.Show(position, seconds);
    line.End();

    const DownloadReport& report = session.Report();
    if (session.Result() == kDownloadOk) {
        std::printf("%s\n", outcome.text.c_str());
    } else {
        std::string why = DownloadStageText(report.failedStage);
        if (report.failedStage == DownloadStage::Block)
            why += " (block " + std::to_string(report.failedBlock) + ")";
        if (report.refusedByLoader) why += "; the loader refused it";
        if (report.error != Error::None) why += std::string("; ") + ErrorText(report.error);
        std::fprintf(stderr, "kxr flash: %s %s\n", outcome.text.c_str(), why.c_str());
    }
    return ExitFor(session.Result());
}

}  // namespace kxr::cli
