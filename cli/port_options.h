#pragma once
#include <string>

#include "commands.h"

namespace kxr::cli {

// --port and --baud, accepted by every command that talks to a board.
// --port takes COM5, 5 or a device path; without it the port in Comfig.ini is used.
// Loads Comfig.ini into CommSettings, then applies the options on top (nothing is saved).
// Removes the options it used from `args`. False, with a message on stderr, on a bad value.
bool ApplyPortOptions(Args& args);

// Takes "--name VALUE" or "--name=VALUE" out of args; true when found.
bool TakeOption(Args& args, const std::string& name, std::string& value);
// Takes a flag "--name" out of args; true when found.
bool TakeFlag(Args& args, const std::string& name);
// Parses a whole decimal number; false for anything else.
bool ParseInt(const std::string& text, long long& value);

// "COM<n> (<device>)" of the port in CommSettings, for messages.
std::string DescribeCurrentPort();

}  // namespace kxr::cli
