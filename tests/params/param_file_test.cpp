// The parameter file: bytes written, loading by line position, short and foreign files.
#include "params/param_file.h"

#include <gtest/gtest.h>

#include "params/page_values.h"
#include "params/setting_flow.h"
#include "support/temp_dir.h"

namespace kxr {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A fixed day, so the save dialog's name and the packed date in the file are the same in every
// run.
constexpr LocalTime kToday{2026, 12, 6, 9, 30, 0};

// The page as it opens on 2026-12-06, with the model "ABC".
PageValues DefaultsWithModel() {
    PageValues v = DefaultPageValues(kToday);
    v.texts[ctl::kModel] = "ABC";
    return v;
}

// The 60 lines of that page's file, without their line ends.
const char* const kDefaultFileLines[] = {
    "  FileCode               3838",
    "  DesignCapacity        1000",
    "  CycleCapacity        800",
    "  FullChargeVol        4150",
    "  ChargeEndVol        3000",
    "  DischargingRate        1",
    "  ManufactureDate        13702",
    "  SerialNumber        0",
    "  CycleCount        0",
    "  ChgOverTemp        3381",
    "  ChgOTRelease        3281",
    "  ChgLowTemp        2721",
    "  ChgUTRelease        2781",
    "  DisOverTemp        3431",
    "  DsgOTRelease        3331",
    "  DisLowTemp        2631",
    "  DsgUTRelease        2731",
    "  PackOverVoltage        5800",
    "  PackOVRelease        5500",
    "  PackUnderVoltage        4300",
    "  PackUVRelease        4500",
    "  CellOverVoltage        4250",
    "  CellOVRelease        4150",
    "  CellUnderVoltage        2500",
    "  CellUVRelease        2800",
    "  OverChargeCurrent        500",
    "  OverDisCurrent        64536",
    "  BalanceStartVoltage        3600",
    "  BalanceWindow        50",
    "  SenseResistor        25",
    "  BatteryConfig        2",
    "  NtcConfig        0",
    "  PackNum        15",
    "  fet_ctrl_time_set        10",
    "  led_disp_time_set        10",
    "  VoltageCap80        3900",
    "  VoltageCap60        3800",
    "  VoltageCap40        3600",
    "  VoltageCap20        3300",
    "  HardCellOverVoltage        4300",
    "  HardCellUnderVoltage        2500",
    "  HardChgOverCurrent        29",
    "  HardDsgOverCurrent        104",
    "  HardTime        176",
    "  SCReleaseTime        5",
    "  ChgUTDelay        5",
    "  ChgOTDelay        5",
    "  DsgUTDelay        5",
    "  DsgOTDelay        4",
    "  PackUVDelay        5",
    "  PackOVDelay        5",
    "  CellUVDelay        5",
    "  CellOVDelay        5",
    "  ChgOCDelay        5",
    "  ChgOCRDelay        15",
    "  DsgOCDelay        5",
    "  DsgOCRDelay        32",
    "  ManufacturerName       ZORVA",
    "  DeviceName             ABC",
    "  BarCode                ",
};
// Keeps the table at the file's line count, kParamFileLines.
static_assert(std::size(kDefaultFileLines) == kParamFileLines);

// Adds end after every line, the last one included, as the written file does.
std::string Join(const char* const* lines, size_t n, const std::string& end) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += std::string(lines[i]) + end;
    return out;
}

class ParamFileTest : public ::testing::Test {
  protected:
    // Saves the page as "Save" does and returns the record it wrote.
    ParamRecord SaveDefaults(const std::string& path) {
        // SaveParams returns the prompts it raised; none means the file was written.
        ParamRecord r{};
        const std::vector<Prompt> prompts = SaveParams(DefaultsWithModel(), r, path);
        EXPECT_TRUE(prompts.empty()) << prompts.front().text;
        return r;
    }
    TempDir dir;
};

