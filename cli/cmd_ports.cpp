#include <cstdio>

#include "commands.h"
#include "link/port_scan.h"

namespace kxr::cli {

int CmdPorts(const Args& args) {
    if (!args.empty()) {
        if (args[0] == "--help" || args[0] == "-h") {
            std::printf(
                "usage: kxr ports\nLists the serial ports that can be opened now, one a "
                "line: COM<n> and its device.\nPorts held by another program are not "
                "listed.\n");
            return kExitOk;
        }
        std::fprintf(stderr, "kxr ports: unexpected argument '%s'\n", args[0].c_str());
        return kExitUsage;
    }
    const auto found = ScanPorts();
    for (const FoundPort& p : found) std::printf("COM%d %s\n", p.number, p.device.c_str());
    if (found.empty()) std::fprintf(stderr, "kxr ports: no serial port found\n");
    return kExitOk;
}

}  // namespace kxr::cli
