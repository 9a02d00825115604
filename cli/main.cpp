// kxr: the headless command line over the KXRTools core.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace kxr::cli {

const std::vector<Command>& Commands() {
    static const std::vector<Command> kCommands = {
        {"ports", CmdPorts, "list the serial ports present (COM<n> and device)"},
        {"monitor", CmdMonitor, "read the pack once a second, print it, optionally log it"},
        {"board", CmdBoard, "run the virtual board on a pseudo-terminal"},
        {"params", CmdParams, "read the board's parameters; show or check a parameter file (.fig)"},
        {"calibrate", CmdCalibrate,
         "calibrate the board's cell, temperature or current measurement"},
        {"control", CmdControl,
         "set the remaining capacity, switch FETs, open/close balancing, leave setting mode"},
        {"modbus", CmdModbus, "send one MODBUS RTU read request and print the raw reply"},
        {"flash", CmdFlash, "download an Intel HEX firmware file to the board's loader"},
    };
    return kCommands;
}

}  // namespace kxr::cli

namespace {

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: kxr <command> [options]\n"
                 "Every command that talks to a board takes --port COM5|5|/dev/ttyUSB0 and\n"
                 "--baud N (default: the port and baud rate in Comfig.ini).\n\ncommands:\n");
    for (const auto& c : kxr::cli::Commands()) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'kxr <command> --help' describes a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? kxr::cli::kExitUsage : kxr::cli::kExitOk;
    }
    const std::string name = argv[1];
    for (const auto& c : kxr::cli::Commands()) {
        if (name == c.name) return c.run(kxr::cli::Args(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "kxr: unknown command '%s'\n", name.c_str());
    PrintUsage(stderr);
    return kxr::cli::kExitUsage;
}
