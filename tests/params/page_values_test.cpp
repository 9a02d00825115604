// Conversions between the record and the page, the checks of a save, and the page's data
// exchange.
#include "params/page_values.h"

#include <gtest/gtest.h>

#include <set>

#include "params/param_table.h"

namespace kxr {
namespace {

// A fixed day keeps the default date fields and the packed ManufactureDate the same in every run.
constexpr LocalTime kToday{2026, 12, 6, 9, 30, 0};

// Tests start from this page and change only the field under test, so a refusal points at that
// field.
PageValues Defaults() {
    PageValues v = DefaultPageValues(kToday);
    v.texts[ctl::kModel] = "ABC";  // the only default that fails a check
    return v;
}

// Converts the page and fails the test when a check refuses it.
ParamRecord Convert(const PageValues& v) {
    // Zero-initialised, so a failed conversion returns an all-zero record.
    ParamRecord r{};
    std::vector<Prompt> prompts;
    // On failure the last prompt shows which check refused the page.
    EXPECT_TRUE(CheckAndConvert(v, r, prompts)) << (prompts.empty() ? "" : prompts.back().text);
    return r;
}

// Each row: a page control, its value on the page, the parameter and its raw register value.
// Both directions hold unless `oneWay` (the page shows the value but writes back another raw).
struct ConversionCase {
    // Suffix of the generated test name, taken by the lambda at the end of
    // INSTANTIATE_TEST_SUITE_P.
    const char* name;
    int control;
    int64_t page;
    // Parameter name as FindParam looks it up.
    const char* key;
    uint32_t raw;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

// Checks both directions. The page value converted into a record must give the raw value, and the
// raw value set in a record must show as the page value.
TEST_P(Conversion, PageToRegisterAndBack) {
    const ConversionCase& c = GetParam();
    const ParamDef* d = FindParam(c.key);
    ASSERT_NE(d, nullptr);

    PageValues page = Defaults();
    page.numbers[c.control] = c.page;
    EXPECT_EQ(GetRaw(Convert(page), *d), c.raw);

    // The reverse starts from a whole converted record, so only the one raw value under test
    // differs from the defaults.
    ParamRecord r = Convert(Defaults());
    SetRaw(r, *d, c.raw);
    PageValues shown = Defaults();
    ShowRecord(r, shown);
    EXPECT_EQ(shown.Number(c.control), c.page);
}

// Worked rows: capacities and pack voltages are stored in tens (10000 to 1000, 58000 to 5800).
// Temperatures are stored in tenths of a kelvin, with 2731 at 0 C (-10 to 2631, 65 to 3381).
// Discharge current is stored as 65536 minus mA / 10 (10000 to 64536, 655360 to 0). PackNum is
// stored as its list position plus 3 (12 to 15). The third NTC box sets bit 2, and control 1102
// adds 0x40 to the default 0x02.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    ::testing::Values(
        ConversionCase{"FullCapacity", 1023, 10000, "DesignCapacity", 1000},
        ConversionCase{"CellOvpAsIs", 1052, 4250, "CellOverVoltage", 4250},
        ConversionCase{"PackOvpTens", 1058, 58000, "PackOverVoltage", 5800},
        ConversionCase{"UnderTempNegative", 1073, -10, "DisLowTemp", 2631},
        ConversionCase{"UnderTempZero", 1074, 0, "DsgUTRelease", 2731},
        ConversionCase{"OverTemp", 1064, 65, "ChgOverTemp", 3381},
        // Below 0 C an over-temperature shows as the negative value it is, and writes back.
        ConversionCase{"OverTempBelowZero", 1070, -10, "DisOverTemp", 2631},
        ConversionCase{"DischargeCurrentNegated", 1079, 10000, "OverDisCurrent", 64536},
        ConversionCase{"DischargeCurrentLargest", 1079, 655360, "OverDisCurrent", 0},
        ConversionCase{"PackNumPosition", ctl::kPackNum, 12, "PackNum", 15},
        ConversionCase{"PackNumFirst", ctl::kPackNum, 0, "PackNum", 3},
        ConversionCase{"ScReleaseIsPosition", ctl::kScReleaseTime, 199, "SCReleaseTime", 199},
        ConversionCase{"DelayByte", 1080, 255, "DsgOCRDelay", 255},
        ConversionCase{"NtcBit", ctl::kFirstNtc + 2, 1, "NtcConfig", 0x04},
        ConversionCase{"ReserveBit", 1102, 1, "BatteryConfig", 0x42},
        ConversionCase{"SwitchTime", 1128, 10, "fet_ctrl_time_set", 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConversionEdges, TemperatureTruncatesTowardZero) {
    ParamRecord r = Convert(Defaults());
    r.DisLowTemp = 2726;  // -0.5 C
    PageValues v = Defaults();
    ShowRecord(r, v);
    // (2726 - 2731) / 10 is -0.5, which is shown as 0 rather than -1.
    EXPECT_EQ(v.Number(1073), 0);
}

TEST(ConversionEdges, DateUnpacksAndPacks) {
    ParamRecord r{};
    // The day is in bits 0 to 4, the month in bits 5 to 8, and the year minus 2000 above them:
    // 0x34C6 is 26 << 9 | 6 << 5 | 6.
    r.ManufactureDate = 0x34C6;
    PageValues v = Defaults();
    ShowRecord(r, v);
    EXPECT_EQ(v.Number(ctl::kYear), 2026);
    EXPECT_EQ(v.Number(ctl::kMonth), 6);
    EXPECT_EQ(v.Number(ctl::kDay), 6);

    PageValues page = Defaults();  // today, 2026-12-06
    // 2026-12-06 packs to 26 << 9 | 12 << 5 | 6 = 0x3586, the 13702 of the default file.
    EXPECT_EQ(Convert(page).ManufactureDate, 0x3586u);
}

TEST(ConversionEdges, BytePair38) {
    PageValues page = Defaults();
    page.numbers[ctl::kDoubleProtection] = 1;
    page.numbers[ctl::kScDelay] = 3;
    page.numbers[ctl::kScValue] = 5;
    page.numbers[ctl::kDsgOcpDelay] = 6;
    page.numbers[ctl::kDsgOcp2] = 8;
    const ParamRecord r = Convert(page);
    // Bits of the pair traced: 0x9D = 0x80 for double protection + (3 << 3) + 5, and 0x68 = (6 <<
    // 4) + 8.
    EXPECT_EQ(r.HardChgOverCurrent, 0x9D);
    EXPECT_EQ(r.HardDsgOverCurrent, 0x68);

    // Starts from other values than the expected ones, so reading 1 and 3 back shows that
    // ShowRecord took them from the record.
    PageValues shown = DefaultPageValues(kToday);
    shown.numbers[ctl::kDoubleProtection] = 0;
    shown.numbers[ctl::kScDelay] = 0;
    ShowRecord(r, shown);
    EXPECT_EQ(shown.Number(ctl::kDoubleProtection), 1);
    EXPECT_EQ(shown.Number(ctl::kScDelay), 3);
    EXPECT_EQ(shown.Number(ctl::kScValue), 5);
    EXPECT_EQ(shown.Number(ctl::kDsgOcpDelay), 6);
    EXPECT_EQ(shown.Number(ctl::kDsgOcp2), 8);
}

// The defaults give the same raw values as the lines of the default parameter file.
TEST(ConversionEdges, DefaultsGiveTheBitFieldsOfTheFile) {
    const ParamRecord r = Convert(Defaults());
    EXPECT_EQ(r.HardChgOverCurrent, 29);
    EXPECT_EQ(r.HardDsgOverCurrent, 104);
    EXPECT_EQ(r.HardTime, 176);
    EXPECT_EQ(r.SCReleaseTime, 5);
    EXPECT_EQ(r.BatteryConfig, 0x02u);  // only "LoadDetect"
    EXPECT_EQ(r.NtcConfig, 0u);
    EXPECT_EQ(r.PackNum, 15u);
    EXPECT_EQ(r.DischargingRate, 1u);
    EXPECT_EQ(r.SenseResistor, 25u);
}

// PackNum 31 and SCReleaseTime 200 have no list position (the release list ends at 199), so they
// show as kNoSelection rather than being clamped.
TEST(ConversionEdges, ListPositionsThatDoNotExistShowNoSelection) {
    ParamRecord r = Convert(Defaults());
    r.PackNum = 31;
    r.SCReleaseTime = 200;
    PageValues v = Defaults();
    ShowRecord(r, v);
    EXPECT_EQ(v.Number(ctl::kPackNum), kNoSelection);
    EXPECT_EQ(v.Number(ctl::kScReleaseTime), kNoSelection);
}

// Record texts show as the page's strings, with an empty one for the zeroed model. Counters show
// as decimal text, and 65535 is shown whole.
TEST(ConversionEdges, TextsAndCountersShowAsText) {
    ParamRecord r{};
    SetRecordText(r, 0, "KXR");
    r.ProtectCounters[0] = 7;
    r.ProtectCounters[10] = 65535;
    PageValues v = Defaults();
    ShowRecord(r, v);
    EXPECT_EQ(v.Text(ctl::kManufacturer), "KXR");
    EXPECT_EQ(v.Text(ctl::kModel), "");
    EXPECT_EQ(v.Text(1130), "7");
    EXPECT_EQ(v.Text(1141), "65535");
    EXPECT_EQ(v.Text(1131), "0");
}

TEST(Tenths, FromText) {
    // 0.15 gives 1: digits past the first decimal are dropped, not rounded. Surrounding blanks are
    // ignored, and a value beyond the range is clamped to kTenthsLimit instead of refused.
    const std::pair<const char*, int64_t> valid[] = {
        {"2.5", 25},
        {"0.15", 1},
        {"3.", 30},
        {".5", 5},
        {"3", 30},
        {" 12.34 ", 123},
        {"0", 0},
        {"2.5mR", 25},
        {"-1.5", -15},
        {"6553.5", 65535},
        {"99999999999999999999999999", kTenthsLimit},
    };
    for (const auto& [text, tenths] : valid) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(TenthsFromText(text).has_value());
        EXPECT_EQ(*TenthsFromText(text), tenths);
    }
    // Refused: blank text, a sign or a point with no digit, and the mixed forms listed.
    for (const char* text : {"", " ", ".", "-", "abc", "1.x", "1a", "1 2", "+."}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TenthsFromText(text).has_value());
    }
}

TEST(Tenths, ToTextAsOneDecimal) {
    // Each result has exactly one decimal, 0 included, and the largest uint32 value is written
    // whole.
    EXPECT_EQ(TenthsToText(25), "2.5");
    EXPECT_EQ(TenthsToText(1), "0.1");
    EXPECT_EQ(TenthsToText(0), "0.0");
    EXPECT_EQ(TenthsToText(65535), "6553.5");
    EXPECT_EQ(TenthsToText(4294967295u), "429496729.5");
}

// ---- the checks of a save ----

struct CheckCase {
    const char* name;
    int control;
    int64_t value;
    int message;  // index into kCheckMessages, or -1 when the value passes
};

class Checks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Checks, BoundsAndMessages) {
    const CheckCase& c = GetParam();
    PageValues v = Defaults();
    v.numbers[c.control] = c.value;
    ParamRecord r{};
    r.CellOverVoltage = 1234;  // a failed check leaves the record as it was
    std::vector<Prompt> prompts;
    const bool ok = CheckAndConvert(v, r, prompts);
    // A passing value must also raise no prompt at all.
    if (c.message < 0) {
        EXPECT_TRUE(ok);
        EXPECT_TRUE(prompts.empty());
        return;
    }
    EXPECT_FALSE(ok);
    ASSERT_EQ(prompts.size(), 1u);
    // A check refusal is one Stop prompt with an empty, not absent, caption, unlike the Warning
    // from the entry range in the day test below.
    EXPECT_EQ(prompts[0], (Prompt{kCheckMessages[c.message], std::string(), PromptIcon::Stop}));
    EXPECT_EQ(r.CellOverVoltage, 1234u);
}

