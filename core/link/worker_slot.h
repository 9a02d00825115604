#pragma once
#include <functional>

namespace kxr {

// The process-wide latest-worker slot: the worker thread most recently started by any
// window (monitoring pass, parameter read, firmware download). Starting a worker joins the
// previous one, which has ended or is about to (it clears the busy flag as its last step).
void StartLatestWorker(std::function<void()> body);
// True while the latest worker has not returned from its body.
bool LatestWorkerRunning();
// Waits for the latest worker to end (at exit, and in tests).
void JoinLatestWorker();

}  // namespace kxr
