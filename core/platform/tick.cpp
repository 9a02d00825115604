#include "platform/tick.h"

#include <sys/prctl.h>

#include <thread>

namespace kxr {
namespace {

class SteadyClock final : public Clock {
  public:
    std::chrono::nanoseconds Now() override {
        return std::chrono::steady_clock::now().time_since_epoch();
    }
    void SleepUntil(std::chrono::nanoseconds until) override {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(until)));
    }
};

SteadyClock g_steady;
std::atomic<Clock*> g_clock{&g_steady};

}  // namespace

void ManualClock::SleepUntil(std::chrono::nanoseconds until) {
    int64_t now = now_.load();
    while (now < until.count() && !now_.compare_exchange_weak(now, until.count())) {
    }
}

void InstallClock(Clock* clock) {
    g_clock.store(clock ? clock : &g_steady);
}

Clock& CurrentClock() {
    return *g_clock.load();
}

uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(NowNs()).count());
}

void SleepMs(uint32_t ms) {
    Clock& clock = CurrentClock();
    clock.SleepUntil(clock.Now() + std::chrono::milliseconds(ms));
}

void PauseMs(uint32_t ms) {
    // The kernel may let a sleep run late by the thread's timer slack (50 us by default); a
    // thread that keeps line timing asks for none, once.
    thread_local const bool slackSet = ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    (void)slackSet;
    Clock& clock = CurrentClock();
    clock.SleepUntil(clock.Now() + std::chrono::milliseconds(ms));
}

}  // namespace kxr
