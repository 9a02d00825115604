#pragma once
// Stands in for the "Update" window in the firmware tests: records the progress bar's
// positions and the posted messages, and lets a test wait for the completion message.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "firmware/update_session.h"

namespace kxr::test {

class UpdateWindowStub {
  public:
    UpdateWindowStub() : session([this](int p) { OnProgress(p); }, [this](int m) { OnPost(m); }) {}

    // Runs the port wait as the window's 20 ms timer would, until the worker starts or the
    // wait gives up.
    PortWait WaitForPort() {
        for (;;) {
            const auto step = session.OnWaitTick(TickCount());
            if (step != PortWait::Waiting) return step;
            SleepMs(kPortWaitTickMs);
        }
    }

    // Waits for the completion message (false after `limit`), then handles it.
    bool AwaitDone(std::chrono::milliseconds limit, Prompt* prompt) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, limit, [this] { return !posts_.empty(); })) return false;
        lock.unlock();
        *prompt = session.OnDownloadDone();
        return true;
    }

    std::vector<int> Progress() {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }
    std::vector<int> Posts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return posts_;
    }

    UpdateSession session;

  private:
    void OnProgress(int p) {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_.push_back(p);
    }
    void OnPost(int m) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            posts_.push_back(m);
        }
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<int> progress_;
    std::vector<int> posts_;
};

}  // namespace kxr::test
