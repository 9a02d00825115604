#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace kxr::mqtt {

// The passes waiting for the broker, oldest first. At most one is handed to the client at a
// time (the head, until the broker acknowledges it), so that they reach the broker strictly in
// order. The queue holds at most `limit` passes, the one handed over included; a pass that
// arrives when it is full drops the oldest one not yet handed over (with a limit of 1 and that
// one handed over, the arriving pass itself is dropped). Not thread-safe: the publisher
// guards it.
class OutboundQueue {
  public:
    explicit OutboundQueue(size_t limit) : limit_(limit < 1 ? 1 : limit) {}

    // Adds a pass; true when a pass had to be dropped for it.
    bool Push(std::string payload);
    // The head when it is waiting to be handed over, else null.
    const std::string* NextToSend() const;
    // The head is being handed over: from now on it is never dropped. Then either MarkSent with
    // the message id the client gave it, or Unsend when the client did not take it.
    void MarkHandingOver();
    void MarkSent(int mid);
    void Unsend();
    // The broker acknowledged `mid`: true when that was the head, which leaves the queue.
    bool Acknowledge(int mid);

    size_t Size() const { return entries_.size(); }
    bool HeadSent() const { return !entries_.empty() && entries_.front().mid != kWaiting; }
    uint64_t Dropped() const { return dropped_; }
    uint64_t Acknowledged() const { return acknowledged_; }

  private:
    static constexpr int kWaiting = -1;
    static constexpr int kHandingOver = -2;
    struct Entry {
        std::string payload;
        int mid = kWaiting;  // else kHandingOver or the client's message id
    };
    size_t limit_;
    std::deque<Entry> entries_;
    uint64_t dropped_ = 0;
    uint64_t acknowledged_ = 0;
};

}  // namespace kxr::mqtt
