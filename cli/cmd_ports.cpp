// kxr ports: the serial ports of this machine without opening any, and COMn aliases.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "platform/json_writer.h"
#include "platform/port_inventory.h"
#include "platform/port_names.h"
#include "port_options.h"

namespace kxr::cli {
namespace {

// The help text goes on stdout, with the ports directory filled in for %s.
void PrintHelp() {
    std::printf(
        "usage: kxr ports [--all] [--json]\n"
        "       kxr ports --alias N DEVICE\n"
        "       kxr ports --unalias N\n"
        "Lists the serial ports without opening them (opening a real adapter toggles its\n"
        "modem lines): COM number, device, state (free, busy and by which program, or no\n"
        "permission), the adapter's USB identity and driver, and its /dev/serial/by-id name.\n"
        "Legacy UARTs with no hardware behind them are left out unless --all.\n"
        "--json prints the same as one JSON array.\n"
        "--alias N DEVICE makes COM<N> a link to DEVICE in the ports folder (%s); a device\n"
        "with a /dev/serial/by-id name is linked by that name, which stays the same when the\n"
        "adapter is plugged in again. --unalias N removes such a link.\n"
        "Exit status: 0 done; 1 the alias could not be made or removed; 2 usage error.\n",
        PortsDirectory().c_str());
}

// A port number of 0 means the port has no COM number, and "-" is shown.
std::string ComText(const PortInfo& p) {
    return p.number ? "COM" + std::to_string(p.number) : "-";
}

// Empty strings become null through str, as do a COM number of 0 and a holder PID of 0. Any state
// other than Free or Busy is written as "no_permission".
void PrintJson(const std::vector<PortInfo>& ports) {
    std::string j = "[";
    for (size_t i = 0; i < ports.size(); ++i) {
        const PortInfo& p = ports[i];
        const char* state = p.state == PortState::Free   ? "free"
                            : p.state == PortState::Busy ? "busy"
                                                         : "no_permission";
        auto str = [](const std::string& s) {
            return s.empty() ? std::string("null") : JsonString(s);
        };
        j += std::string(i ? ", " : "") +
             "{\"com\": " + (p.number ? std::to_string(p.number) : std::string("null")) +
             ", \"alias\": " + (p.alias ? "true" : "false") +
             ", \"device\": " + JsonString(p.device) + ", \"by_id\": " + str(p.byId) +
             ", \"usb\": " + str(p.vendorProduct) + ", \"manufacturer\": " + str(p.manufacturer) +
             ", \"product\": " + str(p.product) + ", \"serial\": " + str(p.serial) +
             ", \"driver\": " + str(p.driver) + ", \"state\": " + JsonString(state) +
             ", \"holder_pid\": " +
             (p.holderPid ? std::to_string(p.holderPid) : std::string("null")) +
             ", \"holder\": " + str(p.holderName) +
             ", \"legacy\": " + (p.legacy ? "true" : "false") + "}";
    }
    std::printf("%s]\n", j.c_str());
}

// Each port gets one main line. The by-id name and the serial number follow on their own lines
// only when they are known, indented 7 columns to start under the device column.
void PrintTable(const std::vector<PortInfo>& ports) {
    for (const PortInfo& p : ports) {
        std::printf("%-7s %-14s %-28s %s%s\n", ComText(p).c_str(), p.device.c_str(),
                    PortStateText(p).c_str(), PortIdentity(p).c_str(),
                    p.legacy ? " (no hardware found)" : "");
        if (!p.byId.empty()) std::printf("%-7s %s\n", "", p.byId.c_str());
        if (!p.serial.empty()) std::printf("%-7s serial number %s\n", "", p.serial.c_str());
    }
}

// The port number of COMn, comN or n (1 to 256), as --port reads it; 0 after a message.
int AliasNumber(const std::string& text) {
    const std::optional<PortChoice> choice = ParsePortText(text);
    // A parsed choice whose number is 0 is refused like text that does not parse.
    if (choice && choice->number) return choice->number;
    std::fprintf(stderr, "kxr ports: bad port number '%s' (1 to 256)\n", text.c_str());
    return 0;
}

// Returns 2 for a bad number and 1 for any file-system failure. On success it prints the link with
// the target actually used.
int MakeAlias(const std::string& numberText, const std::string& deviceText) {
    const int n = AliasNumber(numberText);
    if (n == 0) return kExitUsage;
    // A bare name gets "/dev/" in front: "ttyUSB0" becomes "/dev/ttyUSB0". Anything containing a
    // slash is used as given, including a relative path.
    std::string device =
        deviceText.find('/') == std::string::npos ? "/dev/" + deviceText : deviceText;
    // access follows symbolic links, so a link whose target is gone is reported as no such device.
    if (::access(device.c_str(), F_OK) != 0) {
        std::fprintf(stderr, "kxr ports: %s: no such device\n", device.c_str());
        return kExitPortFailed;
    }
    // A by-id name survives replugging; /dev/ttyUSB0 may be another adapter tomorrow.
    const PortInfo info = DescribeSerialDevice(device);
    // The by-id name is substituted only when the device was not already given by a
    // /dev/serial/by-id path.
    if (!info.byId.empty() && device.rfind("/dev/serial/by-id/", 0) != 0) device = info.byId;
    const std::string dir = PortsDirectory();
    const std::string link = dir + "/COM" + std::to_string(n);
    if (!MakeDirectories(dir)) {
        std::fprintf(stderr, "kxr ports: cannot create %s: %s\n", dir.c_str(),
                     std::strerror(errno));
        return kExitPortFailed;
    }
    struct stat st {};
    // A COM<n> entry that is not a link is never touched. An existing link is removed and made
    // anew. If the unlink fails, symlink then fails and reports the error.
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "kxr ports: %s exists and is not a link; left alone\n",
                         link.c_str());
            return kExitPortFailed;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(device.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "kxr ports: cannot make %s: %s\n", link.c_str(), std::strerror(errno));
        return kExitPortFailed;
    }
    // Prints the target used, which may be the by-id name rather than the name typed.
    std::printf("COM%d -> %s\n", n, device.c_str());
    return kExitOk;
}

