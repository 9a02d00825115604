#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kxr {

// The board's program space as the loader takes it: 240 blocks of 128 bytes at addresses
// 0x0000 ... 0x77FF.
constexpr size_t kFirmwareBlockSize = 128;
constexpr size_t kFirmwareBlocks = 240;
constexpr size_t kFirmwareImageSize = kFirmwareBlockSize * kFirmwareBlocks;  // 30720
constexpr uint8_t kFirmwareFill = 0xFF;  // where the file gives no data

// LoadHex results.
constexpr int kLoadHexOk = 0;
constexpr int kLoadHexCannotOpen = 1;
constexpr int kLoadHexBadFile = 2;

// An Intel HEX firmware file read into the fixed image, with a 16-bit sum per block and the
// number of blocks to send.
class CFirmwareImage {
  public:
    CFirmwareImage() = default;
    virtual ~CFirmwareImage() = default;

    // Reads the file. 0 success, 1 the file cannot be opened or read, 2 the file is refused
    // (its records are checked before anything is taken). On success the image, the block
    // sums and the block count are replaced; on failure they stay as they were. `reason`,
    // when given, receives why a file was refused or could not be opened.
    int LoadHex(const std::string& path, std::string* reason = nullptr);
    // The same on the file's contents in memory (0 or 2).
    int LoadHexText(std::string_view text, std::string* reason = nullptr);

    const uint8_t* Image() const { return image_.data(); }
    const uint8_t* Block(size_t j) const { return image_.data() + j * kFirmwareBlockSize; }
    // 0x10000 - (sum of block j's bytes modulo 0x10000): 1 ... 0x10000.
    int32_t BlockSum(size_t j) const { return blockSums_[j]; }
    // Blocks to send: 1 ... 240 after a successful load, 0 before.
    uint32_t BlockCount() const { return blockCount_; }

  private:
    void Commit(const uint8_t* image, uint32_t endAddress);

    std::array<uint8_t, kFirmwareImageSize> image_{};
    std::array<int32_t, kFirmwareBlocks> blockSums_{};
    uint32_t blockCount_ = 0;
};

// The block sum of 128 bytes: 0x10000 - (their sum modulo 0x10000).
int32_t FirmwareBlockSum(const uint8_t* block);

}  // namespace kxr
