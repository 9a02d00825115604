#pragma once
#include <cstdint>
#include <functional>

#include "link/pack_status.h"
#include "monitor/monitor_pass.h"
#include "sim/pack_model.h"

namespace kxr::sim {

// Hours of monitoring in seconds of computing: the core's monitoring pass against an
// in-process virtual board, with the core's clock moved on by hand between passes. For
// measurements and pictures of long runs (a day of passes, a day-long data log).
struct SimulatedRun {
    PackConfig pack;
    long long passes = 86400;
    uint32_t periodMs = 1000;
    int portNumber = 241;  // the COM number the board is attached as for the run
};

// Calls `onPass` after every pass with the pass's result, the status record and the pass's
// time in ms after the first pass. Replaces the core's clock and the port settings for the
// duration of the call.
void RunSimulated(const SimulatedRun& run,
                  const std::function<void(const MonitorPassResult& result,
                                           const PackStatus& status, int64_t elapsedMs)>& onPass);

}  // namespace kxr::sim
