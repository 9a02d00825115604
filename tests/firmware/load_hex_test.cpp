/*
 * Tests how CFirmwareImage loads Intel HEX text and files into a fixed image that is 0xFF wherever
 * no data lands, counted in 128-byte blocks that each carry a 16-bit complement sum. Files written
 * by objcopy and srec_cat from random binaries are compared byte for byte with their source.
 * Records built by the hex_text helpers check block counts, sums, the accepted record types and
 * record order. Every refused input must return kLoadHexBadFile with a reason naming its cause and
 * leave no blocks. A failed load must leave the previously loaded image untouched.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"
#include "support/hex_text.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

using test::HexData;
using test::HexFile;
using test::HexRecord;
using test::kHexEnd;

// The same seed always gives the same bytes, so a failing case repeats exactly; each byte is the
// low 8 bits of one generator output.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The image must hold `bytes` at `offset` and 0xFF everywhere else.
void ExpectImage(const CFirmwareImage& img, const std::vector<uint8_t>& bytes, size_t offset) {
    // Every mismatch is counted, but only the first five are reported, so a shifted image doesn't
    // flood the output.
    size_t mismatches = 0;
    for (size_t a = 0; a < kFirmwareImageSize; ++a) {
        const uint8_t want =
            a >= offset && a < offset + bytes.size() ? bytes[a - offset] : kFirmwareFill;
        if (img.Image()[a] != want && ++mismatches <= 5)
            ADD_FAILURE() << "address " << a << ": " << int(img.Image()[a]) << " != " << int(want);
    }
    EXPECT_EQ(mismatches, 0u);
}

// The shell's `command -v` exits with 0 only when the tool is found; the test then skips rather
// than fails on a machine without the tool.
bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Files written by general-purpose tools from a random binary, read back byte for byte.
struct ToolCase {
    const char* name;
    const char* tool;
    const char* command;  // %1 = input binary, %2 = output file
    size_t size;
    // The address the command places the first byte at; it must agree with the command's own
    // offset option.
    size_t offset;
    // The expected LoadHex result, compared with the kLoadHex codes.
    int result;
    const char* reason;  // part of the refusal's reason
};

class LoadHexFromTools : public ::testing::TestWithParam<ToolCase> {};

// Each placeholder must appear once; if one is missing, find returns npos and replace throws
// out_of_range.
std::string Fill(std::string cmd, const std::string& in, const std::string& out) {
    cmd.replace(cmd.find("%1"), 2, in);
    cmd.replace(cmd.find("%2"), 2, out);
    return cmd;
}

TEST_P(LoadHexFromTools, ImageEqualsTheBinary) {
    const ToolCase& c = GetParam();
    if (!HaveTool(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    test::TempDir dir;
    // Seeding from size plus offset gives each case its own repeatable data, e.g. 1000 + 0x100 =
    // 1256 for the offset case.
    const auto bytes = RandomBytes(c.size, static_cast<unsigned>(c.size + c.offset));
    test::WriteFileBytes(dir.File("fw.bin"), std::string(bytes.begin(), bytes.end()));
    const std::string cmd = Fill(c.command, dir.File("fw.bin"), dir.File("fw.hex"));
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    CFirmwareImage img;
    std::string reason;
    ASSERT_EQ(img.LoadHex(dir.File("fw.hex"), &reason), c.result) << reason;
    // A refused file must name its cause and leave the image empty, not partly filled.
    if (c.result != kLoadHexOk) {
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(img.BlockCount(), 0u);
        return;
    }
    ExpectImage(img, bytes, c.offset);
    // The count is the end address rounded up to whole blocks: for objcopy, (0 + 30000 + 127) /
    // 128 = 235.
    EXPECT_EQ(img.BlockCount(), (c.offset + c.size + 127) / 128);
    // All blocks are checked, not only the loaded ones, so untouched all-0xFF blocks must carry
    // their sum too.
    for (size_t j = 0; j < kFirmwareBlocks; ++j) {
        unsigned sum = 0;
        for (size_t i = 0; i < kFirmwareBlockSize; ++i) sum += img.Block(j)[i];
        // The expected sum is 0x10000 minus the low 16 bits of the byte total; an all-0xFF block
        // totals 128 * 255 = 0x7F80, giving 0x8080.
        ASSERT_EQ(img.BlockSum(j), 0x10000 - static_cast<int32_t>(sum % 0x10000)) << "block " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadHexFromTools,
    ::testing::Values(
        // 16-byte records, CR LF, a last block only partly filled.
        ToolCase{"objcopy", "objcopy", "objcopy -I binary -O ihex %1 %2", 30000, 0, 0, ""},
        // 32-byte records, LF only, an extended linear address record of 0, the whole image.
        ToolCase{"srec_cat_full", "srec_cat", "srec_cat %1 -binary -o %2 -intel", 30720, 0, 0, ""},
        // 64-byte records at an offset, CR LF, a start address record.
        ToolCase{"srec_cat_offset", "srec_cat",
                 "srec_cat %1 -binary -offset 0x100 -o %2 -intel -Output_Block_Size=64 "
                 "-execution-start-address=0x100 -line-termination=crlf",
                 1000, 0x100, 0, ""},
        // Records of 128 bytes are longer than the loader's format allows.
        ToolCase{"srec_cat_long_records", "srec_cat",
                 "srec_cat %1 -binary -o %2 -intel -Output_Block_Size=128", 1000, 0, 2,
                 "128 data bytes"},
        // An image that reaches past 0x77FF.
        ToolCase{"objcopy_past_end", "objcopy",
                 "objcopy -I binary -O ihex --change-addresses=0x7700 %1 %2", 300, 0x7700, 2,
                 "past the image"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two 16-byte records fill the first 32 bytes of block 0, and fill bytes pad the rest of it; block
// 1 gets no data at all.
TEST(LoadHex, TwoRecordsMakeOneBlockPaddedWithFF) {
    std::vector<uint8_t> a(16), b(16);
    for (int i = 0; i < 16; ++i) {
        a[i] = static_cast<uint8_t>(i + 1);
        b[i] = static_cast<uint8_t>(0xA0 + i);
    }
    CFirmwareImage img;
    ASSERT_EQ(img.LoadHexText(HexData(0x0000, a) + HexData(0x0010, b) + kHexEnd), kLoadHexOk);
    EXPECT_EQ(img.BlockCount(), 1u);
    std::vector<uint8_t> both(a);
    both.insert(both.end(), b.begin(), b.end());
    ExpectImage(img, both, 0);
    // 1+..+16 = 136, 0xA0*16 + 120 = 2680, 96 * 0xFF = 24480: 27296 = 0x6AA0.
    EXPECT_EQ(img.BlockSum(0), 0x10000 - 0x6AA0);
    EXPECT_EQ(img.BlockSum(1), 0x10000 - 128 * 0xFF);
}

// The count follows the highest end E as (E + 127) / 128; for E = 0x101, 384 / 128 gives 3.
TEST(LoadHex, BlockCountCoversTheHighestEndAddress) {
    struct Case {
        uint16_t address;
        size_t count;
        uint32_t blocks;
    } cases[] = {
        {0x00F0, 16, 2},    // E = 0x100
        {0x00F1, 16, 3},    // E = 0x101
        {0x0000, 1, 1},     // E = 1
        {0x77C0, 64, 240},  // E = 0x7800, the last byte of the image
    };
    for (const Case& c : cases) {
        CFirmwareImage img;
        ASSERT_EQ(
            img.LoadHexText(HexData(c.address, std::vector<uint8_t>(c.count, 0x11)) + kHexEnd),
            kLoadHexOk);
        EXPECT_EQ(img.BlockCount(), c.blocks) << "record at " << c.address;
    }
}

// Four 32-byte zero records cover block 0; a total of 0 yields 0x10000, not 0, since nothing wraps
// the subtraction.
TEST(LoadHex, AllZeroBlockSumsTo0x10000) {
    CFirmwareImage img;
    std::string hex;
    for (uint16_t a = 0; a < 128; a += 32) hex += HexData(a, std::vector<uint8_t>(32, 0));
    ASSERT_EQ(img.LoadHexText(hex + kHexEnd), kLoadHexOk);
    EXPECT_EQ(img.BlockSum(0), 0x10000);
}

TEST(LoadHex, RecordsOutOfOrderAndSkippedRecordTypesAreTaken) {
    const std::string hex = HexRecord(0, 0x04, {0, 0}) + "\n" +        // extended linear, 0
                            HexRecord(0, 0x02, {0, 0}) + "\n" +        // extended segment, 0
                            HexData(0x0200, {0xAB, 0xCD}) +            // highest end first
                            HexData(0x0000, {0x01}) +                  //
                            HexRecord(0, 0x03, {0, 0, 0, 0}) + "\n" +  // start segment
                            HexRecord(0, 0x05, {0, 0, 1, 0}) + "\n" +  // start linear
                            ":00000001ff\n";                           // lower-case digits
    CFirmwareImage img;
    std::string reason;
    ASSERT_EQ(img.LoadHexText(hex, &reason), kLoadHexOk) << reason;
    // (0x202 + 127) / 128 = 5 blocks, taken from the highest end reached, not from the order of
    // the records.
    EXPECT_EQ(img.BlockCount(), 5u);  // E = 0x202, not the last record's end
    EXPECT_EQ(img.Image()[0x0000], 0x01);
    // The gap between the two data records keeps the fill byte.
    EXPECT_EQ(img.Image()[0x0001], 0xFF);
    EXPECT_EQ(img.Image()[0x0200], 0xAB);
    EXPECT_EQ(img.Image()[0x0201], 0xCD);
}

TEST(LoadHex, EverythingAfterTheEndRecordIsIgnored) {
    CFirmwareImage img;
    // An end record without a line end is enough.
    ASSERT_EQ(img.LoadHexText(HexData(0, {1, 2, 3}) + ":00000001FF" /* no line end */), kLoadHexOk);
    // Loading again replaces the first image, so the count below belongs to the second load; three
    // bytes make one block.
    ASSERT_EQ(img.LoadHexText(HexData(0, {1, 2, 3}) + kHexEnd + "trailing text\n"), kLoadHexOk);
    EXPECT_EQ(img.BlockCount(), 1u);
}

