#include "link/register_io.h"

#include "platform/tick.h"

namespace kxr {
namespace {

void Report(Error* why, Error e) {
    if (why) *why = e;
}

// Reads while `missing()` bytes are still wanted, handing what arrives to `take`, until
// kFrameDeadlineMs have passed from the call. The deadline is tested between reads, so a read
// in progress runs to the port's own timeout. A vanished device ends the wait at once.
template <typename Missing, typename Take>
bool ReadWithDeadline(CSerialPort& port, Missing missing, Take take, Error* why) {
    const uint32_t t0 = TickCount();
    uint8_t chunk[kResponseHeaderSize + kMaxBlockData + kResponseTrailerSize];
    while (missing() > 0) {
        const size_t want = missing() < sizeof(chunk) ? missing() : sizeof(chunk);
        const int n = port.ReadData(chunk, static_cast<int>(want));
        if (n > 0) take(chunk, static_cast<size_t>(n));
        if (missing() == 0) break;
        if (port.LastError() == Error::DeviceGone) {
            Report(why, Error::DeviceGone);
            return false;
        }
        if (TickCount() - t0 >= kFrameDeadlineMs) {
            Report(why, Error::Timeout);
            return false;
        }
    }
    return true;
}

bool SendRequest(CSerialPort& port, const uint8_t* frame, size_t size, Error* why) {
    port.DiscardInput();
    if (!port.WriteData(frame, static_cast<int>(size))) {
        Report(why, port.LastError() == Error::None ? Error::Io : port.LastError());
        return false;
    }
    return true;
}

// Fixed-size response of `n` bytes: status and checksum tested.
int ExchangeFixed(CSerialPort& port, const uint8_t* request, size_t requestSize, uint8_t* response,
                  size_t n, Error* why) {
    if (!SendRequest(port, request, requestSize, why)) return 0;
    size_t have = 0;
    const bool complete = ReadWithDeadline(
        port, [&] { return n - have; },
        [&](const uint8_t* p, size_t k) {
            for (size_t i = 0; i < k; ++i) response[have + i] = p[i];
            have += k;
        },
        why);
    if (!complete) return 0;
    // Only a frame can refuse: bytes that do not start and end like one are a corrupt answer,
    // whatever their third byte says (taking noise for a refusal would, say, skip the leave
    // after an enter the board may have taken).
    const bool framed = response[0] == kFrameStart && response[n - 1] == kFrameEnd;
    if (framed && (response[2] & kStatusErrorBit)) {
        Report(why, Error::ErrorStatus);
        return 0;
    }
    if (!framed) {
        Report(why, Error::Checksum);
        return 0;
    }
    // The length byte is not compared with the expected one; it only enters the checksum.
    if (!ResponseChecksumMatches(response, n - kResponseHeaderSize - kResponseTrailerSize)) {
        Report(why, Error::Checksum);
        return 0;
    }
    Report(why, Error::None);
    return 1;
}

}  // namespace

int WriteRegister(CSerialPort& port, uint8_t reg, uint16_t value, Error* why) {
    uint8_t request[kWriteRequestSize];
    BuildWriteRequest(reg, value, request);
    uint8_t response[kWriteResponseSize];
    return ExchangeFixed(port, request, sizeof(request), response, sizeof(response), why);
}

int ReadRegister(CSerialPort& port, uint8_t reg, uint16_t* value, Error* why) {
    uint8_t request[kReadRequestSize];
    BuildReadRequest(reg, request);
    uint8_t response[kReadResponseSize];
    if (!ExchangeFixed(port, request, sizeof(request), response, sizeof(response), why)) return 0;
    if (value) *value = static_cast<uint16_t>(response[4] * 256 + response[5]);
    return 1;
}

int ReadBlock(CSerialPort& port, uint8_t reg, uint8_t* buffer, bool* checksumOk, Error* why) {
    if (checksumOk) *checksumOk = false;
    uint8_t request[kReadRequestSize];
    BuildReadRequest(reg, request);
    if (!SendRequest(port, request, sizeof(request), why)) return 0;

    BlockResponse response;
    auto take = [&](const uint8_t* p, size_t k) { response.Append(p, k); };
    // The header first; the deadline restarts once it is in, for the data and the trailer.
    auto headerMissing = [&] { return response.HeaderComplete() ? 0 : response.Missing(); };
    if (!ReadWithDeadline(port, headerMissing, take, why)) return 0;
    if (!ReadWithDeadline(
            port, [&] { return response.Missing(); }, take, why))
        return 0;
    if (response.ErrorStatus()) {
        Report(why, Error::ErrorStatus);
        return 0;
    }
    response.CopyBlock(buffer);
    const bool ok = response.ChecksumMatches();
    if (checksumOk) *checksumOk = ok;
    Report(why, ok ? Error::None : Error::Checksum);
    return 1;
}

}  // namespace kxr
