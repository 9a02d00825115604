/*
 * Compares two parameter records and turns each raw register difference into lines a user can
 * read. DifferingRegisters compares the 16-bit value each register step carries. DiffParams
 * renders both records as page values and, for each differing register, lists the controls of that
 * register's step whose shown strings differ, or one raw line when none do. Texts and protection
 * counters are compared on their own and only named as not written.
 */
#include "params/param_diff.h"

#include <cstring>

#include "params/page_values.h"
#include "params/param_table.h"

namespace kxr {
namespace {

bool BelongsTo(const PageControl& c, const ReadStep& s) {
    // A control without a parameter never matches. A byte-pair step matches the controls of both
    // its High and its Low entry.
    return c.param && (c.param == s.first || c.param == s.second);
}

}  // namespace

std::vector<RegisterChange> DifferingRegisters(const ParamRecord& a, const ParamRecord& b) {
    std::vector<RegisterChange> out;
    // A byte pair compares as one packed value, so a difference in either half gives a single
    // change.
    for (const ReadStep& s : ParamReadSteps()) {
        if (!IsRegisterStep(s)) continue;
        const uint16_t va = RegisterValue(a, s), vb = RegisterValue(b, s);
        if (va != vb) out.push_back(RegisterChange{s.reg, va, vb});
    }
    return out;
}

ParamDiff DiffParams(const ParamRecord& board, const ParamRecord& target) {
    ParamDiff d;
    d.registers = DifferingRegisters(board, target);
    PageValues shownBoard, shownTarget;
    ShowRecord(board, shownBoard);
    ShowRecord(target, shownTarget);
    for (const RegisterChange& change : d.registers) {
        const ReadStep* step = nullptr;
        for (const ReadStep& s : ParamReadSteps())
            if (s.reg == change.reg && IsRegisterStep(s)) step = &s;
        const size_t before = d.shown.size();
        for (const PageControl& c : PageControls()) {
            if (!BelongsTo(c, *step)) continue;
            std::string a = ShownControlValue(shownBoard, c), b = ShownControlValue(shownTarget, c);
            if (a != b)
                d.shown.push_back(ShownChange{change.reg, ControlName(c.group, c.label),
                                              c.unit ? c.unit : "", std::move(a), std::move(b)});
        }
        // Nothing was added when every control of the register shows the same string in both
        // records. The register then gets one line under its first entry's key, with raw numbers
        // such as 4 and 5.
        if (d.shown.size() == before)
            d.shown.push_back(ShownChange{change.reg, step->first->key, "raw",
                                          std::to_string(change.board),
                                          std::to_string(change.target)});
    }
    for (const ParamDef& p : ParamTable())
        if (p.part == RegPart::Text && RecordText(board, p.text) != RecordText(target, p.text))
            d.notWritten.push_back(p.label);
    if (std::memcmp(board.ProtectCounters, target.ProtectCounters, sizeof board.ProtectCounters))
        d.notWritten.push_back("Protected Count");
    return d;
}

}  // namespace kxr
