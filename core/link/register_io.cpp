#include "link/register_io.h"

#include "platform/tick.h"

namespace kxr {
namespace {

void Report(Error* why, Error e) {
    if (why) *why = e;
}

// Reads until `have` reaches `want` bytes or `deadlineMs` has passed since `t0`. The deadline
// is tested between reads, so a read in progress runs to the port's own timeout. A vanished
// device ends the wait at once.
bool ReadUntil(CSerialPort& port, uint8_t* buf, size_t want, size_t& have, uint32_t t0,
               Error* why) {
    while (have < want) {
        const int n = port.ReadData(buf + have, static_cast<int>(want - have));
        if (n > 0) have += static_cast<size_t>(n);
        if (have >= want) break;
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
    const uint32_t t0 = TickCount();
    size_t have = 0;
    if (!ReadUntil(port, response, n, have, t0, why)) return 0;
    if (response[2] & kStatusErrorBit) {
        Report(why, Error::ErrorStatus);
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

    uint8_t frame[kResponseHeaderSize + kMaxBlockData + kResponseTrailerSize];
    size_t have = 0;
    if (!ReadUntil(port, frame, kResponseHeaderSize, have, TickCount(), why)) return 0;
    // The deadline restarts once the header is in.
    const size_t m = frame[3] > kMaxBlockData ? kMaxBlockData : frame[3];
    const size_t total = kResponseHeaderSize + m + kResponseTrailerSize;
    if (!ReadUntil(port, frame, total, have, TickCount(), why)) return 0;
    if (frame[2] & kStatusErrorBit) {
        Report(why, Error::ErrorStatus);
        return 0;
    }
    buffer[0] = static_cast<uint8_t>(m);
    for (size_t i = 0; i < m; ++i) buffer[1 + i] = frame[4 + i];
    // A capped block (announced length above 64) cannot carry a matching checksum in the
    // bytes read, so it never counts as checked.
    const bool ok = frame[3] <= kMaxBlockData && ResponseChecksumMatches(frame, m);
    if (checksumOk) *checksumOk = ok;
    Report(why, ok ? Error::None : Error::Checksum);
    return 1;
}

}  // namespace kxr