// Every refusal names the line and its cause.
struct Refusal {
    const char* name;
    std::string hex;
    const char* reason;
};

TEST(LoadHex, RefusesUnsafeFiles) {
    const std::string good = HexData(0, {1, 2, 3, 4});
    std::string badChecksum = good;
    // The record text ends after its checksum, so flipping one bit there breaks the checksum
    // alone.
    badChecksum[badChecksum.size() - 3] ^= 1;  // last checksum digit
    std::string badDigit = good;
    // Index 9 is the first data digit after the colon, count, address and type; the reason gives
    // it as column 10, counting from one.
    badDigit[9] = 'G';
    // A refusal from a later line must name that line; "count larger than data" changes the
    // count's second digit from 04 to 08, and a lone CR isn't taken as a line end, so it is read
    // as a digit.
    const std::vector<Refusal> cases = {
        {"checksum", badChecksum + kHexEnd, "line 1: record checksum"},
        {"digit", badDigit + kHexEnd, "line 1: 'G' at column 10 is not a hex digit"},
        {"too many data bytes", HexData(0, std::vector<uint8_t>(65, 0)) + kHexEnd,
         "65 data bytes (at most 64)"},
        {"past the image", good + HexData(0x77F8, std::vector<uint8_t>(16, 0)) + kHexEnd,
         "line 2: the record reaches past the image's last address 0x77FF"},
        {"no data", kHexEnd, "no data before its end record"},
        {"only empty data", HexData(0x0100, {}) + kHexEnd, "no data before its end record"},
        {"extended linear", HexRecord(0, 0x04, {0, 1}) + "\n" + good + kHexEnd,
         "extended address other than 0"},
        {"extended segment", HexRecord(0, 0x02, {0x10, 0}) + "\n" + good + kHexEnd,
         "extended address other than 0"},
        {"unknown type", good + HexRecord(0, 0x06, {0}) + "\n" + kHexEnd, "record type 06"},
        {"no end record", good, "ends without an end record"},
        {"blank line", good + "\n" + kHexEnd, "line 2: the record does not start with ':'"},
        {"count larger than data", good.substr(0, 2) + "8" + good.substr(3) + kHexEnd,
         "holds 4 data bytes but its count says 8"},
        {"odd digits", good + ":0000001FF\n", "line 2: the record is too short or has an odd"},
        {"end record with data", good + HexRecord(0, 0x01, {0}) + "\n", "end record carries data"},
        {"cr alone", HexRecord(0, 0, {1}) + "\r" + kHexEnd, "not a hex digit"},
        {"endless line", ":" + std::string(2000, '0'), "longer than any record"},
    };
    for (const Refusal& c : cases) {
        // A fresh image for each case, so the zero block count checks that a refused load keeps
        // nothing of its good records.
        CFirmwareImage img;
        std::string reason;
        EXPECT_EQ(img.LoadHexText(c.hex, &reason), kLoadHexBadFile) << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
        EXPECT_EQ(img.BlockCount(), 0u) << c.name;
    }
}