TEST_F(ParamFileTest, SavingThePageDefaultsWritesTheseBytes) {
    const std::string path = dir.File("Viz-20261206.fig");
    SaveDefaults(path);
    // Each of the 60 lines ends in "\r\r\n", the last one too.
    EXPECT_EQ(ReadFileBytes(path), Join(kDefaultFileLines, kParamFileLines, "\r\r\n"));
}

TEST_F(ParamFileTest, AWrittenFileLoadsBackToTheSameRecord) {
    const std::string path = dir.File("a.fig");
    ParamRecord r = SaveDefaults(path);
    r.ProtectCounters[0] = 0;  // never in the file
    ParamRecord loaded{};
    loaded.ProtectCounters[0] = 5;  // loading clears the counters
    // ReadParamFile reports success in ok and fills the record, and everything saved comes back
    // unchanged.
    ASSERT_TRUE(ReadParamFile(path, loaded).ok);
    EXPECT_EQ(loaded, r);
}

TEST_F(ParamFileTest, ValuesGoByLinePositionWhateverTheKeysAndLineEnds) {
    ParamRecord expected{};
    // The reference record comes from the exact default text.
    ASSERT_TRUE(ParseParamFile(Join(kDefaultFileLines, kParamFileLines, "\r\r\n"), expected));
    // Other keys (one or none), other spacing, other line ends, no end on the last line.
    std::string text;
    for (int i = 0; i < kParamFileLines; ++i) {
        std::string line = kDefaultFileLines[i];
        if (i >= 1 && i < 57)
            line = "X" + std::to_string(i) + "\t" + line.substr(line.rfind(' ') + 1);
        // Odd lines end in "\n" and even ones in "\r\n".
        text += line + (i % 2 ? "\n" : "\r\n");
    }
    // Drops the last line's "\n", so the text ends without a line end.
    text.pop_back();
    ParamRecord loaded{};
    ASSERT_TRUE(ParseParamFile(text, loaded));
    EXPECT_EQ(loaded, expected);
}

TEST_F(ParamFileTest, AShortFileLeavesTheRestZeroAndEmpty) {
    const std::string path = dir.File("short.fig");
    // 30 lines: the code and the numbers through SenseResistor, so BatteryConfig and everything
    // after it is missing.
    WriteFileBytes(path, Join(kDefaultFileLines, 30, "\r\r\n"));  // ends after SenseResistor
    ParamRecord r{};
    PageValues page = DefaultsWithModel();
    page.texts[1130] = "12";
    // No prompt means the file was opened.
    ASSERT_FALSE(OpenParams(path, r, page).has_value());
    EXPECT_EQ(r.SenseResistor, 25u);
    EXPECT_EQ(r.BatteryConfig, 0u);
    EXPECT_EQ(r.PackNum, 0u);
    EXPECT_EQ(r.DsgOCRDelay, 0);
    EXPECT_EQ(RecordText(r, 0), "");
    // PackNum 0 is below the list's first raw value 3, so the page shows no selection.
    EXPECT_EQ(page.Number(ctl::kPackNum), kNoSelection);
    EXPECT_EQ(page.Text(ctl::kManufacturer), "");
    // The counters are cleared on loading, so the page's "12" becomes "0".
    EXPECT_EQ(page.Text(1130), "0");
    EXPECT_EQ(page.Number(1101), 0);  // "LoadDetect" follows the file
}

