#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kxr {

struct LocalTime {
    int year = 2000;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The one source of wall-clock time (clock display, log lines, default file names).
LocalTime GetLocalTime();

// Tests replace the clock; an empty function restores the system clock.
void SetLocalTimeSource(std::function<LocalTime()> source);

// Milliseconds since the epoch of a local time (the time zone's rules of that day).
int64_t EpochMsOf(const LocalTime& t);
// The local time of milliseconds since the epoch (the inverse of EpochMsOf, to the second).
LocalTime LocalTimeOfEpochMs(int64_t ms);

// The main window's clock text: "%04d-%02d-%02d %02d:%02d:%02d".
std::string FormatClock(const LocalTime& t);

}  // namespace kxr
