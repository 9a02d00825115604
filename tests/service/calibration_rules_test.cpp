// The calibration page's rules without a board: NTC reference texts and rows, the current
// checks, the reading boxes and the outcome messages.
#include <gtest/gtest.h>

#include "service/calibration.h"
#include "service/calibration_texts.h"
#include "service/service_port.h"

namespace kxr {
namespace {

// One reference text with the kind of box it should be read as and the tenths of a degree it
// should give.
struct NtcCase {
    const char* text;
    NtcBox box;
    int32_t tenths;
};

// Digits past the first decimal are dropped without rounding ("25.67" gives 256), and anything
// after the number is ignored. A sign or dot with no digit is NotNumber, not Empty.
TEST(NtcReference, TextsReadAsTenthsOfADegree) {
    const NtcCase cases[] = {
        {"-0.5", NtcBox::Number, -5},
        {"25.67", NtcBox::Number, 256},
        {"25.0", NtcBox::Number, 250},
        {"30.5", NtcBox::Number, 305},
        {"0", NtcBox::Number, 0},
        {"-12.3", NtcBox::Number, -123},
        {"-5", NtcBox::Number, -50},
        {" 7", NtcBox::Number, 70},
        {"+4.2", NtcBox::Number, 42},
        {".5", NtcBox::Number, 5},
        {"25.", NtcBox::Number, 250},
        {"25.x", NtcBox::Number, 250},
        {"31C", NtcBox::Number, 310},
        {"", NtcBox::Empty, 0},
        {"abc", NtcBox::NotNumber, 0},
        {"-", NtcBox::NotNumber, 0},
        {".", NtcBox::NotNumber, 0},
        {" ", NtcBox::NotNumber, 0},
        // Beyond 32 bits the whole part is held at the limit instead of overflowing.
        {"99999999999999999999.9", NtcBox::Number, 2147483639},
        {"-99999999999999999999", NtcBox::Number, -2147483630},
    };
    for (const NtcCase& c : cases) {
        const NtcReference r = ReadNtcReference(c.text);
        EXPECT_EQ(r.box, c.box) << '"' << c.text << '"';
        EXPECT_EQ(r.tenths, c.tenths) << '"' << c.text << '"';
    }
}

// The value is the tenths of a degree plus 2731, kept to 16 bits: 250 + 2731 = 2981 and -5 + 2731
// = 2726.
TEST(NtcReference, RegisterValueIsTenthsOfAKelvinInSixteenBits) {
    EXPECT_EQ(NtcReferenceRegisterValue(250), 2981);
    EXPECT_EQ(NtcReferenceRegisterValue(305), 3036);
    EXPECT_EQ(NtcReferenceRegisterValue(0), 2731);
    EXPECT_EQ(NtcReferenceRegisterValue(-5), 2726);
    EXPECT_EQ(NtcReferenceRegisterValue(-2741), 65526);  // below 0 K wraps like any 16-bit value
}

// Rows count from 1 over the set bits of the low 8 bits of the mask; a row past the last set bit
// gives -1.
TEST(NtcReference, RowKTakesTheKthSetBitOfTheMask) {
    EXPECT_EQ(NtcBitForRow(0x05, 1), 0);
    EXPECT_EQ(NtcBitForRow(0x05, 2), 2);
    EXPECT_EQ(NtcBitForRow(0x05, 3), -1);
    EXPECT_EQ(NtcBitForRow(0xFF, 8), 7);
    EXPECT_EQ(NtcBitForRow(0x80, 1), 7);
    EXPECT_EQ(NtcBitForRow(0x0100, 1), -1);  // only 8 sensors
    EXPECT_EQ(NtcBitForRow(0x0000, 1), -1);
}

// The refusal names the failing box counting from 1, so the third box reports NTC3.
TEST(NtcReference, ABoxWithoutANumberRefusesTheWholeJob) {
    CalibrationRequest request;
    request.ntcReferenceTenths[0] = 123;
    std::array<std::string, kMaxTemps> boxes{"25.0", "", "x"};
    const auto refused = ReadNtcReferenceBoxes(boxes, request);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "NTC3参考温度不是有效数字!");
    EXPECT_EQ(refused->caption, std::optional<std::string>("Error"));
    EXPECT_EQ(request.ntcReferenceTenths[0], 123);  // nothing taken from the boxes

