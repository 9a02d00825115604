#pragma once
#include <cstdint>
#include <functional>

namespace kxr {

// How every operation gets the line: it waits for the process-wide busy flag to be free,
// checking every 20 ms, gives up when it has been busy for longer than the operation's limit,
// and otherwise takes the flag and runs. The windows tick a PortJob from a timer and run the
// exchange on the latest worker; the command line waits on its own thread with TakePortWithin
// and calls the exchange directly. The exchange clears the flag as one of its last steps.

constexpr uint32_t kPortWaitTickMs = 20;

enum class PortWait {
    Waiting,  // the port is busy: tick again
    GaveUp,   // busy for longer than the limit: the operation shows its port-busy message
    Started,  // the busy flag is taken (and, for a PortJob, the exchange runs on the worker)
};

// One check of a wait that began at `startTick`: takes the flag when it is free, gives up when
// more than `limitMs` have passed (tick arithmetic, so a wrap of the tick count is harmless),
// or keeps waiting.
PortWait TryTakePort(uint32_t startTick, uint32_t nowTick, uint32_t limitMs);

// The same wait on the calling thread: true once the flag is taken, false when it gave up.
bool TakePortWithin(uint32_t limitMs);

// A window's operation on the port: the wait above, then `work` on the latest worker. `work`
// clears the busy flag and tells the window (a posted message) that it has ended; the window
// then calls Finished. Every call comes from the window's thread.
class PortJob {
  public:
    enum class Phase { Idle, WaitingForPort, Running };

    explicit PortJob(uint32_t limitMs) : limitMs_(limitMs) {}
    // Waits for a running worker: its work uses the owner's fields.
    ~PortJob();
    PortJob(const PortJob&) = delete;
    PortJob& operator=(const PortJob&) = delete;

    // Begins (or, while waiting, restarts) the wait at `now`; false while the work runs.
    bool Begin(uint32_t now, std::function<void()> work);
    // One tick of the wait; Started once the work runs (and on every tick after).
    PortWait Tick(uint32_t now);
    // The work's completion has arrived: its results may be read.
    void Finished() { phase_ = Phase::Idle; }

    Phase GetPhase() const { return phase_; }
    bool Idle() const { return phase_ == Phase::Idle; }
    bool Running() const { return phase_ == Phase::Running; }
    uint32_t LimitMs() const { return limitMs_; }

  private:
    uint32_t limitMs_;
    Phase phase_ = Phase::Idle;
    uint32_t waitStart_ = 0;
    std::function<void()> work_;
};

}  // namespace kxr
