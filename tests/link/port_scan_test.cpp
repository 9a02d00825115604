/*
 * Checks how serial ports are found, listed in the port dialog and turned back into a stored port
 * number. ScanOnOpen and ScanOnRefresh build ComDialogLists from FoundPort entries, taking the
 * text from PortListEntry. ApplyComDialogChoice writes the dialog's choice into CommSettingsRecord
 * by parsing the entry text with ParseComLabel. The last test scans a temporary directory of COM
 * links to pseudo-terminals and probes ports with TrialOpen.
 */
#include "link/port_scan.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "link/serial_port.h"
#include "platform/port_names.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

using test::PtyPeer;
using test::TempDir;

// ParseComLabel needs an uppercase "COM", an optional space and digits, and returns the number
// minus one, ignoring anything after it. "COM1234" gives 122, so at most three digits are read;
// any other text gives -1.
TEST(PortScan, OkParsingOfListEntries) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"COM5", 4},     {"COM 5", 4},     {"COM12", 11},
        {"COM 12", 11},  {"COM256", 255},  {"COM 256", 255},
        {"COM123", 122}, {"COM1234", 122}, {"COM33 (ttyUSB0)", 32},
        {"Invalid", -1}, {"com5", -1},     {"COM", -1},
        {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseComLabel(c.text), c.expected) << c.text;
}

// Builds found ports with the given numbers and matching ttyUSB paths.
std::vector<FoundPort> Ports(std::initializer_list<int> numbers) {
    std::vector<FoundPort> v;
    for (int n : numbers) v.push_back({n, "/dev/ttyUSB" + std::to_string(n)});
    return v;
}

TEST(PortScan, DialogOpeningChoosesAPort) {
    CommSettingsRecord s;  // no port stored
    ComDialogLists l = ScanOnOpen(s, Ports({3, 7}));
    EXPECT_EQ(s.CommPortNum, 2);  // the first port found becomes current at once
    // On opening, entries have no space after COM and name the device without "/dev/".
    EXPECT_EQ(l.portEntries[1], "COM7 (ttyUSB7)");
    EXPECT_EQ(l.portSelection, 0);
    EXPECT_TRUE(l.portEnabled && l.baudEnabled);
    EXPECT_FALSE(l.parityEnabled || l.dataEnabled || l.stopEnabled);
    EXPECT_EQ(l.baudSelection, 3);  // "9600"

    s.CommPortNum = 6;
    s.BaudRate = 115200;  // not in the list: "1200" is selected
    s.DataBit = 7;
    l = ScanOnOpen(s, Ports({3, 7}));
    EXPECT_EQ(l.portSelection, 1);
    EXPECT_EQ(l.baudSelection, 0);
    EXPECT_EQ(l.dataSelection, 0);  // always the first entries, whatever is stored

    s.CommPortNum = 40;  // stored port gone: first entry
    EXPECT_EQ(ScanOnOpen(s, Ports({3, 7})).portSelection, 0);

    // With no ports, the list holds only "Invalid", nothing is selected, and the port and baud
    // lists are disabled.
    l = ScanOnOpen(s, {});
    EXPECT_EQ(l.portEntries, std::vector<std::string>{"Invalid"});
    EXPECT_EQ(l.portSelection, -1);
    EXPECT_FALSE(l.portEnabled || l.baudEnabled);
}

TEST(PortScan, RefreshKeepsTheStoredChoiceOrNone) {
    CommSettingsRecord s;
    s.CommPortNum = 6;
    s.DataBit = 7;
    s.ParityBit = 2;
    // Refresh writes entries with a space after COM. It keeps the stored port's entry selected and
    // selects the stored data and parity values.
    ComDialogLists l = ScanOnRefresh(s, Ports({3, 7}));
    EXPECT_EQ(l.portEntries[0], "COM 3 (ttyUSB3)");
    EXPECT_EQ(l.portSelection, 1);
    EXPECT_EQ(l.dataSelection, 1);
    EXPECT_EQ(l.paritySelection, 2);
    s.CommPortNum = 40;  // gone: no selection, and OK then stores -1
    l = ScanOnRefresh(s, Ports({3, 7}));
    EXPECT_EQ(l.portSelection, -1);
    ComDialogChoice choice;
    // With a default choice, CommPortNum becomes -1.
    ApplyComDialogChoice(s, choice);
    EXPECT_EQ(s.CommPortNum, -1);
    l = ScanOnRefresh(s, {});
    EXPECT_EQ(l.portEntries, std::vector<std::string>{"Invalid"});
    EXPECT_FALSE(l.portEnabled || l.baudEnabled || l.dataEnabled || l.parityEnabled ||
                 l.stopEnabled);
}

