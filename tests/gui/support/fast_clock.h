#pragma once
#include <atomic>
#include <chrono>

#include "platform/tick.h"

namespace kxr::gui::test {

// The steady clock, except that a sleep on it returns at once and moves the clock to the
// sleep's end, and a test may move it forward. Windows keep their real-time Qt timers, while
// the core's waits (an answer that never comes, a board's settle time, a port wait's limit)
// pass without the wall time they would take on a real line.
class FastClock : public Clock {
  public:
    std::chrono::nanoseconds Now() override {
        return std::chrono::steady_clock::now().time_since_epoch() +
               std::chrono::nanoseconds(offset_.load());
    }
    void SleepUntil(std::chrono::nanoseconds until) override {
        const std::chrono::nanoseconds now = Now();
        if (until > now) Advance(until - now);
    }
    void Advance(std::chrono::nanoseconds by) { offset_.fetch_add(by.count()); }

  private:
    std::atomic<int64_t> offset_{0};
};

}  // namespace kxr::gui::test
