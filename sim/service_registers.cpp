/*
 * Handles the service writes (measurement calibration, remaining capacity, FET switching, forced
 * balancing) and computes the pack values the board reports. Each write handler first passes
 * Acceptable, which needs the setting mode and exactly two data bytes. Calibration writes collect
 * in a pending correction, which LeaveSettingModeWithService puts into force only on the store
 * value; capacity and FET writes edit the pack at once. ReportedPack applies the correction in
 * force and any forced balancing to a copy of the pack, and the status read handlers answer from
 * that copy.
 */
#include "sim/service_registers.h"

#include <algorithm>
#include <cmath>

#include "link/register_map.h"
#include "service/board_command.h"
#include "sim/param_registers.h"

namespace kxr::sim {
namespace {

constexpr uint8_t kFetBits = kChargeFetOffBit | kDischargeFetOffBit;
constexpr uint8_t kChargeFetOn = 0x01;  // in the pack's FET status, a set bit is a FET that is on
constexpr uint8_t kDischargeFetOn = 0x02;
constexpr int kPercent = 100;

// A write the board accepts: in the setting mode, with a 16-bit value.
bool Acceptable(BoardState& state, const RegisterRequest& request) {
    // The refusal is counted here, so a caller that gets false only returns Refused and must not
    // count again.
    if (state.params.settingMode && request.length == 2) return true;
    ++state.service.refusedWrites;
    return false;
}

RegisterAnswer Refuse(BoardState& state) {
    ++state.service.refusedWrites;
    return RegisterAnswer::Refused();
}

// The correction being written in this setting mode, started from the one in force.
MeasurementCalibration& Pending(ServiceBoardState& s) {
    // The correction in force is copied only on the first write of a setting mode, so later writes
    // in the same mode build on earlier ones. The flag is cleared when the mode is left.
    if (!s.pendingActive) {
        s.pending = s.calibration;
        s.pendingActive = true;
    }
    return s.pending;
}

RegisterAnswer Accepted(BoardState& state) {
    ++state.service.calibrationWrites;
    return RegisterAnswer::Ok();
}

// The current after the zero offset, before the gains (10 mA).
int32_t ZeroedCurrent(const PackState& p, const MeasurementCalibration& c) {
    return p.current + c.currentZero;
}

uint16_t ClampWord(int64_t v) {
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, UINT16_MAX));
}

int16_t ReportedCurrent(const PackState& p, const MeasurementCalibration& c) {
    const int32_t zeroed = ZeroedCurrent(p, c);
    // A positive zeroed current takes the charge gain; zero or negative takes the discharge gain,
    // and zero stays zero either way.
    const double gain = zeroed > 0 ? c.chargeGain : c.dischargeGain;
    // The result is rounded and clamped to the int16 range, so a large gain cannot wrap the
    // reported current.
    return static_cast<int16_t>(std::clamp<long>(std::lround(zeroed * gain), INT16_MIN, INT16_MAX));
}

}  // namespace

RegisterAnswer CalibrateCurrent(BoardState& state, const RegisterRequest& request) {
    if (!Acceptable(state, request)) return RegisterAnswer::Refused();
    const PackState& p = state.pack.State();
    // The handler works on a copy, so a refused write leaves the pending correction as it was. It
    // starts from the pending correction when this mode already has writes, so zeroed below uses
    // any zero offset already written.
    MeasurementCalibration next =
        state.service.pendingActive ? state.service.pending : state.service.calibration;
    const uint16_t value = request.Value();  // 10 mA
    const int32_t zeroed = ZeroedCurrent(p, next);
    switch (request.reg - reg::kFirstCurrentCal) {
        case 0:  // no current flows now
            if (value != 0) return Refuse(state);
            // For example, a true current of 5 gives currentZero -5, so the zeroed and reported
            // current become 0.
            next.currentZero = -p.current;
            break;
        case 1:  // this charge current flows now
            if (value == 0 || zeroed <= 0) return Refuse(state);
            // For example, a reference of 200 while the zeroed current is 190 gives a gain of
            // about 1.053, and ReportedCurrent then yields round(190*1.053) = 200.
            next.chargeGain = static_cast<double>(value) / zeroed;
            break;
        default:  // this discharge current flows now
            if (value == 0 || zeroed >= 0) return Refuse(state);
            // The discharge reference is sent as a positive magnitude: a reference of 150 with a
            // zeroed current of -150 gives a gain of 1.0.
            next.dischargeGain = static_cast<double>(value) / -zeroed;
            break;
    }
    // Pending marks the correction active, and the copy, which already holds the earlier pending
    // writes, replaces it.
    Pending(state.service) = next;
    return Accepted(state);
}

RegisterAnswer CalibrateCell(BoardState& state, const RegisterRequest& request) {
    if (!Acceptable(state, request)) return RegisterAnswer::Refused();
    const PackState& p = state.pack.State();
    const size_t cell = static_cast<size_t>(request.reg - reg::kFirstCellCal);
    if (cell >= p.cellMv.size()) return Refuse(state);
    // The new offset replaces the old one rather than adding to it: a reference of 3300 with a
    // true 3290 gives +10, so the reported value is the reference. The cell index is the register
    // minus the first cell calibration register.
    Pending(state.service).cellOffsetMv[cell] = request.Value() - p.cellMv[cell];
    return Accepted(state);
}

