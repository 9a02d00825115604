#pragma once
#include <string>

namespace kxr {

// The serial settings of every exchange; the field names are the settings file's keys.
struct CommSettingsRecord {
    int CommPortNum = -1;  // zero-based: COM n is n - 1; -1 = no port chosen
    int BaudRate = 9600;
    int DataBit = 8;
    int ParityBit = 0;  // list position: 0 NONE, 1 Odd, 2 Even; -1 none selected
    int StopBit = 0;    // list position: 0 "1", 1 "2"; -1 none selected
};

// The one process-wide record. Fields are single machine words read by workers when they
// open the port.
extern CommSettingsRecord CommSettings;

constexpr const char* kComfigFileName = "Comfig.ini";

// Comfig.ini beside the program when that directory is writable, otherwise
// $XDG_CONFIG_HOME/KXRTools/Comfig.ini (~/.config/KXRTools). $KXR_COMFIG overrides both.
std::string ComfigPath();

// Reads [SerilSet] into the record; a missing file or key gives the defaults. No range check.
void LoadCommSettings(CommSettingsRecord& s, const std::string& path);
// Writes [Communication] CommPort= and the five [SerilSet] keys, in that order.
bool SaveCommSettings(const CommSettingsRecord& s, const std::string& path);

// The main window's port status line after loading: "Invalid Comm Port!" or
// "Comm:COM%d,Baudrate:%ld,Data:%d".
std::string PortStatusAtStart(const CommSettingsRecord& s);
// The port status line after the settings dialog's OK: "无有效串口!" or
// "串口号:COM%d,波特率:%ld,数据位:%d".
std::string PortStatusAfterOk(const CommSettingsRecord& s);

}  // namespace kxr
