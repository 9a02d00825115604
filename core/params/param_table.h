#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "params/param_record.h"

namespace kxr {

// How a parameter sits on the wire.
enum class RegPart : uint8_t {
    Word,  // a 16-bit register
    High,  // the high byte of a byte-pair register
    Low,   // the low byte of a byte-pair register
    Text,  // a counted text (block read)
};

// How the settings page shows a parameter, and so its two conversions.
enum class PageForm : uint8_t {
    Plain,           // the raw value as is
    Tens,            // page = raw * 10; raw = page / 10 (remainder dropped)
    Tenths,          // text with one decimal: raw 25 <-> "2.5"
    Temperature,     // degrees C: raw = C * 10 + 2731; page = (raw - 2731) / 10 toward zero
    NegatedCurrent,  // mA: raw = 65536 - mA / 10; page = 10 * (65536 - raw)
    Date,            // year, month, day edits; raw = (year - 2000) * 512 + month * 32 + day
    CheckBits,       // one check box per bit
    ListBits,        // lists (and a check box) over bit fields of one byte
    ListOffset,      // a list whose position + first item is the value ("Pack Num")
    Text,            // counted text edit
};

// The items of a list: numbers shown as decimal text. `values` null: first, first + 1, ...
struct ListItems {
    const int* values;
    int count;
    int first;
    int Value(int position) const { return values ? values[position] : first + position; }
};

// One control over a bit field of a parameter (CheckBits, ListBits). A check box has width 1.
struct BitControl {
    int control;
    const char* group;  // the row or edit the control belongs to, or nullptr
    const char* label;
    const char* unit;
    uint8_t shift;
    uint8_t width;
    bool isList;
    ListItems items;   // lists only
    int defaultValue;  // list position, or 0/1 for a check box
};

// One parameter: a line of the parameter file, a field of ParamRecord, a read of the board
// (or half of one, for byte pairs) and one or more controls of the settings page.
struct ParamDef {
    uint8_t reg;
    RegPart part;
    const char* key;  // the ParamRecord field and the file key
    int fileLine;
    uint32_t ParamRecord::*word;  // Word fields
    uint16_t ParamRecord::*byte;  // High and Low fields
    int text;                     // Text: 0, 1, 2 for 0xA0, 0xA1, 0xA2
    PageForm form;
    int control;        // the edit or list (Date: the year edit); 0 for bit forms
    const char* group;  // "ChgOTP" for the "Release" beside "ChgOTP", or nullptr
    const char* label;
    const char* unit;
    int64_t defaultNumber;             // page default in page units (list forms: position)
    const char* defaultText;           // Tenths and Text forms
    std::span<const BitControl> bits;  // CheckBits and ListBits
    ListItems items;                   // ListOffset
};

// The table, in register order: the read order, the file's line order (from line 2) and the
// order of every conversion. 56 numeric parameters followed by the 3 texts.
std::span<const ParamDef> ParamTable();
constexpr int kNumericParamCount = 56;
constexpr int kParamCount = kNumericParamCount + kTextCount;

const ParamDef* FindParam(std::string_view key);
const ParamDef* FindParamByControl(int control);

// Raw value of a numeric parameter in the record (zero-extended), and storing one. Byte
// fields keep the low 16 bits of what they are given.
uint32_t GetRaw(const ParamRecord& r, const ParamDef& d);
void SetRaw(ParamRecord& r, const ParamDef& d, uint32_t value);

// Largest raw value the parameter's register holds: 65535 for words, 255 for bytes.
uint32_t RawMax(const ParamDef& d);

// The exchanges of a full read between entering and leaving the setting mode, derived from
// the table: each word register, each byte-pair register once (it fills two parameters),
// each text, then the protection counters.
enum class ReadKind : uint8_t { Word, BytePair, Text, Counters };
struct ReadStep {
    uint8_t reg;
    ReadKind kind;
    const ParamDef* first;   // Word, Text: the parameter; BytePair: the high byte's
    const ParamDef* second;  // BytePair: the low byte's parameter; else nullptr
};
std::span<const ReadStep> ParamReadSteps();  // 40 words, 8 byte pairs, 3 texts, counters
constexpr int kParamReadStepCount = 52;
// The parameter registers 0x10..0x3F among them: 40 words and 8 byte pairs.
constexpr int kParamRegisterCount = 48;
inline bool IsRegisterStep(const ReadStep& s) {
    return s.kind == ReadKind::Word || s.kind == ReadKind::BytePair;
}
// A Word or BytePair step's register value in the record (a byte pair: high byte, low byte;
// each field's low bits), and storing one read from the board.
uint16_t RegisterValue(const ParamRecord& r, const ReadStep& s);
void SetRegisterValue(ParamRecord& r, const ReadStep& s, uint16_t value);

// Named controls of the settings page.
namespace ctl {
constexpr int kRead = 1048;
constexpr int kWrite = 1200;
constexpr int kSave = 1051;
constexpr int kOpen = 1050;
constexpr int kProgress = 1139;
constexpr int kYear = 1026;
constexpr int kMonth = 1027;
constexpr int kDay = 1028;
constexpr int kManufacturer = 1113;
constexpr int kModel = 1114;
constexpr int kBarCode = 1116;
constexpr int kDischargeRate = 1123;
constexpr int kResistor = 1109;
constexpr int kCellOvp = 1052;
constexpr int kCellOvpRelease = 1053;
constexpr int kCellUvp = 1055;
constexpr int kPackOvp = 1058;
constexpr int kPackOvpRelease = 1059;
constexpr int kPackUvp = 1061;
constexpr int kPackUvpRelease = 1062;
constexpr int kHardCellOvp = 1088;
constexpr int kHardCellUvp = 1087;
constexpr int kPackNum = 1110;
constexpr int kScReleaseTime = 1089;
constexpr int kDoubleProtection = 1082;
constexpr int kDsgOcp2 = 1083;
constexpr int kDsgOcpDelay = 1084;
constexpr int kScValue = 1085;
constexpr int kScDelay = 1086;
constexpr int kHardOvpDelay = 1090;
constexpr int kHardUvpDelay = 1091;
constexpr int kFirstNtc = 1092;  // "NTC1" .. "NTC8" are 1092 .. 1099
}  // namespace ctl

// The "Protected Count" fields, in counter order.
struct CounterControl {
    int control;
    const char* label;
};
std::span<const CounterControl> CounterControls();

// Every control of the settings page that holds a value, as a window needs it to build and
// bind its widgets.
enum class ControlKind : uint8_t { NumberEdit, TextEdit, CheckBox, List, Counter };
struct PageControl {
    int control;
    ControlKind kind;
    const char* group;
    const char* label;
    const char* unit;
    bool isSigned;          // NumberEdit: accepts a minus sign
    ListItems items;        // List
    const ParamDef* param;  // the parameter it belongs to; nullptr for counters
};
std::span<const PageControl> PageControls();
const PageControl* FindPageControl(int control);

// "group label", or the label alone, for messages and listings.
std::string ControlName(const char* group, const char* label);

}  // namespace kxr
