/*
 * Builds and reads back the serial port dialog's lists. ScanPorts probes the device path of each
 * port number and keeps those that exist and either open or are busy, with their resolved path,
 * description and holder. PortListEntry turns a found port into a "COM" label, and ParseComLabel
 * reads a label back into a zero-based number. ScanOnOpen and ScanOnRefresh map a settings record
 * onto list selections, and ApplyComDialogChoice writes the user's choice back. CommPortNum is
 * zero-based, while FoundPort::number counts from 1.
 */
#include "link/port_scan.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "link/configured_port.h"
#include "link/serial_port.h"
#include "platform/port_inventory.h"
#include "platform/port_names.h"
#include "platform/serial_device.h"

namespace kxr {

const std::vector<std::string> kBaudRateEntries = {"1200", "2400",  "4800",
                                                   "9600", "19200", "38400"};
const std::vector<std::string> kParityEntries = {"NONE", "Odd", "Even"};
const std::vector<std::string> kDataBitEntries = {"8", "7", "6"};
const std::vector<std::string> kStopBitEntries = {"1", "2"};

namespace {

// Exact text match; -1 when the text is absent.
int IndexOf(const std::vector<std::string>& list, const std::string& text) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == text) return static_cast<int>(i);
    return -1;
}

int PositionOrNone(const std::vector<std::string>& list, int position) {
    // An out-of-range position becomes -1 (no selection).
    return position >= 0 && position < static_cast<int>(list.size()) ? position : -1;
}

// The entry that names port `number`, or -1.
int EntryForPort(const std::vector<FoundPort>& found, long long number) {
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i].number == number) return static_cast<int>(i);
    return -1;
}

}  // namespace

std::vector<FoundPort> ScanPorts(int maxPort) {
    std::vector<FoundPort> found;
    for (int n = 1; n <= maxPort; ++n) {
        const std::string path = PortDevicePath(n);
        // An empty path means the number has no device path, so it is skipped.
        if (path.empty()) continue;
        struct stat st {};
        // Paths that do not exist are skipped before any open is tried.
        if (::stat(path.c_str(), &st) != 0) continue;
        SerialDevice dev;
        const bool opened = dev.Open(path);
        // A port that fails to open only because it is busy still counts as found, so the list can
        // show who holds it.
        if (!opened && dev.LastError() != Error::Busy) continue;
        // The open is only a probe; the device is closed again at once.
        dev.Close();
        char real[PATH_MAX];
        FoundPort p;
        p.number = n;
        // Symlinks are resolved; if resolution fails, the path as given is kept.
        p.device = ::realpath(path.c_str(), real) ? std::string(real) : path;
        const PortInfo info = DescribeSerialDevice(p.device);
        p.description = PortIdentity(info);
        p.busy = !opened;
        // The holder is named only when its pid is known, as "name, pid 1234" or just "pid 1234".
        if (p.busy && info.holderPid)
            p.holder = (info.holderName.empty() ? "" : info.holderName + ", ") + "pid " +
                       std::to_string(info.holderPid);
        found.push_back(std::move(p));
    }
    return found;
}

std::string PortListEntry(const FoundPort& port, bool afterRefresh) {
    // After a refresh the label has a space ("COM 3" rather than "COM3"); ParseComLabel accepts
    // both.
    std::string entry = (afterRefresh ? "COM " : "COM") + std::to_string(port.number);
    std::string shortName = port.device;
    if (shortName.rfind("/dev/", 0) == 0) shortName = shortName.substr(5);
    std::string detail = shortName;
    // A busy port shows its holder in place of its description.
    if (port.busy)
        detail += std::string(detail.empty() ? "" : ", ") + "busy" +
                  (port.holder.empty() ? "" : ": " + port.holder);
    else if (!port.description.empty())
        detail += (detail.empty() ? "" : ", ") + port.description;
    if (!detail.empty()) entry += " (" + detail + ")";
    return entry;
}

int ParseComLabel(const std::string& text) {
    if (text.rfind("COM", 0) != 0) return -1;
    // Trace for "COM 12 (ttyUSB0)": the space is skipped, the digits 1 and 2 give 12, and the
    // result is 11. At most three digits are read, so "COM1234" gives 122. No digits at all gives
    // -1.
    size_t i = 3;
    while (i < text.size() && text[i] == ' ') ++i;
    int number = 0;
    int digits = 0;
    while (i < text.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(text[i]))) {
        number = number * 10 + (text[i] - '0');
        ++i;
        ++digits;
    }
    return digits == 0 ? -1 : number - 1;
}

