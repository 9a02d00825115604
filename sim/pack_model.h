#pragma once
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kxr::sim {

// Limits of what `kxr board` accepts; EditPack may go beyond them to make a misbehaving board.
constexpr int kMinCells = 1;
constexpr int kMaxCells = 32;
constexpr int kMinSensors = 0;
constexpr int kMaxSensors = 8;

// Production date as the board packs it: year - 2000 << 9 | month << 5 | day.
constexpr uint16_t PackDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 2000) << 9) | (month << 5) | day);
}

// How a virtual pack is built. Currents in 10 mA, capacities in 10 mAh, as the board reports.
struct PackConfig {
    int cells = 4;
    int sensors = 2;
    uint32_t seed = 1;
    std::string hardwareVersion = "KXR-BMS-V1.0";
    uint16_t fullCapacity = 2000;    // 20 Ah
    uint8_t startRsoc = 75;          // percent
    int16_t chargeCurrent = 400;     // 4 A
    int16_t dischargeCurrent = 600;  // 6 A
    uint32_t phaseMs = 30000;        // length of each charging or discharging phase
    uint16_t cycles = 12;
    uint16_t productionDate = PackDate(2024, 5, 20);
    uint8_t softVersion = 0x10;
};

// Empty when the configuration is usable, else why not.
std::string CheckPackConfig(const PackConfig& config);

// What the board reports, in its raw units. A test may set any of it (see VirtualBoard).
struct PackState {
    std::vector<uint16_t> cellMv;       // cell 1 first; the cell count is its size
    std::vector<uint16_t> temperature;  // 0.1 K, 2731 = 0 degrees C; the sensor count is its size
    uint16_t packVoltage = 0;           // 10 mV
    int16_t current = 0;                // 10 mA, positive while charging
    uint16_t remainCapacity = 0;        // 10 mAh
    uint16_t fullCapacity = 0;          // 10 mAh
    uint16_t cycles = 0;
    uint16_t productionDate = 0;
    uint32_t balanceStatus = 0;  // cell 1 = bit 0
    uint16_t protectStatus = 0;
    uint8_t softVersion = 0;
    uint8_t rsoc = 0;             // percent
    uint8_t fetStatus = 0x03;     // bit 0 charge FET on, bit 1 discharge FET on
    std::string hardwareVersion;  // bytes as sent, code page 936 for non-ASCII text
};

// A pack that lives: the current alternates between charging and discharging, the remaining
// capacity integrates it, cell voltages follow the state of charge with a small random walk
// each, temperatures drift and warm with the current, cells above the average are balanced
// while charging. Deterministic for a given seed and sequence of Advance calls.
class PackModel {
  public:
    explicit PackModel(const PackConfig& config);

    const PackState& State() const { return state_; }
    // Changes the state; the model carries on from the changed values. Values the model
    // derives (cell voltages, pack voltage, RSOC, balancing, current) are recomputed by the
    // next Advance, so a test that needs them fixed stops the clock (VirtualBoard::SetFrozen).
    void Edit(const std::function<void(PackState&)>& edit);
    // Moves the model on by `ms` of pack time.
    void Advance(uint32_t ms);
    bool Charging() const { return charging_; }

  private:
    void Step(double seconds);
    void Resync();

    PackConfig config_;
    PackState state_;
    std::mt19937 rng_;
    double remain_ = 0;               // 10 mAh, with the fraction the register drops
    double dischargedThisCycle_ = 0;  // 10 mAh
    double phaseMs_ = 0;
    bool charging_ = false;
    std::vector<double> cellOffsetMv_;
    std::vector<double> tempTenthsK_;
    std::vector<double> tempBaseTenthsK_;
};

}  // namespace kxr::sim
