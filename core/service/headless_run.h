#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/tick.h"
#include "service/service_session.h"

namespace kxr {

// A service exchange run without a window (the command line): the completion call of the
// worker, handed to the waiting thread.
class ExchangeWaiter {
  public:
    // The session's `notify`.
    std::function<void()> Notifier() {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            cv_.notify_all();
        };
    }
    // Waits for the completion call, then expects the next one.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return done_; });
        done_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

// Ticks a started session's port wait every 20 ms on the calling thread until the exchange
// starts or the wait gives up; once started, waits for its completion. The caller then asks
// the session for its outcome (OnExchangeDone).
template <typename Session>
ServiceWait RunHeadless(Session& session, ExchangeWaiter& waiter) {
    for (;;) {
        const ServiceWait step = session.OnWaitTick(TickCount());
        if (step == ServiceWait::GaveUp) return step;
        if (step == ServiceWait::Started) {
            waiter.Wait();
            return step;
        }
        SleepMs(kServicePortTickMs);
    }
}

}  // namespace kxr
