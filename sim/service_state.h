#pragma once
#include <array>
#include <cstdint>

namespace kxr::sim {

// How the board corrects its own measurement. What it reports is the pack's true value
// corrected: cells and sensors by an offset each, the current by a zero offset and then a gain
// for each direction. A calibration write sets the correction that makes the value reported at
// that moment equal to the reference it was sent.
struct MeasurementCalibration {
    std::array<int32_t, 32> cellOffsetMv{};
    std::array<int32_t, 8> tempOffsetTenthsK{};
    int32_t currentZero = 0;  // 10 mA, added to the true current before the gains
    double chargeGain = 1.0;
    double dischargeGain = 1.0;
};

// Forced balancing: the balancing register overrides the board's own choice while the setting
// mode lasts.
enum class ForcedBalance { Automatic, OddCells, EvenCells, Closed };

// The board's calibration, direct commands and the counters tests look at.
struct ServiceBoardState {
    MeasurementCalibration calibration;  // in force
    // Written in the setting mode; in force once the mode is left storing, dropped otherwise.
    MeasurementCalibration pending;
    bool pendingActive = false;
    ForcedBalance balance = ForcedBalance::Automatic;

    // What happened, for tests.
    int calibrationWrites = 0;   // accepted calibration writes
    int storedCalibrations = 0;  // times pending calibration came into force
    int refusedWrites = 0;       // calibration and command writes refused
    int modbusRequests = 0;      // MODBUS requests answered (exceptions included)
};

}  // namespace kxr::sim
