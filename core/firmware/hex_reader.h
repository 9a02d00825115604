#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/firmware_image.h"

namespace kxr {

// Reads Intel HEX records into a firmware image, line by line, checking each record before
// it is taken: the hex digits, the length against the data count, the record checksum, at
// most 64 data bytes and nothing beyond the image. Lines end in CR LF or LF. Data records
// may come in any order; the end address is the highest one seen. Extended address records
// with the value 0 and start address records are skipped; any other record type is refused.
// Everything after the end record is ignored. Memory stays bounded whatever the input.
class HexReader {
  public:
    enum class State { Reading, Done, Refused };

    // `image` holds kFirmwareImageSize bytes, filled by the caller; records are copied into it.
    explicit HexReader(uint8_t* image) : image_(image) {}

    // Feeds the next piece of the file; returns the state after it.
    State Feed(const char* data, size_t size);
    // The input has ended: a last line without a line end is taken, and a file that has not
    // reached its end record is refused.
    State Finish();

    State GetState() const { return state_; }
    // Highest end address (address + count) of the data records: 1 ... 0x7800 when Done.
    uint32_t EndAddress() const { return endAddress_; }
    // Why the input was refused, naming the line.
    const std::string& Reason() const { return reason_; }

    // The longest line a record can make: ':' and 2 * (1 + 2 + 1 + 255 + 1) digits.
    static constexpr size_t kMaxLineLength = 1 + 2 * (1 + 2 + 1 + 255 + 1);

  private:
    void TakeLine();
    bool Refuse(const std::string& why);

    uint8_t* image_;
    State state_ = State::Reading;
    char line_[kMaxLineLength + 1] = {};  // the line so far, with room for its CR
    size_t lineLength_ = 0;
    unsigned lineNumber_ = 0;
    uint32_t endAddress_ = 0;
    bool sawData_ = false;
    std::string reason_;
};

}  // namespace kxr
