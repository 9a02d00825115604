#pragma once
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

// The main window's clock text: "%04d-%02d-%02d %02d:%02d:%02d".
std::string FormatClock(const LocalTime& t);

}  // namespace kxr
