#include "sim/pack_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "link/pack_status.h"

namespace kxr::sim {
namespace {

constexpr uint32_t kStepMs = 1000;  // the model is integrated in steps of at most this
constexpr double kMsPerHour = 3600000.0;
constexpr double kCellResistanceMilliOhm = 5.0;
constexpr double kCellWalkMv = 0.6;  // random walk of each cell, per square root of a second
constexpr double kCellPullPerSecond = 0.02;  // how fast a cell drifts back to the others
constexpr double kInitialSpreadMv = 8.0;
constexpr double kBleedMvPerSecond = 0.3;  // what a balancing resistor takes off a cell
constexpr int kBalanceStartMv = 8;         // above the average while charging: balanced
constexpr int kChargeStopRsoc = 95;
constexpr int kDischargeStopRsoc = 15;
constexpr int kCurrentNoise = 3;                       // 10 mA
constexpr int kRoomTenthsK = kKelvinZeroTenths + 250;  // 25.0 degrees C
constexpr int kSensorStepTenthsK = 10;                 // each further sensor sits 1 K cooler
constexpr double kHeatTenthsKPerAmp = 3.0;
constexpr double kThermalTimeConstantS = 120.0;
constexpr double kTempWalkTenthsK = 0.3;

// Open-circuit cell voltage (mV) of an iron-phosphate cell at a state of charge 0..1: a flat
// plateau with steep ends.
double OpenCircuitMv(double soc) {
    soc = std::clamp(soc, 0.0, 1.0);
    return 3150.0 + 150.0 * soc + 150.0 * std::pow(soc, 8) - 350.0 * std::pow(1.0 - soc, 10);
}

uint16_t ClampWord(double v) {
    return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}

}  // namespace

std::string CheckPackConfig(const PackConfig& c) {
    if (c.cells < kMinCells || c.cells > kMaxCells) return "cells must be 1 to 32";
    if (c.sensors < kMinSensors || c.sensors > kMaxSensors) return "sensors must be 0 to 8";
    if (c.fullCapacity == 0) return "full capacity must not be 0";
    if (c.startRsoc > 100) return "start RSOC must be 0 to 100";
    if (c.chargeCurrent < 0 || c.dischargeCurrent < 0) return "currents are given as magnitudes";
    if (c.phaseMs == 0) return "phase length must not be 0";
    return {};
}

PackModel::PackModel(const PackConfig& config) : config_(config), rng_(config.seed) {
    state_.cellMv.assign(static_cast<size_t>(std::max(config.cells, 0)), 0);
    state_.temperature.assign(static_cast<size_t>(std::max(config.sensors, 0)), 0);
    state_.fullCapacity = config.fullCapacity;
    state_.cycles = config.cycles;
    state_.productionDate = config.productionDate;
    state_.softVersion = config.softVersion;
    state_.hardwareVersion = config.hardwareVersion;
    remain_ = config.fullCapacity * std::min<int>(config.startRsoc, 100) / 100.0;

    std::uniform_real_distribution<double> spread(-kInitialSpreadMv, kInitialSpreadMv);
    for (size_t i = 0; i < state_.cellMv.size(); ++i) cellOffsetMv_.push_back(spread(rng_));
    std::uniform_real_distribution<double> tempSpread(-5.0, 5.0);
    for (size_t i = 0; i < state_.temperature.size(); ++i) {
        tempBaseTenthsK_.push_back(kRoomTenthsK - kSensorStepTenthsK * static_cast<double>(i) +
                                   tempSpread(rng_));
    }
    tempTenthsK_ = tempBaseTenthsK_;
    Step(0);
}

void PackModel::Edit(const std::function<void(PackState&)>& edit) {
    edit(state_);
    Resync();
}

// Takes the model's hidden state from an edited PackState, so the pack carries on from there.
void PackModel::Resync() {
    remain_ = state_.remainCapacity;
    // A current set the other way starts a new phase in that direction.
    if (state_.current != 0 && (state_.current > 0) != charging_) {
        charging_ = state_.current > 0;
        phaseMs_ = 0;
    }
    const double base = OpenCircuitMv(state_.fullCapacity ? remain_ / state_.fullCapacity : 0.0) +
                        state_.current * kCellResistanceMilliOhm / 100.0;
    cellOffsetMv_.resize(state_.cellMv.size());
    for (size_t i = 0; i < state_.cellMv.size(); ++i) cellOffsetMv_[i] = state_.cellMv[i] - base;
    tempBaseTenthsK_.resize(state_.temperature.size(), kRoomTenthsK);
    tempTenthsK_.assign(state_.temperature.begin(), state_.temperature.end());
}

void PackModel::Advance(uint32_t ms) {
    while (ms > 0) {
        const uint32_t step = std::min(ms, kStepMs);
        Step(step / 1000.0);
        ms -= step;
    }
}

void PackModel::Step(double seconds) {
    PackState& s = state_;
    const double full = s.fullCapacity;

    // Phases: charge, then discharge, each for phaseMs or until the pack is nearly full or
    // nearly empty.
    phaseMs_ += seconds * 1000.0;
    const double rsocNow = full > 0 ? remain_ * 100.0 / full : 0.0;
    if (phaseMs_ >= config_.phaseMs || (charging_ && rsocNow >= kChargeStopRsoc) ||
        (!charging_ && rsocNow <= kDischargeStopRsoc)) {
        charging_ = !charging_;
        phaseMs_ = 0;
    }
    int current = charging_ ? config_.chargeCurrent : -config_.dischargeCurrent;
    current += std::uniform_int_distribution<int>(-kCurrentNoise, kCurrentNoise)(rng_);
    // A switched-off FET stops the current in its direction.
    if ((current > 0 && !(s.fetStatus & 0x01)) || (current < 0 && !(s.fetStatus & 0x02)))
        current = 0;
    s.current = static_cast<int16_t>(current);

    const double delta = current * seconds * 1000.0 / kMsPerHour;  // 10 mA * h = 10 mAh
    remain_ = std::clamp(remain_ + delta, 0.0, full);
    if (delta < 0 && full > 0) {
        dischargedThisCycle_ -= delta;
        if (dischargedThisCycle_ >= full) {
            dischargedThisCycle_ -= full;
            ++s.cycles;
        }
    }

    const double base =
        OpenCircuitMv(full > 0 ? remain_ / full : 0.0) + current * kCellResistanceMilliOhm / 100.0;
    uint32_t sum = 0;
    for (size_t i = 0; i < s.cellMv.size(); ++i) {
        double& off = cellOffsetMv_[i];
        if (seconds > 0) {
            off += std::normal_distribution<double>(0.0, kCellWalkMv * std::sqrt(seconds))(rng_);
            off -= off * std::min(1.0, kCellPullPerSecond * seconds);
            if (i < 32 && ((s.balanceStatus >> i) & 1u)) off -= kBleedMvPerSecond * seconds;
        }
        s.cellMv[i] = ClampWord(base + off);
        sum += s.cellMv[i];
    }
    s.packVoltage = ClampWord((sum + 5) / 10);

    s.balanceStatus = 0;
    if (current > 0 && !s.cellMv.empty()) {
        const uint32_t avg = sum / static_cast<uint32_t>(s.cellMv.size());
        for (size_t i = 0; i < s.cellMv.size() && i < 32; ++i) {
            if (s.cellMv[i] > avg + kBalanceStartMv) s.balanceStatus |= 1u << i;
        }
    }

    for (size_t i = 0; i < s.temperature.size(); ++i) {
        double& t = tempTenthsK_[i];
        if (seconds > 0) {
            const double target =
                tempBaseTenthsK_[i] + std::abs(current) / 100.0 * kHeatTenthsKPerAmp;
            t += (target - t) * std::min(1.0, seconds / kThermalTimeConstantS);
            t += std::normal_distribution<double>(0.0, kTempWalkTenthsK * std::sqrt(seconds))(rng_);
        }
        s.temperature[i] = ClampWord(t);
    }

    s.remainCapacity = ClampWord(remain_);
    s.rsoc =
        static_cast<uint8_t>(full > 0 ? std::min(100L, std::lround(remain_ * 100.0 / full)) : 0);
}

}  // namespace kxr::sim
