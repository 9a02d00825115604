// kxr flash: the "Update" window's download from the command line.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "firmware/update_session.h"
#include "gloss.h"
#include "interrupt.h"
#include "link/comm_settings.h"
#include "platform/tick.h"
#include "port_options.h"

namespace kxr::cli {
namespace {

// Given for every download result other than success or a port that would not open; see ExitFor.
constexpr int kExitDownloadFailed = 2;
// A file error, the same status as every other command gives one.
constexpr int kExitFileRefused = kExitFileError;
// Only for a download that succeeded while the report says the board stayed silent afterwards, so
// a caller can tell a finished image from a failed download.
constexpr int kExitBoardSilent = 5;
constexpr int kBarWidth = 40;
// Two interrupts within kStopWithinMs are needed to stop a download; the first only prints
// kStopNotice, whose "5 s" text must match kStopWithinMs.
constexpr int kStopInterrupts = 2;
constexpr uint32_t kStopWithinMs = 5000;
constexpr const char* kStopNotice =
    "\nkxr flash: stopping now leaves the board in its loader (flash again to finish); press "
    "Ctrl-C again within 5 s to stop\n";

void PrintHelp() {
    std::printf(
        "usage: kxr flash [--port P] [--baud B] FILE.hex\n"
        "Downloads an Intel HEX firmware file to the board's loader: asks the board to start its\n"
        "loader (register 0x02) at the configured baud rate, then sends the image block by block\n"
        "at 38400 baud, each block acknowledged. The file is checked before anything is sent.\n"
        "An interrupted download leaves the board in its loader: run flash again.\n"
        "After the download the board must answer register 0x03 at the configured baud rate\n"
        "within 5 s; its software version is printed.\n"
        "Exit status: 0 success; 1 the port could not be opened; 2 the download failed (or a\n"
        "usage error); 4 the file could not be read or was refused; 5 downloaded, but the board "
        "did not answer\n"
        "afterwards; 130 stopped by two Ctrl-C (or SIGTERM) within 5 s, before the next block.\n");
}

// "[#####-----]  25%   12 S": on a terminal redrawn in place, otherwise a line per change.
class ProgressLine {
  public:
    // Decided once per line: on a terminal the bar is redrawn with a carriage return, into a pipe
    // or file each shown percentage gets its own line.
    ProgressLine() : tty_(::isatty(STDOUT_FILENO) != 0) {}

    void Show(int percent, const std::string& seconds) {
        if (!tty_ && percent == shownPercent_) return;  // a log gets a line per step only
        shownPercent_ = percent;
        // Integer scaling, e.g. 25% gives 25 * 40 / 100 = 10 '#' and 30 '-'; percent must lie in
        // 0..100 for both counts to fit the bar.
        const int filled = percent * kBarWidth / 100;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(kBarWidth - filled), '-');
        std::printf("%s[%s] %3d%% %s%s", tty_ ? "\r" : "", bar.c_str(), percent, seconds.c_str(),
                    tty_ ? "" : "\n");
        std::fflush(stdout);
    }
    void End() {
        // Only the redrawn terminal line is still open; in the log form every line already ended
        // with its own newline.
        if (tty_) std::printf("\n");
    }

  private:
    bool tty_;
    int shownPercent_ = -1;
};

// Maps the session's result code to the command's exit status: success and a port that would not
// open have their own statuses, all else is a failed download.
int ExitFor(int result) {
    switch (result) {
        case kDownloadOk:
            return kExitOk;
        case kDownloadOpenFailed:
            return kExitPortFailed;
        default:
            return kExitDownloadFailed;
    }
}

}  // namespace

