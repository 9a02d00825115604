/*
 * Builds the data of the read-only status registers. Values come from ReportedPack, so readings
 * include calibration and forced balancing. Each 16-bit word is written high byte first.
 */
#include "sim/status_registers.h"

#include <algorithm>

#include "sim/service_registers.h"

namespace kxr::sim {
namespace {

void PutWord(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

}  // namespace

// 23 bytes plus 2 per sensor, big-endian. Counts come from the state's vectors, so a test can
// make the board announce 0 cells or more than 8 sensors.
RegisterAnswer ReadBasicInfo(BoardState& state, const RegisterRequest&) {
    const PackState s = ReportedPack(state);
    std::vector<uint8_t> d;
    PutWord(d, s.packVoltage);
    // A negative current goes out as its two's-complement bits: -100 is sent as 0xFF9C.
    PutWord(d, static_cast<uint16_t>(s.current));
    PutWord(d, s.remainCapacity);
    PutWord(d, s.fullCapacity);
    PutWord(d, s.cycles);
    PutWord(d, s.productionDate);
    // The 32-bit balance mask goes out as two words, the low half first.
    PutWord(d, s.balanceStatus & 0xFFFF);
    PutWord(d, s.balanceStatus >> 16);
    PutWord(d, s.protectStatus);
    d.push_back(s.softVersion);
    d.push_back(s.rsoc);
    d.push_back(s.fetStatus);
    // Counts are cut to one byte and come from the vector sizes, so the count sent may exceed the
    // number of words that fit.
    d.push_back(static_cast<uint8_t>(s.cellMv.size()));
    d.push_back(static_cast<uint8_t>(s.temperature.size()));
    for (uint16_t t : s.temperature) {
        // Stops before the data would pass 255 bytes: after the 23 fixed bytes, at most 116 sensor
        // words fit.
        if (d.size() + 2 > kMaxAnswerData) break;
        PutWord(d, t);
    }
    return RegisterAnswer::WithData(std::move(d));
}

RegisterAnswer ReadCellVoltages(BoardState& state, const RegisterRequest&) {
    const PackState s = ReportedPack(state);
    std::vector<uint8_t> d;
    for (uint16_t mv : s.cellMv) {
        if (d.size() + 2 > kMaxAnswerData) break;
        PutWord(d, mv);
    }
    return RegisterAnswer::WithData(std::move(d));
}

RegisterAnswer ReadHardwareVersion(BoardState& state, const RegisterRequest&) {
    // Sent as raw text with no correction, cut to 255 bytes.
    const std::string& text = state.pack.State().hardwareVersion;
    const size_t n = std::min(text.size(), kMaxAnswerData);
    return RegisterAnswer::WithData(
        std::vector<uint8_t>(text.begin(), text.begin() + static_cast<long>(n)));
}

}  // namespace kxr::sim
