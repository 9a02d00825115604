#include "sim/param_registers.h"

#include <algorithm>

#include "link/pack_status.h"
#include "link/register_map.h"
#include "sim/board_state.h"

namespace kxr::sim {
namespace {

// Per-cell thresholds of the factory set (mV); the pack's are these times the cell count.
constexpr uint16_t kCellOvpMv = 3650;
constexpr uint16_t kCellOvpReleaseMv = 3450;
constexpr uint16_t kCellUvpMv = 2500;
constexpr uint16_t kCellUvpReleaseMv = 2800;
constexpr uint16_t kHardCellOvpMv = 3750;
constexpr uint16_t kHardCellUvpMv = 2300;
constexpr uint16_t kChargeOverCurrent = 1000;             // 10 mA: 10 A
constexpr uint16_t kDischargeOverCurrent = 65536 - 2000;  // negated 10 mA: 20 A
constexpr uint16_t kTenthsK(int celsius) {
    return static_cast<uint16_t>(celsius * 10 + kKelvinZeroTenths);
}
constexpr uint16_t Pair(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(high << 8 | low);
}

constexpr uint8_t kMinPackNum = 3;  // the cell counts the tool's list offers
constexpr uint8_t kMaxPackNum = 30;
constexpr uint16_t kCounterMax = 0xFFFF;
constexpr uint32_t kMsPerSecond = 1000;

// Short-circuit thresholds (mV across the sense resistor) by list position, and the enable bit.
constexpr int kScThresholdMv[] = {22, 33, 44, 56, 67, 78, 89, 100};
constexpr uint8_t kScEnableBit = 0x80;

// Protection status bits, as the pack reports them.
constexpr int kProtectBit[kBoardCounterCount] = {
    10,  // short circuit
    8,   // charge over-current
    9,   // discharge over-current
    0,   // cell over-voltage
    1,   // cell under-voltage
    4,   // charge high temperature
    5,   // charge low temperature
    6,   // discharge high temperature
    7,   // discharge low temperature
    2,   // pack over-voltage
    3,   // pack under-voltage
};

size_t TextIndex(uint8_t reg) {
    return static_cast<size_t>(reg - reg::kFirstText);
}

}  // namespace

ParamBoardState::ParamBoardState(const PackConfig& c) : counters(kBoardCounterCount, 0) {
    const int cells = std::max(c.cells, 0);
    auto pack = [cells](uint16_t cellMv) { return static_cast<uint16_t>(cellMv * cells / 10); };
    SetReg(0x10, c.fullCapacity);
    SetReg(0x11, static_cast<uint16_t>(c.fullCapacity * 8 / 10));
    SetReg(0x12, kCellOvpReleaseMv);
    SetReg(0x13, kCellUvpMv);
    SetReg(0x14, 1);  // 0.1 % a month
    SetReg(0x15, c.productionDate);
    SetReg(0x16, 1);
    SetReg(0x17, c.cycles);
    SetReg(0x18, kTenthsK(65));
    SetReg(0x19, kTenthsK(55));
    SetReg(0x1A, kTenthsK(0));
    SetReg(0x1B, kTenthsK(5));
    SetReg(0x1C, kTenthsK(70));
    SetReg(0x1D, kTenthsK(60));
    SetReg(0x1E, kTenthsK(-10));
    SetReg(0x1F, kTenthsK(0));
    SetReg(0x20, pack(kCellOvpMv));
    SetReg(0x21, pack(kCellOvpReleaseMv));
    SetReg(0x22, pack(kCellUvpMv));
    SetReg(0x23, pack(kCellUvpReleaseMv));
    SetReg(0x24, kCellOvpMv);
    SetReg(0x25, kCellOvpReleaseMv);
    SetReg(0x26, kCellUvpMv);
    SetReg(0x27, kCellUvpReleaseMv);
    SetReg(0x28, kChargeOverCurrent);
    SetReg(0x29, kDischargeOverCurrent);
    SetReg(0x2A, 3400);  // balancing from 3400 mV ...
    SetReg(0x2B, 20);    // ... for cells 20 mV above the lowest
    SetReg(0x2C, 25);    // 2.5 mOhm
    SetReg(0x2D, 0x02);  // load detection on
    SetReg(0x2E, static_cast<uint16_t>((1u << std::clamp(c.sensors, 0, 8)) - 1));
    SetReg(0x2F, static_cast<uint16_t>(cells));
    SetReg(0x30, 10);
    SetReg(0x31, 10);
    SetReg(0x32, 3350);
    SetReg(0x33, 3300);
    SetReg(0x34, 3250);
    SetReg(0x35, 3200);
    SetReg(0x36, kHardCellOvpMv);
    SetReg(0x37, kHardCellUvpMv);
    SetReg(0x38, Pair(0x1D, 0x68));  // SC 400 us at 78 mV; second level 640 ms at 31 mV
    SetReg(0x39, Pair(0xB0, 5));     // hardware delays 8 s and 8 s; SC release 5 s
    SetReg(0x3A, Pair(5, 5));        // charge under-/over-temperature delays
    SetReg(0x3B, Pair(5, 4));        // discharge under-/over-temperature delays
    SetReg(0x3C, Pair(5, 5));        // pack under-/over-voltage delays
    SetReg(0x3D, Pair(5, 5));        // cell under-/over-voltage delays
    SetReg(0x3E, Pair(5, 15));       // charge over-current delay and release
    SetReg(0x3F, Pair(5, 32));       // discharge over-current delay and release
    texts = {"ZORVA", "VB-" + std::to_string(cells) + "S", "VB0000001"};
    savedRegs = regs;
    savedTexts = texts;
}

RegisterAnswer EnterSettingMode(BoardState& state, const RegisterRequest& request) {
    ParamBoardState& p = state.params;
    if (request.length != 2 || request.Value() != reg::kEnterSettingValue)
        return RegisterAnswer::Refused();
    // Entering again (a read that never left) keeps what was stored at the first entry.
    if (!p.settingMode) {
        p.savedRegs = p.regs;
        p.savedTexts = p.texts;
    }
    p.settingMode = true;
    ++p.entries;
    return RegisterAnswer::Ok();
}

RegisterAnswer LeaveSettingMode(BoardState& state, const RegisterRequest& request) {
    ParamBoardState& p = state.params;
    if (request.length != 2) return RegisterAnswer::Refused();
    const uint16_t value = request.Value();
    if (value != reg::kLeaveStoreValue && value != reg::kLeaveDiscardValue)
        return RegisterAnswer::Refused();
    // Leaving when not in the mode is harmless: the control page sends it as a command.
    if (!p.settingMode) return RegisterAnswer::Ok();
    p.settingMode = false;
    if (value == reg::kLeaveDiscardValue) {
        p.regs = p.savedRegs;
        p.texts = p.savedTexts;
        ++p.discards;
        return RegisterAnswer::Ok();
    }
    ++p.stores;
    // The cell count follows a stored "Pack Num" the pack can have.
    const uint16_t packNum = p.Reg(0x2F);
    if (packNum != p.savedRegs[0x2F - kFirstParamReg] && packNum >= kMinPackNum &&
        packNum <= kMaxPackNum &&
        static_cast<size_t>(packNum) != state.pack.State().cellMv.size()) {
        state.pack.Edit([packNum](PackState& s) {
            uint32_t sum = 0;
            for (uint16_t mv : s.cellMv) sum += mv;
            const uint16_t average =
                s.cellMv.empty() ? 3300 : static_cast<uint16_t>(sum / s.cellMv.size());
            s.cellMv.resize(packNum, average);
        });
    }
    p.savedRegs = p.regs;
    p.savedTexts = p.texts;
    return RegisterAnswer::Ok();
}

RegisterAnswer ParamWord(BoardState& state, const RegisterRequest& request) {
    ParamBoardState& p = state.params;
    if (!request.IsWrite()) {
        const uint16_t v = p.Reg(request.reg);
        return RegisterAnswer::WithData(
            {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)});
    }
    if (!p.settingMode || request.length != 2) {
        ++p.refusedWrites;
        return RegisterAnswer::Refused();
    }
    if (request.reg != p.storeOtherReg)
        p.SetReg(request.reg, request.Value());
    else if (p.storeOtherValue >= 0)
        p.SetReg(request.reg, static_cast<uint16_t>(p.storeOtherValue));
    return RegisterAnswer::Ok();
}