ComDialogLists ScanOnOpen(CommSettingsRecord& s, const std::vector<FoundPort>& found) {
    ComDialogLists l;
    // On open, the parity, data-bit and stop-bit lists are disabled and reset to their first
    // entry, whatever the record holds.
    l.parityEnabled = l.dataEnabled = l.stopEnabled = false;
    if (!found.empty()) {
        l.portEnabled = true;
        l.baudEnabled = true;
        for (const FoundPort& p : found) l.portEntries.push_back(PortListEntry(p, false));
        // The first port nobody holds, if any.
        if (s.CommPortNum == -1) {
            // If every port is busy, the first port found is chosen anyway.
            s.CommPortNum = found.front().number - 1;
            for (const FoundPort& p : found) {
                if (p.busy) continue;
                s.CommPortNum = p.number - 1;
                break;
            }
        }
        // Widening to long long keeps the +1 from overflowing for any stored value. A saved port
        // that is no longer found falls back to the first entry.
        const int e = EntryForPort(found, static_cast<long long>(s.CommPortNum) + 1);
        l.portSelection = e >= 0 ? e : 0;
    } else {
        l.portEntries = {kInvalidPortEntry};
        l.portSelection = -1;
        l.portEnabled = false;
        l.baudEnabled = false;
    }
    const int baud = IndexOf(kBaudRateEntries, std::to_string(s.BaudRate));
    // A baud rate not in the list selects the first entry, 1200.
    l.baudSelection = baud >= 0 ? baud : 0;
    l.dataSelection = 0;
    l.paritySelection = 0;
    l.stopSelection = 0;
    return l;
}

ComDialogLists ScanOnRefresh(const CommSettingsRecord& s, const std::vector<FoundPort>& found) {
    ComDialogLists l;
    if (found.empty()) {
        l.portEntries = {kInvalidPortEntry};
        l.portSelection = -1;
        // All five lists are disabled; the other lists keep their selections in the dialog.
        l.baudSelection = IndexOf(kBaudRateEntries, std::to_string(s.BaudRate));
        l.dataSelection = IndexOf(kDataBitEntries, std::to_string(s.DataBit));
        l.paritySelection = PositionOrNone(kParityEntries, s.ParityBit);
        l.stopSelection = PositionOrNone(kStopBitEntries, s.StopBit);
        return l;
    }
    for (const FoundPort& p : found) l.portEntries.push_back(PortListEntry(p, true));
    l.portEnabled = true;
    l.baudEnabled = true;
    l.portSelection =
        s.CommPortNum == -1 ? 0 : EntryForPort(found, static_cast<long long>(s.CommPortNum) + 1);
    l.baudSelection = IndexOf(kBaudRateEntries, std::to_string(s.BaudRate));
    l.dataSelection = IndexOf(kDataBitEntries, std::to_string(s.DataBit));
    l.paritySelection = PositionOrNone(kParityEntries, s.ParityBit);
    l.stopSelection = PositionOrNone(kStopBitEntries, s.StopBit);
    return l;
}

void ApplyComDialogChoice(CommSettingsRecord& s, const ComDialogChoice& choice) {
    // A missing or unparsable label stores -1 (no port).
    s.CommPortNum = choice.portText ? ParseComLabel(*choice.portText) : -1;
    // atoi gives 0 for text that is not a number.
    if (choice.baudText) s.BaudRate = std::atoi(choice.baudText->c_str());
    if (choice.dataText) s.DataBit = std::atoi(choice.dataText->c_str());
    s.ParityBit = choice.parityPosition;
    s.StopBit = choice.stopPosition;
}

bool TrialOpen(const CommSettingsRecord& s) {
    CSerialPort port;
    // The trial succeeds only when the port opens with the saved settings and a later Reconfigure
    // to the saved baud rate returns nonzero.
    if (!OpenConfiguredPort(port, s.StopBit, s)) return false;
    return port.Reconfigure(s.BaudRate, s.StopBit) != 0;
}

}  // namespace kxr
