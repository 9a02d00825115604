/*
 * Gives the local wall-clock time as a LocalTime from a replaceable source, and converts between
 * LocalTime, epoch milliseconds and a display string. A source set through SetLocalTimeSource
 * replaces the system clock for every later GetLocalTime call until an empty function is set. One
 * mutex guards that source.
 */
#include "platform/local_clock.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace kxr {
namespace {
std::mutex g_clockMutex;
std::function<LocalTime()> g_source;
}  // namespace

LocalTime GetLocalTime() {
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        // The source is called while the lock is held, so it must not call SetLocalTimeSource
        // itself.
        if (g_source) return g_source();
    }
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

void SetLocalTimeSource(std::function<LocalTime()> source) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_source = std::move(source);
}

int64_t EpochMsOf(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;  // the zone's own rule for that day
    // Only whole seconds are kept, so the result is a multiple of 1000. mktime normalizes
    // out-of-range fields such as day 32.
    return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

LocalTime LocalTimeOfEpochMs(int64_t ms) {
    // Rounds toward negative infinity, so -1 ms maps to the second before the epoch, not to the
    // epoch itself.
    const std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::string FormatClock(const LocalTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

}  // namespace kxr
