#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sim/protocol.h"

namespace kxr::sim {

enum class FaultKind {
    Silence,      // no answer
    Delay,        // answer after `param` ms
    ErrorStatus,  // answer with status 0x80 and no data; the request takes no effect
    BadChecksum,  // answer with a wrong checksum
    Truncate,     // only the first `param` bytes of the answer (0: half; never all of it)
    Garbage,      // random bytes in place of the answer, as many as it had
    HangUp,       // drop the line (the program on the other side sees the device vanish)
};

constexpr int kAllRegisters = -1;
constexpr int kUntilCleared = -1;

struct Fault {
    FaultKind kind = FaultKind::Silence;
    uint32_t param = 0;
    int reg = kAllRegisters;    // only requests for this register
    int count = kUntilCleared;  // the next `count` matching requests
};

const char* FaultName(FaultKind kind);
std::string DescribeFault(const Fault& fault);

// The faults in force. Every fault that matches a request applies, in the order they were
// added; a fault with a count is dropped once it has applied that many times.
class FaultSet {
  public:
    void Add(const Fault& fault) { faults_.push_back(fault); }
    void Clear() { faults_.clear(); }
    const std::vector<Fault>& List() const { return faults_; }
    // True when a fault may answer a request with an error status.
    bool MayRefuse() const;
    void Apply(Reply& reply, std::mt19937& rng);

  private:
    std::vector<Fault> faults_;
};

}  // namespace kxr::sim
