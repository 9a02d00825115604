#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kxr {

// A text register's image: element 0 is the character count, elements 1..31 the characters.
constexpr int kTextElements = 32;
constexpr int kMaxTextChars = kTextElements - 1;
constexpr int kProtectCounterCount = 11;

// The in-memory image of every parameter register, in raw register units. Zeroed before
// every read, every file load and the conversion that precedes a save. The field names are
// the parameter file's keys.
struct ParamRecord {
    // Word registers 0x10..0x2B, in register order.
    uint32_t DesignCapacity = 0;       // 0x10, 10 mAh
    uint32_t CycleCapacity = 0;        // 0x11, 10 mAh
    uint32_t FullChargeVol = 0;        // 0x12, mV
    uint32_t ChargeEndVol = 0;         // 0x13, mV
    uint32_t DischargingRate = 0;      // 0x14, 0.1 %
    uint32_t ManufactureDate = 0;      // 0x15, packed date
    uint32_t SerialNumber = 0;         // 0x16
    uint32_t CycleCount = 0;           // 0x17
    uint32_t ChgOverTemp = 0;          // 0x18, 0.1 K
    uint32_t ChgOTRelease = 0;         // 0x19
    uint32_t ChgLowTemp = 0;           // 0x1A
    uint32_t ChgUTRelease = 0;         // 0x1B
    uint32_t DisOverTemp = 0;          // 0x1C
    uint32_t DsgOTRelease = 0;         // 0x1D
    uint32_t DisLowTemp = 0;           // 0x1E
    uint32_t DsgUTRelease = 0;         // 0x1F
    uint32_t PackOverVoltage = 0;      // 0x20, 10 mV
    uint32_t PackOVRelease = 0;        // 0x21
    uint32_t PackUnderVoltage = 0;     // 0x22
    uint32_t PackUVRelease = 0;        // 0x23
    uint32_t CellOverVoltage = 0;      // 0x24, mV
    uint32_t CellOVRelease = 0;        // 0x25
    uint32_t CellUnderVoltage = 0;     // 0x26
    uint32_t CellUVRelease = 0;        // 0x27
    uint32_t OverChargeCurrent = 0;    // 0x28, 10 mA
    uint32_t OverDisCurrent = 0;       // 0x29, 10 mA negated
    uint32_t BalanceStartVoltage = 0;  // 0x2A, mV
    uint32_t BalanceWindow = 0;        // 0x2B, mV
    // Word registers 0x36, 0x37.
    uint32_t HardCellOverVoltage = 0;   // 0x36, mV
    uint32_t HardCellUnderVoltage = 0;  // 0x37, mV
    // Byte-pair registers 0x38..0x3F: high byte, then low byte.
    uint16_t HardChgOverCurrent = 0;  // 0x38 high
    uint16_t HardDsgOverCurrent = 0;  // 0x38 low
    uint16_t HardTime = 0;            // 0x39 high
    uint16_t SCReleaseTime = 0;       // 0x39 low
    uint16_t ChgUTDelay = 0;          // 0x3A high
    uint16_t ChgOTDelay = 0;          // 0x3A low
    uint16_t DsgUTDelay = 0;          // 0x3B high
    uint16_t DsgOTDelay = 0;          // 0x3B low
    uint16_t PackUVDelay = 0;         // 0x3C high
    uint16_t PackOVDelay = 0;         // 0x3C low
    uint16_t CellUVDelay = 0;         // 0x3D high
    uint16_t CellOVDelay = 0;         // 0x3D low
    uint16_t ChgOCDelay = 0;          // 0x3E high
    uint16_t ChgOCRDelay = 0;         // 0x3E low
    uint16_t DsgOCDelay = 0;          // 0x3F high
    uint16_t DsgOCRDelay = 0;         // 0x3F low
    // Word registers 0x2C..0x35.
    uint32_t SenseResistor = 0;      // 0x2C, 0.1 mOhm
    uint32_t BatteryConfig = 0;      // 0x2D, bit field
    uint32_t NtcConfig = 0;          // 0x2E, bit field
    uint32_t PackNum = 0;            // 0x2F, cells
    uint32_t fet_ctrl_time_set = 0;  // 0x30, s
    uint32_t led_disp_time_set = 0;  // 0x31, s
    uint32_t VoltageCap80 = 0;       // 0x32, mV
    uint32_t VoltageCap60 = 0;       // 0x33
    uint32_t VoltageCap40 = 0;       // 0x34
    uint32_t VoltageCap20 = 0;       // 0x35
    // Counted texts 0xA0..0xA2 (code page 936 bytes, one per element).
    uint16_t ManufacturerName[kTextElements] = {};
    uint16_t DeviceName[kTextElements] = {};
    uint8_t BarCode[kTextElements] = {};
    // Protection counters of register 0xAA; never written, not in the parameter file.
    uint32_t ProtectCounters[kProtectCounterCount] = {};
};

// Zeroes every field.
void ZeroRecord(ParamRecord& r);
bool operator==(const ParamRecord& a, const ParamRecord& b);

// The three texts, addressed by register order (0 = 0xA0, 1 = 0xA1, 2 = 0xA2).
constexpr int kTextCount = 3;
// Characters 1..count as bytes; the count is taken as at most 31 and each element's low byte
// is the character.
std::string RecordText(const ParamRecord& r, int text);
// Stores `bytes` as count and characters, cut at 31 characters; the rest of the text is
// zeroed.
void SetRecordText(ParamRecord& r, int text, std::string_view bytes);
// Stores a counted text as a block read delivers it: data[0] is the text's own count, then
// its characters. Elements beyond 31 characters are dropped, and the count is lowered to the
// number of characters actually stored, so the record never claims more than it holds.
void StoreCountedText(ParamRecord& r, int text, const uint8_t* data, int length);
// Counters from 2-byte values (high byte first): length / 2 values, the first 11 kept.
void StoreProtectCounters(ParamRecord& r, const uint8_t* data, int length);

}  // namespace kxr