TEST(PortScan, OkTakesTheSelections) {
    CommSettingsRecord s;
    ComDialogChoice c;
    // "COM 12" parses to 11, and stop position -1 is stored as StopBit -1 unchanged.
    c.portText = "COM 12";
    c.baudText = "1200";
    c.dataText = "8";
    c.parityPosition = 0;
    c.stopPosition = -1;
    ApplyComDialogChoice(s, c);
    EXPECT_EQ(s.CommPortNum, 11);
    EXPECT_EQ(s.BaudRate, 1200);
    EXPECT_EQ(s.StopBit, -1);
    c.baudText.reset();  // no selection: the baud rate keeps its value
    c.portText = "Invalid";
    ApplyComDialogChoice(s, c);
    EXPECT_EQ(s.BaudRate, 1200);
    EXPECT_EQ(s.CommPortNum, -1);
}

TEST(PortScan, EntriesNameTheAdapterAndABusyPortsHolderAfterTheNumber) {
    // Each case gives a found port, whether the refresh style applies, and the expected entry. The
    // description follows the device name, and a busy port's holder follows "busy:".
    const struct {
        FoundPort port;
        bool refresh;
        const char* entry;
    } cases[] = {
        {{33, "/dev/ttyUSB0"}, false, "COM33 (ttyUSB0)"},
        {{33, "/dev/ttyUSB0", "1a86:7523 USB Serial, ch341-uart"},
         true,
         "COM 33 (ttyUSB0, 1a86:7523 USB Serial, ch341-uart)"},
        {{34, "/dev/ttyUSB1", "0403:6001, ftdi_sio", true, "minicom, pid 4321"},
         false,
         "COM34 (ttyUSB1, busy: minicom, pid 4321)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortListEntry(c.port, c.refresh), c.entry);
        // Every entry parses back to its port's zero-based number, whatever text follows the
        // number.
        EXPECT_EQ(ParseComLabel(c.entry), c.port.number - 1);
    }
}

TEST(PortScan, FindsLinkedPortsAndListsHeldOnesAsBusy) {
    TempDir dir;
    ::setenv("KXR_PORT_DIR", dir.Path().c_str(), 1);
    // Two pseudo-terminals are linked as COM200 and COM201, and COM202 is linked to a path with no
    // device behind it.
    PtyPeer a, b;
    ASSERT_EQ(::symlink(a.Path().c_str(), dir.File("COM200").c_str()), 0);
    ASSERT_EQ(::symlink(b.Path().c_str(), dir.File("COM201").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/kxr-none", dir.File("COM202").c_str()), 0);
    CSerialPort holder;
    // Holding b open makes COM201 list as busy.
    ASSERT_EQ(holder.OpenPath(b.Path(), 9600, 0), 1);

    std::vector<std::string> entries;
    for (const FoundPort& p : ScanPorts()) {
        if (p.number >= 129) entries.push_back(PortListEntry(p, false));
    }
    // Only the two live links remain; COM202, whose target does not exist, is not listed.
    ASSERT_EQ(entries.size(), 2u);
    // substr(5) drops the "/dev/" prefix of the pty path.
    EXPECT_EQ(entries[0], "COM200 (" + a.Path().substr(5) + ")");
    EXPECT_EQ(entries[1], "COM201 (" + b.Path().substr(5) + ", busy)");
    EXPECT_EQ(ParseComLabel(entries[1]), 200);

    CommSettingsRecord s;
    s.CommPortNum = 199;
    // TrialOpen takes the zero-based number: 199 is the free COM200, and 200 the held COM201.
    EXPECT_TRUE(TrialOpen(s));
    s.CommPortNum = 200;  // held
    EXPECT_FALSE(TrialOpen(s));
    ::unsetenv("KXR_PORT_DIR");
}

}  // namespace
}  // namespace kxr