RegisterAnswer ParamText(BoardState& state, const RegisterRequest& request) {
    ParamBoardState& p = state.params;
    std::string& text = p.texts[TextIndex(request.reg)];
    if (!request.IsWrite()) {
        // The count byte, then the characters; a block carries at most 255 bytes.
        const size_t n = std::min<size_t>(text.size(), 254);
        std::vector<uint8_t> data{static_cast<uint8_t>(n)};
        data.insert(data.end(), text.begin(), text.begin() + static_cast<long>(n));
        return RegisterAnswer::WithData(std::move(data));
    }
    // A write carries the same form: the count, then the characters.
    if (!p.settingMode || request.length < 1 || request.data[0] > request.length - 1) {
        ++p.refusedWrites;
        return RegisterAnswer::Refused();
    }
    text.assign(request.data + 1, request.data + 1 + request.data[0]);
    return RegisterAnswer::Ok();
}

RegisterAnswer ProtectCounters(BoardState& state, const RegisterRequest&) {
    const ParamBoardState& p = state.params;
    std::vector<uint8_t> data;
    for (uint16_t c : p.counters) {
        data.push_back(static_cast<uint8_t>(c >> 8));
        data.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    data.insert(data.end(), p.counterTail.begin(), p.counterTail.end());
    if (data.size() > 255) data.resize(255);
    return RegisterAnswer::WithData(std::move(data));
}

namespace {

// One watched condition: whether it holds now, whether its protection may end now, and its
// delays in seconds. A release delay of -1 means the protection ends by its release test.
struct Watch {
    bool trigger;
    bool release;
    uint32_t delayS;
    int releaseDelayS;
};

}  // namespace

void AdvanceProtection(BoardState& state, uint32_t ms) {
    ParamBoardState& p = state.params;
    const PackState& s = state.pack.State();
    if (ms == 0) return;

    const int current = s.current;  // 10 mA, positive while charging
    uint16_t maxCell = 0, minCell = 0, maxTemp = 0, minTemp = 0;
    if (!s.cellMv.empty()) {
        maxCell = *std::max_element(s.cellMv.begin(), s.cellMv.end());
        minCell = *std::min_element(s.cellMv.begin(), s.cellMv.end());
    }
    const bool temps = !s.temperature.empty();
    if (temps) {
        maxTemp = *std::max_element(s.temperature.begin(), s.temperature.end());
        minTemp = *std::min_element(s.temperature.begin(), s.temperature.end());
    }
    const bool cells = !s.cellMv.empty();
    const bool charging = current > 0, discharging = current < 0;
    const int dischargeLimit = 65536 - p.Reg(0x29);  // 10 mA
    // Short circuit: a discharge current whose drop across the sense resistor passes the
    // threshold, when the double protection is on. I (10 mA) * R (0.1 mOhm) / 1000 = mV.
    const uint8_t scBits = p.High(0x38);
    const int scMv = kScThresholdMv[scBits & 0x07];
    const bool shortCircuit = (scBits & kScEnableBit) && discharging &&
                              static_cast<long>(-current) * p.Reg(0x2C) / 1000 >= scMv;

    const Watch watches[kBoardCounterCount] = {
        {shortCircuit, false, 0, p.Low(0x39)},
        {current > p.Reg(0x28), false, p.High(0x3E), p.Low(0x3E)},
        {discharging && -current > dischargeLimit, false, p.High(0x3F), p.Low(0x3F)},
        {cells && maxCell > p.Reg(0x24), maxCell < p.Reg(0x25), p.Low(0x3D), -1},
        {cells && minCell<p.Reg(0x26), minCell> p.Reg(0x27), p.High(0x3D), -1},
        {temps && charging && maxTemp > p.Reg(0x18), maxTemp < p.Reg(0x19), p.Low(0x3A), -1},
        {temps && charging && minTemp<p.Reg(0x1A), minTemp> p.Reg(0x1B), p.High(0x3A), -1},
        {temps && discharging && maxTemp > p.Reg(0x1C), maxTemp < p.Reg(0x1D), p.Low(0x3B), -1},
        {temps && discharging && minTemp<p.Reg(0x1E), minTemp> p.Reg(0x1F), p.High(0x3B), -1},
        {s.packVoltage > p.Reg(0x20), s.packVoltage < p.Reg(0x21), p.Low(0x3C), -1},
        {cells && s.packVoltage<p.Reg(0x22), s.packVoltage> p.Reg(0x23), p.High(0x3C), -1},
    };

    uint16_t bits = p.raisedBits;
    for (int i = 0; i < kBoardCounterCount; ++i) {
        const Watch& w = watches[i];
        const uint16_t mask = static_cast<uint16_t>(1u << kProtectBit[i]);
        if (!(bits & mask)) {
            p.heldMs[i] = w.trigger ? p.heldMs[i] + ms : 0;
            if (w.trigger && p.heldMs[i] >= w.delayS * kMsPerSecond) {
                bits |= mask;
                p.heldMs[i] = 0;
                p.activeMs[i] = 0;
                if (static_cast<size_t>(i) < p.counters.size() &&
                    p.counters[static_cast<size_t>(i)] < kCounterMax)
                    ++p.counters[static_cast<size_t>(i)];
            }
            continue;
        }
        p.activeMs[i] += ms;
        const bool ends =
            w.releaseDelayS < 0
                ? w.release
                : p.activeMs[i] >= static_cast<uint32_t>(w.releaseDelayS) * kMsPerSecond;
        if (ends) bits &= static_cast<uint16_t>(~mask);
    }

    if (bits == p.raisedBits) return;
    const uint16_t previous = p.raisedBits;
    p.raisedBits = bits;
    // Only the bits this board raised are taken back; a status set by hand stays.
    state.pack.Edit([previous, bits](PackState& ps) {
        ps.protectStatus = static_cast<uint16_t>((ps.protectStatus & ~previous) | bits);
    });
}

}  // namespace kxr::sim
