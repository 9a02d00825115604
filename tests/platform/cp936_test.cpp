#include "platform/cp936.h"

#include <gtest/gtest.h>

namespace kxr {
namespace {

TEST(Cp936, RoundTripsChineseText) {
    const std::string gbk = Utf8ToCp936("时间");
    EXPECT_EQ(gbk, "\xCA\xB1\xBC\xE4");
    EXPECT_EQ(Cp936ToUtf8(gbk), "时间");
    EXPECT_EQ(Cp936ToUtf8("BMS-V1"), "BMS-V1");
}

TEST(Cp936, BrokenInputIsReplacedNotDropped) {
    // A lone lead byte at the end and an invalid UTF-8 byte.
    EXPECT_EQ(Cp936ToUtf8("A\xCA"), "A\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToCp936("A\xFF"
                          "B"),
              "A?B");
}

}  // namespace
}  // namespace kxr
