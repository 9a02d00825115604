#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/prompt.h"

namespace kxr {

// The MODBUS test: one RTU read request (function 3) built from four boxes, and the raw reply.
// No I/O here: building, checking and showing work on byte strings.

constexpr uint8_t kModbusReadHolding = 0x03;
constexpr uint8_t kModbusReadHoldingException = 0x83;  // function 3 with the exception bit
constexpr uint32_t kModbusFirstAddress = 1;            // the board answers at addresses 1 and 3
constexpr uint32_t kModbusSecondAddress = 3;

constexpr size_t kModbusRequestSize = 8;
// Address, function, byte count and the first data byte (or, in an exception, the code and the
// first CRC byte): read before anything else is trusted.
constexpr size_t kModbusReplyHeadSize = 4;
constexpr size_t kModbusReplyFrontSize = 3;  // address, function, byte count
constexpr size_t kModbusCrcSize = 2;
constexpr size_t kModbusMaxReplyData = 200;  // a larger byte count is read as 200
constexpr size_t kModbusReplySize =
    kModbusReplyFrontSize + kModbusMaxReplyData + kModbusCrcSize;  // 205

// The reply's parts each have this long after the request was sent, or after the head came.
constexpr uint32_t kModbusHeadWaitMs = 100;
constexpr uint32_t kModbusRestWaitMs = 100;

// CRC-16/MODBUS (initial 0xFFFF, reflected polynomial 0xA001, no final inversion) over the first
// `count` bytes. The count is 8 bits wide, as every frame this tool checks is shorter than 256
// bytes; a count of 0 gives 0xFFFF.
uint16_t ModbusCrc16(const uint8_t* data, uint8_t count);

// The four boxes, as typed (decimal).
struct ModbusFields {
    uint32_t address = kModbusSecondAddress;
    uint32_t command = kModbusReadHolding;
    uint32_t reg = 0;
    uint32_t length = 1;
};

// "Send" refuses an address other than 1 and 3, then a command other than 3.
std::optional<Prompt> CheckModbusFields(const ModbusFields& fields);

// Address (low 8 bits), command, register and length (low 16 bits each, high byte first), CRC
// low byte first.
void BuildModbusRequest(const ModbusFields& fields, uint8_t out[kModbusRequestSize]);

// Every byte as "%02X  " (the request box, a reply) or as "%02X" (an exception reply).
std::string FormatModbusBytes(const uint8_t* bytes, size_t n);
std::string FormatModbusExceptionBytes(const uint8_t* bytes, size_t n);

// Collects a reply as it arrives: the 4-byte head; then, unless it is an exception, the rest of
// min(byte count, 200) data bytes and the two CRC bytes.
class ModbusReply {
  public:
    // Bytes still to come before the current stage (head, then rest) is complete.
    size_t Missing() const;
    // Appends up to Missing() bytes; returns how many were taken.
    size_t Append(const uint8_t* data, size_t n);
    bool HeadComplete() const { return size_ >= kModbusReplyHeadSize; }
    bool IsException() const { return HeadComplete() && bytes_[1] == kModbusReadHoldingException; }
    bool Complete() const { return HeadComplete() && size_ == Total(); }
    // The data bytes the reply is read with: its byte count, at most 200.
    size_t DataCount() const;
    // The last two bytes (low, high) against the CRC of the bytes before them; complete,
    // non-exception replies only.
    bool CrcMatches() const;
    const uint8_t* Bytes() const { return bytes_; }
    size_t Size() const { return size_; }

  private:
    size_t Total() const;
    uint8_t bytes_[kModbusReplySize] = {};
    size_t size_ = 0;
};

enum class ModbusResult {
    Ok,           // the reply box shows the answer, no message
    Refused,      // the boxes were refused before anything was sent
    PortBusy,     // the port stayed busy
    OpenFailed,   // the port did not open
    SendFailed,   // the request was not written
    NoLength,     // fewer than 4 bytes came
    Exception,    // the board answered with an exception
    DataMissing,  // the rest of the reply did not come
    CrcError,     // the reply's CRC does not match
};

// What the page shows at the end of an exchange: the reply box's new text (none: it keeps its
// previous text) and the message (none: the reply speaks for itself).
struct ModbusOutcome {
    ModbusResult result = ModbusResult::Ok;
    std::optional<std::string> replyText;
    std::optional<Prompt> prompt;
};

// The outcome of a reply as far as it came. A reply short of its head is NoLength; an exception
// shows its four head bytes; otherwise every byte received is shown, and an incomplete reply or
// a CRC mismatch gives its message.
ModbusOutcome ModbusReplyOutcome(const ModbusReply& reply);

}  // namespace kxr
