// kxr control: the "OtherFunction" page's board commands from the command line.
#include <cstdio>
#include <string>

#include "commands.h"
#include "gloss.h"
#include "interrupt.h"
#include "platform/error.h"
#include "port_options.h"
#include "service/board_command.h"
#include "service/service_port.h"
#include "service/service_session.h"

namespace kxr::cli {
namespace {

// Also returned when the port stays busy or the board does not confirm its exit from the setting
// mode.
constexpr int kExitRefused = 1;  // refused input or a failed exchange

void PrintHelp() {
    std::printf(
        "usage: kxr control [--port P] [--baud B] capacity MAH\n"
        "       kxr control [--port P] [--baud B] mos [--chg-off] [--dsg-off]\n"
        "       kxr control [--port P] [--baud B] balance odd|even|close\n"
        "       kxr control [--port P] [--baud B] exit\n"
        "Sends one direct command inside the board's setting mode.\n"
        "  capacity  sets the remaining capacity to MAH mAh (at most 655350)\n"
        "  mos       switches the charge and/or discharge FET off; without a flag both on\n"
        "  balance   opens balancing of the odd or even cells, or closes all balancing; the\n"
        "            board stays in its setting mode until 'exit' (or capacity, mos)\n"
        "  exit      takes the board out of its setting mode without storing\n"
        "Waits up to 5000 ms for a port another program holds. Ctrl-C takes the board out of\n"
        "its setting mode (balancing by command ends with it).\n"
        "Prints the page's message. A command whose exit from the setting mode the board does\n"
        "not confirm has failed. Exit status: 0 done; 1 refused or failed; 2 usage;\n"
        "130 interrupted.\n");
}

int Usage(const std::string& what) {
    std::fprintf(stderr, "kxr control: %s\n", what.c_str());
    PrintHelp();
    return kExitUsage;
}

// The request of the arguments after the command's name, or a usage message.
bool ParseRequest(const std::string& what, Args& args, ControlRequest& r, std::string& bad) {
    if (what == "capacity") {
        std::optional<uint32_t> mah;
        if (args.size() != 1 || !(mah = ParseUnsignedBox(args[0]))) {
            bad = "capacity takes one value in mAh";
            return false;
        }
        r.job = ControlJob::EditCapacity;
        r.capacityMah = *mah;
        args.clear();
    } else if (what == "mos") {
        r.job = ControlJob::ControlMos;
        r.chargeOff = TakeFlag(args, "--chg-off");
        r.dischargeOff = TakeFlag(args, "--dsg-off");
    } else if (what == "balance") {
        const std::string how = args.empty() ? "" : args[0];
        if (how == "odd")
            r.job = ControlJob::OpenOddBalance;
        else if (how == "even")
            r.job = ControlJob::OpenEvenBalance;
        else if (how == "close")
            r.job = ControlJob::CloseAllBalance;
        else {
            bad = "balance takes odd, even or close";
            return false;
        }
        args.erase(args.begin());
    } else if (what == "exit") {
        // exit takes no arguments; any given are refused below.
        r.job = ControlJob::ExitMode;
    } else {
        bad = "unknown '" + what + "' (capacity, mos, balance or exit)";
        return false;
    }
    if (!args.empty()) {
        bad = "unexpected '" + args[0] + "'";
        return false;
    }
    return true;
}

// The line of an interrupted command: whether the job reached the board and where it was left.
std::string InterruptedControl(const ControlOutcome& out) {
    if (!out.portOpened) return "nothing was sent (the port was not opened)";
    if (!out.settingEntered) return "nothing was sent; the port is closed";
    // jobWritten is tested before stopped, so a command the board took is reported as taken even
    // if a stop was requested afterwards.
    const std::string job = out.jobWritten ? "the command was taken"
                            : out.stopped  ? "the command was not sent"
                                           : "the command failed";
    return job + ", " + SettingModeNote(out.settingMode) + "; the port is closed";
}

}  // namespace

int CmdControl(const Args& argsIn) {
    Args args = argsIn;
    if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
        PrintHelp();
        return kExitOk;
    }
    if (!ApplyPortOptions(args)) return kExitUsage;
    if (args.empty()) return Usage("which command?");
    const std::string what = args[0];
    args.erase(args.begin());
    ControlRequest request;
    std::string bad;
    if (!ParseRequest(what, args, request, bad)) return Usage(bad);

    ControlSession session;
    // A refusal from Prepare is printed glossed on standard error before any port is opened.
    if (auto refused = session.Prepare(request)) {
        std::fprintf(stderr, "%s\n", Glossed(refused->text).c_str());
        return kExitRefused;
    }
    InstallInterruptHandler();
    if (!session.RunHere(HeldDevice::WaitUpToLimit)) {
        std::fprintf(stderr, "%s\n", Glossed(ControlSession::PortBusyPrompt().text).c_str());
        return kExitRefused;
    }
    const ControlOutcome& out = session.Outcome();
    if (Interrupted()) return ReportInterrupted("control", InterruptedControl(out));
    // The page's prompt is printed only on success. KeptOn adds a note that the board is still in
    // its setting mode, for example after balance odd.
    if (out.Succeeded()) {
        std::printf("%s\n", Glossed(out.prompt.text).c_str());
        if (out.settingMode == SettingModeExit::KeptOn)
            std::printf("%s\n", SettingModeNote(out.settingMode).c_str());
        return kExitOk;
    }
    // The page's message follows the job's write alone; a command whose exit failed is not
    // reported as done here.
    if (out.jobWritten)
        std::fprintf(stderr, "kxr control: the command was taken, but %s\n",
                     SettingModeNote(out.settingMode).c_str());
    else
        std::fprintf(stderr, "%s\n", Glossed(out.prompt.text).c_str());
    // The cause and the setting-mode note below are printed only when the job never reached the
    // board.
    if (!out.jobWritten && out.why != Error::None)
        std::fprintf(stderr, "cause: %s\n", ErrorText(out.why));
    if (!out.jobWritten && out.settingMode != SettingModeExit::NotEntered)
        std::fprintf(stderr, "kxr control: %s\n", SettingModeNote(out.settingMode).c_str());
    return kExitRefused;
}

}  // namespace kxr::cli
