// kxr calibrate: the "Calibration " page's four buttons from the command line.
#include <cstdio>
#include <string>

#include "commands.h"
#include "gloss.h"
#include "interrupt.h"
#include "link/comm_settings.h"
#include "link/configured_port.h"
#include "platform/error.h"
#include "port_options.h"
#include "service/calibration.h"
#include "service/calibration_texts.h"
#include "service/service_port.h"
#include "service/service_session.h"

namespace kxr::cli {
namespace {

// Also returned for a port that could not be opened or stayed held by another program.
constexpr int kExitRefused = 1;  // refused input or a failed exchange

void PrintHelp() {
    std::printf(
        "usage: kxr calibrate [--port P] [--baud B] cells [N=MV ...] [--ntc K=TEXT ...]\n"
        "       kxr calibrate [--port P] [--baud B] idle | charge MA | discharge MA\n"
        "Hands the board reference values to calibrate its measurement, inside its setting mode,\n"
        "and stores them.\n"
        "  cells      cell N (1-32) measures MV millivolts; --ntc K=TEXT gives NTC row K (1-8) "
        "the\n"
        "             reference temperature TEXT in degrees C with one decimal (\"25.0\", "
        "\"-0.5\");\n"
        "             row K is the sensor on the K-th set bit of the board's NTC mask (0x2E)\n"
        "  idle       no current flows now\n"
        "  charge     a charge current of MA milliamps (at least 100) flows now\n"
        "  discharge  a discharge current of MA milliamps flows now\n"
        "charge and discharge first read the current (register 0x03) to check its direction.\n"
        "Waits up to 5000 ms for a port another program holds. Ctrl-C stops before the values\n"
        "are stored and takes the board out of its setting mode without storing.\n"
        "Prints the page's message. Exit status: 0 calibrated; 1 refused or failed; 2 usage;\n"
        "130 interrupted.\n");
}

void PrintPrompt(const Prompt& p, bool ok) {
    // Success messages go to standard output and refusals to standard error, both in their glossed
    // form.
    std::fprintf(ok ? stdout : stderr, "%s\n", Glossed(p.text).c_str());
}

int Refused(const Prompt& p) {
    PrintPrompt(p, false);
    return kExitRefused;
}

// Prints the reason, then the full help, and returns the usage status, which the help gives as 2.
int Usage(const std::string& what) {
    std::fprintf(stderr, "kxr calibrate: %s\n", what.c_str());
    PrintHelp();
    return kExitUsage;
}

// "N=VALUE" with N in 1 ... limit.
bool ParsePair(const std::string& arg, int limit, int& n, std::string& value) {
    // Example: "3=3650" with limit 32 gives n 3 and value "3650". "0=3650", "33=3650" or text
    // without '=' fail. Only the first '=' splits, and the value is not checked here.
    const size_t eq = arg.find('=');
    long long k = 0;
    if (eq == std::string::npos || !ParseInt(arg.substr(0, eq), k) || k < 1 || k > limit)
        return false;
    n = static_cast<int>(k);
    value = arg.substr(eq + 1);
    return true;
}

// Must run after ParseNtcRows has removed every --ntc option, because every remaining argument has
// to be a cell pair. Cells not given keep the request's default.
bool ParseCells(const Args& args, CalibrationRequest& request, std::string& bad) {
    std::array<bool, kMaxCells> given{};
    for (const std::string& a : args) {
        int n = 0;
        std::string mv;
        std::optional<uint32_t> value;
        // The value is assigned inside the condition. Short-circuit evaluation means given is
        // indexed only after ParsePair has confirmed n is in 1 to kMaxCells.
        if (!ParsePair(a, kMaxCells, n, mv) || !(value = ParseUnsignedBox(mv)) ||
            given[static_cast<size_t>(n - 1)]) {
            bad = a;
            return false;
        }
        given[static_cast<size_t>(n - 1)] = true;
        request.cellReferenceMv[static_cast<size_t>(n - 1)] = *value;
    }
    return true;
}

// Takes args by reference and removes each --ntc option from it. The temperature text is checked
// later by ReadNtcReferenceBoxes, and a repeated row number is refused here.
bool ParseNtcRows(Args& args, std::array<std::string, kMaxTemps>& boxes, std::string& bad) {
    std::array<bool, kMaxTemps> given{};
    std::string option;
    while (TakeOption(args, "--ntc", option)) {
        int k = 0;
        std::string text;
        if (!ParsePair(option, kMaxTemps, k, text) || given[static_cast<size_t>(k - 1)]) {
            bad = "--ntc " + option;
            return false;
        }
        given[static_cast<size_t>(k - 1)] = true;
        boxes[static_cast<size_t>(k - 1)] = text;
    }
    return true;
}

// The current reading the page would have in its box: a fresh read of the basic information.
// A port another program holds is waited for as long as the calibration itself waits.
std::optional<int> FreshReading(bool& opened, bool& held) {
    // Opens its own port and closes it again before the calibration session opens one.
    CSerialPort port;
    opened = OpenServicePort(port, kCalibrationPortWaitMs) != 0;
    // Computed whether or not the open succeeded, but read only when it failed, to choose between
    // the busy message and the open-failed message.
    held = GaveUpOnHeldDevice(port, kCalibrationPortWaitMs);
    if (!opened) return std::nullopt;
    const std::optional<int> reading = ReadCurrentReading(port);
    port.Close();
    return reading;
}

// The line of an interrupted calibration: what reached the board and where it was left.
std::string InterruptedCalibration(const CalibrationOutcome& out) {
    // Reports the furthest step the outcome records: no port, no setting mode, values stored,
    // stopped or mask unread, or values sent without a confirmed store.
    if (!out.portOpened) return "nothing was sent (the port was not opened)";
    if (!out.settingEntered) return "nothing was calibrated; the port is closed";
    std::string what;
    if (out.stored)
        what = "the calibration had finished and was stored, " + SettingModeNote(out.settingMode);
    else if (out.stopped || !out.maskRead)
        what = "stopped after " + std::to_string(out.count) + " of the values, nothing stored, " +
               SettingModeNote(out.settingMode);
    else
        what = "the values were sent but the store was not confirmed, " +
               SettingModeNote(out.settingMode);
    return what + "; the port is closed";
}

}  // namespace

int CmdCalibrate(const Args& argsIn) {
    Args args = argsIn;
    if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
        PrintHelp();
        return kExitOk;
    }
    // --port and --baud are consumed first, so args[0] is the job name after this.
    if (!ApplyPortOptions(args)) return kExitUsage;
    if (args.empty()) return Usage("what to calibrate?");
    const std::string what = args[0];
    args.erase(args.begin());

