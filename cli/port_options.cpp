#include "port_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "link/comm_settings.h"
#include "platform/port_names.h"

namespace kxr::cli {

namespace {
// Port number given to a device path that is not in the fixed table.
constexpr int kPathPortNumber = 256;
}  // namespace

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

bool ParseInt(const std::string& text, long long& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool ApplyPortOptions(Args& args) {
    LoadCommSettings(CommSettings, ComfigPath());
    std::string port;
    if (TakeOption(args, "--port", port)) {
        long long n = 0;
        std::string digits = port.rfind("COM", 0) == 0 ? port.substr(3) : port;
        if (port.find('/') != std::string::npos) {
            int number = PortNumberForDevice(port);
            if (number == 0) number = kPathPortNumber;
            RegisterPortPath(number, port);
            CommSettings.CommPortNum = number - 1;
        } else if (ParseInt(digits, n) && n >= 1 && n <= 256) {
            CommSettings.CommPortNum = static_cast<int>(n) - 1;
        } else {
            std::fprintf(stderr, "kxr: bad --port '%s' (use COM5, 5 or a device path)\n",
                         port.c_str());
            return false;
        }
    }
    std::string baud;
    if (TakeOption(args, "--baud", baud)) {
        long long b = 0;
        if (!ParseInt(baud, b) || b <= 0 || b > 4000000) {
            std::fprintf(stderr, "kxr: bad --baud '%s'\n", baud.c_str());
            return false;
        }
        CommSettings.BaudRate = static_cast<int>(b);
    }
    return true;
}

std::string DescribeCurrentPort() {
    if (CommSettings.CommPortNum < 0) return "no port";
    const int n = CommSettings.CommPortNum + 1;
    const std::string dev = PortDevicePath(n);
    return "COM" + std::to_string(n) + (dev.empty() ? "" : " (" + dev + ")");
}

}  // namespace kxr::cli