// Bounds traced: CellOvp runs from 3000 to 4500, CellUvp from 1500, HardCellUvp from 1600, and
// PackOvp up to 150000. -1 held as int64 becomes the largest unsigned value and fails with
// CellUvp's message.
INSTANTIATE_TEST_SUITE_P(
    Table, Checks,
    ::testing::Values(CheckCase{"YearBefore2000", ctl::kYear, 1999, 1},
                      CheckCase{"CellOvpTop", ctl::kCellOvp, 4500, -1},
                      CheckCase{"CellOvpAbove", ctl::kCellOvp, 4501, 2},
                      CheckCase{"CellOvpBelow", ctl::kCellOvp, 2999, 2},
                      CheckCase{"CellOvpRelease", ctl::kCellOvpRelease, 4501, 3},
                      CheckCase{"CellUvp", ctl::kCellUvp, 1499, 4},
                      CheckCase{"PackUvpBeyondItsMessage", ctl::kPackUvp, 120000, -1},
                      CheckCase{"PackUvp", ctl::kPackUvp, 150001, 5},
                      CheckCase{"PackUvpRelease", ctl::kPackUvpRelease, 14999, 6},
                      CheckCase{"PackOvpTop", ctl::kPackOvp, 150000, -1},
                      CheckCase{"PackOvp", ctl::kPackOvp, 150001, 7},
                      CheckCase{"PackOvpRelease", ctl::kPackOvpRelease, 150001, 8},
                      CheckCase{"HardOvp", ctl::kHardCellOvp, 4601, 9},
                      CheckCase{"HardUvpBottom", ctl::kHardCellUvp, 1600, -1},
                      CheckCase{"HardUvp", ctl::kHardCellUvp, 1599, 10},
                      // Compared as unsigned: a negative value is far above every bound.
                      CheckCase{"NegativeIsLarge", ctl::kCellUvp, -1, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Four fields are wrong, but only one prompt comes. The empty model is checked before the year and
// the ranges, and checking stops at the first failure.
TEST(CheckOrder, AnEmptyModelComesFirstWhateverElseIsWrong) {
    PageValues v = Defaults();
    v.texts[ctl::kModel].clear();
    v.numbers[ctl::kYear] = 1990;
    v.numbers[ctl::kCellOvp] = 1;
    v.numbers[ctl::kHardCellUvp] = 1;
    ParamRecord r{};
    std::vector<Prompt> prompts;
    EXPECT_FALSE(CheckAndConvert(v, r, prompts));
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "设备名称的内容不能为空\n请确认！");
}

// Cell under-voltage is checked before pack over-voltage and hard cell under-voltage, so the one
// prompt is its range message.
TEST(CheckOrder, LaterRangeChecksWaitForEarlierOnes) {
    PageValues v = Defaults();
    v.numbers[ctl::kHardCellUvp] = 1;
    v.numbers[ctl::kPackOvp] = 1;
    v.numbers[ctl::kCellUvp] = 1;
    ParamRecord r{};
    std::vector<Prompt> prompts;
    EXPECT_FALSE(CheckAndConvert(v, r, prompts));
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "单体欠压保护值超出正常范围1500~3700mV！\n请确认！");
}

// A day of 0 raises two prompts: the entry-range Warning without a caption, then the date check's
// own message. Month 13 gives the same pair with the 1 to 12 range.
TEST(CheckOrder, ADayOfZeroGivesTheRangeMessageThenTheDateCheck) {
    PageValues v = Defaults();
    v.numbers[ctl::kDay] = 0;
    ParamRecord r{};
    std::vector<Prompt> prompts;
    EXPECT_FALSE(CheckAndConvert(v, r, prompts));
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0], (Prompt{"Please enter an integer between 1 and 31.", std::nullopt,
                                  PromptIcon::Warning}));
    EXPECT_EQ(prompts[1].text, "生产日期内容无效\n请确认！");

    v.numbers[ctl::kDay] = 6;
    v.numbers[ctl::kMonth] = 13;
    prompts.clear();
    EXPECT_FALSE(CheckAndConvert(v, r, prompts));
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text, "Please enter an integer between 1 and 12.");
}