    CalibrationRequest request;
    std::optional<int> reading;
    if (what == "cells") {
        std::array<std::string, kMaxTemps> boxes;
        std::string bad;
        // The NTC rows are parsed before the cells so that ParseCells sees only the N=MV pairs.
        if (!ParseNtcRows(args, boxes, bad)) return Usage("bad or repeated NTC row '" + bad + "'");
        if (!ParseCells(args, request, bad))
            return Usage("bad or repeated cell reference '" + bad + "'");
        // The NTC boxes are checked before any port is opened. A refusal prints the page's prompt
        // and exits with 1.
        if (auto refused = ReadNtcReferenceBoxes(boxes, request)) return Refused(*refused);
    } else if (what == "idle") {
        if (!args.empty()) return Usage("unexpected '" + args[0] + "'");
        request.job = CalibrationJob::ZeroCurrent;
    } else if (what == "charge" || what == "discharge") {
        const bool charge = what == "charge";
        std::optional<uint32_t> ma;
        if (args.size() != 1 || !(ma = ParseUnsignedBox(args[0])))
            return Usage(what + " takes one current in mA");
        request.job = charge ? CalibrationJob::ChargeCurrent : CalibrationJob::DischargeCurrent;
        (charge ? request.chargeReferenceMa : request.dischargeReferenceMa) = *ma;
        // The reference current is checked before the port is touched. Help gives at least 100 mA
        // for charge.
        if (auto refused = CheckCurrentReference(request.job, *ma)) return Refused(*refused);
        InstallInterruptHandler();
        bool opened = false;
        bool held = false;
        // Stays empty for cells and idle. Prepare receives it either way.
        reading = FreshReading(opened, held);
        if (Interrupted())
            return ReportInterrupted("calibrate", "nothing was calibrated; the port is closed");
        if (!opened)
            return Refused(held ? CalibrationPortBusyPrompt() : CalibrationOpenFailedPrompt());
        if (reading) std::printf("Current: %d mA\n", *reading);
        // Standard output may be buffered when piped, so flushing keeps the "Current" line ahead
        // of a later refusal on standard error.
        std::fflush(stdout);  // before a refusal on the unbuffered error stream
    } else {
        return Usage("unknown '" + what + "' (cells, idle, charge or discharge)");
    }

    CalibrationSession session;
    if (auto refused = session.Prepare(request, reading)) return Refused(*refused);
    InstallInterruptHandler();
    // False means the port stayed held by another program beyond the wait limit.
    if (!session.RunHere(HeldDevice::WaitUpToLimit))
        return Refused(CalibrationSession::PortBusyPrompt());
    const CalibrationOutcome& out = session.Outcome();
    // Interruption is checked before success, so an interrupted run reports what reached the board
    // instead of the page's prompt.
    if (Interrupted()) return ReportInterrupted("calibrate", InterruptedCalibration(out));
    const std::optional<Prompt>& shown = out.prompt;
    // Success also needs the mask read and at least one value sent. A kCalibrationOk result with
    // count 0 still exits with 1.
    const bool ok = out.maskRead && out.result == kCalibrationOk && out.count > 0;
    if (shown) PrintPrompt(*shown, ok);
    if (!ok && out.why != Error::None) std::fprintf(stderr, "cause: %s\n", ErrorText(out.why));
    // On failure, also reports whether the board was left in its setting mode, and whether
    // anything was stored there.
    if (!ok && out.settingMode != SettingModeExit::NotEntered)
        std::fprintf(stderr, "kxr calibrate: %s%s\n", SettingModeNote(out.settingMode).c_str(),
                     out.stored ? "" : "; nothing was stored");
    return ok ? kExitOk : kExitRefused;
}

}  // namespace kxr::cli
