/*
 * Builds the serial-port listing without opening any device. ListSerialPorts walks the tty class
 * folder under roots.sys and keeps names that have both a sysfs device link and a node under
 * roots.dev. It passes each name to Describe, which joins several lookups keyed by the resolved
 * device path: driver and USB attributes from sysfs, the by-id and COMn alias maps built once per
 * listing, and the holder search through DeviceHolders and lock files.
 */
#include "platform/port_inventory.h"

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/port_names.h"

namespace kxr {
namespace {

// Sorted so listings come out in a stable order; dot entries are skipped, and an unreadable folder
// gives an empty list.
std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

std::string Basename(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty for a path with no slash or only a leading one ("/sys" gives ""), which ends the upward
// walks in DriverOf and FillUsb at the root.
std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// A sysfs attribute's first line, or empty.
std::string Attribute(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The driver bound to a port's device. The serial core's own "port" and "ctrl" devices stand
// for the UART whose driver sits further up.
std::string DriverOf(const std::string& deviceDir) {
    // Checks the device folder and at most three parents. A missing driver link resolves to an
    // empty name, which is neither "port" nor "ctrl", so the result is empty at once; only those
    // two names make the walk go further up.
    std::string dir = deviceDir;
    for (int up = 0; up < 4 && !dir.empty(); ++up, dir = Parent(dir)) {
        const std::string driver = Basename(RealPath(dir + "/driver"));
        if (driver != "port" && driver != "ctrl") return driver;
    }
    return std::string();
}

// The USB device above a port: the first folder up the path with idVendor.
void FillUsb(const std::string& deviceDir, PortInfo& p) {
    // The USB attributes come from the first folder up that has idVendor. With none, as for a
    // built-in UART, the fields stay empty, and Describe's legacy test depends on that.
    for (std::string dir = deviceDir; !dir.empty(); dir = Parent(dir)) {
        if (!Exists(dir + "/idVendor")) continue;
        p.vendorProduct = Attribute(dir + "/idVendor") + ":" + Attribute(dir + "/idProduct");
        p.manufacturer = Attribute(dir + "/manufacturer");
        p.product = Attribute(dir + "/product");
        p.serial = Attribute(dir + "/serial");
        return;
    }
}

// by-id link name for every device it points at.
std::map<std::string, std::string> ByIdLinks(const PortRoots& roots) {
    // In sorted order an existing key is never replaced, so the alphabetically first link to a
    // device wins; unresolvable links are dropped.
    std::map<std::string, std::string> links;
    const std::string dir = roots.dev + "/serial/by-id";
    for (const std::string& name : DirEntries(dir)) {
        const std::string target = RealPath(dir + "/" + name);
        if (!target.empty() && !links.count(target)) links[target] = dir + "/" + name;
    }
    return links;
}

// COMn links of the ports folder, by the device they point at.
std::map<std::string, int> Aliases(const std::string& portsDir) {
    // Only COMn with n in 1..256 and nothing after the digits counts: "COM7" gives 7, while
    // "COM7x", "COM0" and "COM" are skipped. Order is textual, so if COM10 and COM2 lead to one
    // device, 10 wins.
    std::map<std::string, int> aliases;
    for (const std::string& name : DirEntries(portsDir)) {
        if (name.rfind("COM", 0) != 0) continue;
        char* end = nullptr;
        const long n = std::strtol(name.c_str() + 3, &end, 10);
        if (!end || *end || n < 1 || n > 256) continue;
        const std::string target = RealPath(portsDir + "/" + name);
        if (!target.empty() && !aliases.count(target)) aliases[target] = static_cast<int>(n);
    }
    return aliases;
}

// The first process that holds `device` (DeviceHolders: a lock on it first, else an open fd).
bool FindHolder(const PortRoots& roots, const std::string& device, PortInfo& p) {
    const std::vector<DeviceHolder> holders = DeviceHolders(device, roots);
    if (holders.empty()) return false;
    p.holderPid = holders.front().pid;
    p.holderName = holders.front().name;
    return true;
}

// A UUCP lock file "LCK..<name>" whose process still runs.
bool LiveLockFile(const PortRoots& roots, const std::string& name, PortInfo& p) {
    // The file's first line is read as a decimal pid. A pid with no folder under roots.proc marks
    // a stale lock that does not make the port busy; a live one is reported as the holder.
    const std::string path = roots.lock + "/LCK.." + name;
    if (!Exists(path)) return false;
    std::string text = Attribute(path);
    const long pid = std::strtol(text.c_str(), nullptr, 10);
    if (pid <= 0) return true;  // a lock without a readable owner still stands
    if (!Exists(roots.proc + "/" + std::to_string(pid))) return false;
    p.holderPid = static_cast<int>(pid);
    p.holderName = Attribute(roots.proc + "/" + std::to_string(pid) + "/comm");
    return true;
}

PortInfo Describe(const PortRoots& roots, const std::string& name,
                  const std::map<std::string, std::string>& byId,
                  const std::map<std::string, int>& aliases) {
    // The device path is resolved once; that resolved path keys the by-id and alias maps and is
    // what the holder search looks for.
    PortInfo p;
    p.name = name;
    p.device = roots.dev + "/" + name;
    const std::string classDir = roots.sys + "/class/tty/" + name;
    const std::string deviceDir = RealPath(classDir + "/device");
    p.driver = DriverOf(deviceDir);
    FillUsb(deviceDir, p);
    const std::string type = Attribute(classDir + "/type");
    const std::string port = Attribute(classDir + "/port");
    // No USB identity plus a sysfs type or I/O port of 0: a ttyS entry with type "0" and no
    // idVendor above it is legacy, while a USB adapter never is.
    p.legacy = p.vendorProduct.empty() && (type == "0" || port == "0x0" || port == "0");
    const std::string real = RealPath(p.device);
    if (auto it = byId.find(real); it != byId.end()) p.byId = it->second;
    if (auto it = aliases.find(real); it != aliases.end()) {
        p.number = it->second;
        p.alias = true;
    } else {
        // Keyed by the /dev name rather than roots.dev, so the number does not depend on the root
        // folder: ttyUSB0 gives 33.
        p.number = PortNumberForDevice("/dev/" + name);
    }
    // A holding process is tried first, then a lock file. The permission check runs only when
    // neither is found, and only EACCES gives NoPermission, so any other failure leaves the port
    // Free.
    if (FindHolder(roots, real.empty() ? p.device : real, p) || LiveLockFile(roots, name, p))
        p.state = PortState::Busy;
    else if (::access(p.device.c_str(), R_OK | W_OK) != 0 && errno == EACCES)
        p.state = PortState::NoPermission;
    return p;
}

}  // namespace

// Legacy entries are dropped only after Describe, because telling them apart needs its USB and
// sysfs reads.
std::vector<PortInfo> ListSerialPorts(bool all, const PortRoots& roots,
                                      const std::string& portsDirectory) {
    const auto byId = ByIdLinks(roots);
    const auto aliases = Aliases(portsDirectory.empty() ? PortsDirectory() : portsDirectory);
    std::vector<PortInfo> ports;
    for (const std::string& name : DirEntries(roots.sys + "/class/tty")) {
        // Only ports with a device behind them: consoles and pseudo-terminals have none.
        if (!Exists(roots.sys + "/class/tty/" + name + "/device")) continue;
        if (!Exists(roots.dev + "/" + name)) continue;
        PortInfo p = Describe(roots, name, byId, aliases);
        if (p.legacy && !all) continue;
        ports.push_back(std::move(p));
    }
    std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
        // An unnumbered port sorts as 100000, after every numbered one, and equal numbers fall
        // back to name order. Example: ttyUSB0 (33), ttyS0 (1) and an unnumbered port come out as
        // ttyS0, then ttyUSB0, then the unnumbered one.
        const int na = a.number ? a.number : 100000, nb = b.number ? b.number : 100000;
        return na != nb ? na < nb : a.name < b.name;
    });
    return ports;
}

PortInfo DescribeSerialDevice(const std::string& device, const PortRoots& roots,
                              const std::string& portsDirectory) {
    // Resolving first makes a by-id or COMn link describe the tty it leads to; an unresolvable
    // path falls back to its own last part.
    const std::string name = Basename(RealPath(device).empty() ? device : RealPath(device));
    if (!Exists(roots.sys + "/class/tty/" + name + "/device")) return PortInfo{};
    return Describe(roots, name, ByIdLinks(roots),
                    Aliases(portsDirectory.empty() ? PortsDirectory() : portsDirectory));
}

// Works in two passes: the kernel lock table, matched by device number and inode, then each
// process's fd links, matched by path. The lock pass runs only when the device can be stat'ed.
std::vector<DeviceHolder> DeviceHolders(const std::string& device, const PortRoots& roots) {
    std::vector<DeviceHolder> holders;
    const std::string real = RealPath(device).empty() ? device : RealPath(device);
    struct stat st {};
    const bool known = ::stat(real.c_str(), &st) == 0;
    // This process is skipped only under the real /proc; under a test root self is -1, so no pid
    // is left out.
    const long self = roots.proc == "/proc" ? static_cast<long>(::getpid()) : -1;
    // Locks: "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF"; the file is major:minor:inode.
    std::ifstream locks(roots.proc + "/locks");
    for (std::string line; known && std::getline(locks, line);) {
        if (line.find("->") != std::string::npos) continue;  // a waiter, not the holder
        std::istringstream in(line);
        std::string id, type, mode, rw, file;
        long pid = 0;
        if (!(in >> id >> type >> mode >> rw >> pid >> file) || pid == self) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // Major and minor are hex and the inode decimal: "00:1a:5" gives major 0, minor 26, inode
        // 5, which are compared with the device's st_dev and st_ino.
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (inode != st.st_ino || major != ::major(st.st_dev) || minor != ::minor(st.st_dev))
            continue;
        holders.push_back({static_cast<int>(pid),
                           Attribute(roots.proc + "/" + std::to_string(pid) + "/comm"), true});
    }
    for (const std::string& entry : DirEntries(roots.proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry.c_str(), &end, 10);
        if (!end || *end || pid <= 0 || pid == self) continue;
        bool seen = false;
        for (const DeviceHolder& h : holders) seen = seen || h.pid == pid;
        if (seen) continue;
        const std::string fdDir = roots.proc + "/" + entry + "/fd";
        for (const std::string& fd : DirEntries(fdDir)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlink((fdDir + "/" + fd).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            // The raw link text is compared first and resolved only when it differs, so an open
            // made through another link still matches.
            if (real != target && RealPath(target) != real) continue;
            holders.push_back(
                {static_cast<int>(pid), Attribute(roots.proc + "/" + entry + "/comm"), false});
            break;
        }
    }
    return holders;
}

// An unresolvable path looks up an empty key, which the alias map never holds, so the result is 0.
int AliasNumberFor(const std::string& device, const std::string& portsDirectory) {
    const auto aliases = Aliases(portsDirectory.empty() ? PortsDirectory() : portsDirectory);
    const auto it = aliases.find(RealPath(device));
    return it == aliases.end() ? 0 : it->second;
}

// The parts that are present are joined with spaces, and the driver follows a comma: "1a86:7523",
// product "USB Serial" and driver "cdc_acm" give "1a86:7523 USB Serial, cdc_acm".
std::string PortIdentity(const PortInfo& p) {
    std::string s = p.vendorProduct;
    for (const std::string* part : {&p.manufacturer, &p.product}) {
        if (part->empty()) continue;
        s += (s.empty() ? "" : " ") + *part;
    }
    if (!p.driver.empty()) s += (s.empty() ? "" : ", ") + p.driver;
    return s;
}

std::string PortStateText(const PortInfo& p) {
    switch (p.state) {
        case PortState::Free:
            return "free";
        case PortState::NoPermission:
            return "no permission";
        case PortState::Busy:
            // holderPid 0 means only a lock file without a readable owner was found; otherwise
            // holderName "term" and pid 1234 give "busy (term, pid 1234)".
            if (p.holderPid == 0) return "busy (lock file)";
            return "busy (" + (p.holderName.empty() ? std::string("pid") : p.holderName + ", pid") +
                   " " + std::to_string(p.holderPid) + ")";
    }
    return "";
}

}  // namespace kxr