// ---- values whose register form does not fit ----

struct FitCase {
    const char* name;
    int control;
    int64_t value;
    const char* message;  // nullptr: accepted
};

class Fit : public ::testing::TestWithParam<FitCase> {};

// A refusal is one Stop prompt naming the field. The record is compared whole against zero, so no
// field may have been written.
TEST_P(Fit, RefusedWithTheFieldNamed) {
    const FitCase& c = GetParam();
    PageValues v = Defaults();
    v.numbers[c.control] = c.value;
    ParamRecord r{};
    std::vector<Prompt> prompts;
    const bool ok = CheckAndConvert(v, r, prompts);
    if (!c.message) {
        EXPECT_TRUE(ok) << (prompts.empty() ? "" : prompts.back().text);
        return;
    }
    EXPECT_FALSE(ok);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], (Prompt{c.message, std::string(), PromptIcon::Stop}));
    EXPECT_EQ(r, ParamRecord{});
}

// Limits traced: a capacity in tens fits up to 655359 (655359 / 10 = 65535). A temperature fits
// from -273 (-2730 + 2731 = 1) to 6280 (62800 + 2731 = 65531), while 6281 gives 65541. A discharge
// current of 9 mA gives 65536 - 0, which is too large, and 10 mA gives 65535. The packed year has
// 7 bits, so it runs from 2000 to 2127. An unselected list, or a position past the release list,
// is refused as not chosen.
INSTANTIATE_TEST_SUITE_P(
    Table, Fit,
    ::testing::Values(
        FitCase{"DelayTop", 1066, 255, nullptr},
        FitCase{"DelayAbove", 1066, 256, "ChgOTP Delay的值超出范围0~255S！\n请确认！"},
        FitCase{"WordTop", 1030, 65535, nullptr},
        FitCase{"WordAbove", 1030, 65536, "Cycle的值超出范围0~65535！\n请确认！"},
        FitCase{"TensTop", 1023, 655359, nullptr},
        FitCase{"TensAbove", 1023, 655360, "Full Capacity的值超出范围0~655359mAH！\n请确认！"},
        FitCase{"ColdestTemp", 1067, -273, nullptr},
        FitCase{"TooCold", 1067, -274, "ChgUTP的值超出范围-273~6280\u2103！\n请确认！"},
        FitCase{"TooHot", 1065, 6281, "ChgOTP Release的值超出范围-273~6280\u2103！\n请确认！"},
        // Below 10 mA the negated form would be 65536, which no register holds.
        FitCase{"DischargeCurrentTooSmall", 1079, 9, "DsgOCP的值超出范围10~655369mA！\n请确认！"},
        FitCase{"DischargeCurrentSmallest", 1079, 10, nullptr},
        FitCase{"YearBeyondThePackedDate", ctl::kYear, 2128,
                "生产日期的年份超出范围2000~2127！\n请确认！"},
        FitCase{"LastPackedYear", ctl::kYear, 2127, nullptr},
        FitCase{"PackNumUnselected", ctl::kPackNum, kNoSelection, "Pack Num没有选择！\n请确认！"},
        FitCase{"BitListUnselected", ctl::kHardOvpDelay, kNoSelection,
                "Hard CellOVP Delay没有选择！\n请确认！"},
        FitCase{"ScReleaseBeyondList", ctl::kScReleaseTime, 200,
                "SC Release Time没有选择！\n请确认！"}),
    [](const auto& info) { return std::string(info.param.name); });

