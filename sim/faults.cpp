/*
 * Turns faults into text and applies the active ones to each board reply. FaultSet::Apply walks
 * the faults in the order they were added and lets every one whose register matches change the
 * same Reply in turn, so later faults see what earlier ones did (a Garbage after a Silence finds
 * no bytes left). A fault with a positive count loses one each time it applies and is erased when
 * that reaches zero, while kUntilCleared never counts down.
 */
#include "sim/faults.h"

#include <algorithm>
#include <cstdio>

#include "link/frame.h"

namespace kxr::sim {

const char* FaultName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Silence:
            return "silence";
        case FaultKind::Delay:
            return "delay";
        case FaultKind::ErrorStatus:
            return "error";
        case FaultKind::BadChecksum:
            return "badsum";
        case FaultKind::Truncate:
            return "truncate";
        case FaultKind::Garbage:
            return "garbage";
        case FaultKind::HangUp:
            return "hangup";
    }
    return "?";
}

// The delay is always printed and a truncate length only when set, since 0 there means halving;
// {Truncate, 5, reg 0x21, count 2} gives "truncate 5 reg 0x21 count 2".
std::string DescribeFault(const Fault& f) {
    std::string s = FaultName(f.kind);
    if (f.kind == FaultKind::Delay || (f.kind == FaultKind::Truncate && f.param > 0))
        s += " " + std::to_string(f.param);
    if (f.reg != kAllRegisters) {
        char buf[8];
        std::snprintf(buf, sizeof(buf), "0x%02X", f.reg);
        s += std::string(" reg ") + buf;
    }
    if (f.count != kUntilCleared) s += " count " + std::to_string(f.count);
    return s;
}

bool FaultSet::MayRefuse() const {
    for (const Fault& f : faults_)
        if (f.kind == FaultKind::ErrorStatus) return true;
    return false;
}

void FaultSet::Apply(Reply& reply, std::mt19937& rng) {
    for (auto it = faults_.begin(); it != faults_.end();) {
        Fault& f = *it;
        // A fault for one register passes over replies for other registers, and its count stays as
        // it is.
        if (f.reg != kAllRegisters && f.reg != reply.reg) {
            ++it;
            continue;
        }
        std::vector<uint8_t>& b = reply.bytes;
        switch (f.kind) {
            case FaultKind::Silence:
                b.clear();
                break;
            case FaultKind::Delay:
                reply.delayMs += f.param;
                break;
            case FaultKind::ErrorStatus:
                // A reply with a negative register is left as it was, though the count below still
                // drops.
                if (reply.reg >= 0) {
                    b.assign(kResponseHeaderSize + kResponseTrailerSize, 0);
                    BuildResponse(static_cast<uint8_t>(reply.reg), kStatusErrorBit, nullptr, 0,
                                  b.data());
                    reply.refused = true;
                }
                break;
            case FaultKind::BadChecksum:
                // The byte before the end is the checksum's low byte (a CRC's, for frames
                // that end in one): changing it can never leave a match.
                if (b.size() >= 2) b[b.size() - 2] = static_cast<uint8_t>(b[b.size() - 2] + 1);
                break;
            case FaultKind::Truncate: {
                // Always cut something: at most all bytes but the last.
                if (b.empty()) break;
                // With param 0 a 9-byte reply keeps 4 bytes, and with param 20 it keeps 8. A
                // 1-byte reply is always cut to nothing.
                const size_t keep =
                    f.param > 0 ? std::min<size_t>(f.param, b.size() - 1) : b.size() / 2;
                b.resize(keep);
                break;
            }
            case FaultKind::Garbage:
                for (uint8_t& byte : b) byte = static_cast<uint8_t>(rng() & 0xFF);
                break;
            case FaultKind::HangUp:
                b.clear();
                reply.hangUp = true;
                break;
        }
        // The count drops even when an earlier fault has already emptied the reply.
        if (f.count > 0 && --f.count == 0) {
            it = faults_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kxr::sim
