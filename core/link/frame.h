#pragma once
#include <cstddef>
#include <cstdint>

namespace kxr {

// Register frames (PC to board):  DD cmd reg len data.. ckH ckL 77
// Response frames (board to PC):  DD reg status len data.. ckH ckL 77
// Download frames (loader):       BB cmd len data.. ckH ckL CC
// No I/O here: building and checking frames works on byte strings.

constexpr uint8_t kFrameStart = 0xDD;
constexpr uint8_t kFrameEnd = 0x77;
constexpr uint8_t kCmdRead = 0xA5;
constexpr uint8_t kCmdWrite = 0x5A;
constexpr uint8_t kDownloadStart = 0xBB;
constexpr uint8_t kDownloadEnd = 0xCC;
constexpr uint8_t kStatusErrorBit = 0x80;

constexpr size_t kReadRequestSize = 7;
constexpr size_t kWriteRequestSize = 9;
constexpr size_t kWriteResponseSize = 7;
constexpr size_t kReadResponseSize = 9;
constexpr size_t kResponseHeaderSize = 4;
constexpr size_t kResponseTrailerSize = 3;
constexpr size_t kMaxBlockData = 64;
// ReadBlock's caller buffer: the length byte and up to 64 data bytes.
constexpr size_t kBlockBufferSize = 1 + kMaxBlockData;

// 0x10000 - (first + second + sum of data), modulo 0x10000. Requests start the sum with the
// register and the length, responses with the status and the length.
uint16_t FrameChecksum(uint8_t first, uint8_t second, const uint8_t* data, size_t n);

// Requests; return the number of bytes written to `out`.
size_t BuildReadRequest(uint8_t reg, uint8_t out[kReadRequestSize]);
size_t BuildWriteRequest(uint8_t reg, uint16_t value, uint8_t out[kWriteRequestSize]);
// A general request with n data bytes; `out` must hold n + 7 bytes.
size_t BuildRequest(uint8_t command, uint8_t reg, const uint8_t* data, uint8_t n, uint8_t* out);

// A response frame; `out` must hold n + 7 bytes. Returns its size.
size_t BuildResponse(uint8_t reg, uint8_t status, const uint8_t* data, uint8_t n, uint8_t* out);

// True when the response's checksum bytes match its status, length and data. `frame` holds
// 4 + n + 3 bytes where n = frame[3] (capped at kMaxBlockData by the caller's read).
bool ResponseChecksumMatches(const uint8_t* frame, size_t dataLength);

// Collects a block response as it arrives: the 4-byte header (start, register, status,
// length), then min(length, 64) data bytes and the two checksum bytes and the end byte.
class BlockResponse {
  public:
    // Bytes still to come before the current stage (header, then the rest) is complete.
    size_t Missing() const;
    // Appends up to Missing() bytes; returns how many were taken.
    size_t Append(const uint8_t* data, size_t n);
    bool HeaderComplete() const { return size_ >= kResponseHeaderSize; }
    bool Complete() const { return HeaderComplete() && size_ == Total(); }
    // Only a frame can refuse: a header that does not start like one is a corrupt answer,
    // whatever its status byte says.
    bool ErrorStatus() const {
        return bytes_[0] == kFrameStart && (bytes_[2] & kStatusErrorBit) != 0;
    }
    // Data length as delivered (the announced length, at most 64).
    size_t DataLength() const;
    // A capped block (announced length above 64) or one that does not start and end like a
    // frame never counts as checked.
    bool ChecksumMatches() const;
    // buffer[0] = data length, buffer[1..] = data; `buffer` holds kBlockBufferSize bytes.
    void CopyBlock(uint8_t* buffer) const;

  private:
    size_t Total() const { return kResponseHeaderSize + DataLength() + kResponseTrailerSize; }
    uint8_t bytes_[kResponseHeaderSize + kMaxBlockData + kResponseTrailerSize] = {};
    size_t size_ = 0;
};

// Download frame for the firmware loader; `out` must hold len + 6 bytes.
void BuildDownloadFrame(uint8_t command, const uint8_t* data, uint8_t* out, int dataLength);

}  // namespace kxr
