/*
 * Holds the compile-time table of every parameter: its register, the part of the register it
 * occupies, its record field, its file line and the settings-page form. The other views are all
 * derived from this table. MakeReadSteps groups the entries into register reads: one per word, one
 * per High/Low byte pair, one per text, and a final step for the counters. MakePageControls
 * expands the entries into page controls, each of which points back at its entry. Static
 * assertions hold the table's order, because the file lines, the read order and the byte-pair
 * pairing all depend on it. The accessors at the end move raw values between a record and a
 * register through those entries.
 */
#include "params/param_table.h"

#include <array>
#include <vector>

#include "link/register_map.h"

namespace kxr {
namespace {

constexpr const char* kUnitMv = "mV";
constexpr const char* kUnitMa = "mA";
constexpr const char* kUnitCapacity = "mAH";
constexpr const char* kUnitDegrees = "\u2103";  // the page's degree Celsius sign
constexpr const char* kUnitSeconds = "S";
constexpr const char* kNoUnit = "";

// List items of the bit-field controls, in page units.
constexpr int kScDelayUs[] = {70, 100, 200, 400};
// The item counts match the field widths used below: 4 items for the 2-bit SC Delay, 8 for each
// 3-bit field and 16 for the 4-bit DsgOCP2.
constexpr int kScValueMv[] = {22, 33, 44, 56, 67, 78, 89, 100};
constexpr int kDsgOcpDelayMs[] = {8, 20, 40, 80, 160, 320, 640, 1280};
constexpr int kDsgOcp2Mv[] = {8, 11, 14, 17, 19, 22, 25, 28, 31, 33, 36, 39, 42, 44, 47, 50};
constexpr int kHardUvpDelayS[] = {1, 4, 8, 16};
constexpr int kHardOvpDelayS[] = {1, 2, 4, 8};
// 200 items starting at 0, so every position from 0 to 199 fits in the low byte.
constexpr int kScReleaseItems = 200;  // "0" .. "199"
constexpr int kFirstPackNum = 3;
// 28 items starting at kFirstPackNum make the list 3..30.
constexpr int kPackNumItems = 28;  // "3" .. "30"

template <size_t N>
constexpr ListItems Items(const int (&v)[N]) {
    // The count is the array's length, taken at compile time, so a value added to an array
    // lengthens its list with no other edit.
    return ListItems{v, static_cast<int>(N), 0};
}
// A null value pointer marks a run of consecutive numbers, first..first+count-1.
constexpr ListItems Range(int first, int count) {
    return ListItems{nullptr, count, first};
}

// A check box is one bit wide at position `bit`, with no group, unit or items. Its last argument
// goes in the slot where List puts a position.
constexpr BitControl Check(int control, const char* label, uint8_t bit, int on) {
    return BitControl{control, nullptr, label, kNoUnit, bit, 1, false, {}, on};
}
// shift and width place the field inside the register part. Example: SC Delay with shift 3 and
// width 2 covers bits 3..4 of the 0x38 high byte.
constexpr BitControl List(int control, const char* group, const char* label, const char* unit,
                          uint8_t shift, uint8_t width, ListItems items, int position) {
    return BitControl{control, group, label, unit, shift, width, true, items, position};
}

// clang-format off
// BatteryConfig (0x2D): a set check box sets its bit; bits 7..15 are written as 0.
constexpr BitControl kBatteryConfigBits[] = {
    Check(1100, "Switch", 0, 0),      Check(1101, "LoadDetect", 1, 1),
    Check(1106, "Balance", 2, 0),     Check(1103, "Chg Balance", 3, 0),
    Check(1104, "LED_EN", 4, 0),      Check(1105, "LED_NUM", 5, 0),
    Check(1102, "Reserve ", 6, 0),
};
// NtcConfig (0x2E): bit i is "NTC<i+1>".
constexpr BitControl kNtcBits[] = {
    Check(1092, "NTC1", 0, 0), Check(1093, "NTC2", 1, 0), Check(1094, "NTC3", 2, 0),
    Check(1095, "NTC4", 3, 0), Check(1096, "NTC5", 4, 0), Check(1097, "NTC6", 5, 0),
    Check(1098, "NTC7", 6, 0), Check(1099, "NTC8", 7, 0),
};
// 0x38 high byte: double protection switch, short-circuit delay and threshold.
constexpr BitControl kHardChgOverCurrentBits[] = {
    Check(1082, "Double Over current and Short circuit protection ", 7, 0),
    List(1086, nullptr, "SC Delay", "uS", 3, 2, Items(kScDelayUs), 3),
    List(1085, nullptr, "SC Value", kUnitMv, 0, 3, Items(kScValueMv), 5),
};
// 0x38 low byte: second discharge over-current delay and threshold.
constexpr BitControl kHardDsgOverCurrentBits[] = {
    List(1084, nullptr, "DsgOCP Delay", "mS", 4, 3, Items(kDsgOcpDelayMs), 6),
    List(1083, nullptr, "DsgOCP2", kUnitMv, 0, 4, Items(kDsgOcp2Mv), 8),
};
// 0x39 high byte: hardware cell under- and over-voltage delays.
constexpr BitControl kHardTimeBits[] = {
    List(1091, "Hard CellUVP", "Delay", kUnitSeconds, 6, 2, Items(kHardUvpDelayS), 2),
    List(1090, "Hard CellOVP", "Delay", kUnitSeconds, 4, 2, Items(kHardOvpDelayS), 3),
};
// clang-format on

#define FIELD_WORD(f) #f, 0, &ParamRecord::f, nullptr, -1
// Each FIELD_ macro expands to five arguments: the field's name as the key, a line of 0 that
// MakeTable overwrites, the word pointer, the byte pointer, and a text index that is -1 except for
// texts. The helpers below accept all five and ignore the ones their kind has no use for.
#define FIELD_BYTE(f) #f, 0, nullptr, &ParamRecord::f, -1
#define FIELD_TEXT(f, i) #f, 0, nullptr, nullptr, i

// def is an int64_t, so negative defaults such as -10 for DsgUTP fit. Tenths entries pass 0 as def
// and give their default as defText instead ("0.1", "2.5").
constexpr ParamDef WordParam(uint8_t reg, const char* key, int line, uint32_t ParamRecord::*field,
                             uint16_t ParamRecord::*, int, PageForm form, int control,
                             const char* group, const char* label, const char* unit, int64_t def,
                             const char* defText = nullptr, ListItems items = {}) {
    return ParamDef{reg,     RegPart::Word, key,   line, field, nullptr, -1, form,
                    control, group,         label, unit, def,   defText, {}, items};
}
// part chooses the High or the Low half. The word pointer that FIELD_BYTE supplies is null and is
// dropped.
constexpr ParamDef ByteParam(uint8_t reg, RegPart part, const char* key, int line,
                             uint32_t ParamRecord::*, uint16_t ParamRecord::*field, int,
                             PageForm form, int control, const char* group, const char* label,
                             const char* unit, int64_t def, ListItems items = {}) {
    return ParamDef{reg,     part,  key,   line, nullptr, field,   -1, form,
                    control, group, label, unit, def,     nullptr, {}, items};
}
// Both member pointers pass through unchanged, so one helper serves word registers (0x2D, 0x2E)
// and byte halves (0x38, 0x39). The controls live in bits, which leaves the entry's own control,
// label and default empty.
constexpr ParamDef BitsParam(uint8_t reg, RegPart part, const char* key, int line,
                             uint32_t ParamRecord::*word, uint16_t ParamRecord::*byte, int,
                             PageForm form, std::span<const BitControl> bits) {
    return ParamDef{reg, part,    key,     line,    word, byte,    -1,   form,
                    0,   nullptr, nullptr, kNoUnit, 0,    nullptr, bits, {}};
}
// text indexes the record's three texts, and the default reaches the entry as defText, with a
// numeric default of 0.
constexpr ParamDef TextParam(uint8_t reg, const char* key, int line, uint32_t ParamRecord::*,
                             uint16_t ParamRecord::*, int text, int control, const char* label,
                             const char* def) {
    return ParamDef{reg,     RegPart::Text, key,   line,    nullptr, nullptr, text, PageForm::Text,
                    control, nullptr,       label, kNoUnit, 0,       def,     {},   {}};
}

using enum PageForm;

// Table order fixes the file lines and the read order, and the record's field order does not.
// Example: SenseResistor (0x2C) follows the byte pairs in ParamRecord but precedes them here.
// Entries must stay in ascending register order with the texts last, and each High directly before
// its Low, or the assertions below fail.
constexpr std::array<ParamDef, kParamCount> MakeTable() {
    // clang-format off
    std::array<ParamDef, kParamCount> t = {
        WordParam(0x10, FIELD_WORD(DesignCapacity), Tens, 1023, nullptr, "Full Capacity", kUnitCapacity, 10000),
        WordParam(0x11, FIELD_WORD(CycleCapacity), Tens, 1120, nullptr, "Cycle Capacity", kUnitCapacity, 8000),
        WordParam(0x12, FIELD_WORD(FullChargeVol), Plain, 1121, nullptr, "CellFullVoltage", kUnitMv, 4150),
        WordParam(0x13, FIELD_WORD(ChargeEndVol), Plain, 1122, nullptr, "Cell End Voltage", kUnitMv, 3000),
        WordParam(0x14, FIELD_WORD(DischargingRate), Tenths, ctl::kDischargeRate, nullptr, "Rate of Discharge", "%", 0, "0.1"),
        // Default: today's local date, filled in when the page values are made.
        WordParam(0x15, FIELD_WORD(ManufactureDate), Date, ctl::kYear, nullptr, "Date", kNoUnit, 0),
        WordParam(0x16, FIELD_WORD(SerialNumber), Plain, 1112, nullptr, "Serial number ", kNoUnit, 0),
        WordParam(0x17, FIELD_WORD(CycleCount), Plain, 1030, nullptr, "Cycle", kNoUnit, 0),
        WordParam(0x18, FIELD_WORD(ChgOverTemp), Temperature, 1064, nullptr, "ChgOTP", kUnitDegrees, 65),
        WordParam(0x19, FIELD_WORD(ChgOTRelease), Temperature, 1065, "ChgOTP", "Release", kUnitDegrees, 55),
        WordParam(0x1A, FIELD_WORD(ChgLowTemp), Temperature, 1067, nullptr, "ChgUTP", kUnitDegrees, -1),
        WordParam(0x1B, FIELD_WORD(ChgUTRelease), Temperature, 1068, "ChgUTP", "Release", kUnitDegrees, 5),
        WordParam(0x1C, FIELD_WORD(DisOverTemp), Temperature, 1070, nullptr, "DsgOTP", kUnitDegrees, 70),
        WordParam(0x1D, FIELD_WORD(DsgOTRelease), Temperature, 1071, "DsgOTP", "Release", kUnitDegrees, 60),
        WordParam(0x1E, FIELD_WORD(DisLowTemp), Temperature, 1073, nullptr, "DsgUTP", kUnitDegrees, -10),
        WordParam(0x1F, FIELD_WORD(DsgUTRelease), Temperature, 1074, "DsgUTP", "Release", kUnitDegrees, 0),
        WordParam(0x20, FIELD_WORD(PackOverVoltage), Tens, ctl::kPackOvp, nullptr, "PackOVP", kUnitMv, 58000),
        WordParam(0x21, FIELD_WORD(PackOVRelease), Tens, ctl::kPackOvpRelease, "PackOVP", "Release", kUnitMv, 55000),
        WordParam(0x22, FIELD_WORD(PackUnderVoltage), Tens, ctl::kPackUvp, nullptr, "PackUVP", kUnitMv, 43000),
        WordParam(0x23, FIELD_WORD(PackUVRelease), Tens, ctl::kPackUvpRelease, "PackUVP", "Release", kUnitMv, 45000),
        WordParam(0x24, FIELD_WORD(CellOverVoltage), Plain, ctl::kCellOvp, nullptr, "CellOVP", kUnitMv, 4250),
        WordParam(0x25, FIELD_WORD(CellOVRelease), Plain, ctl::kCellOvpRelease, "CellOVP", "Release", kUnitMv, 4150),
        WordParam(0x26, FIELD_WORD(CellUnderVoltage), Plain, ctl::kCellUvp, nullptr, "CellUVP", kUnitMv, 2500),
        WordParam(0x27, FIELD_WORD(CellUVRelease), Plain, 1056, "CellUVP", "Release", kUnitMv, 2800),
        WordParam(0x28, FIELD_WORD(OverChargeCurrent), Tens, 1076, nullptr, "ChgOCP", kUnitMa, 5000),
        WordParam(0x29, FIELD_WORD(OverDisCurrent), NegatedCurrent, 1079, nullptr, "DsgOCP", kUnitMa, 10000),
        WordParam(0x2A, FIELD_WORD(BalanceStartVoltage), Plain, 1107, nullptr, "Start Voltage", kUnitMv, 3600),
        WordParam(0x2B, FIELD_WORD(BalanceWindow), Plain, 1108, nullptr, "Windows", kUnitMv, 50),
        WordParam(0x2C, FIELD_WORD(SenseResistor), Tenths, ctl::kResistor, nullptr, "Resistor", "mR", 0, "2.5"),
        BitsParam(0x2D, RegPart::Word, FIELD_WORD(BatteryConfig), CheckBits, kBatteryConfigBits),
        BitsParam(0x2E, RegPart::Word, FIELD_WORD(NtcConfig), CheckBits, kNtcBits),
        WordParam(0x2F, FIELD_WORD(PackNum), ListOffset, ctl::kPackNum, nullptr, "Pack Num", kNoUnit, 12, nullptr,
             Range(kFirstPackNum, kPackNumItems)),
        WordParam(0x30, FIELD_WORD(fet_ctrl_time_set), Plain, 1128, nullptr, "Switch Time", kUnitSeconds, 10),
        WordParam(0x31, FIELD_WORD(led_disp_time_set), Plain, 1129, nullptr, "LED Time", kUnitSeconds, 10),
        WordParam(0x32, FIELD_WORD(VoltageCap80), Plain, 1124, nullptr, "80% Capacity Vol", kUnitMv, 3900),
        WordParam(0x33, FIELD_WORD(VoltageCap60), Plain, 1125, nullptr, "60% Capacity Vol", kUnitMv, 3800),
        WordParam(0x34, FIELD_WORD(VoltageCap40), Plain, 1126, nullptr, "40% Capacity Vol", kUnitMv, 3600),
        WordParam(0x35, FIELD_WORD(VoltageCap20), Plain, 1127, nullptr, "20% Capacity Vol", kUnitMv, 3300),
        WordParam(0x36, FIELD_WORD(HardCellOverVoltage), Plain, ctl::kHardCellOvp, nullptr, "Hard CellOVP", kUnitMv, 4300),
        WordParam(0x37, FIELD_WORD(HardCellUnderVoltage), Plain, ctl::kHardCellUvp, nullptr, "Hard CellUVP", kUnitMv, 2500),
        BitsParam(0x38, RegPart::High, FIELD_BYTE(HardChgOverCurrent), ListBits, kHardChgOverCurrentBits),
        BitsParam(0x38, RegPart::Low, FIELD_BYTE(HardDsgOverCurrent), ListBits, kHardDsgOverCurrentBits),
        BitsParam(0x39, RegPart::High, FIELD_BYTE(HardTime), ListBits, kHardTimeBits),
        // The list holds "0" .. "199", so its position is the value.
        ByteParam(0x39, RegPart::Low, FIELD_BYTE(SCReleaseTime), ListOffset, ctl::kScReleaseTime, nullptr, "SC Release Time", kUnitSeconds, 5,
             Range(0, kScReleaseItems)),
        ByteParam(0x3A, RegPart::High, FIELD_BYTE(ChgUTDelay), Plain, 1069, "ChgUTP", "Delay", kUnitSeconds, 5),
        ByteParam(0x3A, RegPart::Low, FIELD_BYTE(ChgOTDelay), Plain, 1066, "ChgOTP", "Delay", kUnitSeconds, 5),
        ByteParam(0x3B, RegPart::High, FIELD_BYTE(DsgUTDelay), Plain, 1075, "DsgUTP", "Delay", kUnitSeconds, 5),
        ByteParam(0x3B, RegPart::Low, FIELD_BYTE(DsgOTDelay), Plain, 1072, "DsgOTP", "Delay", kUnitSeconds, 4),
        ByteParam(0x3C, RegPart::High, FIELD_BYTE(PackUVDelay), Plain, 1063, "PackUVP", "Delay", kUnitSeconds, 5),
        ByteParam(0x3C, RegPart::Low, FIELD_BYTE(PackOVDelay), Plain, 1060, "PackOVP", "Delay", kUnitSeconds, 5),
        ByteParam(0x3D, RegPart::High, FIELD_BYTE(CellUVDelay), Plain, 1057, "CellUVP", "Delay", kUnitSeconds, 5),
        ByteParam(0x3D, RegPart::Low, FIELD_BYTE(CellOVDelay), Plain, 1054, "CellOVP", "Delay", kUnitSeconds, 5),
        ByteParam(0x3E, RegPart::High, FIELD_BYTE(ChgOCDelay), Plain, 1078, "ChgOCP", "Delay", kUnitSeconds, 5),
        ByteParam(0x3E, RegPart::Low, FIELD_BYTE(ChgOCRDelay), Plain, 1077, "ChgOCP", "Release", kUnitSeconds, 15),
        ByteParam(0x3F, RegPart::High, FIELD_BYTE(DsgOCDelay), Plain, 1081, "DsgOCP", "Delay", kUnitSeconds, 5),
        ByteParam(0x3F, RegPart::Low, FIELD_BYTE(DsgOCRDelay), Plain, 1080, "DsgOCP", "Release", kUnitSeconds, 32),
        TextParam(0xA0, FIELD_TEXT(ManufacturerName, 0), ctl::kManufacturer, "Manufacturer", "ZORVA"),
        TextParam(0xA1, FIELD_TEXT(DeviceName, 1), ctl::kModel, "Model", ""),
        TextParam(0xA2, FIELD_TEXT(BarCode, 2), ctl::kBarCode, "BarCode", ""),
    };
    // clang-format on
    // Line 1 is the file code; the parameters follow in table order.
    for (size_t i = 0; i < t.size(); ++i) t[i].fileLine = static_cast<int>(i) + 2;
    return t;
}

#undef FIELD_WORD
#undef FIELD_BYTE
#undef FIELD_TEXT

// Built at compile time, so a misplaced entry fails the build through the checks below.
constexpr std::array<ParamDef, kParamCount> kTable = MakeTable();

// The table's own consistency: the numeric parameters come first, registers never go back,
// and a byte pair is a high byte followed by the low byte of the same register.
constexpr bool TableIsOrdered() {
    for (size_t i = 0; i < kTable.size(); ++i) {
        const ParamDef& d = kTable[i];
        // The first kNumericParamCount entries must all be non-text and every later entry must be
        // text.
        if ((i < kNumericParamCount) == (d.part == RegPart::Text)) return false;
        // Equal neighbouring registers are allowed, because each High/Low pair shares one.
        if (i > 0 && d.reg < kTable[i - 1].reg) return false;
        // MakeReadSteps takes kTable[i + 1] as a High entry's low byte, so this check makes sure
        // that entry exists, is a Low and belongs to the same register.
        if (d.part == RegPart::High &&
            (i + 1 >= kTable.size() || kTable[i + 1].part != RegPart::Low ||
             kTable[i + 1].reg != d.reg))
            return false;
        // A ListOffset entry needs items and every other form must have none. Bits entries keep
        // their lists inside their BitControls.
        if ((d.form == PageForm::ListOffset) != (d.items.count > 0)) return false;
    }
    return true;
}
static_assert(TableIsOrdered());

constexpr int CountReadSteps() {
    int n = 1;  // the counters
    // Example: 40 words (0x10..0x37) + 8 byte pairs + 3 texts + 1 counters step = 52. Low entries
    // add nothing because they are read with their High.
    for (const ParamDef& d : kTable) n += d.part == RegPart::Low ? 0 : 1;
    return n;
}
static_assert(CountReadSteps() == kParamReadStepCount);

constexpr std::array<ReadStep, kParamReadStepCount> MakeReadSteps() {
    // n ends at exactly the array size, because CountReadSteps counts the same cases.
    std::array<ReadStep, kParamReadStepCount> s{};
    size_t n = 0;
    for (size_t i = 0; i < kTable.size(); ++i) {
        const ParamDef& d = kTable[i];
        switch (d.part) {
            case RegPart::Word:
                s[n++] = ReadStep{d.reg, ReadKind::Word, &kTable[i], nullptr};
                break;
            case RegPart::High:
                // second is the Low entry that TableIsOrdered guarantees directly follows.
                s[n++] = ReadStep{d.reg, ReadKind::BytePair, &kTable[i], &kTable[i + 1]};
                break;
            case RegPart::Low:
                break;  // read with its high byte
            case RegPart::Text:
                s[n++] = ReadStep{d.reg, ReadKind::Text, &kTable[i], nullptr};
                break;
        }
    }
    // The counters step has no entry. RegisterValue and SetRegisterValue dereference first, so
    // they cannot take this step.
    s[n++] = ReadStep{reg::kProtectCounters, ReadKind::Counters, nullptr, nullptr};
    return s;
}

// Words 0x10..0x37 must be read in ascending order, which the table's register order gives.
constexpr std::array<ReadStep, kParamReadStepCount> kReadSteps = MakeReadSteps();
static_assert(kReadSteps[0].reg == reg::kFirstWordParam &&
              kReadSteps[39].reg == reg::kLastWordParam);
static_assert(kReadSteps[40].reg == reg::kFirstBytePairParam &&
              kReadSteps[47].reg == reg::kLastBytePairParam);
static_assert(kReadSteps[48].reg == reg::kFirstText && kReadSteps[50].reg == reg::kLastText);

// Sized by kProtectCounterCount, so there must be exactly one label for each counter the record
// holds.
constexpr CounterControl kCounters[kProtectCounterCount] = {
    {1130, "SC Count"}, {1131, "COC Count"}, {1132, "DOC Count"}, {1133, "CELLOVP"},
    {1134, "CELLUVP"},  {1135, "CHGOTP"},    {1136, "CHGUTP"},    {1137, "DSGOTP"},
    {1138, "DSGUTP"},   {1140, "PACKOVP"},   {1141, "PACKUVP"},
};

// Controls come in table order, with the counters after them. Each control keeps &d, a pointer
// into kTable, which lets BelongsTo in the diff match it against a read step's first or second
// entry by address.
std::vector<PageControl> MakePageControls() {
    std::vector<PageControl> v;
    for (const ParamDef& d : kTable) {
        switch (d.form) {
            case CheckBits:
            case ListBits:
                // Bits entries give one control per BitControl and none for the entry itself, so
                // these controls carry the BitControl's group, label and unit.
                for (const BitControl& b : d.bits)
                    v.push_back(PageControl{b.control,
                                            b.isList ? ControlKind::List : ControlKind::CheckBox,
                                            b.group, b.label, b.unit, false, b.items, &d});
                break;
            case ListOffset:
                v.push_back(PageControl{d.control, ControlKind::List, d.group, d.label, d.unit,
                                        false, d.items, &d});
                break;
            case Date:
                // A date becomes three number edits, for year, month and day. Each uses the
                // entry's label as its group and points at the same ManufactureDate entry.
                v.push_back(PageControl{
                    ctl::kYear, ControlKind::NumberEdit, d.label, "year", kNoUnit, false, {}, &d});
                v.push_back(PageControl{ctl::kMonth,
                                        ControlKind::NumberEdit,
                                        d.label,
                                        "month",
                                        kNoUnit,
                                        false,
                                        {},
                                        &d});
                v.push_back(PageControl{
                    ctl::kDay, ControlKind::NumberEdit, d.label, "day", kNoUnit, false, {}, &d});
                break;
            // Tenths values are edited as text, in the same way as the texts.
            case Tenths:
            case PageForm::Text:
                v.push_back(PageControl{
                    d.control, ControlKind::TextEdit, d.group, d.label, d.unit, false, {}, &d});
                break;
            // Of the forms the table uses, this branch covers Plain, Tens, Temperature and
            // NegatedCurrent. The flag is set only for Temperature.
            default:
                v.push_back(PageControl{d.control,
                                        ControlKind::NumberEdit,
                                        d.group,
                                        d.label,
                                        d.unit,
                                        d.form == Temperature,
                                        {},
                                        &d});
                break;
        }
    }
    // Counter controls carry a null entry, so BelongsTo never ties them to a register and
    // FindParamByControl gives null for them.
    for (const CounterControl& c : kCounters)
        v.push_back(PageControl{c.control,
                                ControlKind::Counter,
                                "Protected Count",
                                c.label,
                                kNoUnit,
                                false,
                                {},
                                nullptr});
    return v;
}

}  // namespace

std::span<const ParamDef> ParamTable() {
    return kTable;
}

// Linear search comparing whole keys. The result is null when nothing matches, as with "FileCode",
// which is not an entry's key.
const ParamDef* FindParam(std::string_view key) {
    for (const ParamDef& d : kTable)
        if (key == d.key) return &d;
    return nullptr;
}

// Goes through the page controls, so a bit or list control resolves to the entry of its register
// part. A counter or an unknown number gives null.
const ParamDef* FindParamByControl(int control) {
    const PageControl* c = FindPageControl(control);
    return c ? c->param : nullptr;
}

// Each numeric entry sets exactly one of word and byte, and texts set neither, so a text reads as
// 0.
uint32_t GetRaw(const ParamRecord& r, const ParamDef& d) {
    if (d.word) return r.*d.word;
    if (d.byte) return r.*d.byte;
    return 0;
}

// Byte fields are uint16_t, so only the low 16 bits are kept: 0x12345 is stored as 0x2345. No
// check against RawMax happens here.
void SetRaw(ParamRecord& r, const ParamDef& d, uint32_t value) {
    if (d.word) r.*d.word = value;
    if (d.byte) r.*d.byte = static_cast<uint16_t>(value & 0xFFFF);
}

// Only Word entries give 0xFFFF. High, Low and Text entries all give 0xFF.
uint32_t RawMax(const ParamDef& d) {
    return d.part == RegPart::Word ? 0xFFFF : 0xFF;
}

std::span<const ReadStep> ParamReadSteps() {
    return kReadSteps;
}

std::span<const CounterControl> CounterControls() {
    return kCounters;
}

// Built once, on the first call, and never changed afterwards, so the span and the control
// pointers handed out stay valid for the rest of the program's run.
std::span<const PageControl> PageControls() {
    static const std::vector<PageControl> kControls = MakePageControls();
    return kControls;
}

// The first control with the number wins; null when there is none.
const PageControl* FindPageControl(int control) {
    for (const PageControl& c : PageControls())
        if (c.control == control) return &c;
    return nullptr;
}

// Example: group "ChgOTP" and label "Release" give "ChgOTP Release". A null group gives the label
// alone, and a null label adds nothing.
std::string ControlName(const char* group, const char* label) {
    std::string name;
    if (group) name = std::string(group) + " ";
    name += label ? label : "";
    return name;
}

// A word step cuts the 32-bit field to 16 bits. A byte pair puts the High entry's low byte above
// the Low entry's: 0x12 and 0x34 give 0x1234.
uint16_t RegisterValue(const ParamRecord& r, const ReadStep& s) {
    if (s.kind == ReadKind::Word) return static_cast<uint16_t>(GetRaw(r, *s.first));
    return static_cast<uint16_t>(((GetRaw(r, *s.first) & 0xFF) << 8) |
                                 (GetRaw(r, *s.second) & 0xFF));
}

// The inverse of RegisterValue: 0x1234 stores 0x12 in the High field and 0x34 in the Low field.
void SetRegisterValue(ParamRecord& r, const ReadStep& s, uint16_t value) {
    if (s.kind == ReadKind::Word) {
        SetRaw(r, *s.first, value);
    } else {
        SetRaw(r, *s.first, static_cast<uint32_t>(value >> 8));
        SetRaw(r, *s.second, static_cast<uint32_t>(value & 0xFF));
    }
}

}  // namespace kxr
