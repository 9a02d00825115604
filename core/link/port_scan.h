#pragma once
#include <optional>
#include <string>
#include <vector>

#include "link/comm_settings.h"

namespace kxr {

constexpr int kMaxScannedPort = 256;

struct FoundPort {
    FoundPort() = default;
    FoundPort(int n, std::string dev, std::string desc = {}, bool held = false,
              std::string heldBy = {})
        : number(n),
          device(std::move(dev)),
          description(std::move(desc)),
          busy(held),
          holder(std::move(heldBy)) {}

    int number = 0;      // COM number, 1..256
    std::string device;  // the device it resolved to, e.g. "/dev/ttyUSB0"
    // What identifies the adapter ("1a86:7523 USB Serial, ch341-uart"), from sysfs; may be empty.
    std::string description;
    bool busy = false;   // another program holds it
    std::string holder;  // busy: "minicom, pid 4321" when it could be found
};

// Tries ports 1..maxPort in ascending order: exclusive open for reading and writing, closed
// again at once (this scan opens every device, as the COM dialog always has). Absent ports are
// left out; a port another program holds is listed as busy. Each is described from sysfs.
std::vector<FoundPort> ScanPorts(int maxPort = kMaxScannedPort);

// The list entry of a port: "COM%d" at the dialog's opening, "COM %d" after Refresh, followed
// by the device's short name and what identifies it, as in "COM33 (ttyUSB0)" or
// "COM33 (ttyUSB0, 1a86:7523 USB Serial, ch341-uart)", and "busy" for a held port:
// "COM33 (ttyUSB0, busy: minicom, pid 4321)". The number always comes first, for OK's parsing.
std::string PortListEntry(const FoundPort& port, bool afterRefresh);

// The OK handler's parsing: a text that begins with "COM" (exact case), then blanks, then at
// most three decimal digits gives that number - 1; anything else gives -1.
int ParseComLabel(const std::string& text);

// The settings dialog's lists as the scans leave them.
extern const std::vector<std::string> kBaudRateEntries;  // "1200" .. "38400"
extern const std::vector<std::string> kParityEntries;    // "NONE", "Odd", "Even"
extern const std::vector<std::string> kDataBitEntries;   // "8", "7", "6"
extern const std::vector<std::string> kStopBitEntries;   // "1", "2"
constexpr const char* kInvalidPortEntry = "Invalid";

struct ComDialogLists {
    std::vector<std::string> portEntries;
    int portSelection = -1;  // -1: no selection
    int baudSelection = -1;
    int paritySelection = -1;
    int dataSelection = -1;
    int stopSelection = -1;
    bool portEnabled = false;
    bool baudEnabled = false;
    bool parityEnabled = false;
    bool dataEnabled = false;
    bool stopEnabled = false;
};

// The scan when the dialog opens. May choose the first port found into `s.CommPortNum`
// when it is -1 (this stays even if the dialog is cancelled).
ComDialogLists ScanOnOpen(CommSettingsRecord& s, const std::vector<FoundPort>& found);
// The rescan of "Refresh".
ComDialogLists ScanOnRefresh(const CommSettingsRecord& s, const std::vector<FoundPort>& found);

// What the lists hold when OK is pressed (texts of the selected entries, or nothing).
struct ComDialogChoice {
    std::optional<std::string> portText;
    std::optional<std::string> baudText;
    std::optional<std::string> dataText;
    int parityPosition = -1;
    int stopPosition = -1;
};

// OK, steps 1 to 4: the choice into the settings.
void ApplyComDialogChoice(CommSettingsRecord& s, const ComDialogChoice& choice);
// OK, step 5: open and reconfigure the chosen port once, then close it. The outcome
// changes nothing; it is returned for tests.
bool TrialOpen(const CommSettingsRecord& s);

}  // namespace kxr
