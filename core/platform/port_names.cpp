/*
 * Maps Windows-style port numbers to device paths and back, and locates the tool's folders. A
 * number is resolved from the in-process registration map first, then a COMn entry in the ports
 * folder, then the fixed prefix table. PortNumberForDevice reads only the table. The registration
 * map is shared state guarded by one mutex.
 */
#include "platform/port_names.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace kxr {
namespace {

struct TableRow {
    int first;
    const char* prefix;
};
// Each row covers kPortsPerRow numbers from first: {33, "/dev/ttyUSB"} maps 33..64 to
// ttyUSB0..ttyUSB31.
constexpr TableRow kTable[] = {
    {1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}, {97, "/dev/ttyAMA"}};
constexpr int kPortsPerRow = 32;

std::mutex g_mutex;
std::map<int, std::string> g_registered;

}  // namespace

void RegisterPortPath(int portNumber, const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_registered[portNumber] = path;
}

void UnregisterPortPath(int portNumber) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_registered.erase(portNumber);
}

void ClearRegisteredPorts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_registered.clear();
}

std::string ConfigDirectory() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/KXRTools";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/KXRTools";
}

std::string PortsDirectory() {
    if (const char* dir = std::getenv("KXR_PORT_DIR"); dir && *dir) return dir;
    return ConfigDirectory() + "/ports";
}

std::string PortDevicePath(int portNumber) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_registered.find(portNumber);
        if (it != g_registered.end()) return it->second;
    }
    const std::string link = PortsDirectory() + "/COM" + std::to_string(portNumber);
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) return link;
    for (const TableRow& row : kTable) {
        if (portNumber >= row.first && portNumber < row.first + kPortsPerRow)
            return row.prefix + std::to_string(portNumber - row.first);
    }
    return {};
}

int PortNumberForDevice(const std::string& path) {
    for (const TableRow& row : kTable) {
        const std::string prefix = row.prefix;
        if (path.rfind(prefix, 0) != 0) continue;
        const std::string rest = path.substr(prefix.size());
        // At most two digits and nothing else: "/dev/ttyUSB5" gives 33 + 5 = 38, "/dev/ttyUSB32"
        // passes this test but fails n < 32, and "/dev/ttyS0x" is rejected.
        if (rest.empty() || rest.size() > 2 ||
            rest.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int n = std::atoi(rest.c_str());
        if (n < kPortsPerRow) return row.first + n;
    }
    return 0;
}

std::string ExecutableDirectory() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "./";
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

bool MakeDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string cur;
    // Each prefix that ends at a slash is created, then the full path. mkdir errors such as an
    // existing folder are ignored, so the final stat decides the result. "/x/y" makes "/x" then
    // "/x/y", with the empty first prefix skipped.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!cur.empty()) ::mkdir(cur.c_str(), 0755);
        }
        if (i < path.size()) cur.push_back(path[i]);
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kxr