TEST_F(ParamFileTest, FilesThatAreRefused) {
    ParamRecord r{};
    PageValues page = DefaultsWithModel();
    const PageValues before = page;

    const std::string wrong = dir.File("wrong.fig");
    WriteFileBytes(wrong, "  FileCode               3839\r\r\n  DesignCapacity        1000\r\r\n");
    r.CycleCount = 3;
    // A code other than 3838 is refused with the file-type prompt, and the page stays as it was.
    EXPECT_EQ(OpenParams(wrong, r, page),
              (Prompt{"文件类型不对，请重试!", std::string("Error"), PromptIcon::Stop}));
    EXPECT_EQ(r, ParamRecord{});  // zeroed even so
    EXPECT_EQ(page, before);

    // A missing file and a directory both give the open-error prompt, whose caption differs from
    // the file-type one.
    EXPECT_EQ(OpenParams(dir.File("missing.fig"), r, page),
              (Prompt{"打开文件错误", std::string("错误"), PromptIcon::Stop}));
    EXPECT_EQ(OpenParams(dir.Path(), r, page)->text, "打开文件错误");
    EXPECT_EQ(page, before);

    // A path in a directory that does not exist fails on writing and gives WriteParamFile's own
    // prompt.
    EXPECT_EQ(WriteParamFile(dir.File("no/such/dir.fig"), r).prompt,
              (Prompt{"Open File Error", std::string("Error"), PromptIcon::Stop}));
}

// The first word is skipped and the next four digits must be 3838. A fifth digit is not read, a
// bare number is taken as the word, and a hex prefix fails.
TEST(ParamFileLines, FirstLineCode) {
    const std::pair<const char*, bool> cases[] = {
        {"  FileCode               3838", true},
        {"FileCode 3838", true},
        {"Anything 38389", true},  // four digits are read
        {"FileCode 3839", false},
        {"3838", false},  // the word takes the number
        {"", false},
        {"FileCode 0x3838", false},
    };
    for (const auto& [line, ok] : cases) {
        SCOPED_TRACE(line);
        ParamRecord r{};
        EXPECT_EQ(ParseParamFile(std::string(line) + "\n", r), ok);
    }
}

