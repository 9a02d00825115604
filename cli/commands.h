#pragma once
#include <string>
#include <vector>

namespace kxr::cli {

// Exit statuses shared by the commands.
constexpr int kExitOk = 0;
constexpr int kExitPortFailed = 1;
constexpr int kExitUsage = 2;
// A file that could not be read or written, or whose content was refused: the same on every
// command.
constexpr int kExitFileError = 4;

using Args = std::vector<std::string>;

// Each command gets the arguments after its name and returns the process exit status.
int CmdPorts(const Args& args);
int CmdDoctor(const Args& args);
int CmdExport(const Args& args);
int CmdMonitor(const Args& args);
int CmdBoard(const Args& args);
int CmdFlash(const Args& args);
int CmdParams(const Args& args);
int CmdCalibrate(const Args& args);
int CmdControl(const Args& args);
int CmdModbus(const Args& args);

struct Command {
    const char* name;
    int (*run)(const Args&);
    const char* summary;
};

// The command table; main() dispatches on it and prints it for --help.
const std::vector<Command>& Commands();

}  // namespace kxr::cli
