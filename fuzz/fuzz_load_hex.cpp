// Any bytes as a firmware file: loading never reads or writes outside the image, the result
// does not depend on how the file is split into reads, a success always gives 1 to 240
// blocks with matching sums, and a refusal leaves the image loaded before untouched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "firmware/firmware_image.h"
#include "firmware/hex_reader.h"

namespace {

// A file that loads: the image every refusal must leave as it was.
constexpr const char* kGoodFile = ":0400000001020304F2\n:00000001FF\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kxr;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    static CFirmwareImage* before = [] {
        auto* img = new CFirmwareImage;
        if (img->LoadHexText(kGoodFile) != kLoadHexOk) __builtin_trap();
        return img;
    }();
    CFirmwareImage img;
    if (img.LoadHexText(kGoodFile) != kLoadHexOk) __builtin_trap();

    std::string reason;
    const int result = img.LoadHexText(text, &reason);
    if (result == kLoadHexOk) {
        if (img.BlockCount() < 1 || img.BlockCount() > kFirmwareBlocks) __builtin_trap();
        for (size_t j = 0; j < kFirmwareBlocks; ++j) {
            if (img.BlockSum(j) != FirmwareBlockSum(img.Block(j))) __builtin_trap();
        }
    } else {
        if (result != kLoadHexBadFile || reason.empty()) __builtin_trap();
        if (std::memcmp(img.Image(), before->Image(), kFirmwareImageSize) != 0 ||
            img.BlockCount() != before->BlockCount())
            __builtin_trap();
    }

    // The same bytes fed in pieces, as a file is read: the same outcome and the same image.
    static uint8_t work[kFirmwareImageSize];
    std::memset(work, kFirmwareFill, sizeof work);
    HexReader reader(work);
    const size_t piece = size > 0 ? 1 + data[0] % 7 : 1;
    for (size_t at = 0; at < size; at += piece)
        reader.Feed(text.data() + at, size - at < piece ? size - at : piece);
    const bool done = reader.Finish() == HexReader::State::Done;
    if (done != (result == kLoadHexOk)) __builtin_trap();
    if (done && std::memcmp(work, img.Image(), kFirmwareImageSize) != 0) __builtin_trap();
    return 0;
}
