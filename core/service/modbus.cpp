/*
 * Builds and shows MODBUS RTU read requests and judges the replies. BuildModbusRequest packs the
 * checked boxes and appends ModbusCrc16 of the first six bytes. ModbusReply collects a reply in
 * two stages: Total is the 4-byte head until the head is complete, then, for a non-exception, 3
 * front bytes, the capped data and 2 CRC bytes. Missing, Complete and CrcMatches all follow from
 * Total. ModbusReplyOutcome reads that state in a fixed order to pick the reply text and message.
 */
#include "service/modbus.h"

#include <cstdio>

#include "service/control_texts.h"

namespace kxr {
namespace {

constexpr uint16_t kCrcInitial = 0xFFFF;
constexpr uint16_t kCrcPolynomial = 0xA001;  // 0x8005 reflected

// The 8-byte buffer holds the widest format, "%02X  " (four characters), plus its terminator.
std::string FormatEach(const char* format, const uint8_t* bytes, size_t n) {
    std::string text;
    char one[8];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(one, sizeof(one), format, bytes[i]);
        text += one;
    }
    return text;
}

uint8_t High(uint32_t v) {
    return static_cast<uint8_t>((v >> 8) & 0xFF);
}
uint8_t Low(uint32_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}

}  // namespace

uint16_t ModbusCrc16(const uint8_t* data, uint8_t count) {
    uint16_t crc = kCrcInitial;
    // Each byte is XORed into the low end, then shifted out bit by bit, XORing the polynomial
    // whenever a 1 falls off.
    for (uint8_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ kCrcPolynomial) : crc >> 1;
    }
    return crc;
}

std::optional<Prompt> CheckModbusFields(const ModbusFields& f) {
    if (f.address != kModbusFirstAddress && f.address != kModbusSecondAddress)
        return ControlErrorPrompt(kModbusWrongAddressText);
    if (f.command != kModbusReadHolding) return ControlErrorPrompt(kModbusWrongCommandText);
    return std::nullopt;
}

void BuildModbusRequest(const ModbusFields& f, uint8_t out[kModbusRequestSize]) {
    // Low() keeps only the low 8 bits, so an address such as 259 would go out as 3; callers run
    // CheckModbusFields first.
    out[0] = Low(f.address);
    out[1] = Low(f.command);
    out[2] = High(f.reg);
    out[3] = Low(f.reg);
    out[4] = High(f.length);
    out[5] = Low(f.length);
    // The CRC covers the six bytes before it. For example, address 3, command 3, register 16 and
    // length 1 give 03 03 00 10 00 01 ahead of the CRC.
    const uint16_t crc = ModbusCrc16(out, kModbusRequestSize - kModbusCrcSize);
    out[6] = Low(crc);
    out[7] = High(crc);
}

std::string FormatModbusBytes(const uint8_t* bytes, size_t n) {
    return FormatEach(kModbusByteFormat, bytes, n);
}

std::string FormatModbusExceptionBytes(const uint8_t* bytes, size_t n) {
    return FormatEach(kModbusExceptionByteFormat, bytes, n);
}

size_t ModbusReply::DataCount() const {
    // Before the byte count has arrived there is no data count. Capping it at 200 keeps the whole
    // reply within the 205-byte buffer.
    if (size_ < kModbusReplyFrontSize) return 0;
    return bytes_[2] < kModbusMaxReplyData ? bytes_[2] : kModbusMaxReplyData;
}

size_t ModbusReply::Total() const {
    // The head is always 4 bytes. After it, a byte count of 2 gives 3 + 2 + 2 = 7, so 3 bytes
    // remain to come. The smallest total, 5, still exceeds the head, so Missing never goes
    // negative.
    if (!HeadComplete() || IsException()) return kModbusReplyHeadSize;
    return kModbusReplyFrontSize + DataCount() + kModbusCrcSize;
}

size_t ModbusReply::Missing() const {
    return Total() - size_;
}

size_t ModbusReply::Append(const uint8_t* data, size_t n) {
    size_t taken = 0;
    // The head may complete part-way through `data`; the rest is then measured by its count.
    while (taken < n && Missing() > 0) {
        const size_t want = Missing() < n - taken ? Missing() : n - taken;
        for (size_t i = 0; i < want; ++i) bytes_[size_ + i] = data[taken + i];
        size_ += want;
        taken += want;
    }
    return taken;
}

bool ModbusReply::CrcMatches() const {
    if (!Complete() || IsException()) return false;
    // The CRC bytes sit right after the data. `covered` is at most 203, so it fits the CRC's 8-bit
    // count.
    const size_t covered = kModbusReplyFrontSize + DataCount();
    const uint16_t crc = ModbusCrc16(bytes_, static_cast<uint8_t>(covered));
    return bytes_[covered] == Low(crc) && bytes_[covered + 1] == High(crc);
}

ModbusOutcome ModbusReplyOutcome(const ModbusReply& reply) {
    ModbusOutcome out;
    // The checks run in order: no head, then exception, then incomplete, then CRC. An Ok result
    // leaves the prompt empty and only sets the reply text.
    if (!reply.HeadComplete()) {
        out.result = ModbusResult::NoLength;
        out.prompt = ControlOutcomePrompt(kModbusNoLengthText);
        return out;
    }
    if (reply.IsException()) {
        out.result = ModbusResult::Exception;
        // An exception shows only its four head bytes, the address, function, code and first CRC
        // byte.
        out.replyText = FormatModbusExceptionBytes(reply.Bytes(), kModbusReplyHeadSize);
        out.prompt = ControlOutcomePrompt(kModbusExceptionText);
        return out;
    }
    out.replyText = FormatModbusBytes(reply.Bytes(), reply.Size());
    if (!reply.Complete()) {
        out.result = ModbusResult::DataMissing;
        out.prompt = ControlOutcomePrompt(kModbusDataMissingText);
    } else if (!reply.CrcMatches()) {
        out.result = ModbusResult::CrcError;
        out.prompt = ControlOutcomePrompt(kModbusCrcErrorText);
    }
    return out;
}

}  // namespace kxr
