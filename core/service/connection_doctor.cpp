/*
 * Diagnoses why the configured serial port may fail to reach the board and returns an ordered list
 * of findings, each with a level, a text and a suggested next step. RunConnectionDoctor checks in
 * turn that a port is chosen and maps to a device, that the device exists, that this account may
 * open it, that no other program holds it, and whether services known to grab adapters are
 * running. A Fail at any of these steps returns the report as it stands. A line inside this
 * program skips the file checks. CheckBoard then takes this program's port, opens it and probes
 * the board at the configured rate, then at the other listed rates, then through the loader
 * callback.
 */
#include "service/connection_doctor.h"

#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "link/configured_port.h"
#include "link/line.h"
#include "link/port_job.h"
#include "link/port_scan.h"
#include "link/register_io.h"
#include "link/register_map.h"
#include "link/serial_port.h"
#include "platform/port_names.h"
#include "platform/serial_device.h"

namespace kxr {
namespace {

// A parameter register every board holds, read and written back unchanged to see whether the
// board takes writes: it does only in its setting mode.
constexpr uint8_t kProbeRegister = 0x10;

std::string UserName() {
    const passwd* pw = ::getpwuid(::geteuid());
    // Falls back to the numeric uid when the passwd database has no entry for it.
    return pw ? pw->pw_name : std::to_string(::geteuid());
}

// Whether the account is a member of the group, as the group file says (what a new login
// would get).
bool AccountInGroup(const std::string& groupFile, const std::string& group, const std::string& user,
                    gid_t gid) {
    // A matching primary group in the passwd entry counts as membership, because the group file's
    // member list holds only supplementary members.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_gid == gid) return true;
    std::ifstream in(groupFile);
    for (std::string line; std::getline(in, line);) {
        // name:password:gid:member,member
        std::istringstream fields(line);
        std::string name, password, id, members;
        std::getline(fields, name, ':');
        std::getline(fields, password, ':');
        std::getline(fields, id, ':');
        std::getline(fields, members);
        // Lines with missing fields leave the later strings empty, so they match no member. Names
        // are compared exactly.
        if (name != group) continue;
        std::istringstream list(members);
        for (std::string m; std::getline(list, m, ',');)
            if (m == user) return true;
    }
    return false;
}

bool ProcessHasGroup(gid_t gid) {
    // Tests the running process rather than the account: its effective gid, then its supplementary
    // groups. The first getgroups call with size 0 returns the count, and a negative count is
    // treated as zero.
    if (::getegid() == gid) return true;
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    // Only the first n entries are searched, or none when the call fails.
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(n, 0), gid) !=
           groups.begin() + std::max(n, 0);
}

bool ProgramRunning(const PortRoots& roots, const std::string& comm) {
    // /proc/<pid>/comm of every process.
    if (DIR* d = ::opendir(roots.proc.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            // Only directory names starting with a digit are taken as processes. The first line of
            // each comm file must equal the name exactly.
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            std::ifstream in(roots.proc + "/" + e->d_name + "/comm");
            std::string name;
            std::getline(in, name);
            if (name == comm) {
                ::closedir(d);
                return true;
            }
        }
        ::closedir(d);
    }
    return false;
}

std::string HolderText(const std::vector<DeviceHolder>& holders) {
    std::string s;
    for (const DeviceHolder& h : holders) {
        if (!s.empty()) s += ", ";
        // Each holder is shown as "name (pid N)", or "a program" when its name is unknown,
        // separated by ", ". No holders give an empty string.
        s += (h.name.empty() ? "a program" : h.name) + " (pid " + std::to_string(h.pid) + ")";
    }
    return s;
}

bool BoardAnswersAt(CSerialPort& port, int baud, int stopBit, Error* why) {
    // The port is reconfigured before each read. It answers only when the block read succeeds and
    // its checksum matches. A reconfigure failure records the port's error only when why is given.
    if (!port.Reconfigure(baud, stopBit)) {
        if (why) *why = port.LastError();
        return false;
    }
    uint8_t block[kBlockBufferSize];
    bool checksumOk = false;
    return ReadBlock(port, reg::kBasicInfo, block, &checksumOk, why) && checksumOk;
}

// The board on the port: register 0x03 at the configured rate, else at the other rates of the
// COM dialog's list, else a loader; and the setting mode of a board that answers.
DoctorReport& CheckBoard(const CommSettingsRecord& settings, const DoctorOptions& options,
                         DoctorReport& r) {
    auto add = [&](CheckLevel level, std::string text, std::string next = {}) {
        r.findings.push_back({level, std::move(text), std::move(next)});
        return level != CheckLevel::Fail;
    };
    // The busy flag taken here is cleared again on each later return path.
    if (!TakePortWithin(0)) {
        add(CheckLevel::Fail, "this program's own port is busy", "try again");
        return r;
    }
    CSerialPort port;
    // The open goes through a copy, so nothing it does to the record reaches the caller's
    // settings.
    CommSettingsRecord s = settings;
    if (!OpenConfiguredPort(port, s.StopBit, s, 0)) {
        ClearPortBusy();
        add(CheckLevel::Fail, std::string("the port did not open: ") + ErrorText(port.LastError()),
            "run 'kxr doctor' again; if it persists, plug the adapter in again");
        return r;
    }
    Error why = Error::None;
    const std::string baudText = std::to_string(settings.BaudRate);
    if (BoardAnswersAt(port, settings.BaudRate, settings.StopBit, &why)) {
        r.boardAnswers = true;
        add(CheckLevel::Ok, "the board answers register 0x03 at " + baudText + " baud");
        // 6. The setting mode: only a board in it takes a parameter write.
        uint16_t value = 0;
        // The same value is written back, so the probe sets nothing new. A write that is taken
        // shows the setting mode is on, and that is only a warning.
        if (ReadRegister(port, kProbeRegister, &value) &&
            WriteRegister(port, kProbeRegister, value))
            add(CheckLevel::Warn,
                "the board is left in its setting mode (it took a parameter write)",
                "kxr control exit");
    } else {
        add(CheckLevel::Fail, "the board does not answer register 0x03 at " + baudText + " baud (" +
                                  ErrorText(why) + ")");
        bool found = false;
        for (const std::string& entry : kBaudRateEntries) {
            // atoi reads each entry's leading number. The configured rate is skipped because it
            // was already tried.
            const int baud = std::atoi(entry.c_str());
            if (baud == settings.BaudRate) continue;
            // Each other rate is tried at the configured stop bit, and the search stops at the
            // first one that answers.
            if (!BoardAnswersAt(port, baud, settings.StopBit, nullptr)) continue;
            add(CheckLevel::Fail, "the board answers at " + entry + " baud",
                "choose " + entry + " in the COM dialog, or give --baud " + entry);
            found = true;
            break;
        }
        // The loader probe runs only when a callback is set and no rate answered.
        if (!found && options.loaderAnswers && options.loaderAnswers(port)) {
            add(CheckLevel::Fail, "stuck in its loader: flash it again",
                "kxr flash FILE.hex (the firmware it had)");
            found = true;
        }
        if (!found)
            add(CheckLevel::Fail, "nothing answers at any rate",
                "check the wiring (TX to RX, RX to TX, ground), that the board has power, and "
                "that this adapter is the one wired to it");
    }
    port.Close();
    ClearPortBusy();
    return r;
}

}  // namespace