TEST(LoadHex, FailureKeepsTheImageLoadedBefore) {
    test::TempDir dir;
    const auto bytes = RandomBytes(300, 7);
    CFirmwareImage img;
    // 300 bytes from address 0 take three blocks.
    ASSERT_EQ(img.LoadHexText(HexFile(bytes)), kLoadHexOk);
    const int32_t sum0 = img.BlockSum(0);

    std::string reason;
    EXPECT_EQ(img.LoadHex(dir.File("missing.hex"), &reason), kLoadHexCannotOpen);
    EXPECT_NE(reason.find("missing.hex"), std::string::npos) << reason;
    // A directory path fails to open just like a missing file.
    EXPECT_EQ(img.LoadHex(dir.Path(), &reason), kLoadHexCannotOpen) << "a directory";
    // A refused file whose first records were already good.
    test::WriteFileBytes(dir.File("bad.hex"), HexData(0, std::vector<uint8_t>(16, 0)) + "junk\n");
    EXPECT_EQ(img.LoadHex(dir.File("bad.hex"), &reason), kLoadHexBadFile);

    ExpectImage(img, bytes, 0);
    EXPECT_EQ(img.BlockCount(), 3u);
    EXPECT_EQ(img.BlockSum(0), sum0);
}

}  // namespace
}  // namespace kxr
