// Arbitrary bytes as the answer to the MODBUS test's request: collected the way the exchange
// collects them (in the chunks the line delivers), then judged and shown as the page shows them.
#include <cstddef>
#include <cstdint>

#include "service/modbus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kxr::ModbusReply reply;
    size_t pos = 0;
    // Chunk sizes come from the input itself, so the fuzzer explores the split points.
    while (pos < size && reply.Missing() > 0) {
        const size_t chunk = 1 + data[pos] % 16;
        ++pos;
        const size_t n = chunk < size - pos ? chunk : size - pos;
        const size_t taken = reply.Append(data + pos, n);
        if (taken > n) __builtin_trap();
        pos += taken;
        if (taken < n && reply.Missing() != 0) __builtin_trap();  // stopped early yet wants more
    }
    if (reply.Size() > kxr::kModbusReplySize || reply.DataCount() > kxr::kModbusMaxReplyData)
        __builtin_trap();
    if (reply.Complete() && !reply.IsException() &&
        reply.Size() != kxr::kModbusReplyFrontSize + reply.DataCount() + kxr::kModbusCrcSize)
        __builtin_trap();

    const kxr::ModbusOutcome out = kxr::ModbusReplyOutcome(reply);
    switch (out.result) {
        case kxr::ModbusResult::NoLength:
            if (out.replyText || !out.prompt || reply.HeadComplete()) __builtin_trap();
            break;
        case kxr::ModbusResult::Exception:
            if (!out.replyText || out.replyText->size() != 2 * kxr::kModbusReplyHeadSize ||
                !out.prompt)
                __builtin_trap();
            break;
        case kxr::ModbusResult::Ok:
            if (out.prompt || !reply.CrcMatches()) __builtin_trap();
            [[fallthrough]];
        case kxr::ModbusResult::DataMissing:
        case kxr::ModbusResult::CrcError:
            // Every byte received, two hex digits and two blanks each.
            if (!out.replyText || out.replyText->size() != 4 * reply.Size()) __builtin_trap();
            break;
        default:
            __builtin_trap();  // the reply path alone never gives the port's outcomes
    }
    return 0;
}
