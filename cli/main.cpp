// kxr: the headless command line over the KXRTools core.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "link/frame_trace.h"
#include "platform/version.h"

namespace kxr::cli {

// The table is built once, on the first call, and serves both the usage listing and the lookup in
// main. Lookup runs the first entry whose name matches, in the order listed here.
const std::vector<Command>& Commands() {
    static const std::vector<Command> kCommands = {
        {"ports", CmdPorts, "list the serial ports without opening them; make COM<n> aliases"},
        {"doctor", CmdDoctor, "find out why the board does not answer, one check a line"},
        {"monitor", CmdMonitor, "read the pack once a second, print it, optionally log it"},
        {"board", CmdBoard, "run the virtual board on a pseudo-terminal"},
        {"params", CmdParams,
         "read, diff and write the board's parameters; show or check a parameter file (.fig)"},
        {"calibrate", CmdCalibrate,
         "calibrate the board's cell, temperature or current measurement"},
        {"control", CmdControl,
         "set the remaining capacity, switch FETs, open/close balancing, leave setting mode"},
        {"modbus", CmdModbus, "send one MODBUS RTU read request and print the raw reply"},
        {"export", CmdExport, "write data logs as CSV of plain numbers"},
        {"flash", CmdFlash, "download an Intel HEX firmware file to the board's loader"},
    };
    return kCommands;
}

}  // namespace kxr::cli

namespace {

void PrintUsage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: kxr <command> [options]\n"
        "       kxr --version\n"
        "Every command that talks to a board takes -p/--port (COM5, com5, 5, ttyUSB0 or a\n"
        "device path) and -b/--baud N (default: the port and baud rate in Comfig.ini).\n"
        "Every command takes --trace[=FILE]: each frame on the line with its time and\n"
        "meaning, appended to FILE or written to stderr (KXR_TRACE=FILE does the same).\n"
        "\ncommands:\n");
    // %-10s pads each command name to ten columns so the summaries line up.
    for (const auto& c : kxr::cli::Commands()) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'kxr <command> --help' describes a command.\n");
}

// Takes --trace[=FILE] out of the arguments, wherever it stands, and starts the frame trace
// (or KXR_TRACE=FILE's when the option is not given). False after a message when it cannot.
bool StartTrace(kxr::cli::Args& args) {
    // The title starts as "kxr" and gathers every argument that is not a trace option, so `kxr
    // --trace monitor -p 5` names its trace "kxr monitor -p 5".
    std::string title = "kxr", file;
    bool wanted = false;
    for (auto it = args.begin(); it != args.end();) {
        // Matches both the bare option and the =FILE form. A later trace option replaces the file
        // of an earlier one, and every one is erased so the command never sees it.
        if (*it == "--trace" || it->rfind("--trace=", 0) == 0) {
            wanted = true;
            // Eight is the length of "--trace=", so both the bare option and "--trace=" leave the
            // file name empty.
            file = it->size() > 8 ? it->substr(8) : std::string();
            it = args.erase(it);
            continue;
        }
        title += " " + *it++;
    }
    const char* env = std::getenv(kxr::kTraceEnvironment);
    // The environment variable counts only when no trace option was given and the variable is not
    // empty.
    if (!wanted && env && *env) {
        wanted = true;
        file = env;
    }
    std::string why;
    // Wanting no trace counts as success; otherwise the result is whatever StartFrameTrace
    // reports.
    if (!wanted || kxr::StartFrameTrace(file, title, &why)) return true;
    std::fprintf(stderr, "kxr: cannot write the trace to '%s': %s\n", file.c_str(), why.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    kxr::cli::Args args(argv + 1, argv + argc);
    // The trace options are removed before anything else, so they may stand before --version,
    // --help or the command name.
    if (!StartTrace(args)) return kxr::cli::kExitFileError;
    if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
        std::printf("kxr %s (%s)\n", kxr::kVersion, kxr::kSourceDescription);
        return kxr::cli::kExitOk;
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        // No arguments at all is a usage error, printed to stderr. An explicit --help goes to
        // stdout and exits ok.
        PrintUsage(args.empty() ? stderr : stdout);
        return args.empty() ? kxr::cli::kExitUsage : kxr::cli::kExitOk;
    }
    const std::string name = args[0];
    for (const auto& c : kxr::cli::Commands()) {
        if (name == c.name) {
            // The command gets only the arguments after its own name. StopFrameTrace runs only on
            // this path, after the command returns.
            const int status = c.run(kxr::cli::Args(args.begin() + 1, args.end()));
            kxr::StopFrameTrace();
            return status;
        }
    }
    std::fprintf(stderr, "kxr: unknown command '%s'\n", name.c_str());
    PrintUsage(stderr);
    return kxr::cli::kExitUsage;
}
