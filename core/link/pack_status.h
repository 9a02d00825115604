#pragma once
#include <cstdint>
#include <string>

namespace kxr {

constexpr int kMaxCells = 32;
constexpr int kMaxTemps = 8;
constexpr int kMaxHardwareVersion = 34;
constexpr int kKelvinZeroTenths = 2731;  // 0 degrees C in 0.1 K

// Protection status bits, in bit order 0..12, with the pack view's labels.
constexpr int kProtectionLabelCount = 13;
extern const char* const kProtectionLabels[kProtectionLabelCount];
// A bit's label as a stable snake_case key for machines ("CellOverVoltage:" is
// "cell_over_voltage", "AFE Error:" is "afe_error"); empty outside 0..12.
std::string ProtectionKey(int bit);

// The board's live state, in raw register units, as the monitoring pass decodes it.
struct PackStatus {
    uint16_t CellVoltage[kMaxCells] = {};  // mV, cell 1 first
    uint16_t Temperature[kMaxTemps] = {};  // 0.1 K
    uint8_t CellCount = 0;
    uint8_t TempCount = 0;
    uint32_t PackVoltage = 0;     // 10 mV
    uint32_t Current = 0;         // raw 16 bits; bit 15 is the sign; 10 mA
    uint32_t RemainCapacity = 0;  // 10 mAh
    uint32_t FullCapacity = 0;    // 10 mAh
    uint8_t RSOC = 0;             // percent
    uint32_t Cycle = 0;
    uint16_t SoftVersion = 0;
    uint16_t ProductionDate = 0;  // packed: year-2000 << 9 | month << 5 | day
    uint16_t ProtectStatus = 0;
    uint32_t BalanceStatus = 0;  // cell 1 = bit 0
    uint8_t FetStatus = 0;       // bit 0 charge, bit 1 discharge
    uint8_t HardwareVersionLength = 0;
    char HardwareVersion[kMaxHardwareVersion] = {};
};

// The one process-wide record, written only by the monitoring pass.
extern PackStatus g_PackStatus;

// Decoders take the block as ReadBlock delivers it: block[0] = data length, data from block[1].
void DecodeBasicInfo(PackStatus& s, const uint8_t* block);        // register 0x03
void DecodeCellVoltages(PackStatus& s, const uint8_t* block);     // register 0x04
void DecodeHardwareVersion(PackStatus& s, const uint8_t* block);  // register 0x05

// Values derived by the readers; never stored in the record.
struct CellStats {
    uint32_t highestMv = 0;
    uint32_t lowestMv = 0;
    int32_t differenceMv = 0;
    uint32_t viewAverageMv = 0;  // PackVoltage * 10 / CellCount (0 cells: 0)
    uint32_t logAverageMv = 0;   // sum of cells / CellCount (0 cells: 0)
};
// Highest and lowest start from cell 1 (with 0 cells both are CellVoltage[0]).
CellStats ComputeCellStats(const PackStatus& s);

int SignedCurrent(const PackStatus& s);      // 10 mA counts, -32768..32767
double CurrentAmps(const PackStatus& s);     // signed current * 0.01
double PackVolts(const PackStatus& s);       // PackVoltage * 0.01
double TemperatureC(uint16_t tenthsKelvin);  // (value - 2731) * 0.1
int ShownTempCount(const PackStatus& s);     // TempCount, at most 8
int ShownCellCount(const PackStatus& s);     // CellCount, at most 32
bool ChargeFetOn(const PackStatus& s);
bool DischargeFetOn(const PackStatus& s);

// The pack view's figures: "%0.2f" of the pack voltage in V and of the signed current in A,
// "%0.3f" of a millivolt value in V, "%0.1f" of a temperature in degrees C.
std::string FormatPackVolts(const PackStatus& s);
std::string FormatCurrentAmps(const PackStatus& s);
std::string FormatMilliVoltsAsVolts(uint32_t millivolts);
std::string FormatTemperatureC(uint16_t tenthsKelvin);
// The "Balance" column of a cell whose balancing bit is set.
constexpr const char* kBalanceOnText = "ON";

// "%d-%02d-%02d" of (date >> 9) + 2000, (date >> 5) & 0x0F, date & 0x1F; not validated.
std::string FormatProductionDate(uint16_t date);
// "%02X" of the software version.
std::string FormatSoftVersion(const PackStatus& s);
// The hardware version's bytes (code page 936 text from the board), as received.
std::string HardwareVersionBytes(const PackStatus& s);

}  // namespace kxr
