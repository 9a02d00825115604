#pragma once
#include <cstdint>
#include <vector>

namespace kxr {

// Every board register the tool uses, in one table.
enum class RegisterOp { Write, Read, Block };

struct RegisterRange {
    uint8_t first;
    uint8_t last;
    RegisterOp op;
    const char* content;  // what is sent or expected, with its unit
    const char* usedBy;   // the part of the tool that uses it
};

namespace reg {
constexpr uint8_t kEnterSetting = 0x00;   // write 0x3A6C
constexpr uint8_t kLeaveSetting = 0x01;   // write 0x0000 (discard) or 0x2828 (store)
constexpr uint8_t kStartLoader = 0x02;    // write 0x4E71
constexpr uint8_t kBasicInfo = 0x03;      // block, 23 + 2 * sensors bytes
constexpr uint8_t kCellVoltages = 0x04;   // block, 2 bytes per cell, mV
constexpr uint8_t kHardwareVersion = 0x05;  // block, text
constexpr uint8_t kFirstWordParam = 0x10;
constexpr uint8_t kLastWordParam = 0x37;
constexpr uint8_t kNtcMask = 0x2E;
constexpr uint8_t kFirstBytePairParam = 0x38;
constexpr uint8_t kLastBytePairParam = 0x3F;
constexpr uint8_t kFirstText = 0xA0;
constexpr uint8_t kLastText = 0xA2;
constexpr uint8_t kProtectCounters = 0xAA;
constexpr uint8_t kFirstCurrentCal = 0xAD;
constexpr uint8_t kLastCurrentCal = 0xAF;
constexpr uint8_t kFirstCellCal = 0xB0;
constexpr uint8_t kLastCellCal = 0xCF;
constexpr uint8_t kFirstTempCal = 0xD0;
constexpr uint8_t kLastTempCal = 0xD7;
constexpr uint8_t kSetCapacity = 0xE0;
constexpr uint8_t kFetControl = 0xE1;
constexpr uint8_t kBalanceControl = 0xE2;

constexpr uint16_t kEnterSettingValue = 0x3A6C;
constexpr uint16_t kLeaveDiscardValue = 0x0000;
constexpr uint16_t kLeaveStoreValue = 0x2828;
constexpr uint16_t kStartLoaderValue = 0x4E71;
}  // namespace reg

const std::vector<RegisterRange>& RegisterMap();
// The row that holds `reg`, or nullptr.
const RegisterRange* FindRegister(uint8_t reg);

}  // namespace kxr
