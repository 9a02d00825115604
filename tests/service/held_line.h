#pragma once
// A serial device that another program holds, on an in-process line: opens fail with
// Error::Busy, as they do on a tty another program has locked, until the holder lets go.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "link/line.h"
#include "platform/tick.h"

namespace kxr::test {

// A device another program holds until `releaseAt` on the core's clock (for the whole test by
// default): opening it fails with Error::Busy until then, and afterwards opens `target`.
class HeldLine {
  public:
    explicit HeldLine(std::string target,
                      std::chrono::nanoseconds releaseAt = std::chrono::nanoseconds::max())
        : state_(std::make_shared<State>()), name_("inproc:held-" + std::to_string(NextNumber())) {
        RegisterInProcessLine(name_, [state = state_, target, releaseAt](Error* why) {
            ++state->opens;
            if (NowNs() < releaseAt) {
                *why = Error::Busy;
                return std::unique_ptr<Line>();
            }
            return OpenLine(target, why);
        });
    }
    ~HeldLine() { UnregisterInProcessLine(name_); }
    HeldLine(const HeldLine&) = delete;
    HeldLine& operator=(const HeldLine&) = delete;

    const std::string& Name() const { return name_; }
    // Tries to open it so far.
    int Opens() const { return state_->opens; }

  private:
    struct State {
        std::atomic<int> opens{0};
    };
    static int NextNumber() {
        static std::atomic<int> next{1};
        return next++;
    }
    std::shared_ptr<State> state_;
    std::string name_;
};

}  // namespace kxr::test
