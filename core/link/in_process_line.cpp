/*
 * Simulates a serial line whose far end is a LinePeer in this process. Write hands the bytes and
 * the current time to the peer and queues the events it returns as time-stamped single bytes. Read
 * takes queued bytes once their time has come and otherwise sleeps on the current clock until the
 * next byte, the hang-up or its timeout. Gone latches the dropped state once the peer is absent or
 * a scheduled hang-up has come, and empties the queue; every later Configure and Write then fails
 * with DeviceGone.
 */
#include "link/in_process_line.h"

#include <algorithm>

#include "platform/tick.h"

namespace kxr {
namespace {

using Ns = std::chrono::nanoseconds;

// A start bit, eight data bits and one stop bit.
constexpr int kBitsPerByteOneStop = 10;

}  // namespace

InProcessLine::InProcessLine(std::shared_ptr<LinePeer> peer, std::string name)
    : peer_(std::move(peer)), name_(std::move(name)) {}

bool InProcessLine::Fail(Error e) {
    lastError_ = e;
    return false;
}

// The state is latched: once gone, the line stays gone even if the peer reports itself present
// again.
bool InProcessLine::Gone(Ns now) {
    if (!gone_ && (!peer_->Present() || (hangUpScheduled_ && now >= hangUpAt_))) {
        gone_ = true;
        pending_.clear();
    }
    return gone_;
}

bool InProcessLine::Configure(int baud, int stopBitCode) {
    if (Gone(NowNs())) return Fail(Error::DeviceGone);
    // The same rates as the serial device accepts.
    if (BaudToSpeed(baud) == 0) return Fail(Error::BadInput);
    // Any nonzero stop-bit code gives 11 bits per byte, so code 1 (one and a half) is sent to the
    // peer as 11, the same as two.
    peer_->OnConfigure(baud, kBitsPerByteOneStop + (stopBitCode != 0 ? 1 : 0));
    lastError_ = Error::None;
    return true;
}

// Write never blocks here, so the write timeouts are not kept.
void InProcessLine::SetTimeouts(const ReadTimeouts& read, const WriteTimeouts&) {
    read_ = read;
}

// Event times never go backwards: events at 5 ms and then 3 ms are both queued at 5 ms. A hang-up
// also moves that mark forward, and only the earliest hang-up is kept.
void InProcessLine::Schedule(std::vector<LineEvent> events) {
    for (LineEvent& e : events) {
        const Ns at = std::max(e.at, lastEventAt_);
        lastEventAt_ = at;
        if (e.hangUp) {
            if (!hangUpScheduled_ || at < hangUpAt_) hangUpAt_ = at;
            hangUpScheduled_ = true;
            continue;
        }
        for (uint8_t b : e.bytes) pending_.push_back({at, b});
    }
}

bool InProcessLine::Write(const uint8_t* data, size_t count) {
    const Ns now = NowNs();
    if (Gone(now)) return Fail(Error::DeviceGone);
    lastError_ = Error::None;
    Schedule(peer_->OnWrite(data, count, now));
    return true;
}

size_t InProcessLine::Read(uint8_t* buffer, size_t capacity) {
    if (capacity == 0) return 0;
    lastError_ = Error::None;
    Clock& clock = CurrentClock();
    const Ns start = clock.Now();
    // For example, totalConstantMs 100, totalMultiplierMs 2 and capacity 64 give a deadline 228 ms
    // after the call.
    const Ns totalDeadline = start + std::chrono::milliseconds(
                                         read_.totalConstantMs +
                                         static_cast<uint64_t>(read_.totalMultiplierMs) * capacity);
    bool haveByte = false;
    Ns lastByteAt{};
    size_t got = 0;
    while (got < capacity) {
        const Ns now = clock.Now();
        // Bytes that arrived before the line dropped are still read, as from a tty's buffer.
        size_t taken = 0;
        while (got < capacity && !pending_.empty() && pending_.front().at <= now &&
               !(hangUpScheduled_ && pending_.front().at > hangUpAt_)) {
            buffer[got++] = pending_.front().byte;
            pending_.pop_front();
            ++taken;
        }
        if (taken > 0) {
            haveByte = true;
            // The interval timeout counts from when the bytes were taken, not from their arrival
            // stamps.
            lastByteAt = now;
            continue;
        }
        // Gone is checked only once nothing is ready, so bytes already due are drained before the
        // line reports itself dropped.
        if (Gone(now)) {
            lastError_ = Error::DeviceGone;
            break;
        }
        Ns waitEnd = totalDeadline;
        if (haveByte && read_.intervalMs > 0)
            waitEnd = std::min(waitEnd, lastByteAt + std::chrono::milliseconds(read_.intervalMs));
        // A timeout is not an error: the bytes read so far are returned with lastError_ still
        // None.
        if (waitEnd <= now) break;
        Ns next = waitEnd;
        if (!pending_.empty()) next = std::min(next, pending_.front().at);
        if (hangUpScheduled_) next = std::min(next, hangUpAt_);
        // The sleep also ends at the next byte's time or at the hang-up, so each is noticed when
        // it happens.
        clock.SleepUntil(next);
    }
    return got;
}

void InProcessLine::PurgeInput() {
    // What has arrived is dropped; bytes still on their way arrive later, as on a real line.
    const Ns now = NowNs();
    while (!pending_.empty() && pending_.front().at <= now) pending_.pop_front();
}

}  // namespace kxr
