#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "link/in_process_line.h"

namespace kxr::test {

// The far end of an in-process line driven by a test: it records every byte the code under
// test writes and answers each write with the next scripted answer, timed from the moment of
// the write on the core's clock. Open it by Name() like a device path.
class ScriptedLine {
  public:
    // One thing the peer does `afterMs` after the write: send bytes, or drop the line.
    struct Step {
        uint32_t afterMs = 0;
        std::vector<uint8_t> bytes;
        bool hangUp = false;
    };

    ScriptedLine();
    ~ScriptedLine();
    ScriptedLine(const ScriptedLine&) = delete;
    ScriptedLine& operator=(const ScriptedLine&) = delete;

    const std::string& Name() const { return name_; }
    // The answer to the next write not yet answered; a write with no answer queued is met with
    // silence.
    void Answer(std::vector<Step> steps);
    void AnswerNow(std::vector<uint8_t> bytes) { Answer({Step{0, std::move(bytes), false}}); }
    // Every byte written so far, and each write on its own.
    std::vector<uint8_t> Received() const;
    std::vector<std::vector<uint8_t>> Writes() const;

    struct Peer;

  private:
    std::shared_ptr<Peer> peer_;
    std::string name_;
};

}  // namespace kxr::test