// A text that is no number has its own message. One outside 0.0 to 6553.5 gets the range message,
// and 6553.5 itself becomes the top raw value 65535.
TEST(FitTexts, TenthsTextsMustBeNumbersThatFit) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "Rate of Discharge的内容不是有效的数字！\n请确认！"},
        {"6553.6", "Rate of Discharge的值超出范围0.0~6553.5%！\n请确认！"},
        {"-0.1", "Rate of Discharge的值超出范围0.0~6553.5%！\n请确认！"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        PageValues v = Defaults();
        v.texts[ctl::kDischargeRate] = text;
        ParamRecord r{};
        std::vector<Prompt> prompts;
        EXPECT_FALSE(CheckAndConvert(v, r, prompts));
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].text, message);
    }
    PageValues v = Defaults();
    v.texts[ctl::kResistor] = "6553.5";
    EXPECT_EQ(Convert(v).SenseResistor, 65535u);
}

// Element 0 of a record text holds its length. 40 characters are cut to 31, and exactly 31 are
// kept whole.
TEST(FitTexts, LongTextsAreCutAt31) {
    PageValues v = Defaults();
    v.texts[ctl::kModel] = std::string(40, 'M');
    v.texts[ctl::kBarCode] = std::string(31, 'B');
    const ParamRecord r = Convert(v);
    EXPECT_EQ(r.DeviceName[0], 31);
    EXPECT_EQ(RecordText(r, 1), std::string(31, 'M'));
    EXPECT_EQ(RecordText(r, 2), std::string(31, 'B'));
}

