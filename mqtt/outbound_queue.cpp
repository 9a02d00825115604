/*
 * Keeps the publisher's passes in order: new ones go to the back, only the head is handed to the
 * client, and it leaves only on an acknowledgment carrying its message id.
 */
#include "outbound_queue.h"

#include <utility>

namespace kxr::mqtt {

bool OutboundQueue::Push(std::string payload) {
    bool dropped = false;
    if (entries_.size() >= limit_) {
        dropped = true;
        ++dropped_;
        // The handed-over head is never dropped; with limit 3 and the head S sent, [S,A,B] plus C
        // drops A, giving [S,B,C].
        const size_t oldestWaiting = HeadSent() ? 1 : 0;
        if (oldestWaiting >= entries_.size()) return true;  // only the one handed over is held
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(oldestWaiting));
    }
    entries_.push_back(Entry{std::move(payload), kWaiting});
    return dropped;
}

const std::string* OutboundQueue::NextToSend() const {
    if (entries_.empty() || HeadSent()) return nullptr;
    return &entries_.front().payload;
}

void OutboundQueue::MarkHandingOver() {
    if (!entries_.empty()) entries_.front().mid = kHandingOver;
}

void OutboundQueue::MarkSent(int mid) {
    if (!entries_.empty()) entries_.front().mid = mid;
}

void OutboundQueue::Unsend() {
    if (!entries_.empty()) entries_.front().mid = kWaiting;
}

bool OutboundQueue::Acknowledge(int mid) {
    // The kWaiting and kHandingOver marks are negative, so an acknowledgment never pops a head
    // that is not yet sent.
    if (mid < 0 || entries_.empty() || entries_.front().mid != mid) return false;
    entries_.pop_front();
    ++acknowledged_;
    return true;
}

}  // namespace kxr::mqtt
