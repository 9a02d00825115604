// The board's id in topics and Home Assistant ids.
#include "mqtt/board_id.h"

#include <gtest/gtest.h>

namespace kxr::mqtt {
namespace {

TEST(BoardId, OnlySafeCharactersAreKept) {
    // clang-format off
    const std::pair<const char*, const char*> cases[] = {
        {"VB-4S",               "VB-4S"},
        {"a+b#c/d e",           "a_b_c_d_e"},
        {"  lead/trail//  ",    "lead_trail"},
        {"tab\there\x01\x7f",   "tab_here"},
        {"\xE6\xB5\x8B\xE8\xAF\x95 pack", "pack"},  // UTF-8 text outside ASCII
        {"a__b",                "a_b"},
        {"+#/ ",                ""},
        {"",                    ""},
    };
    // clang-format on
    for (const auto& [text, id] : cases) EXPECT_EQ(TopicSafeId(text), id) << text;
}

// Each part is made safe on its own and the non-empty results are joined with '-'. An empty part
// is skipped, so "VB 4S" and "SN/12" give "VB_4S-SN_12". Parts that are all unsafe give "".
TEST(BoardId, MadeFromTheTextsOrTheFallback) {
    EXPECT_EQ(BoardIdFromTexts("ZORVA", "VB-4S", "VB0000001"), "ZORVA-VB-4S-VB0000001");
    EXPECT_EQ(BoardIdFromTexts("", "VB 4S", "SN/12"), "VB_4S-SN_12");
    EXPECT_EQ(BoardIdFromTexts("  ", "", "#"), "");
    // The fallback joins the name and the port the same way, and '.' counts as unsafe. Only when
    // both are empty does it give "board".
    EXPECT_EQ(FallbackBoardId("KXR-BMS-V1.0", "COM3"), "KXR-BMS-V1_0-COM3");
    EXPECT_EQ(FallbackBoardId("", "/dev/serial/by-id/usb-X"), "dev_serial_by-id_usb-X");
    EXPECT_EQ(FallbackBoardId("", ""), "board");
}

}  // namespace
}  // namespace kxr::mqtt
