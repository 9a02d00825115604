#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error.h"

namespace kxr {

// The frame trace: every frame that goes over the line, one line of text each, for bug
// reports. CSerialPort calls the hooks below after the bytes went out or came in, so every
// exchange (register reads and writes, blocks, MODBUS, the download) is traced in this one
// place. A line reads
//
//     <ms since the port was opened> <TX|RX|--> <bytes in hex> | <what they mean>
//
// e.g. `     1.042 TX DD A5 03 00 FF FD 77 | read 0x03 basic info`. The bytes of an answer
// arrive in pieces; they are collected into one RX line, written when the next request goes
// out, the line settings change, the port closes or the device goes. Port events (open, new
// baud rate, close, device gone) are `--` lines without bytes.
//
// While the trace is off each hook costs one relaxed atomic load; while it is on, each line
// is written and flushed after the bytes it shows, so the trace delays the exchange by no
// more than its own writes.

// The environment variable that turns the trace on in either program: KXR_TRACE=FILE.
constexpr const char* kTraceEnvironment = "KXR_TRACE";

// Starts the trace, appended to the file at `path`, or on stderr for an empty path or "-".
// `title` (the program and its arguments) heads the run's first line with the local time.
// False, with the cause in `why`, when the file cannot be opened. A running trace is ended
// first.
bool StartFrameTrace(const std::string& path, const std::string& title, std::string* why);
// Writes what is still collected and closes the file.
void StopFrameTrace();

namespace trace_detail {
extern std::atomic<bool> g_on;
}

inline bool FrameTraceOn() {
    return trace_detail::g_on.load(std::memory_order_relaxed);
}

// The port's hooks (link/serial_port.cpp), called only while FrameTraceOn(). `port` tells
// the ports of one process apart; `result` is the operation's outcome.
void TraceOpen(const void* port, const std::string& path, int baudRate, Error result);
void TraceReconfigure(const void* port, int baudRate, Error result);
void TraceWrite(const void* port, const uint8_t* data, size_t n, Error result);
void TraceRead(const void* port, const uint8_t* data, size_t n, Error result);
void TraceClose(const void* port);

}  // namespace kxr
