#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "link/serial_port.h"
#include "platform/prompt.h"

namespace kxr {

// The service pages open the port of CommSettings with one stop bit, whatever the settings
// file says about stop bits.
constexpr int kServiceStopBitCode = 0;

// Opens `port` on COM(CommPortNum + 1) at BaudRate with one stop bit. "No port chosen"
// (CommPortNum -1) and numbers that do not fit fail like a port that does not open. A device
// held by another program is waited for up to `heldWaitMs` (see OpenConfiguredPort).
int OpenServicePort(CSerialPort& port, uint32_t heldWaitMs = 0);

// A numeric box of the service pages read as an unsigned 32-bit number: digits with optional
// blanks around them. Anything else (empty, a sign, letters, a value beyond 4294967295) has
// no value, and the page refuses it with NotUnsignedPrompt before anything is sent.
std::optional<uint32_t> ParseUnsignedBox(const std::string& text);
constexpr const char* kNotUnsignedText = "Please enter a positive integer.";
Prompt NotUnsignedPrompt();

}  // namespace kxr