RegisterAnswer CalibrateTemp(BoardState& state, const RegisterRequest& request) {
    if (!Acceptable(state, request)) return RegisterAnswer::Refused();
    const PackState& p = state.pack.State();
    const size_t sensor = static_cast<size_t>(request.reg - reg::kFirstTempCal);
    if (sensor >= p.temperature.size()) return Refuse(state);
    // Same rule for sensors, in tenths of a kelvin: offset = reference minus the true reading.
    Pending(state.service).tempOffsetTenthsK[sensor] = request.Value() - p.temperature[sensor];
    return Accepted(state);
}

RegisterAnswer SetRemainingCapacity(BoardState& state, const RegisterRequest& request) {
    if (!Acceptable(state, request)) return RegisterAnswer::Refused();
    // More than the pack holds is taken as full.
    const uint16_t value = request.Value();
    state.pack.Edit([value](PackState& p) {
        // A capacity above fullCapacity is capped. rsoc is integer percent: 1234 of 5000 gives 24,
        // and a fullCapacity of 0 gives 0.
        p.remainCapacity = std::min(value, p.fullCapacity);
        p.rsoc =
            static_cast<uint8_t>(p.fullCapacity ? p.remainCapacity * kPercent / p.fullCapacity : 0);
    });
    return RegisterAnswer::Ok();
}

RegisterAnswer SwitchFets(BoardState& state, const RegisterRequest& request) {
    if (!Acceptable(state, request)) return RegisterAnswer::Refused();
    const uint16_t off = request.Value();
    // Only the two off bits may be set; any other bit refuses the whole write.
    if (off & ~kFetBits) return Refuse(state);
    state.pack.Edit([off](PackState& p) {
        // Off bits become cleared on bits, so a value of 0 turns both FETs on. A current flowing
        // through a FET now off is zeroed in the same edit.
        p.fetStatus = static_cast<uint8_t>((off & kChargeFetOffBit ? 0 : kChargeFetOn) |
                                           (off & kDischargeFetOffBit ? 0 : kDischargeFetOn));
        // A FET switched off stops the current in its direction at once.
        if ((p.current > 0 && !(p.fetStatus & kChargeFetOn)) ||
            (p.current < 0 && !(p.fetStatus & kDischargeFetOn)))
            p.current = 0;
    });
    return RegisterAnswer::Ok();
}

RegisterAnswer ForceBalancing(BoardState& state, const RegisterRequest& request) {
    if (!Acceptable(state, request)) return RegisterAnswer::Refused();
    // Any value other than the three known ones is refused, and the balancing choice stays as it
    // was.
    switch (request.Value()) {
        case kBalanceOpenOdd:
            state.service.balance = ForcedBalance::OddCells;
            break;
        case kBalanceOpenEven:
            state.service.balance = ForcedBalance::EvenCells;
            break;
        case kBalanceCloseAll:
            state.service.balance = ForcedBalance::Closed;
            break;
        default:
            return Refuse(state);
    }
    return RegisterAnswer::Ok();
}

RegisterAnswer LeaveSettingModeWithService(BoardState& state, const RegisterRequest& request) {
    const bool wasInMode = state.params.settingMode;
    RegisterAnswer answer = LeaveSettingMode(state, request);
    // When leaving is refused, or the board was not in the setting mode, calibration and balancing
    // are left untouched.
    if (answer.status != 0 || !wasInMode) return answer;
    ServiceBoardState& s = state.service;
    // Any leave value other than the store value drops the pending correction without using it.
    if (s.pendingActive && request.Value() == reg::kLeaveStoreValue) {
        s.calibration = s.pending;
        ++s.storedCalibrations;
    }
    s.pendingActive = false;
    s.balance = ForcedBalance::Automatic;
    return answer;
}

PackState ReportedPack(const BoardState& state) {
    PackState p = state.pack.State();
    const MeasurementCalibration& c = state.service.calibration;
    for (size_t i = 0; i < p.cellMv.size() && i < c.cellOffsetMv.size(); ++i)
        p.cellMv[i] = ClampWord(int64_t{p.cellMv[i]} + c.cellOffsetMv[i]);
    for (size_t k = 0; k < p.temperature.size() && k < c.tempOffsetTenthsK.size(); ++k)
        p.temperature[k] = ClampWord(int64_t{p.temperature[k]} + c.tempOffsetTenthsK[k]);
    p.current = ReportedCurrent(p, c);

    const ForcedBalance forced = state.service.balance;
    if (forced != ForcedBalance::Automatic) {
        p.balanceStatus = 0;
        // Cell 1 is bit 0, so odd cells set bits 0, 2, 4 and even cells start at bit 1. Closed
        // leaves every bit clear, and no bit past 31 is set.
        const size_t first = forced == ForcedBalance::OddCells ? 0 : 1;  // cell 1 is bit 0
        if (forced != ForcedBalance::Closed)
            for (size_t i = first; i < p.cellMv.size() && i < 32; i += 2)
                p.balanceStatus |= 1u << i;
    }
    return p;
}

}  // namespace kxr::sim
