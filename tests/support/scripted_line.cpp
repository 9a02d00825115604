/*
 * Backs ScriptedLine with a Peer shared between the test and the lines opened by name. The
 * constructor registers a factory under a unique name, and each line it makes is tied to that
 * Peer. Each write is recorded and takes the front queued answer, whose steps become LineEvents
 * timed from the write. One mutex guards both the answer queue and the record of writes.
 */
#include "support/scripted_line.h"

#include <atomic>
#include <mutex>

namespace kxr::test {

struct ScriptedLine::Peer : LinePeer {
    mutable std::mutex mutex;
    std::deque<std::vector<Step>> answers;
    std::vector<std::vector<uint8_t>> writes;

    std::vector<LineEvent> OnWrite(const uint8_t* data, size_t n,
                                   std::chrono::nanoseconds at) override {
        std::lock_guard<std::mutex> lock(mutex);
        writes.emplace_back(data, data + n);
        std::vector<LineEvent> events;
        if (answers.empty()) return events;
        // Step bytes are moved out because this answer is popped right after.
        for (Step& step : answers.front())
            events.push_back(LineEvent{at + std::chrono::milliseconds(step.afterMs),
                                       std::move(step.bytes), step.hangUp});
        answers.pop_front();
        return events;
    }
};

namespace {
// Numbers the instances, giving names such as prefix + "scripted-1", then "scripted-2".
std::atomic<int> g_nextLine{1};
}  // namespace

ScriptedLine::ScriptedLine()
    : peer_(std::make_shared<Peer>()),
      name_(std::string(kInProcessLinePrefix) + "scripted-" +
            std::to_string(g_nextLine.fetch_add(1))) {
    // The factory holds its own shared copy of the peer, so every line it makes talks to this same
    // peer.
    RegisterInProcessLine(name_, [peer = peer_, name = name_](Error*) -> std::unique_ptr<Line> {
        return std::make_unique<InProcessLine>(peer, name);
    });
}

ScriptedLine::~ScriptedLine() {
    // After this the name no longer opens a line.
    UnregisterInProcessLine(name_);
}

void ScriptedLine::Answer(std::vector<Step> steps) {
    std::lock_guard<std::mutex> lock(peer_->mutex);
    peer_->answers.push_back(std::move(steps));
}

std::vector<uint8_t> ScriptedLine::Received() const {
    std::lock_guard<std::mutex> lock(peer_->mutex);
    std::vector<uint8_t> all;
    // Joins the writes in the order they came.
    for (const auto& w : peer_->writes) all.insert(all.end(), w.begin(), w.end());
    return all;
}

std::vector<std::vector<uint8_t>> ScriptedLine::Writes() const {
    std::lock_guard<std::mutex> lock(peer_->mutex);
    return peer_->writes;
}

}  // namespace kxr::test
