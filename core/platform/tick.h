#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace kxr {

// The clock behind every tick, sleep and deadline of the core. It is the steady clock unless
// another is installed: tests install a ManualClock so that exchanges with an in-process board
// run in no wall time and timeouts are exact.
class Clock {
  public:
    virtual ~Clock() = default;
    // Time since the clock's own epoch.
    virtual std::chrono::nanoseconds Now() = 0;
    // Returns at or after `until` by this clock.
    virtual void SleepUntil(std::chrono::nanoseconds until) = 0;
};

// Time moves only when someone sleeps on it or a test advances it; a sleep returns at once
// with the clock moved to its end. Thread-safe, but meant for one thread of exchanges.
class ManualClock : public Clock {
  public:
    std::chrono::nanoseconds Now() override { return std::chrono::nanoseconds(now_.load()); }
    void SleepUntil(std::chrono::nanoseconds until) override;
    void Advance(std::chrono::nanoseconds by) { now_.fetch_add(by.count()); }

  private:
    std::atomic<int64_t> now_{0};
};

// Installs `clock` for the whole process (nullptr: the steady clock again). The caller keeps
// it alive while it is installed.
void InstallClock(Clock* clock);
Clock& CurrentClock();

// Installs a clock for one scope.
class ScopedClock {
  public:
    explicit ScopedClock(Clock& clock) { InstallClock(&clock); }
    ~ScopedClock() { InstallClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// The current clock's time.
inline std::chrono::nanoseconds NowNs() {
    return CurrentClock().Now();
}

// 32-bit wrapping millisecond count of the current clock. Every deadline in the
// system compares unsigned differences of these ticks, so wrap-around is harmless.
uint32_t TickCount();

// Sleeps the calling thread for at least the given number of milliseconds.
void SleepMs(uint32_t ms);

// The gaps a line protocol prescribes: waits at least `ms` milliseconds from now and as little
// more as the system allows, to an absolute deadline on the core's clock, with the calling
// thread's timer slack at its minimum. (A wait by the millisecond tick count may add up to a
// whole tick to every gap.)
void PauseMs(uint32_t ms);

}  // namespace kxr
