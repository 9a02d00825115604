/*
 * Reads operator fault lines for a virtual board and carries them out. ApplyFaultCommand handles
 * "clear" and "storeother" itself and passes every other line to ParseFaultCommand. That function
 * looks the first word up in kKinds, reads the kind's number when it takes one, then 'reg' and
 * 'count' pairs, and the resulting Fault goes to board.AddFault. Every number goes through
 * ParseNumber, each with its own upper bound.
 */
#include "sim/fault_commands.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "sim/virtual_board.h"

namespace kxr::sim {
namespace {

// 600000 ms is ten minutes; kMaxRegister bounds both 'reg' options, kMaxCount bounds 'count'.
constexpr unsigned long kMaxDelayMs = 600000;
constexpr unsigned long kMaxCount = 1000000;
constexpr unsigned long kMaxRegister = 0xFF;
constexpr unsigned long kMaxTruncate = 1000;

struct KindRow {
    const char* word;
    FaultKind kind;
    // delay sets both flags, since its number is required; truncate sets only takesNumber, so its
    // number may be left out. defaultCount is the count when no 'count' option is given.
    bool needsNumber;  // delay MS
    bool takesNumber;  // truncate [N]
    int defaultCount;
};

constexpr KindRow kKinds[] = {
    {"silence", FaultKind::Silence, false, false, kUntilCleared},
    {"delay", FaultKind::Delay, true, true, kUntilCleared},
    {"error", FaultKind::ErrorStatus, false, false, kUntilCleared},
    {"badsum", FaultKind::BadChecksum, false, false, kUntilCleared},
    {"truncate", FaultKind::Truncate, false, true, kUntilCleared},
    {"garbage", FaultKind::Garbage, false, false, kUntilCleared},
    // A dropped line is an event, not a state: once unless asked for more.
    {"hangup", FaultKind::HangUp, false, false, 1},
};

// Decimal, or hexadecimal with 0x.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long& value) {
    // A sign is refused because strtoul would accept it and negate, turning "-1" into a huge
    // value.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    // "0x" alone is not treated as hex; read as decimal it stops at 'x' and fails.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    value = std::strtoul(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    // end must reach the terminator, so "12ms" fails; errno catches overflow. "0x1F" gives 31.
    return errno == 0 && end && *end == '\0' && value <= max;
}

bool IsNumber(const std::string& text) {
    unsigned long ignored = 0;
    // The widest bound only asks whether the word is numeric, so "truncate 5000" fails as a bad
    // number rather than as an unknown option.
    return ParseNumber(text, ~0ul, ignored);
}

// "storeother reg R [value V]": writes to parameter register R are acknowledged but not kept.
std::string ApplyStoreOther(VirtualBoard& board, std::istringstream& in) {
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    unsigned long reg = 0, value = 0;
    bool haveValue = false;
    // Exactly one or two pairs, so words[i + 1] below always exists; a repeated option keeps its
    // last value.
    if (words.size() != 2 && words.size() != 4) return "error: storeother needs 'reg R'";
    for (size_t i = 0; i < words.size(); i += 2) {
        if (words[i] == "reg" && ParseNumber(words[i + 1], kMaxRegister, reg) &&
            reg >= kFirstParamReg && reg <= kLastParamReg)
            continue;
        if (words[i] == "reg") return "error: bad parameter register '" + words[i + 1] + "'";
        if (words[i] == "value" && ParseNumber(words[i + 1], 0xFFFF, value)) {
            haveValue = true;
            continue;
        }
        if (words[i] == "value") return "error: bad value '" + words[i + 1] + "'";
        return "error: unknown option '" + words[i] + "'";
    }
    // A reg still 0 means no 'reg' pair set it, as with "storeother value 5".
    if (reg == 0) return "error: storeother needs 'reg R'";
    board.WithState([&](BoardState& s) {
        s.params.storeOtherReg = static_cast<int>(reg);
        // -1 stands for no 'value' option, the same value "clear" writes to both fields.
        s.params.storeOtherValue = haveValue ? static_cast<int>(value) : -1;
    });
    return "ok";
}

}  // namespace

