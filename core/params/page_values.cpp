/*
 * Moves settings between the register record and the page's values in user units. ShowRecord turns
 * a ParamRecord into PageValues through ParamTable, with one conversion per PageForm.
 * CheckAndConvert runs the page checks and then ConvertParam for each table entry, writing into a
 * copy that replaces the record only when every entry converts. TakeEditTexts parses edit texts
 * into the values in kExchangeOrder, and EditText and ShownControlValue turn values back into
 * text. A missing control reads as 0 or as an empty text, so every path accepts partial values.
 */
#include "params/page_values.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "link/pack_status.h"
#include "platform/cp936.h"

namespace kxr {

// Index 0 is the model check and 1 is the date check; from 2 on, the entries pair with
// kRangeChecks in order.
const char* const kCheckMessages[11] = {
    "设备名称的内容不能为空\n请确认！",
    "生产日期内容无效\n请确认！",
    "单体过压保护值超出正常范围3000~4500mV！\n请确认！",
    "单体过压保护释放值超出正常范围3000~4500mV！\n请确认！",
    "单体欠压保护值超出正常范围1500~3700mV！\n请确认！",
    "整组欠压保护值超出正常范围15000mV~100000mV！\n请确认！",
    "整组欠压保护释放值超出正常范围15000mV~100000mV！\n请确认！",
    "整组过压保护超出正常范围15000mV~150000mV！\n请确认！",
    "整组过压保护释放值超出正常范围15000mV~100000mV！\n请确认！",
    "硬件过压保护值超出正常范围3200mV~4600mV！\n请确认！",
    "硬件欠压保护值超出正常范围1600mV~3100mV！\n请确认！",
};

namespace {

constexpr int64_t kYearBase = 2000;
// The year occupies seven bits, so the last year that can be packed is 2127.
constexpr int64_t kLastPackedYear = kYearBase + 0x7F;
// The year starts at bit 9, the month at bit 5, and the day takes the low five bits.
constexpr int64_t kDateYearShift = 9;
constexpr int64_t kDateMonthShift = 5;
constexpr int64_t kDayMin = 1, kDayMax = 31;
constexpr int64_t kMonthMin = 1, kMonthMax = 12;
constexpr int64_t kNegatedCurrentBase = 65536;
// The widest value any number edit accepts; ParseEditNumber also uses it as its overflow cap.
constexpr int64_t kUnsignedEditMax = std::numeric_limits<uint32_t>::max();
constexpr int64_t kSignedEditMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kSignedEditMax = std::numeric_limits<int32_t>::max();

// The checks' box: an empty caption and the stop icon.
Prompt CheckPrompt(std::string text) {
    return Prompt{std::move(text), std::string(), PromptIcon::Stop};
}
// The framework's own data-exchange messages: the application's title, a warning icon.
Prompt ExchangePrompt(std::string text) {
    return Prompt{std::move(text), std::nullopt, PromptIcon::Warning};
}

std::string RangeText(int64_t lo, int64_t hi) {
    return "Please enter an integer between " + std::to_string(lo) + " and " + std::to_string(hi) +
           ".";
}

// Checks 3 to 11: inclusive bounds, compared as unsigned numbers.
struct RangeCheck {
    int control;
    uint64_t lo;
    uint64_t hi;
};
// The order must match kCheckMessages from kFirstRangeCheck on, because CheckAndConvert indexes
// both with the same i.
constexpr RangeCheck kRangeChecks[] = {
    {ctl::kCellOvp, 3000, 4500},           {ctl::kCellOvpRelease, 3000, 4500},
    {ctl::kCellUvp, 1500, 3700},           {ctl::kPackUvp, 15000, 150000},
    {ctl::kPackUvpRelease, 15000, 150000}, {ctl::kPackOvp, 15000, 150000},
    {ctl::kPackOvpRelease, 15000, 150000}, {ctl::kHardCellOvp, 3200, 4600},
    {ctl::kHardCellUvp, 1600, 3100},
};
constexpr int kFirstRangeCheck = 2;  // index of check 3 in kCheckMessages

// The page-unit bounds of a value whose register form fits the register.
struct PageBounds {
    int64_t lo;
    int64_t hi;
};
// The bounds are chosen so that the converted raw value lands in 0..RawMax. Tens allows a last
// digit of 9 because raw = page / 10 truncates: with m 255, page 2559 stores 255.
PageBounds BoundsOf(const ParamDef& d) {
    const int64_t m = RawMax(d);
    switch (d.form) {
        case PageForm::Tens:
            return {0, m * 10 + 9};
        case PageForm::Temperature:
            // raw = C * 10 + 2731 must stay within 0..m.
            return {-(kKelvinZeroTenths / 10), (m - kKelvinZeroTenths) / 10};
        case PageForm::NegatedCurrent:
            // raw = 65536 - mA / 10 within 0..m: mA / 10 within 65536 - m .. 65536.
            return {(kNegatedCurrentBase - m) * 10, kNegatedCurrentBase * 10 + 9};
        default:
            return {0, m};
    }
}

std::string FitMessage(const std::string& name, const std::string& lo, const std::string& hi,
                       const char* unit) {
    return name + "的值超出范围" + lo + "~" + hi + unit + "！\n请确认！";
}
std::string NotNumberMessage(const std::string& name) {
    return name + "的内容不是有效的数字！\n请确认！";
}
std::string NoSelectionMessage(const std::string& name) {
    return name + "没有选择！\n请确认！";
}
constexpr const char* kDateYearMessage = "生产日期的年份超出范围2000~2127！\n请确认！";

// Positions are 0-based; kNoSelection and anything at or past count count as unselected.
bool ListSelected(const ListItems& items, int64_t position) {
    return position >= 0 && position < items.count;
}

// Parses a whole number with optional blanks around it; a sign only when `allowSign`.
std::optional<int64_t> ParseEditNumber(std::string_view s, bool allowSign, int64_t lo, int64_t hi) {
    // Only spaces and tabs count as blanks.
    size_t i = 0, n = s.size();
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    while (n > i && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
    bool negative = false;
    // A bare sign leaves nothing to parse and is refused on the next line.
    if (allowSign && i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (i == n) return std::nullopt;
    // The cap below stops int64 overflow on long strings of digits; the exact range for the edit's
    // kind is checked after the sign is applied.
    int64_t value = 0;
    for (; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        value = value * 10 + (s[i] - '0');
        if (value > kUnsignedEditMax + 1) return std::nullopt;  // beyond every edit's kind
    }
    value = negative ? -value : value;
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

}  // namespace

int64_t PageValues::Number(int control) const {
    const auto it = numbers.find(control);
    // A control missing from the map reads as 0.
    return it == numbers.end() ? 0 : it->second;
}

const std::string& PageValues::Text(int control) const {
    // A static empty string keeps the returned reference valid for missing controls.
    static const std::string kEmpty;
    const auto it = texts.find(control);
    return it == texts.end() ? kEmpty : it->second;
}

std::optional<int64_t> TenthsFromText(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    // The point is searched for after the leading blanks. With a point, trailing blanks are not
    // trimmed: "2. " fails on the blank, while "2.5 " parses as 25 because the cut drops the
    // blank.
    const size_t point = s.find('.', i);
    if (point != std::string_view::npos) {
        n = std::min(n, point + 2);  // cut one character after the point
    } else {
        while (n > i && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
    }
    bool negative = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int64_t whole = 0;
    bool digits = false;
    for (; i < n && s[i] != '.'; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        // Clamping at each step keeps whole * 10 within int64 for any number of digits.
        whole = std::min<int64_t>(whole * 10 + (s[i] - '0'), kTenthsLimit);
        digits = true;
    }
    int64_t tenth = 0;
    // Characters past the cut are never looked at, so "2.5x" gives 25.
    if (i < n) {  // at the point; at most one character follows
        if (++i < n) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            tenth = s[i] - '0';
            digits = true;
        }
    }
    // A sign or a point alone, or an empty text, has no digits and so is not a number.
    if (!digits) return std::nullopt;
    const int64_t value = std::min<int64_t>(whole * 10 + tenth, kTenthsLimit);
    return negative ? -value : value;
}

std::string TenthsToText(uint32_t raw) {
    return std::to_string(raw / 10) + "." + std::to_string(raw % 10);
}

int64_t PackDate(const PageDate& d) {
    // The fields are not masked, so callers must keep month 1..12, day 1..31 and year 2000..2127.
    // Example: 2024-03-15 gives 24*512 + 3*32 + 15 = 12399.
    return ((d.year - kYearBase) << kDateYearShift) + (d.month << kDateMonthShift) + d.day;
}

PageDate UnpackDate(uint32_t raw) {
    // From an arbitrary register the masks can yield month 0, month 13..15 or day 0; these are
    // passed on unchecked.
    return PageDate{kYearBase + ((raw >> kDateYearShift) & 0x7F), (raw >> kDateMonthShift) & 0x0F,
                    raw & 0x1F};
}

uint32_t PackBits(std::span<const BitControl> bits, const PageValues& v) {
    uint32_t raw = 0;
    for (const BitControl& b : bits) {
        const int64_t value = v.Number(b.control);
        // An unselected list stores 0 and any nonzero check box stores 1. The field is then masked
        // to its width so it cannot spill into a neighbouring field.
        const uint32_t field = b.isList
                                   ? static_cast<uint32_t>(ListSelected(b.items, value) ? value : 0)
                                   : (value != 0 ? 1u : 0u);
        raw |= (field & ((1u << b.width) - 1)) << b.shift;
    }
    return raw;
}

void UnpackBits(std::span<const BitControl> bits, uint32_t raw, PageValues& v) {
    for (const BitControl& b : bits) {
        const int64_t field = (raw >> b.shift) & ((1u << b.width) - 1);
        // A list field outside the item count shows as no selection; check box fields are stored
        // as read.
        v.numbers[b.control] = b.isList && !ListSelected(b.items, field) ? kNoSelection : field;
    }
}

PageValues DefaultPageValues(const LocalTime& today) {
    PageValues v;
    for (const ParamDef& d : ParamTable()) {
        switch (d.form) {
            case PageForm::Tenths:
            case PageForm::Text:
                v.texts[d.control] = d.defaultText;
                break;
            // One Date entry drives three controls, all seeded from today.
            case PageForm::Date:
                v.numbers[ctl::kYear] = today.year;
                v.numbers[ctl::kMonth] = today.month;
                v.numbers[ctl::kDay] = today.day;
                break;
            case PageForm::CheckBits:
            case PageForm::ListBits:
                // Bit forms set each of their bit controls rather than the entry's own control.
                for (const BitControl& b : d.bits) v.numbers[b.control] = b.defaultValue;
                break;
            default:
                v.numbers[d.control] = d.defaultNumber;
                break;
        }
    }
    // Counters start empty until a record is shown.
    for (const CounterControl& c : CounterControls()) v.texts[c.control] = std::string();
    return v;
}

void ShowRecord(const ParamRecord& r, PageValues& v) {
    for (const ParamDef& d : ParamTable()) {
        const int64_t raw = GetRaw(r, d);
        switch (d.form) {
            case PageForm::Plain:
                v.numbers[d.control] = raw;
                break;
            case PageForm::Tens:
                // The register holds tens, so raw 25 shows as 250.
                v.numbers[d.control] = raw * 10;
                break;
            case PageForm::Tenths:
                v.texts[d.control] = TenthsToText(static_cast<uint32_t>(raw));
                break;
            case PageForm::Temperature:
                // Division truncates toward zero: raw 2726 (-0.5 C) shows as 0.
                v.numbers[d.control] = (raw - kKelvinZeroTenths) / 10;
                break;
            case PageForm::NegatedCurrent:
                // Raw 65535 shows as 10 and raw 0 as 655360; this is the inverse of ConvertParam's
                // raw = 65536 - page / 10.
                v.numbers[d.control] = 10 * (kNegatedCurrentBase - raw);
                break;
            case PageForm::Date: {
                const PageDate date = UnpackDate(static_cast<uint32_t>(raw));
                v.numbers[ctl::kYear] = date.year;
                v.numbers[ctl::kMonth] = date.month;
                v.numbers[ctl::kDay] = date.day;
                break;
            }
            case PageForm::CheckBits:
            case PageForm::ListBits:
                UnpackBits(d.bits, static_cast<uint32_t>(raw), v);
                break;
            case PageForm::ListOffset: {
                // The list stores an offset from items.first, and a raw value outside the list
                // shows as no selection.
                const int64_t position = raw - d.items.first;
                v.numbers[d.control] = ListSelected(d.items, position) ? position : kNoSelection;
                break;
            }
            case PageForm::Text:
                v.texts[d.control] = RecordText(r, d.text);
                break;
        }
    }
    const auto counters = CounterControls();
    // Counter i of the record goes to the i-th entry of CounterControls.
    for (size_t i = 0; i < counters.size(); ++i)
        v.texts[counters[i].control] = std::to_string(r.ProtectCounters[i]);
}

namespace {

// Converts one parameter from the page into `out`; a message when it is refused.
std::optional<std::string> ConvertParam(const ParamDef& d, const PageValues& v, ParamRecord& out) {
    const std::string name = ControlName(d.group, d.label);
    switch (d.form) {
        // The text is written as given, with no check here; whether the model is empty is checked
        // earlier, in CheckAndConvert.
        case PageForm::Text:
            SetRecordText(out, d.text, v.Text(d.control));
            return std::nullopt;
        case PageForm::CheckBits:
            SetRaw(out, d, PackBits(d.bits, v));
            return std::nullopt;
        case PageForm::ListBits:
            // Every list of the field must be selected before anything is packed, because PackBits
            // alone would silently store 0.
            for (const BitControl& b : d.bits)
                if (b.isList && !ListSelected(b.items, v.Number(b.control)))
                    return NoSelectionMessage(ControlName(b.group, b.label));
            SetRaw(out, d, PackBits(d.bits, v));
            return std::nullopt;
        case PageForm::ListOffset: {
            const int64_t position = v.Number(d.control);
            if (!ListSelected(d.items, position)) return NoSelectionMessage(name);
            SetRaw(out, d, static_cast<uint32_t>(position + d.items.first));
            return std::nullopt;
        }
        case PageForm::Date: {
            const PageDate date{v.Number(ctl::kYear), v.Number(ctl::kMonth), v.Number(ctl::kDay)};
            // Only the upper year bound is checked here; the day, the month and year >= 2000 were
            // checked before conversion.
            if (date.year > kLastPackedYear) return std::string(kDateYearMessage);
            SetRaw(out, d, static_cast<uint32_t>(PackDate(date)));
            return std::nullopt;
        }
        case PageForm::Tenths: {
            const std::optional<int64_t> tenths = TenthsFromText(v.Text(d.control));
            if (!tenths) return NotNumberMessage(name);
            // With RawMax 65535 the message's range reads 0.0 to 6553.5.
            if (*tenths < 0 || *tenths > RawMax(d))
                return FitMessage(name, "0.0", TenthsToText(RawMax(d)), d.unit);
            SetRaw(out, d, static_cast<uint32_t>(*tenths));
            return std::nullopt;
        }
        default:
            break;
    }
    // The remaining forms share one bounds check on the page number, followed by the inverse of
    // ShowRecord's conversion.
    const int64_t page = v.Number(d.control);
    const PageBounds b = BoundsOf(d);
    if (page < b.lo || page > b.hi)
        return FitMessage(name, std::to_string(b.lo), std::to_string(b.hi), d.unit);
    int64_t raw = page;
    switch (d.form) {
        case PageForm::Tens:
            // Truncation drops the last digit, so 2559 and 2550 both store 255.
            raw = page / 10;
            break;
        case PageForm::Temperature:
            raw = page * 10 + kKelvinZeroTenths;
            break;
        case PageForm::NegatedCurrent:
            raw = kNegatedCurrentBase - page / 10;
            break;
        default:
            break;
    }
    SetRaw(out, d, static_cast<uint32_t>(raw));
    return std::nullopt;
}

}  // namespace

bool CheckAndConvert(const PageValues& v, ParamRecord& r, std::vector<Prompt>& prompts) {
    // The data exchange's own range checks come first; the page's checks still run after them.
    const int64_t day = v.Number(ctl::kDay), month = v.Number(ctl::kMonth),
                  year = v.Number(ctl::kYear);
    // These exchange prompts are queued but do not stop the checks, so a bad day yields both this
    // prompt and the date check's message below. Only one of day and month is reported here.
    if (day < kDayMin || day > kDayMax)
        prompts.push_back(ExchangePrompt(RangeText(kDayMin, kDayMax)));
    else if (month < kMonthMin || month > kMonthMax)
        prompts.push_back(ExchangePrompt(RangeText(kMonthMin, kMonthMax)));

    if (v.Text(ctl::kModel).empty()) {
        prompts.push_back(CheckPrompt(kCheckMessages[0]));
        return false;
    }
    if (day < kDayMin || day > kDayMax || month < kMonthMin || month > kMonthMax ||
        year < kYearBase) {
        prompts.push_back(CheckPrompt(kCheckMessages[1]));
        return false;
    }
    for (size_t i = 0; i < std::size(kRangeChecks); ++i) {
        // The cast to unsigned turns a negative page value into a huge one, so it fails the upper
        // bound.
        const uint64_t value = static_cast<uint64_t>(v.Number(kRangeChecks[i].control));
        if (value < kRangeChecks[i].lo || value > kRangeChecks[i].hi) {
            prompts.push_back(CheckPrompt(kCheckMessages[kFirstRangeCheck + i]));
            return false;
        }
    }

    // Converting into a copy leaves r unchanged on any refusal. Fields that no table entry writes,
    // such as the counters, carry over from r.
    ParamRecord out = r;
    for (const ParamDef& d : ParamTable()) {
        if (std::optional<std::string> refused = ConvertParam(d, v, out)) {
            prompts.push_back(CheckPrompt(std::move(*refused)));
            return false;
        }
    }
    r = out;
    return true;
}

namespace {

// Check boxes, then the edit fields, in the order the page exchanges them.
constexpr int kExchangeOrder[] = {
    1103, 1100, 1106, 1104, 1105, 1082, 1102, 1101, 1108, 1116, 1122, 1121, 1052, 1053, 1054, 1055,
    1057, 1056, 1076, 1078, 1077, 1064, 1066, 1065, 1067, 1069, 1068, 1030, 1120, 1028, 1114, 1123,
    1079, 1081, 1080, 1070, 1072, 1071, 1073, 1074, 1075, 1023, 1128, 1088, 1087, 1129, 1113, 1027,
    1058, 1060, 1059, 1061, 1063, 1062, 1109, 1112, 1107, 1026, 1124, 1125, 1126, 1127,
};

}  // namespace

std::span<const int> ExchangeOrder() {
    return kExchangeOrder;
}

std::optional<Prompt> TakeEditTexts(const std::map<int, std::string>& edits, PageValues& v) {
    // Check boxes appear in the order but are skipped below, since only the edit kinds take text.
    for (const int control : kExchangeOrder) {
        const PageControl* c = FindPageControl(control);
        const auto it = edits.find(control);
        if (!c || it == edits.end()) continue;
        if (c->kind == ControlKind::TextEdit) {
            v.texts[control] = it->second;
            continue;
        }
        if (c->kind != ControlKind::NumberEdit) continue;
        const std::optional<int64_t> number =
            c->isSigned ? ParseEditNumber(it->second, true, kSignedEditMin, kSignedEditMax)
                        : ParseEditNumber(it->second, false, 0, kUnsignedEditMax);
        // Unsigned edits accept no sign, so "-5" is refused as not a positive integer.
        if (!number)
            return ExchangePrompt(c->isSigned ? "Please enter an integer."
                                              : "Please enter a positive integer.");
        // The number is stored before the day and month checks, so an out-of-range day stays in
        // the values even though the exchange stops.
        v.numbers[control] = *number;
        if (control == ctl::kDay && (*number < kDayMin || *number > kDayMax))
            return ExchangePrompt(RangeText(kDayMin, kDayMax));
        if (control == ctl::kMonth && (*number < kMonthMin || *number > kMonthMax))
            return ExchangePrompt(RangeText(kMonthMin, kMonthMax));
    }
    return std::nullopt;
}

std::string EditText(const PageValues& v, int control) {
    const PageControl* c = FindPageControl(control);
    if (!c) return std::string();
    if (c->kind == ControlKind::NumberEdit) return std::to_string(v.Number(control));
    // Counters read back as the text ShowRecord wrote; other kinds have no edit text.
    if (c->kind == ControlKind::TextEdit || c->kind == ControlKind::Counter) return v.Text(control);
    return std::string();
}

std::string ShownControlValue(const PageValues& v, const PageControl& c) {
    switch (c.kind) {
        case ControlKind::CheckBox:
            return v.Number(c.control) ? "on" : "off";
        case ControlKind::List: {
            const int64_t position = v.Number(c.control);
            if (position < 0 || position >= c.items.count) return "(none)";
            // A list shows the item's value, not its position.
            return std::to_string(c.items.Value(static_cast<int>(position)));
        }
        case ControlKind::TextEdit:
            // Only text parameters hold code page 936 bytes; other text edits were stored as typed
            // and are returned unchanged.
            return c.param && c.param->form == PageForm::Text ? Cp936ToUtf8(v.Text(c.control))
                                                              : v.Text(c.control);
        case ControlKind::Counter:
            return v.Text(c.control);
        case ControlKind::NumberEdit:
            return std::to_string(v.Number(c.control));
    }
    return std::string();
}

}  // namespace kxr
