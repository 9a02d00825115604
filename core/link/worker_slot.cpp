/*
 * Keeps one process-wide slot holding the latest worker thread and a shared flag that turns false
 * when that worker's body returns. A mutex guards the slot across start, test and join.
 */
#include "link/worker_slot.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace kxr {
namespace {

struct Slot {
    std::mutex mutex;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> running;
};

Slot& TheSlot() {
    static Slot* slot = new Slot;  // never destroyed: a worker may outlive static teardown
    return *slot;
}

}  // namespace

void StartLatestWorker(std::function<void()> body) {
    Slot& s = TheSlot();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Joining under the lock makes other callers of the slot wait until the previous worker has
    // ended.
    if (s.thread.joinable()) s.thread.join();
    auto running = std::make_shared<std::atomic<bool>>(true);
    s.running = running;
    // The thread holds its own copy of the flag, so it stays valid after a later start replaces
    // the slot's pointer.
    s.thread = std::thread([body = std::move(body), running] {
        body();
        running->store(false);
    });
}

bool LatestWorkerRunning() {
    Slot& s = TheSlot();
    std::lock_guard<std::mutex> lock(s.mutex);
    // False before any worker has started.
    return s.running && s.running->load();
}

void JoinLatestWorker() {
    Slot& s = TheSlot();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.thread.joinable()) s.thread.join();
}

}  // namespace kxr
