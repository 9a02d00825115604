#include "platform/local_clock.h"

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
        if (g_source) return g_source();
    }
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void SetLocalTimeSource(std::function<LocalTime()> source) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_source = std::move(source);
}

}  // namespace kxr
