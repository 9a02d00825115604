/*
 * One process-wide atomic flag, raised, tested and withdrawn by three calls. The static assert
 * stops the build where the flag would not be lock-free.
 */
#include "link/stop_request.h"

#include <atomic>

namespace kxr {
namespace {

std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");

}  // namespace

void RequestStop() {
    g_stopRequested.store(true);
}

bool StopRequested() {
    return g_stopRequested.load();
}

void ClearStopRequest() {
    g_stopRequested.store(false);
}

}  // namespace kxr
