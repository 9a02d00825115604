#pragma once
#include <functional>
#include <string>
#include <vector>

#include "link/comm_settings.h"
#include "link/serial_port.h"
#include "platform/port_inventory.h"

namespace kxr {

// "Why does it not work": the checks a technician would make by hand, in order, on the port
// and baud rate of the settings. Each check gives one finding with what to do next.
enum class CheckLevel { Ok, Warn, Fail };

struct CheckFinding {
    CheckLevel level = CheckLevel::Ok;
    std::string text;  // what was found
    std::string next;  // what to do about it (empty when nothing)
};

struct DoctorReport {
    std::vector<CheckFinding> findings;
    bool boardAnswers = false;  // register 0x03 answered at the configured rate
};

struct DoctorOptions {
    PortRoots roots;  // where /sys, /dev, /proc and the lock files are
    std::string groupFile = "/etc/group";
    // Whether a firmware loader answers on the port (firmware/download_worker.h's
    // LoaderAnswers, handed in by the front: the subsystems do not include each other).
    // Empty: the loader is not asked.
    std::function<bool(CSerialPort&)> loaderAnswers;
};

// Runs every check in order: the device exists; this user may open it (group membership, and
// whether this login already has the group); no other process holds it; services known to
// grab serial adapters; the board answers register 0x03 at the configured rate, else at which
// other rate of the COM dialog's list, else whether only a firmware loader answers; a board
// that takes a parameter write without the entry command is still in its setting mode. A
// check that cannot go on ends the list. Takes the busy flag while it uses the port.
DoctorReport RunConnectionDoctor(const CommSettingsRecord& settings,
                                 const DoctorOptions& options = {});

const char* CheckLevelText(CheckLevel level);  // "OK", "WARN", "FAIL"

}  // namespace kxr