int CmdFlash(const Args& argsIn) {
    // A copy, because TakeFlag and the other Take helpers remove what they consume from the list.
    Args args = argsIn;
    if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
        PrintHelp();
        return kExitOk;
    }
    if (!ApplyPortOptions(args)) return kExitUsage;
    // Exactly one argument, the HEX file, must remain after the port options; a leftover beginning
    // with "--" is an unknown option, not a file name.
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        std::fprintf(stderr, args.empty() ? "kxr flash: %s\n" : "kxr flash: unexpected '%s'\n",
                     args.empty() ? Glossed(kPromptPathEmpty.text).c_str() : args[0].c_str());
        PrintHelp();
        return kExitUsage;
    }
    // A negative port number means no port is set, neither by --port nor by the saved settings.
    if (CommSettings.CommPortNum < 0) {
        std::fprintf(stderr,
                     "kxr flash: no port chosen: give --port, or choose one with COM in the "
                     "window\n");
        return kExitPortFailed;
    }

    // The download runs on this thread; the bar is drawn from its progress calls, with the
    // seconds since the port was taken.
    ProgressLine line;
    // Stays zero until just before DownloadHere; progress calls only come during the download, so
    // the seconds shown count from there.
    uint32_t started = 0;
    int position = 0;
    auto seconds = [&] { return FormatSeconds(static_cast<int>((TickCount() - started) / 1000)); };
    UpdateSession session(
        [&](int p) {
            // Kept so the redraw after the download can show the last percentage with the final
            // elapsed time.
            position = p;
            line.Show(position, seconds());
        },
        nullptr);
    // Load checks the whole file before the port is touched; a refusal is a prompt, and LoadReason
    // adds the detail on the same line.
    if (auto refused = session.Load(args[0])) {
        std::fprintf(stderr, "kxr flash: %s %s\n", Glossed(refused->text).c_str(),
                     session.LoadReason().c_str());
        return kExitFileRefused;
    }
    std::printf("%s: %u blocks to %s\n", args[0].c_str(), session.Image().BlockCount(),
                DescribeCurrentPort().c_str());
    std::fflush(stdout);
    // One stray Ctrl-C must not leave a board half-flashed: the first one only warns.
    InstallInterruptHandler({kStopInterrupts, kStopWithinMs, kStopNotice});
    started = TickCount();
    // False means the port could not be taken at all, so nothing was sent; this is told as a busy
    // port, apart from a download that ran and failed.
    if (!session.DownloadHere()) {
        std::fprintf(stderr, "kxr flash: %s\n", Glossed(kPromptPortBusy.text).c_str());
        return kExitPortFailed;
    }
    const Prompt outcome = DownloadOutcomePrompt(session.Result());
    // One last redraw, so the seconds include the time after the final progress call.
    line.Show(position, seconds());
    line.End();

    const DownloadReport& report = session.Report();
    if (report.failedStage == DownloadStage::Open && report.error == Error::Busy) {
        // Another program held the device for longer than the window waits for the port.
        std::fprintf(stderr, "kxr flash: %s\n", Glossed(kPromptPortBusy.text).c_str());
        return kExitPortFailed;
    }
    // Stopped means the interrupt handler ended the download between blocks; failedBlock is the
    // block that was not sent.
    if (report.failedStage == DownloadStage::Stopped) {
        return ReportInterrupted("flash", "the download stopped before block " +
                                              std::to_string(report.failedBlock) +
                                              "; the board stays in its loader: run kxr flash "
                                              "again to finish it");
    }
    if (session.Result() == kDownloadOk) {
        std::printf("%s\n", Glossed(outcome.text).c_str());
        const std::string cameBack = ComeBackText(report);
        // Only a board that answered goes to stdout; any other come-back text is a warning on
        // stderr.
        std::fprintf(report.comeBack == ComeBack::Answered ? stdout : stderr, "%s\n",
                     cameBack.c_str());
        if (report.comeBack == ComeBack::Silent) return kExitBoardSilent;
    } else {
        // The reason is built in parts, e.g. a refused block 17 gives "<stage text> (block 17);
        // the loader refused it; <error text>".
        std::string why = DownloadStageText(report.failedStage);
        if (report.failedStage == DownloadStage::Block)
            why += " (block " + std::to_string(report.failedBlock) + ")";
        if (report.refusedByLoader) why += "; the loader refused it";
        if (report.error != Error::None) why += std::string("; ") + ErrorText(report.error);
        std::fprintf(stderr, "kxr flash: %s %s\n", Glossed(outcome.text).c_str(), why.c_str());
    }
    // Only reached after a finished download or a failure that is not a busy port or a stop.
    return ExitFor(session.Result());
}

}  // namespace kxr::cli