// CheckAndConvert writes only what comes from the page, so the counters already in the record
// stay.
TEST(FitTexts, ConversionKeepsTheCounters) {
    ParamRecord r{};
    r.ProtectCounters[3] = 9;
    std::vector<Prompt> prompts;
    ASSERT_TRUE(CheckAndConvert(Defaults(), r, prompts));
    EXPECT_EQ(r.ProtectCounters[3], 9u);
}

// ---- the page's data exchange ----

TEST(Exchange, EveryEditIsTakenOnce) {
    // A multiset, so an edit listed twice in ExchangeOrder counts 2 and fails.
    std::multiset<int> order(ExchangeOrder().begin(), ExchangeOrder().end());
    for (const PageControl& c : PageControls()) {
        if (c.kind == ControlKind::NumberEdit || c.kind == ControlKind::TextEdit) {
            SCOPED_TRACE(c.control);
            EXPECT_EQ(order.count(c.control), 1u);
        }
    }
}

TEST(Exchange, AFailedEntryEndsTheExchangeThere) {
    PageValues v = Defaults();
    std::map<int, std::string> edits;
    for (const PageControl& c : PageControls())
        if (c.kind == ControlKind::NumberEdit) edits[c.control] = "7";
    edits[1054] = "12x";  // CellOVP Delay, taken after 1108 .. 1053 and before 1055
    // Every number edit gets "7", but the exchange stops at the first text it refuses, following
    // ExchangeOrder.
    const std::optional<Prompt> refused = TakeEditTexts(edits, v);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->text, "Please enter a positive integer.");
    EXPECT_EQ(v.Number(1108), 7);  // before the failure: taken
    EXPECT_EQ(v.Number(1053), 7);
    EXPECT_EQ(v.Number(1054), 5);     // the failed field keeps its value
    EXPECT_EQ(v.Number(1055), 2500);  // after it: not taken
}

