#pragma once
#include <string>
#include <vector>

namespace kxr {

// Ports keep their Windows-style numbers (COM1 = 1). Port n is resolved to a device path:
//  1. a path registered for this run (RegisterPortPath), e.g. a device given on the
//     command line or the demo's virtual board;
//  2. a link named "COMn" in the ports directory ($KXR_PORT_DIR, else <config dir>/ports);
//  3. the fixed table COM1-32 = /dev/ttyS0-31, COM33-64 = /dev/ttyUSB0-31,
//     COM65-96 = /dev/ttyACM0-31, COM97-128 = /dev/ttyAMA0-31.
// Returns an empty string for a number that maps to nothing.
std::string PortDevicePath(int portNumber);

// The port number of a device path in the fixed table, or 0.
int PortNumberForDevice(const std::string& path);

void RegisterPortPath(int portNumber, const std::string& path);
void UnregisterPortPath(int portNumber);
void ClearRegisteredPorts();

// $KXR_PORT_DIR, or <ConfigDirectory()>/ports.
std::string PortsDirectory();
// $XDG_CONFIG_HOME/KXRTools, or ~/.config/KXRTools.
std::string ConfigDirectory();
// The directory of the running executable, with a trailing '/'.
std::string ExecutableDirectory();
// Creates a directory and its parents; true when it exists afterwards.
bool MakeDirectories(const std::string& path);

}  // namespace kxr
