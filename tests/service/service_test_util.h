#pragma once
// Running the service sessions as a window does: tick the port wait, then wait for the
// worker's completion call, handed over the way a queued message would be.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "held_line.h"
#include "link/comm_settings.h"
#include "link/stop_request.h"
#include "link/worker_slot.h"
#include "platform/port_names.h"
#include "platform/tick.h"
#include "service/service_session.h"

namespace kxr::test {

constexpr int kTestPort = 220;
constexpr int kTestBaud = 9600;
// Longer than any exchange here can take (a silent board costs about a second a read).
constexpr auto kCompletionLimit = std::chrono::seconds(20);

class Completion {
  public:
    void Notify() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++calls_;
        cv_.notify_all();
    }
    // Waits for the next completion call.
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const int seen = handled_;
        const bool arrived = cv_.wait_for(lock, kCompletionLimit, [&] { return calls_ > seen; });
        if (arrived) ++handled_;
        return arrived;
    }
    int Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int calls_ = 0;
    int handled_ = 0;
};

// The port of CommSettings is the device at `path`.
inline void UsePort(const std::string& path) {
    RegisterPortPath(kTestPort, path);
    CommSettings = CommSettingsRecord{};
    CommSettings.CommPortNum = kTestPort - 1;
    CommSettings.BaudRate = kTestBaud;
}

inline void ResetPort() {
    JoinLatestWorker();
    ClearRegisteredPorts();
    ClearPortBusy();
    ClearStopRequest();
    CommSettings = CommSettingsRecord{};
}

// Ticks a session's port wait every 20 ms until it starts or gives up.
template <typename Session>
PortWait TickUntilDecided(Session& session) {
    for (;;) {
        const PortWait w = session.OnWaitTick(TickCount());
        if (w != PortWait::Waiting) return w;
        SleepMs(kPortWaitTickMs);
    }
}

// Runs a started session to its completion; false when it did not start or never completed.
template <typename Session>
bool RunToCompletion(Session& session, Completion& done) {
    if (TickUntilDecided(session) != PortWait::Started) return false;
    return done.Wait();
}

}  // namespace kxr::test