const char* CheckLevelText(CheckLevel level) {
    switch (level) {
        case CheckLevel::Ok:
            return "OK";
        case CheckLevel::Warn:
            return "WARN";
        case CheckLevel::Fail:
            return "FAIL";
    }
    // A level outside the three listed ones yields an empty string.
    return "";
}

DoctorReport RunConnectionDoctor(const CommSettingsRecord& settings, const DoctorOptions& options) {
    DoctorReport r;
    auto add = [&](CheckLevel level, std::string text, std::string next = {}) {
        r.findings.push_back({level, std::move(text), std::move(next)});
        return level != CheckLevel::Fail;
    };
    // CommPortNum is zero-based, and the COM name and device lookup use the one-based number, so 0
    // is COM1.
    const int number = settings.CommPortNum + 1;
    const std::string com = "COM" + std::to_string(number);

    // 1. The device.
    const std::string device = settings.CommPortNum >= 0 ? PortDevicePath(number) : std::string();
    // A negative port number skips the lookup. An empty path means that COM number maps to no
    // device.
    if (device.empty()) {
        add(CheckLevel::Fail,
            settings.CommPortNum < 0 ? "no port is chosen" : com + " leads to no device",
            "choose one: 'kxr ports' lists them; give --port or pick it in the COM dialog");
        return r;
    }
    // A path starting with kInProcessLinePrefix skips the stat, permission, holder and service
    // checks and goes straight to the board.
    const bool inProcess = device.rfind(kInProcessLinePrefix, 0) == 0;
    if (inProcess) {
        // A line inside this program (the demo's board, tests): no device file to look at.
        add(CheckLevel::Ok, com + " is " + device + ", a line inside this program");
        return CheckBoard(settings, options, r);
    }
    struct stat st {};
    // The group id that stat fills in is reused by the permission step.
    if (::stat(device.c_str(), &st) != 0) {
        add(CheckLevel::Fail, com + ": " + device + " does not exist",
            "plug the adapter in (and check 'kxr ports' for the name it got)");
        return r;
    }
    const PortInfo info = DescribeSerialDevice(device, options.roots);
    const std::string identity = PortIdentity(info);
    char real[PATH_MAX];
    // realpath resolves links to the device itself. When it fails, the configured path is shown as
    // is.
    const std::string resolved = ::realpath(device.c_str(), real) ? real : device;
    add(CheckLevel::Ok, com + " is " + resolved +
                            (resolved != device ? " (through " + device + ")" : "") +
                            (identity.empty() ? "" : ", " + identity));

    // 2. Permission.
    if (::access(device.c_str(), R_OK | W_OK) != 0) {
        // access checks with the real uid and gid. On refusal, the device's group decides the
        // advice: if the group file lists the account but this process lacks the group, the login
        // started before the membership.
        const group* g = ::getgrgid(st.st_gid);
        const std::string groupName = g ? g->gr_name : std::to_string(st.st_gid);
        const std::string user = UserName();
        if (AccountInGroup(options.groupFile, groupName, user, st.st_gid) &&
            !ProcessHasGroup(st.st_gid))
            add(CheckLevel::Fail,
                user + " is in the group " + groupName + ", but this login started before",
                "log out and in again (or run 'newgrp " + groupName + "' in this terminal)");
        else
            add(CheckLevel::Fail, user + " may not open " + device + " (group " + groupName + ")",
                "sudo usermod -aG " + groupName + " " + user + ", then log out and in again");
        return r;
    }
    add(CheckLevel::Ok, "you may open it");

    // 3. Another program.
    {
        SerialDevice probe;
        // Only a Busy error counts as held. Any other open failure goes on to the next checks, and
        // the probe is closed either way.
        if (!probe.Open(device) && probe.LastError() == Error::Busy) {
            std::vector<DeviceHolder> holders = DeviceHolders(device, options.roots);
            // Holders that have a lock are moved to the front in their order. When any exist, the
            // rest are dropped and only the lockers are named; otherwise every holder is named.
            const auto locked = std::stable_partition(
                holders.begin(), holders.end(), [](const DeviceHolder& h) { return h.locked; });
            if (locked != holders.begin()) holders.erase(locked, holders.end());
            add(CheckLevel::Fail,
                "another program holds it" +
                    (holders.empty() ? std::string() : ": " + HolderText(holders)),
                "close that program (or wait for it), then try again");
            return r;
        }
        probe.Close();
        add(CheckLevel::Ok, "no other program holds it");
    }

    // 4. Services that grab serial adapters.
    bool warned = false;
    if (ProgramRunning(options.roots, "ModemManager")) {
        // The first service gets a Warn only when the device name begins with ttyACM. Otherwise it
        // is listed as Ok.
        const bool acm = info.name.rfind("ttyACM", 0) == 0;
        warned = true;
        add(acm ? CheckLevel::Warn : CheckLevel::Ok,
            acm ? "ModemManager is running and probes ttyACM devices such as this one"
                : "ModemManager is running (it leaves " + (info.name.empty() ? device : info.name) +
                      " alone)",
            acm ? "sudo systemctl stop ModemManager (or disable it), then plug the adapter in again"
                : "");
    }
    if (ProgramRunning(options.roots, "brltty")) {
        // The second service gets a Warn only for a vendor:product id beginning with 1a86:.
        const bool ch34x = info.vendorProduct.rfind("1a86:", 0) == 0;
        warned = true;
        add(ch34x ? CheckLevel::Warn : CheckLevel::Ok,
            ch34x ? "brltty is running and claims CH340/CH341 adapters such as this one"
                  : "brltty is running (it claims CH340/CH341 adapters, not this one)",
            ch34x ? "sudo systemctl mask brltty-udev.service brltty.service (or remove brltty), "
                    "then plug the adapter in again"
                  : "");
    }
    // warned is set whenever either service runs, even when its finding is Ok, so this line
    // appears only when neither runs.
    if (!warned) add(CheckLevel::Ok, "no service known to grab serial adapters is running");

    // The service findings never end the report, so the board check always follows them.
    return CheckBoard(settings, options, r);
}

}  // namespace kxr
