/*
 * Holds the process-wide serial settings, chooses where the settings file lives, reads and writes
 * its [SerilSet] keys through the profile helpers, and formats the port status line. ComfigPath
 * only finds the file; LoadCommSettings and SaveCommSettings take that path as an argument, so a
 * saved change is read back only when both get the same path.
 */
#include "link/comm_settings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/ini_file.h"
#include "platform/port_names.h"

namespace kxr {

CommSettingsRecord CommSettings;

namespace {
constexpr const char* kSection = "SerilSet";
}

std::string ComfigPath() {
    // A set and non-empty KXR_COMFIG wins outright. An empty value falls through to the directory
    // checks.
    if (const char* p = std::getenv("KXR_COMFIG"); p && *p) return p;
    const std::string exeDir = ExecutableDirectory();
    // The test is whether the program's directory is writable, not the file itself. exeDir is
    // joined to the file name with no separator, unlike dir below.
    if (::access(exeDir.c_str(), W_OK) == 0) return exeDir + kComfigFileName;
    const std::string dir = ConfigDirectory();
    // The directory is created before the path is returned so that a first save has somewhere to
    // write. The result of the creation is not checked.
    MakeDirectories(dir);
    return dir + "/" + kComfigFileName;
}

void LoadCommSettings(CommSettingsRecord& s, const std::string& path) {
    // The defaults equal the record's initialisers, so a missing file leaves the record as
    // constructed, with -1 meaning no port.
    s.CommPortNum = ReadProfileInt(kSection, "CommPortNum", -1, path);
    s.BaudRate = ReadProfileInt(kSection, "BaudRate", 9600, path);
    s.ParityBit = ReadProfileInt(kSection, "ParityBit", 0, path);
    s.DataBit = ReadProfileInt(kSection, "DataBit", 8, path);
    s.StopBit = ReadProfileInt(kSection, "StopBit", 0, path);
}

bool SaveCommSettings(const CommSettingsRecord& s, const std::string& path) {
    // Each later write sits on the left of &&, so a failed write does not skip the keys after it.
    // The result is false if any write failed.
    bool ok = WriteProfileString("Communication", "CommPort", "", path);
    ok = WriteProfileString(kSection, "CommPortNum", std::to_string(s.CommPortNum), path) && ok;
    ok = WriteProfileString(kSection, "BaudRate", std::to_string(s.BaudRate), path) && ok;
    ok = WriteProfileString(kSection, "ParityBit", std::to_string(s.ParityBit), path) && ok;
    ok = WriteProfileString(kSection, "DataBit", std::to_string(s.DataBit), path) && ok;
    ok = WriteProfileString(kSection, "StopBit", std::to_string(s.StopBit), path) && ok;
    return ok;
}

std::string PortStatusAtStart(const CommSettingsRecord& s) {
    // CommPortNum is zero-based and is widened before the +1. For example, CommPortNum 2, BaudRate
    // 9600 and DataBit 8 give "Comm:COM3,Baudrate:9600,Data:8".
    if (s.CommPortNum == -1) return "Invalid Comm Port!";
    char buf[128];
    std::snprintf(buf, sizeof(buf), "Comm:COM%lld,Baudrate:%ld,Data:%d",
                  static_cast<long long>(s.CommPortNum) + 1, static_cast<long>(s.BaudRate),
                  s.DataBit);
    return buf;
}

std::string PortStatusAfterOk(const CommSettingsRecord& s) {
    // Uses the same numbering and fields as PortStatusAtStart, in the other language's wording.
    if (s.CommPortNum == -1) return "无有效串口!";
    char buf[160];
    std::snprintf(buf, sizeof(buf), "串口号:COM%lld,波特率:%ld,数据位:%d",
                  static_cast<long long>(s.CommPortNum) + 1, static_cast<long>(s.BaudRate),
                  s.DataBit);
    return buf;
}

}  // namespace kxr
