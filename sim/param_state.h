#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/pack_model.h"

namespace kxr::sim {

constexpr uint8_t kFirstParamReg = 0x10;
constexpr uint8_t kLastParamReg = 0x3F;
constexpr int kParamRegCount = kLastParamReg - kFirstParamReg + 1;
constexpr int kBoardTextCount = 3;      // 0xA0 manufacturer, 0xA1 model, 0xA2 bar code
constexpr int kBoardCounterCount = 11;  // 0xAA

// Protection conditions the board watches, in the order of its protection counters.
enum ProtectCounter {
    kShortCircuits,
    kChargeOverCurrents,
    kDischargeOverCurrents,
    kCellOverVoltages,
    kCellUnderVoltages,
    kChargeOverTemps,
    kChargeUnderTemps,
    kDischargeOverTemps,
    kDischargeUnderTemps,
    kPackOverVoltages,
    kPackUnderVoltages,
};

// The board's parameters, texts, protection counters and setting mode.
struct ParamBoardState {
    // A factory set that suits the pack: thresholds per cell scaled to its cell count,
    // capacity, cycles and date from the pack, one NTC bit per sensor.
    explicit ParamBoardState(const PackConfig& config);

    uint16_t Reg(uint8_t reg) const { return regs[reg - kFirstParamReg]; }
    void SetReg(uint8_t reg, uint16_t value) { regs[reg - kFirstParamReg] = value; }
    uint8_t High(uint8_t reg) const { return static_cast<uint8_t>(Reg(reg) >> 8); }
    uint8_t Low(uint8_t reg) const { return static_cast<uint8_t>(Reg(reg) & 0xFF); }

    std::array<uint16_t, kParamRegCount> regs{};     // 0x10 .. 0x3F
    std::array<std::string, kBoardTextCount> texts;  // bytes, as sent
    std::vector<uint16_t> counters;                  // answered by 0xAA, 2 bytes each
    std::vector<uint8_t> counterTail;                // further bytes after them (odd lengths)

    bool settingMode = false;
    // A board that acknowledges writes to this register but keeps another value: the one it
    // held, or `storeOtherValue` when that is 0..65535. -1: none.
    int storeOtherReg = -1;
    int storeOtherValue = -1;
    // What the registers held when the setting mode was entered: leaving without storing
    // puts it back.
    std::array<uint16_t, kParamRegCount> savedRegs{};
    std::array<std::string, kBoardTextCount> savedTexts;

    // What happened, for tests.
    int entries = 0;
    int stores = 0;
    int discards = 0;
    int refusedWrites = 0;

    // Protection: the bits this board raised in the pack's status, and for each condition how
    // long it has held (to trigger) or how long the protection has lasted (to release).
    uint16_t raisedBits = 0;
    std::array<uint32_t, kBoardCounterCount> heldMs{};
    std::array<uint32_t, kBoardCounterCount> activeMs{};
};

}  // namespace kxr::sim
