/*
 * Parses the shared options and picks the serial port. TakeOption, TakeFlag and ParseInt read
 * options and remove them in place. ApplyPortOptions loads the port and baud rate from Comfig.ini
 * into CommSettings, then lets -p/--port and -b/--baud override them. A device path is bound to a
 * port number through RegisterPortPath, and g_PortShownAs records how to name the port when its
 * COM number would mislead. DescribeCurrentPort and CurrentPortName read g_PortShownAs, so they
 * give the right name only after ApplyPortOptions has run.
 */
#include "port_options.h"

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "link/comm_settings.h"
#include "platform/port_inventory.h"
#include "platform/port_names.h"
#include "platform/serial_device.h"

namespace kxr::cli {

namespace {
// Port number given to a device path that nothing maps.
constexpr int kPathPortNumber = 256;
constexpr int kMaxPortNumber = 256;
// How the port of this run is named in messages when "COMn (device)" would mislead.
std::string g_PortShownAs;
}  // namespace

// Only the first match is taken. "NAME VALUE" needs a following item, which may itself start with
// '-', and "NAME=VALUE" may give an empty value. A trailing NAME with nothing after it is left in
// args.
bool TakeOption(Args& args, const std::string& name, std::string& value) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name && i + 1 < args.size()) {
            value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i),
                       args.begin() + static_cast<long>(i) + 2);
            return true;
        }
        if (args[i].rfind(name + "=", 0) == 0) {
            value = args[i].substr(name.size() + 1);
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

bool TakeFlag(Args& args, const std::string& name) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

// The whole text must be a base-ten number, so "12x" fails, and out-of-range values fail through
// errno. strtoll still accepts leading whitespace and a sign.
bool ParseInt(const std::string& text, long long& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

std::optional<PortChoice> ParsePortText(const std::string& text) {
    if (text.empty()) return std::nullopt;
    long long n = 0;
    // COM5, com5, COM 5 and 5 name a port number.
    std::string digits = text;
    // Only the exact prefixes COM and com are stripped, with one optional space: "COM 5" gives
    // "5". A lone "COM" is too short and falls through to the device rules.
    if (text.size() > 3 && (text.compare(0, 3, "COM") == 0 || text.compare(0, 3, "com") == 0))
        digits = text.substr(text[3] == ' ' ? 4 : 3);
    if (ParseInt(digits, n)) {
        // An out-of-range number such as 0 or 300 is refused rather than taken as a device name.
        if (n < 1 || n > kMaxPortNumber) return std::nullopt;
        return PortChoice{static_cast<int>(n), std::string()};
    }
    // A device: a path, or a name under /dev such as ttyUSB0.
    if (text.find('/') != std::string::npos) return PortChoice{0, text};
    // A bare name with no blanks and no leading '-' is looked for under /dev, so "ttyUSB0" becomes
    // "/dev/ttyUSB0".
    if (text.find_first_of(" \t") == std::string::npos && text[0] != '-')
        return PortChoice{0, "/dev/" + text};
    return std::nullopt;
}

int PortNumberForPath(const std::string& device) {
    // An alias in the ports folder first, then the fixed table (of the device the path leads
    // to, so /dev/serial/by-id/... finds its ttyUSB number).
    if (const int alias = AliasNumberFor(device)) return alias;
    char real[PATH_MAX];
    // If realpath fails, for example for a missing device, the path is looked up as given.
    const std::string resolved = ::realpath(device.c_str(), real) ? std::string(real) : device;
    return PortNumberForDevice(resolved);
}

bool ApplyPortOptions(Args& args) {
    // The file is reloaded on every call so the options always override it, and any shown name
    // from an earlier call is cleared.
    LoadCommSettings(CommSettings, ComfigPath());
    g_PortShownAs.clear();
    std::string port;
    // --port is looked for before -p, and only one of them is taken.
    if (TakeOption(args, "--port", port) || TakeOption(args, "-p", port)) {
        const std::optional<PortChoice> choice = ParsePortText(port);
        if (!choice) {
            std::fprintf(stderr,
                         "kxr: bad --port '%s' (use COM5, com5, 5, ttyUSB0 or a device path such "
                         "as /dev/serial/by-id/...)\n",
                         port.c_str());
            return false;
        }
        if (choice->number) {
            // CommPortNum is zero-based, so COM5 stores 4.
            CommSettings.CommPortNum = choice->number - 1;
        } else {
            int number = PortNumberForPath(choice->device);
            if (number == 0) {
                // Nothing maps it: a number of its own for this run, shown as the path.
                number = kPathPortNumber;
                g_PortShownAs = choice->device;
            }
            RegisterPortPath(number, choice->device);
            CommSettings.CommPortNum = number - 1;
            const PortInfo info = DescribeSerialDevice(choice->device);
            // A /dev/serial/by-id path to a device that has an id is shown with its COM number and
            // that path, e.g. "COM7 (/dev/serial/by-id/...)".
            if (!info.byId.empty() && g_PortShownAs.empty() &&
                choice->device.rfind("/dev/serial/by-id/", 0) == 0)
                g_PortShownAs = "COM" + std::to_string(number) + " (" + choice->device + ")";
        }
    }
    std::string baud;
    if (TakeOption(args, "--baud", baud) || TakeOption(args, "-b", baud)) {
        long long b = 0;
        // The number must lie between 1 and 4000000 and map to a line speed. The message lists the
        // supported rates from 1200 up.
        if (!ParseInt(baud, b) || b <= 0 || b > 4000000 || BaudToSpeed(static_cast<int>(b)) == 0) {
            std::string rates;
            for (int r : SupportedBaudRates())
                if (r >= 1200) rates += (rates.empty() ? "" : ", ") + std::to_string(r);
            std::fprintf(stderr,
                         "kxr: unsupported baud rate '%s'; the line takes %s (the board's own are "
                         "1200 to 38400)\n",
                         baud.c_str(), rates.c_str());
            return false;
        }
        CommSettings.BaudRate = static_cast<int>(b);
    }
    return true;
}

std::string DescribeCurrentPort() {
    // A negative index means no port was chosen.
    if (CommSettings.CommPortNum < 0) return "no port";
    if (!g_PortShownAs.empty()) return g_PortShownAs;
    const int n = CommSettings.CommPortNum + 1;
    const std::string dev = PortDevicePath(n);
    return "COM" + std::to_string(n) + (dev.empty() ? "" : " (" + dev + ")");
}

std::string CurrentPortName() {
    const int n = CommSettings.CommPortNum + 1;
    // Only an unmapped path is named by its path here. Every other port, by-id ones included, is
    // named "COMn".
    if (n == kPathPortNumber && !g_PortShownAs.empty()) return g_PortShownAs;
    return "COM" + std::to_string(n);
}

}  // namespace kxr::cli
