/*
 * Loads Intel HEX firmware, either from a file read in 4096-byte chunks or from text in memory,
 * through HexReader into a local buffer filled with 0xFF. Commit copies that buffer in only when
 * the reader reaches Done, so a failed load leaves the old image, block sums and count as they
 * were.
 */
#include "firmware/firmware_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "firmware/hex_reader.h"

namespace kxr {
namespace {

constexpr size_t kReadChunk = 4096;
constexpr uint32_t kSumModulus = 0x10000;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void SetReason(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
}

}  // namespace

// Example: 128 bytes of 0xFF sum to 0x7F80, giving 0x8080; an all-zero block gives 0x10000,
// because the remainder is 0.
int32_t FirmwareBlockSum(const uint8_t* block) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kFirmwareBlockSize; ++i) sum += block[i];
    return static_cast<int32_t>(kSumModulus - (sum % kSumModulus));
}

// Example: an end address of 257 gives (257 + 127) / 128 = 3 blocks.
void CFirmwareImage::Commit(const uint8_t* image, uint32_t endAddress) {
    std::memcpy(image_.data(), image, kFirmwareImageSize);
    for (size_t j = 0; j < kFirmwareBlocks; ++j) blockSums_[j] = FirmwareBlockSum(Block(j));
    // The smallest whole number of blocks that covers the highest address written.
    blockCount_ = static_cast<uint32_t>((endAddress + kFirmwareBlockSize - 1) / kFirmwareBlockSize);
}

int CFirmwareImage::LoadHexText(std::string_view text, std::string* reason) {
    uint8_t work[kFirmwareImageSize];
    std::memset(work, kFirmwareFill, sizeof work);
    HexReader reader(work);
    reader.Feed(text.data(), text.size());
    if (reader.Finish() != HexReader::State::Done) {
        SetReason(reason, reader.Reason());
        return kLoadHexBadFile;
    }
    Commit(work, reader.EndAddress());
    SetReason(reason, "");
    return kLoadHexOk;
}

int CFirmwareImage::LoadHex(const std::string& path, std::string* reason) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        SetReason(reason, "cannot open " + path + ": " + std::strerror(errno));
        return kLoadHexCannotOpen;
    }
    uint8_t work[kFirmwareImageSize];
    std::memset(work, kFirmwareFill, sizeof work);
    HexReader reader(work);
    char chunk[kReadChunk];
    // The loop ends as soon as the reader leaves Reading, so nothing after the end record or a
    // refused line is read.
    while (reader.GetState() == HexReader::State::Reading) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        if (n > 0) reader.Feed(chunk, n);
        // A short read means end of file or an error. At end of file, Finish takes a last line
        // that has no line end and always moves the reader out of Reading.
        if (n < sizeof chunk) {
            if (std::ferror(file.get())) {
                SetReason(reason, "cannot read " + path + ": " + std::strerror(errno));
                return kLoadHexCannotOpen;
            }
            reader.Finish();
        }
    }
    if (reader.GetState() != HexReader::State::Done) {
        SetReason(reason, reader.Reason());
        return kLoadHexBadFile;
    }
    Commit(work, reader.EndAddress());
    SetReason(reason, "");
    return kLoadHexOk;
}

}  // namespace kxr