    boxes[2] = "-0.5";
    EXPECT_FALSE(ReadNtcReferenceBoxes(boxes, request));
    EXPECT_EQ(request.ntcReferenceTenths[0], 250);
    // An empty box leaves its sensor without a reference instead of storing 0.
    EXPECT_FALSE(request.ntcReferenceTenths[1]);
    EXPECT_EQ(request.ntcReferenceTenths[2], -5);
}

struct CheckCase {
    CalibrationJob job;
    uint32_t referenceMa;
    std::optional<int> readingMa;
    const char* refusal;  // nullptr: passes
};

// A charge reference must be at least 100 mA and a discharge reference above 0. Charging refuses
// any negative reading, discharging refuses a reading above 100, and both need a reading. The
// zero-current and voltage-and-temperature jobs pass without one.
TEST(CurrentChecks, BoundsAndOrder) {
    using enum CalibrationJob;
    const CheckCase cases[] = {
        {ChargeCurrent, 99, 500, "不能使用0电流校准"},
        {ChargeCurrent, 100, 500, nullptr},
        {ChargeCurrent, 100, 0, nullptr},
        {ChargeCurrent, 100, -1, "正在放电中，不能校准充电电流！"},
        {ChargeCurrent, 99, -1, "不能使用0电流校准"},  // the reference is checked first
        {ChargeCurrent, 100, std::nullopt, "尚无电流读数，请先读取电池数据后再校准!"},
        {DischargeCurrent, 0, -500, "不能使用0电流校准"},
        {DischargeCurrent, 5, -500, nullptr},
        {DischargeCurrent, 5, 100, nullptr},
        {DischargeCurrent, 5, 101, "正在充电中，不能校准放电电流！"},
        {DischargeCurrent, 5, std::nullopt, "尚无电流读数，请先读取电池数据后再校准!"},
        {ZeroCurrent, 0, std::nullopt, nullptr},
        {VoltagesAndTemps, 0, std::nullopt, nullptr},
    };
    for (const CheckCase& c : cases) {
        const auto refused = CheckCurrentCalibration(c.job, c.referenceMa, c.readingMa);
        const std::string where = std::to_string(static_cast<int>(c.job)) + " ref " +
                                  std::to_string(c.referenceMa) + " reading " +
                                  (c.readingMa ? std::to_string(*c.readingMa) : "none");
        if (!c.refusal) {
            EXPECT_FALSE(refused) << where;
            continue;
        }
        ASSERT_TRUE(refused) << where;
        // Each refusal uses the stop icon with the same caption; only the text changes.
        EXPECT_EQ(*refused, (Prompt{c.refusal, std::string("????"), PromptIcon::Stop})) << where;
    }
}

// Leading blanks are skipped and the digits stop at the first other character; text with no digits
// gives nullopt.
TEST(CurrentChecks, TheReadingBoxIsReadAsADecimal) {
    EXPECT_EQ(ReadCurrentBox("-1"), -1);
    EXPECT_EQ(ReadCurrentBox("4000"), 4000);
    EXPECT_EQ(ReadCurrentBox(" 12mA"), 12);
    EXPECT_EQ(ReadCurrentBox(""), std::nullopt);
    EXPECT_EQ(ReadCurrentBox("mA"), std::nullopt);
}

// Cell boxes past CellCount and sensor boxes past TempCount stay empty.
TEST(CalibrationReadings, BoxesFollowTheRecordsCounts) {
    PackStatus s;
    for (int i = 0; i < kMaxCells; ++i) s.CellVoltage[i] = static_cast<uint16_t>(3000 + i);
    s.CellCount = 13;
    s.Temperature[0] = 2981;
    s.Temperature[1] = 2721;
    s.TempCount = 2;
    s.Current = 0xFFFF;  // -10 mA
    CalibrationReadings r = FormatCalibrationReadings(s);
    EXPECT_EQ(r.cells[0], "3000mV");
    EXPECT_EQ(r.cells[12], "3012mV");
    for (int i = 13; i < kMaxCells; ++i) EXPECT_EQ(r.cells[static_cast<size_t>(i)], "") << i;
    // 2981 tenths of a kelvin minus 2731 is 250, shown as 25.0C; 2721 gives -10 tenths, shown as
    // -1.0C.
    EXPECT_EQ(r.ntcs[0], "25.0C");
    EXPECT_EQ(r.ntcs[1], "-1.0C");
    EXPECT_EQ(r.ntcs[2], "");
    EXPECT_EQ(r.current, "-10");
    EXPECT_EQ(ReadCurrentBox(r.current), -10);

    // Counts above the limits are held at them: cell 32 and sensor 8 are still filled, and nothing
    // past them is read. Current 400 in tens of mA is shown as 4000.
    s.CellCount = 40;
    s.TempCount = 9;
    s.Current = 400;
    r = FormatCalibrationReadings(s);
    EXPECT_EQ(r.cells[31], "3031mV");
    EXPECT_NE(r.ntcs[7], "");
    EXPECT_EQ(r.current, "4000");
}

// Result 0 gives success or "all zero" depending on the count. 1 to 32 name the cell, 33 to 40
// mean a sensor, and 41 to 43 mean the zero, charge and discharge currents; anything else gives
// the generic message.
TEST(CalibrationResults, OneMessagePerResult) {
    const struct {
        int result, count;
        const char* text;
    } cases[] = {
        {0, 1, "校准成功!"},
        {0, 0, "所有数值都为0，校准无效"},
        {1, 1, "校准第1节失败!"},
        {7, 2, "校准第7节失败!"},
        {32, 1, "校准第32节失败!"},
        {33, 1, "校准温度失败!"},
        {40, 1, "校准温度失败!"},
        {41, 1, "校准静态电流失败!"},
        {42, 1, "校准充电电流失败!"},
        {43, 1, "校准放电电流失败!"},
        {255, 3, "Unkown error occured!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalibrationResultPrompt(c.result, c.count),
                  (Prompt{c.text, std::string("Prompt"), PromptIcon::Information}))
            << c.result;
}

// Blanks around the digits are allowed, but a sign, an inner space or any other character is
// refused, and so is anything above 4294967295.
TEST(ServiceBoxes, UnsignedBoxesTakeDigitsOnly) {
    EXPECT_EQ(ParseUnsignedBox("3300"), 3300u);
    EXPECT_EQ(ParseUnsignedBox(" 70000 "), 70000u);
    EXPECT_EQ(ParseUnsignedBox("4294967295"), 4294967295u);
    EXPECT_EQ(ParseUnsignedBox("4294967296"), std::nullopt);
    EXPECT_EQ(ParseUnsignedBox(""), std::nullopt);
    EXPECT_EQ(ParseUnsignedBox("-1"), std::nullopt);
    EXPECT_EQ(ParseUnsignedBox("12a"), std::nullopt);
    EXPECT_EQ(ParseUnsignedBox("1 2"), std::nullopt);
}

}  // namespace
}  // namespace kxr