TEST(Exchange, ADayOutOfRangeIsStoredAndEndsTheExchange) {
    PageValues v = Defaults();
    // Unlike "12x" above, a day of 0 is a number, so it is stored before the range refusal ends
    // the exchange. The model and 1073 come later in the order and keep their defaults.
    const std::optional<Prompt> refused =
        TakeEditTexts({{ctl::kDay, "0"}, {ctl::kModel, "XYZ"}, {1073, "-20"}}, v);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->text, "Please enter an integer between 1 and 31.");
    EXPECT_EQ(v.Number(ctl::kDay), 0);
    EXPECT_EQ(v.Text(ctl::kModel), "ABC");
    EXPECT_EQ(v.Number(1073), -10);
}

TEST(Exchange, NumbersOfEachKind) {
    PageValues v = Defaults();
    // 1073 takes signed numbers with blanks around them, 1058 takes unsigned ones, and the model
    // edit takes any text.
    EXPECT_FALSE(
        TakeEditTexts({{1073, " -20 "}, {1058, "60000"}, {ctl::kModel, "M1"}}, v).has_value());
    EXPECT_EQ(v.Number(1073), -20);
    EXPECT_EQ(v.Number(1058), 60000);
    EXPECT_EQ(v.Text(ctl::kModel), "M1");
    EXPECT_EQ(EditText(v, 1073), "-20");
    EXPECT_EQ(EditText(v, ctl::kModel), "M1");

    // An unsigned edit refuses a sign, empty text, a value past 32 bits and two numbers;
    // 4294967295 is still taken.
    for (const char* bad : {"-1", "", "4294967296", "1 2"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(TakeEditTexts({{1058, bad}}, v).has_value());
    }
    EXPECT_FALSE(TakeEditTexts({{1058, "4294967295"}}, v).has_value());
    // 2147483648, one past the int32 range, is refused by a signed edit. Text that is no number
    // gets the integer message.
    EXPECT_TRUE(TakeEditTexts({{1073, "2147483648"}}, v).has_value());
    EXPECT_EQ(TakeEditTexts({{1073, "x"}}, v)->text, "Please enter an integer.");
}

}  // namespace
}  // namespace kxr
