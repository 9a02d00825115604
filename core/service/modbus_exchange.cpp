/*
 * Runs one MODBUS request and reply on a port whose busy flag the starter has set. It opens the
 * port through OpenServicePort, writes the eight request bytes, then reads in two ReadStage
 * passes, each with its own deadline. ReadStage is told by a callback how many bytes its stage
 * still wants. It stops when that reaches zero, when the adapter vanishes or when the deadline
 * passes. The collected reply becomes the outcome, and every path clears the busy flag.
 */
#include "service/modbus_exchange.h"

#include "link/configured_port.h"
#include "platform/tick.h"
#include "service/control_texts.h"
#include "service/service_port.h"

namespace kxr {
namespace {

// Reads while `stageMissing()` bytes are wanted, until `limitMs` have passed since `t0`.
template <typename StageMissing>
void ReadStage(CSerialPort& port, ModbusReply& reply, StageMissing stageMissing, uint32_t t0,
               uint32_t limitMs) {
    uint8_t chunk[kModbusReplySize];
    while (stageMissing() > 0) {
        // Only the stage's missing bytes are requested, so the reply buffer is never overrun.
        const int n = port.ReadData(chunk, static_cast<int>(stageMissing()));
        if (n > 0) reply.Append(chunk, static_cast<size_t>(n));
        if (stageMissing() == 0) return;
        // A vanished adapter will not come back, so reading stops at once instead of running until
        // the deadline.
        if (port.LastError() == Error::DeviceGone) return;
        if (TickCount() - t0 >= limitMs) return;
    }
}

}  // namespace

ModbusOutcome RunModbusExchange(CSerialPort& port, const uint8_t request[kModbusRequestSize],
                                uint32_t heldWaitMs) {
    ModbusOutcome out;
    if (!OpenServicePort(port, heldWaitMs)) {
        // The open failed, so the flag set by the starter is cleared here; the normal path clears
        // it at the end.
        ClearPortBusy();
        out.result = ModbusResult::OpenFailed;
        out.prompt = ControlErrorPrompt(
            GaveUpOnHeldDevice(port, heldWaitMs) ? kControlPortBusyText : kControlOpenFailedText);
        return out;
    }
    ModbusReply reply;
    if (!port.WriteData(request, static_cast<int>(kModbusRequestSize))) {
        out.result = ModbusResult::SendFailed;
        out.prompt = ControlOutcomePrompt(kModbusSendFailedText);
    } else {
        const uint32_t sent = TickCount();
        ReadStage(
            port, reply, [&] { return reply.HeadComplete() ? 0 : reply.Missing(); }, sent,
            kModbusHeadWaitMs);
        if (reply.HeadComplete() && !reply.IsException())
            ReadStage(
                port, reply, [&] { return reply.Missing(); }, TickCount(), kModbusRestWaitMs);
        out = ModbusReplyOutcome(reply);
    }
    port.Close();
    ClearPortBusy();
    return out;
}

}  // namespace kxr
