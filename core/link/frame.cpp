/*
 * Builds register requests, responses and loader download frames into buffers the caller supplies,
 * and checks response checksums. BlockResponse collects a response in two stages: first the 4-byte
 * header, then a body whose size follows from the header's length byte.
 */
#include "link/frame.h"

namespace kxr {

// Example: register 0x03, length 0 and no data give a sum of 3 and a checksum of 0x10000 - 3 =
// 0xFFFD. A sum whose low 16 bits are zero gives 0x10000, which the cast turns into 0.
uint16_t FrameChecksum(uint8_t first, uint8_t second, const uint8_t* data, size_t n) {
    uint32_t sum = static_cast<uint32_t>(first) + second;
    for (size_t i = 0; i < n; ++i) sum += data[i];
    return static_cast<uint16_t>(0x10000u - (sum & 0xFFFFu));
}

size_t BuildRequest(uint8_t command, uint8_t reg, const uint8_t* data, uint8_t n, uint8_t* out) {
    out[0] = kFrameStart;
    out[1] = command;
    out[2] = reg;
    out[3] = n;
    for (uint8_t i = 0; i < n; ++i) out[4 + i] = data[i];
    // The command byte is not summed; the checksum covers only the register, the length and the
    // data.
    const uint16_t ck = FrameChecksum(reg, n, data, n);
    out[4 + n] = static_cast<uint8_t>(ck >> 8);
    out[5 + n] = static_cast<uint8_t>(ck & 0xFF);
    out[6 + n] = kFrameEnd;
    // The frame size is the data length plus 7: a read request (n 0) takes 7 bytes and a write
    // request (n 2) takes 9.
    return static_cast<size_t>(n) + 7;
}

size_t BuildReadRequest(uint8_t reg, uint8_t out[kReadRequestSize]) {
    return BuildRequest(kCmdRead, reg, nullptr, 0, out);
}

size_t BuildWriteRequest(uint8_t reg, uint16_t value, uint8_t out[kWriteRequestSize]) {
    const uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
    return BuildRequest(kCmdWrite, reg, data, 2, out);
}

size_t BuildResponse(uint8_t reg, uint8_t status, const uint8_t* data, uint8_t n, uint8_t* out) {
    out[0] = kFrameStart;
    out[1] = reg;
    out[2] = status;
    out[3] = n;
    for (uint8_t i = 0; i < n; ++i) out[4 + i] = data[i];
    // Responses start the sum with the status byte; the register byte is not summed.
    const uint16_t ck = FrameChecksum(status, n, data, n);
    out[4 + n] = static_cast<uint8_t>(ck >> 8);
    out[5 + n] = static_cast<uint8_t>(ck & 0xFF);
    out[6 + n] = kFrameEnd;
    return static_cast<size_t>(n) + 7;
}

bool ResponseChecksumMatches(const uint8_t* frame, size_t dataLength) {
    // The length byte enters the sum as sent, even when the read was capped.
    const uint16_t ck = FrameChecksum(frame[2], frame[3], frame + 4, dataLength);
    return frame[4 + dataLength] == (ck >> 8) && frame[5 + dataLength] == (ck & 0xFF);
}

size_t BlockResponse::DataLength() const {
    if (!HeaderComplete()) return 0;
    // Lengths above 64 are capped so that the body never runs past bytes_. The raw length byte
    // stays in bytes_[3].
    return bytes_[3] > kMaxBlockData ? kMaxBlockData : bytes_[3];
}

size_t BlockResponse::Missing() const {
    // Until the header is in, Missing counts only toward the 4 header bytes, because Total depends
    // on the length byte that has not yet arrived.
    if (!HeaderComplete()) return kResponseHeaderSize - size_;
    return Total() - size_;
}

size_t BlockResponse::Append(const uint8_t* data, size_t n) {
    // Taking no more than Missing() keeps an Append from running past the current stage into the
    // bytes that follow it.
    const size_t take = n < Missing() ? n : Missing();
    for (size_t i = 0; i < take; ++i) bytes_[size_ + i] = data[i];
    size_ += take;
    return take;
}

bool BlockResponse::ChecksumMatches() const {
    return Complete() && bytes_[0] == kFrameStart && bytes_[size_ - 1] == kFrameEnd &&
           bytes_[3] <= kMaxBlockData && ResponseChecksumMatches(bytes_, DataLength());
}

void BlockResponse::CopyBlock(uint8_t* buffer) const {
    const size_t m = DataLength();
    buffer[0] = static_cast<uint8_t>(m);
    for (size_t i = 0; i < m; ++i) buffer[1 + i] = bytes_[4 + i];
}

// Unlike BuildRequest, this sums the command together with the length. For example, command 0x01
// with no data gives a sum of 1 and a checksum of 0xFFFF.
void BuildDownloadFrame(uint8_t command, const uint8_t* data, uint8_t* out, int dataLength) {
    const uint8_t n = static_cast<uint8_t>(dataLength & 0xFF);
    out[0] = kDownloadStart;
    out[1] = command;
    out[2] = n;
    uint32_t sum = static_cast<uint32_t>(command) + n;
    for (int i = 0; i < dataLength; ++i) {
        out[3 + i] = data[i];
        sum += data[i];
    }
    const uint16_t ck = static_cast<uint16_t>(0x10000u - (sum & 0xFFFFu));
    out[3 + dataLength] = static_cast<uint8_t>(ck >> 8);
    out[4 + dataLength] = static_cast<uint8_t>(ck & 0xFF);
    out[5 + dataLength] = kDownloadEnd;
}

}  // namespace kxr