// Only a symbolic link named COM<n> is removed. A missing or non-link entry gives status 1, and
// success prints nothing.
int RemoveAlias(const std::string& numberText) {
    const int n = AliasNumber(numberText);
    if (n == 0) return kExitUsage;
    const std::string link = PortsDirectory() + "/COM" + std::to_string(n);
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "kxr ports: no alias COM%d in %s\n", n, PortsDirectory().c_str());
        return kExitPortFailed;
    }
    if (::unlink(link.c_str()) != 0) {
        std::fprintf(stderr, "kxr ports: cannot remove %s: %s\n", link.c_str(),
                     std::strerror(errno));
        return kExitPortFailed;
    }
    return kExitOk;
}

}  // namespace

// --help wins over everything. --alias and --unalias must be the first argument and come with
// exactly their operands: "kxr ports --all --alias 3 ttyUSB0" finds --alias at index 1 and is a
// usage error.
int CmdPorts(const Args& argsIn) {
    Args args = argsIn;
    if (TakeFlag(args, "--help") || TakeFlag(args, "-h")) {
        PrintHelp();
        return kExitOk;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--alias") {
            if (args.size() != 3 || i != 0) {
                std::fprintf(stderr, "kxr ports: --alias N DEVICE takes nothing else\n");
                return kExitUsage;
            }
            return MakeAlias(args[i + 1], args[i + 2]);
        }
        if (args[i] == "--unalias") {
            if (args.size() != 2 || i != 0) {
                std::fprintf(stderr, "kxr ports: --unalias takes N alone\n");
                return kExitUsage;
            }
            return RemoveAlias(args[1]);
        }
    }
    // --all and --json are taken out in any order. Anything left is reported as unexpected, and
    // only its first item is named.
    const bool all = TakeFlag(args, "--all");
    const bool json = TakeFlag(args, "--json");
    if (!args.empty()) {
        std::fprintf(stderr, "kxr ports: unexpected argument '%s'\n", args[0].c_str());
        return kExitUsage;
    }
    const std::vector<PortInfo> ports = ListSerialPorts(all);
    if (json) {
        PrintJson(ports);
    } else {
        PrintTable(ports);
        // An empty list is reported on stderr only in table mode, and the status stays 0.
        if (ports.empty())
            std::fprintf(stderr, "kxr ports: no serial port found%s\n",
                         all ? "" : " (--all also lists legacy UARTs with nothing behind them)");
    }
    return kExitOk;
}

}  // namespace kxr::cli