bool ParseFaultCommand(const std::string& line, Fault& fault, std::string& error) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) {
        error = "empty command";
        return false;
    }
    const KindRow* row = nullptr;
    for (const KindRow& k : kKinds)
        if (words[0] == k.word) row = &k;
    if (!row) {
        error = "unknown command '" + words[0] + "'";
        return false;
    }
    // The Fault is reset first, so nothing from the caller's earlier fault carries over.
    fault = Fault{};
    fault.kind = row->kind;
    fault.count = row->defaultCount;
    size_t i = 1;
    // The number is only taken when the next word is numeric; otherwise, for delay, "delay reg 3"
    // fails as needing milliseconds. "truncate 0" is refused, "delay 0" is allowed.
    if (row->takesNumber && i < words.size() && IsNumber(words[i])) {
        unsigned long v = 0;
        const unsigned long max = row->kind == FaultKind::Delay ? kMaxDelayMs : kMaxTruncate;
        if (!ParseNumber(words[i], max, v) || (row->kind == FaultKind::Truncate && v == 0)) {
            error = "bad number '" + words[i] + "'";
            return false;
        }
        fault.param = static_cast<uint32_t>(v);
        ++i;
    } else if (row->needsNumber) {
        error = std::string(row->word) + " needs a number of milliseconds";
        return false;
    }
    // The rest must be 'reg'/'count' pairs; a later pair overrides an earlier one of the same
    // name.
    for (; i < words.size(); i += 2) {
        if (i + 1 >= words.size()) {
            error = "'" + words[i] + "' needs a value";
            return false;
        }
        unsigned long v = 0;
        if (words[i] == "reg") {
            if (!ParseNumber(words[i + 1], kMaxRegister, v)) {
                error = "bad register '" + words[i + 1] + "'";
                return false;
            }
            fault.reg = static_cast<int>(v);
        } else if (words[i] == "count") {
            // A count of 0 is refused, so a fault always applies to at least one request.
            if (!ParseNumber(words[i + 1], kMaxCount, v) || v == 0) {
                error = "bad count '" + words[i + 1] + "'";
                return false;
            }
            fault.count = static_cast<int>(v);
        } else {
            error = "unknown option '" + words[i] + "'";
            return false;
        }
    }
    return true;
}

std::string ApplyFaultCommand(VirtualBoard& board, const std::string& line) {
    std::istringstream in(line);
    std::string first, rest;
    in >> first;
    // A blank line gets an empty answer, not an error.
    if (first.empty()) return {};
    if (first == "clear") {
        if (in >> rest) return "error: clear takes nothing";
        board.ClearFaults();
        // "clear" also ends any storeother, since that state is kept in the parameters rather than
        // as a Fault.
        board.WithState(
            [](BoardState& s) { s.params.storeOtherReg = s.params.storeOtherValue = -1; });
        return "ok";
    }
    if (first == "storeother") return ApplyStoreOther(board, in);
    Fault fault;
    std::string error;
    // The whole line is parsed again, first word included, to find the kind.
    if (!ParseFaultCommand(line, fault, error)) return "error: " + error;
    board.AddFault(fault);
    return "ok";
}

// Lists the kKinds words together with storeother and clear, both of which ApplyFaultCommand
// handles itself.
const char* FaultCommandHelp() {
    return "  silence          no answer\n"
           "  delay MS         answer MS milliseconds late\n"
           "  error            answer with the error status (0x80, no data)\n"
           "  badsum           answer with a wrong checksum\n"
           "  truncate [N]     send only the first N bytes of the answer (default: half)\n"
           "  garbage          send random bytes in place of the answer\n"
           "  hangup           drop the line; the board comes back on a new device\n"
           "  storeother reg R [value V]\n"
           "                   acknowledge writes to parameter register R but keep the old\n"
           "                   value (or V)\n"
           "  clear            remove every fault\n"
           "Each fault takes 'reg R' (only requests for register R, e.g. reg 0x03) and\n"
           "'count K' (only the next K requests; default: until cleared, hangup once).\n"
           "Faults add up: 'silence reg 0x03' and 'silence reg 0x04' leave only 0x05 answered.\n";
}

}  // namespace kxr::sim
