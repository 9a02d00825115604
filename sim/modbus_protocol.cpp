/*
 * Answers MODBUS read-holding-register requests while the board is in normal mode. Examine accepts
 * only a fixed-size frame for one of the two addresses, with the read-holding function and a
 * matching CRC. Answer counts every accepted request and builds either an exception or the
 * register values, then appends the CRC.
 */
#include "sim/modbus_protocol.h"

#include "service/modbus.h"
#include "sim/param_state.h"

namespace kxr::sim {
namespace {

bool OurAddress(uint8_t a) {
    return a == kModbusFirstAddress || a == kModbusSecondAddress;
}

void AppendCrc(std::vector<uint8_t>& frame) {
    // The CRC goes out low byte first, the same order Examine checks on requests.
    const uint16_t crc = ModbusCrc16(frame.data(), static_cast<uint8_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

class ModbusProtocol final : public Protocol {
  public:
    bool ActiveIn(const BoardState& state) const override {
        return state.mode == BoardMode::Normal;
    }

    Scan Examine(const uint8_t* d, size_t n, const BoardState&) const override {
        if (n == 0 || !OurAddress(d[0])) return {ScanResult::NotMine, 0};
        if (n >= 2 && d[1] != kModbusReadHolding) return {ScanResult::Malformed, 0};
        if (n < kModbusRequestSize) return {ScanResult::NeedMore, 0};
        const uint16_t crc = ModbusCrc16(d, kModbusRequestSize - kModbusCrcSize);
        if (d[6] != (crc & 0xFF) || d[7] != (crc >> 8)) return {ScanResult::Malformed, 0};
        return {ScanResult::Complete, kModbusRequestSize};
    }

    void Answer(const uint8_t* frame, size_t, BoardState& state, Reply& reply) override {
        const uint16_t first = static_cast<uint16_t>(frame[2] << 8 | frame[3]);
        const uint16_t count = static_cast<uint16_t>(frame[4] << 8 | frame[5]);
        std::vector<uint8_t>& out = reply.bytes;
        out = {frame[0]};
        ++state.service.modbusRequests;
        // The count is checked before the address, so a request wrong in both gets the value
        // exception.
        if (count == 0 || count > kModbusMaxReadCount) {
            out.insert(out.end(), {kModbusReadHoldingException, kModbusIllegalValue});
        } else if (first < kFirstParamReg || first + count - 1 > kLastParamReg) {
            out.insert(out.end(), {kModbusReadHoldingException, kModbusIllegalAddress});
        } else {
            out.push_back(kModbusReadHolding);
            // Two bytes per register; the limit of 125 keeps this at most 250, so it fits in one
            // byte.
            out.push_back(static_cast<uint8_t>(count * 2));
            for (uint16_t r = first; r < first + count; ++r) {
                const uint16_t v = state.params.Reg(static_cast<uint8_t>(r));
                out.push_back(static_cast<uint8_t>(v >> 8));
                out.push_back(static_cast<uint8_t>(v & 0xFF));
            }
        }
        AppendCrc(out);
    }
};

}  // namespace

std::unique_ptr<Protocol> MakeModbusProtocol() {
    return std::make_unique<ModbusProtocol>();
}

}  // namespace kxr::sim
