/*
 * Checks the byte layout and checksums of request, response and download frames. Requests and
 * responses run from 0xDD to 0x77, and download frames run from 0xBB to 0xCC. Each checksum is
 * 0x10000 minus the byte sum it covers, sent high byte first.
 */
#include "link/frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace kxr {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Frame, Requests) {
    uint8_t out[16];
    BuildReadRequest(0x00, out);
    EXPECT_EQ(Bytes(out, out + 7), (Bytes{0xDD, 0xA5, 0x00, 0x00, 0x00, 0x00, 0x77}));
    BuildReadRequest(0x03, out);
    // For register 3 with no data, the checksum is 0x10000 - 3 = 0xFFFD.
    EXPECT_EQ(Bytes(out, out + 7), (Bytes{0xDD, 0xA5, 0x03, 0x00, 0xFF, 0xFD, 0x77}));
    BuildWriteRequest(0x10, 100, out);
    // Writing 100 (0x0064) to 0x10 gives a sum of 0x10 + 0x02 + 0x00 + 0x64 = 0x76, so the
    // checksum is 0x10000 - 0x76 = 0xFF8A.
    EXPECT_EQ(Bytes(out, out + 9), (Bytes{0xDD, 0x5A, 0x10, 0x02, 0x00, 0x64, 0xFF, 0x8A, 0x77}));
}

TEST(Frame, ResponseChecksumCoversStatusLengthAndDataOnly) {
    uint8_t out[16];
    const uint8_t data[2] = {0x12, 0x34};
    ASSERT_EQ(BuildResponse(0x10, 0x00, data, 2, out), 9u);
    EXPECT_TRUE(ResponseChecksumMatches(out, 2));
    out[1] = 0x99;  // the register byte does not enter the checksum
    EXPECT_TRUE(ResponseChecksumMatches(out, 2));
    out[5] ^= 1;
    EXPECT_FALSE(ResponseChecksumMatches(out, 2));
    // Status 0, length 0: checksum 00 00.
    BuildResponse(0x01, 0x00, nullptr, 0, out);
    EXPECT_EQ(Bytes(out, out + 7), (Bytes{0xDD, 0x01, 0x00, 0x00, 0x00, 0x00, 0x77}));
}

TEST(Frame, DownloadFrame) {
    uint8_t data[32];
    for (int i = 0; i < 32; ++i) data[i] = static_cast<uint8_t>(i);
    uint8_t out[38];
    // The frame is the start marker, command, length, 32 data bytes at out[3..34], two checksum
    // bytes and the end marker: 38 bytes in all.
    BuildDownloadFrame(0x05, data, out, 32);
    EXPECT_EQ(out[0], 0xBB);
    EXPECT_EQ(out[1], 0x05);
    EXPECT_EQ(out[2], 32);
    const uint16_t sum = 0x05 + 32 + 496;  // 0 + 1 + ... + 31 = 496
    const uint16_t ck = static_cast<uint16_t>(0x10000 - sum);
    EXPECT_EQ(out[35], ck >> 8);
    EXPECT_EQ(out[36], ck & 0xFF);
    EXPECT_EQ(out[37], 0xCC);
}

}  // namespace
}  // namespace kxr
