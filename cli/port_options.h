#pragma once
#include <optional>
#include <string>

#include "commands.h"

namespace kxr::cli {

// --port (-p) and --baud (-b), accepted by every command that talks to a board.
// --port takes COM5, com5, 5, ttyUSB0 or a device path (/dev/..., /dev/serial/by-id/...);
// without it the port in Comfig.ini is used. A device is used under the COM number it maps to
// (an alias in the ports folder, or the fixed table); one that maps to none gets a number of
// its own for the run and is named by its path in messages.
// Loads Comfig.ini into CommSettings, then applies the options on top (nothing is saved).
// Removes the options it used from `args`. False, with a message on stderr, on a bad value.
bool ApplyPortOptions(Args& args);

// Takes "--name VALUE" or "--name=VALUE" out of args; true when found.
bool TakeOption(Args& args, const std::string& name, std::string& value);
// Takes a flag "--name" out of args; true when found.
bool TakeFlag(Args& args, const std::string& name);
// Parses a whole decimal number; false for anything else.
bool ParseInt(const std::string& text, long long& value);

// What --port names: a port number (device empty) or a device path (number 0).
struct PortChoice {
    int number = 0;
    std::string device;
};
// Null for text that is neither.
std::optional<PortChoice> ParsePortText(const std::string& text);

// "COM<n> (<device>)" of the port in CommSettings, for messages; a device given by a path that
// no number maps is named by that path.
std::string DescribeCurrentPort();
// The port in CommSettings as a stable name: "COM<n>", or the device path given to --port
// when no number maps it.
std::string CurrentPortName();

}  // namespace kxr::cli