// The number follows the first word and stops at the first non-digit. -5 wraps to 2^32 - 5 =
// 4294967291, while a value past 32 bits or a missing number gives 0.
TEST(ParamFileLines, NumbersAsTheLineScanReadsThem) {
    struct Case {
        const char* line;
        uint32_t designCapacity;
    };
    const Case cases[] = {
        {"  DesignCapacity        1000", 1000},
        {"K 12abc", 12},
        {"K -5", 4294967291u},
        {"K 4294967295", 4294967295u},
        {"K 4294967296", 0},  // beyond 32 bits: no number
        {"K", 0},
        {"1000", 0},  // the word takes the number
        {"K x1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ParamRecord r{};
        ASSERT_TRUE(ParseParamFile(std::string("C 3838\n") + c.line + "\n", r));
        EXPECT_EQ(r.DesignCapacity, c.designCapacity);
    }
}

// The code line and 40 filler lines put the next line at position 41, HardChgOverCurrent, where
// 70000 keeps 70000 & 0xFFFF = 4464.
TEST(ParamFileLines, BytePairFieldsKeepTheLow16Bits) {
    std::string text = "C 3838\n";
    for (int i = 0; i < 40; ++i) text += "K 1\n";
    text += "HardChgOverCurrent 70000\n";
    ParamRecord r{};
    ASSERT_TRUE(ParseParamFile(text, r));
    EXPECT_EQ(r.HardChgOverCurrent, 70000 & 0xFFFF);
}

// After the numeric lines, the three texts are read from column 26 on, past the 25-character
// prefix. 40 characters are cut to 31, a carriage return ends a text, and a line of only the
// prefix gives an empty text with length 0.
TEST(ParamFileLines, TextsFromThe26thCharacterCutAt31) {
    std::string text = "C 3838\n";
    for (int i = 0; i < kNumericParamCount; ++i) text += "K 1\n";
    text += "  ManufacturerName       " + std::string(40, 'Z') + "\n";
    text += "  DeviceName             AB\rCD\n";
    text += std::string(25, ' ') + "\n";  // 25 characters: empty
    ParamRecord r{};
    ASSERT_TRUE(ParseParamFile(text, r));
    EXPECT_EQ(RecordText(r, 0), std::string(31, 'Z'));
    EXPECT_EQ(r.ManufacturerName[0], 31);
    EXPECT_EQ(RecordText(r, 1), "AB");
    EXPECT_EQ(RecordText(r, 2), "");
    EXPECT_EQ(r.BarCode[0], 0);
}

TEST(ParamFileLines, WritingCutsTextsAndKeepsTheirBytes) {
    ParamRecord r{};
    r.DeviceName[0] = 200;  // a count beyond the record's 31 characters
    for (int i = 1; i < kTextElements; ++i) r.DeviceName[i] = static_cast<uint16_t>('a' + i % 26);
    SetRecordText(r, 2, "\xC5\xE4\xD6\xC3");  // code page 936 bytes stay as they are
    // Writing cuts the stored length to the 31 characters a record holds and copies the text bytes
    // without any conversion.
    const std::string text = FormatParamFile(r);
    EXPECT_NE(text.find("  DeviceName             " + RecordText(r, 1) + "\r\r\n"),
              std::string::npos);
    EXPECT_EQ(RecordText(r, 1).size(), 31u);
    EXPECT_NE(text.find("  BarCode                \xC5\xE4\xD6\xC3\r\r\n"), std::string::npos);
}

// The save name carries the day as yyyymmdd. The filter lists description and pattern pairs
// separated by '|' and ends with "||".
TEST(SaveDialogs, NamesAndFilters) {
    const FileDialogSpec save = SaveDialogSpec(kToday);
    EXPECT_EQ(save.initialName, "Viz-20261206.fig");
    EXPECT_EQ(save.filter, "Data files(*.fig)|*.fig|All files(*.*)|*.*||");
    EXPECT_EQ(save.defaultExtension, "fig");
    EXPECT_TRUE(save.promptOverwrite && save.promptCreate && save.hideReadOnly && !save.mustExist);
    const FileDialogSpec open = OpenDialogSpec();
    EXPECT_EQ(open.initialName, "*.fig");
    EXPECT_TRUE(open.mustExist && !open.save);
}

// CellOvp 5000 is above 4500 and gets check message 2, and nothing is written to the path. An
// empty path, from a cancelled dialog, raises no prompt.
TEST_F(ParamFileTest, AFailedCheckWritesNothing) {
    PageValues page = DefaultsWithModel();
    page.numbers[ctl::kCellOvp] = 5000;
    ParamRecord r{};
    const std::string path = dir.File("x.fig");
    const std::vector<Prompt> prompts = SaveParams(page, r, path);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, kCheckMessages[2]);
    EXPECT_EQ(ReadFileBytes(path), "");
    EXPECT_TRUE(SaveParams(page, r, "").empty());  // cancelled dialog
}

TEST_F(ParamFileTest, ARefusedEntryEndsTheSaveBeforeAnyCheck) {
    PageValues page = DefaultsWithModel();
    ParamRecord r{};
    const std::string path = dir.File("y.fig");
    // "Model" comes after the day in the exchange: it must not be checked in its old state.
    const std::vector<Prompt> refused =
        SaveFromEdits({{ctl::kDay, "32"}, {ctl::kModel, ""}}, page, r, path);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].text, "Please enter an integer between 1 and 31.");
    EXPECT_EQ(ReadFileBytes(path), "");
    EXPECT_EQ(page.Number(ctl::kDay), 32);  // the page keeps what was typed
    EXPECT_EQ(page.Text(ctl::kModel), "ABC");

    // With a valid day the remaining page values pass, so the record takes the new CellOvp and the
    // file holds its line.
    EXPECT_TRUE(SaveFromEdits({{ctl::kDay, "6"}, {ctl::kCellOvp, "4300"}}, page, r, path).empty());
    EXPECT_EQ(r.CellOverVoltage, 4300u);
    EXPECT_NE(ReadFileBytes(path).find("  CellOverVoltage        4300\r\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kxr
