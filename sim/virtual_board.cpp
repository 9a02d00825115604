#include "sim/virtual_board.h"

#include <algorithm>
#include <optional>

#include "platform/tick.h"
#include "sim/param_registers.h"

namespace kxr::sim {
namespace {

// A pause this long inside a frame makes the board forget the part it has, as a real
// board's receiver does, so a broken request cannot swallow the next one.
constexpr auto kFrameGap = std::chrono::milliseconds(100);
// A board left alone for longer than this catches up only this much pack time.
constexpr auto kMaxCatchUp = std::chrono::hours(1);

}  // namespace

VirtualBoard::VirtualBoard(const PackConfig& config)
    : state_(config),
      protocols_(MakeProtocols()),
      rng_(config.seed ^ 0x5EEDu),
      lastAdvance_(NowNs()),
      lastInput_(lastAdvance_) {}

VirtualBoard::~VirtualBoard() = default;

std::vector<Reply> VirtualBoard::Feed(const uint8_t* data, size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Time now = NowNs();
    // A clock that went backwards was replaced (a test installed its own): start afresh on it.
    if (now < lastInput_ || now < lastAdvance_) lastInput_ = lastAdvance_ = now;
    if (!input_.empty() && now - lastInput_ > kFrameGap) input_.clear();
    if (n > 0) lastInput_ = now;
    input_.insert(input_.end(), data, data + n);

    std::vector<Reply> replies;
    bool caughtUp = false;
    size_t pos = 0;
    while (pos < input_.size()) {
        const uint8_t* head = input_.data() + pos;
        const size_t left = input_.size() - pos;
        bool waiting = false;
        Protocol* taker = nullptr;
        size_t length = 0;
        for (auto& p : protocols_) {
            if (!p->ActiveIn(state_)) continue;
            const Scan scan = p->Examine(head, left, state_);
            if (scan.result == ScanResult::Complete) {
                taker = p.get();
                length = scan.length;
                break;
            }
            if (scan.result == ScanResult::NeedMore) waiting = true;
        }
        if (!taker) {
            if (waiting) break;
            ++pos;  // noise: look for a frame from the next byte on
            continue;
        }
        if (!caughtUp) {
            CatchUp(now);
            caughtUp = true;
        }
        Reply reply;
        reply.requestSize = length;
        // A request a fault refuses (error status) must not take effect, as on a real board
        // that refuses it: the state before it is kept aside while such a fault is set.
        std::optional<BoardState> before;
        if (faults_.MayRefuse()) before = state_;
        taker->Answer(head, length, state_, reply);
        pos += length;
        faults_.Apply(reply, rng_);
        if (reply.refused && before) state_ = std::move(*before);
        if (!reply.bytes.empty() || reply.hangUp) replies.push_back(std::move(reply));
        // Nothing more is heard on a line that was just dropped.
        if (replies.size() && replies.back().hangUp) {
            pos = input_.size();
            break;
        }
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<long>(pos));
    return replies;
}

void VirtualBoard::CatchUp(Time now) {
    if (frozen_) return;
    const auto elapsed = std::min<Time>(now - lastAdvance_, kMaxCatchUp);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
    if (ms.count() <= 0) return;
    state_.pack.Advance(static_cast<uint32_t>(ms.count()));
    AdvanceProtection(state_, static_cast<uint32_t>(ms.count()));
    lastAdvance_ += ms;
    if (now - lastAdvance_ > kMaxCatchUp) lastAdvance_ = now;
}

void VirtualBoard::SetLineBaud(int baud) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.lineBaud = baud;
}

void VirtualBoard::AddFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.Add(fault);
}

void VirtualBoard::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.Clear();
}

std::vector<Fault> VirtualBoard::Faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_.List();
}

PackState VirtualBoard::Pack() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.pack.State();
}

void VirtualBoard::EditPack(const std::function<void(PackState&)>& edit) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.pack.Edit(edit);
}

void VirtualBoard::SetFrozen(bool frozen) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Thawing starts the clock from now rather than making up for the frozen time.
    if (frozen_ && !frozen) lastAdvance_ = NowNs();
    frozen_ = frozen;
}

bool VirtualBoard::Frozen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frozen_;
}

void VirtualBoard::Advance(uint32_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.pack.Advance(ms);
    AdvanceProtection(state_, ms);
}

void VirtualBoard::WithState(const std::function<void(BoardState&)>& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    fn(state_);
}

}  // namespace kxr::sim
