#pragma once
#include <string>
#include <vector>

namespace kxr {

// The serial ports of this machine as the kernel and udev describe them, found without opening
// any device (opening toggles the modem lines of a real adapter): sysfs for the ports, their USB
// identity and driver, udev's /dev/serial/by-id links for stable names, /proc for the programs
// that hold a device open, and UUCP lock files.

// Where the listing looks; tests point these at a folder of their own.
struct PortRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
    std::string proc = "/proc";
    std::string lock = "/var/lock";
};

enum class PortState {
    Free,          // nobody holds it and this user may open it
    Busy,          // a process holds it open, or a live lock file names it
    NoPermission,  // this user may not open it for reading and writing
};

struct PortInfo {
    int number = 0;  // COM number: an alias link in the ports folder, else the fixed table; 0: none
    bool alias = false;         // the number comes from a COMn link
    std::string device;         // "/dev/ttyUSB0"
    std::string name;           // "ttyUSB0"
    std::string byId;           // "/dev/serial/by-id/usb-...", or empty
    std::string vendorProduct;  // "1a86:7523", USB adapters only
    std::string manufacturer;   // USB strings, when the adapter has them
    std::string product;
    std::string serial;
    std::string driver;  // "ch341-uart", "cp210x", "cdc_acm", "serial8250", ...
    PortState state = PortState::Free;
    int holderPid = 0;       // Busy: the holding process (0 when only a lock file was found)
    std::string holderName;  // its program name
    bool legacy = false;     // a legacy UART with no hardware behind it
};

// Every serial port with a device behind it (virtual consoles and pseudo-terminals are not
// serial ports), sorted by COM number and then name. Legacy UARTs without hardware (sysfs
// type 0 or port 0) are left out unless `all`. `portsDirectory` is searched for COMn aliases
// (links to a device); empty: PortsDirectory().
std::vector<PortInfo> ListSerialPorts(bool all, const PortRoots& roots = {},
                                      const std::string& portsDirectory = {});

// The entry for one device path (links followed), or a PortInfo with an empty name when sysfs
// does not know it as a serial port.
PortInfo DescribeSerialDevice(const std::string& device, const PortRoots& roots = {},
                              const std::string& portsDirectory = {});

// A process that has a device open: those holding a lock on it (as this tool and most serial
// programs take) first, then those that merely have it open. This process is left out.
struct DeviceHolder {
    int pid = 0;
    std::string name;
    bool locked = false;
};
std::vector<DeviceHolder> DeviceHolders(const std::string& device, const PortRoots& roots = {});

// The number of a COMn link in the ports folder that leads to `device` (any device, also a
// pseudo-terminal), or 0.
int AliasNumberFor(const std::string& device, const std::string& portsDirectory = {});

// "1a86:7523 QinHeng USB Serial, ch341-uart" and the like: what identifies the adapter.
std::string PortIdentity(const PortInfo& p);
// "free", "busy (minicom, pid 1234)", "busy (lock file)", "no permission".
std::string PortStateText(const PortInfo& p);

}  // namespace kxr
