#pragma once
#include <cstdint>

namespace kxr {

// Every board register the tool uses, with what is sent or expected there.
namespace reg {
constexpr uint8_t kEnterSetting = 0x00;     // write 0x3A6C
constexpr uint8_t kLeaveSetting = 0x01;     // write 0x0000 (discard) or 0x2828 (store)
constexpr uint8_t kStartLoader = 0x02;      // write 0x4E71 (the answer is not examined)
constexpr uint8_t kBasicInfo = 0x03;        // block, 23 + 2 * sensors bytes
constexpr uint8_t kCellVoltages = 0x04;     // block, 2 bytes per cell, mV
constexpr uint8_t kHardwareVersion = 0x05;  // block, text
constexpr uint8_t kFirstWordParam = 0x10;   // read, one 16-bit parameter each
constexpr uint8_t kLastWordParam = 0x37;
constexpr uint8_t kNtcMask = 0x2E;             // a word parameter, also read by the calibration
constexpr uint8_t kFirstBytePairParam = 0x38;  // read, two 8-bit parameters each
constexpr uint8_t kLastBytePairParam = 0x3F;
constexpr uint8_t kFirstText = 0xA0;  // block, counted texts
constexpr uint8_t kLastText = 0xA2;
constexpr uint8_t kProtectCounters = 0xAA;  // block, protection counters, 2 bytes each
constexpr uint8_t kFirstCurrentCal = 0xAD;  // write, current calibration points, mA
constexpr uint8_t kLastCurrentCal = 0xAF;
constexpr uint8_t kFirstCellCal = 0xB0;  // write, cell voltage references, mV
constexpr uint8_t kLastCellCal = 0xCF;
constexpr uint8_t kFirstTempCal = 0xD0;  // write, temperature references, 0.1 K
constexpr uint8_t kLastTempCal = 0xD7;
constexpr uint8_t kSetCapacity = 0xE0;     // write, remaining capacity, 10 mAh
constexpr uint8_t kFetControl = 0xE1;      // write, FET switch-off mask
constexpr uint8_t kBalanceControl = 0xE2;  // write, balancing command 1, 2 or 3

constexpr uint16_t kEnterSettingValue = 0x3A6C;
constexpr uint16_t kLeaveDiscardValue = 0x0000;
constexpr uint16_t kLeaveStoreValue = 0x2828;
constexpr uint16_t kStartLoaderValue = 0x4E71;

// What a register holds, in a few words (the frame trace names every register it shows).
constexpr const char* Name(uint8_t r) {
    if (r == kEnterSetting) return "enter setting mode";
    if (r == kLeaveSetting) return "leave setting mode";
    if (r == kStartLoader) return "start loader";
    if (r == kBasicInfo) return "basic info";
    if (r == kCellVoltages) return "cell voltages";
    if (r == kHardwareVersion) return "hardware version";
    if (r == kNtcMask) return "NTC mask";
    if (r >= kFirstWordParam && r <= kLastWordParam) return "parameter";
    if (r >= kFirstBytePairParam && r <= kLastBytePairParam) return "parameter pair";
    if (r >= kFirstText && r <= kLastText) return "text";
    if (r == kProtectCounters) return "protection counters";
    if (r >= kFirstCurrentCal && r <= kLastCurrentCal) return "current calibration";
    if (r >= kFirstCellCal && r <= kLastCellCal) return "cell calibration";
    if (r >= kFirstTempCal && r <= kLastTempCal) return "temperature calibration";
    if (r == kSetCapacity) return "remaining capacity";
    if (r == kFetControl) return "FET control";
    if (r == kBalanceControl) return "balance control";
    return "unknown register";
}
}  // namespace reg

}  // namespace kxr
