#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "params/param_record.h"
#include "params/param_table.h"
#include "platform/local_clock.h"
#include "platform/prompt.h"

namespace kxr {

// Selection of a list with no valid position.
constexpr int64_t kNoSelection = -1;

// The settings page's values in user units, as plain data keyed by control id:
//  numbers: the number edits (signed for temperatures), the date's year, month and day, the
//           check boxes (0 or 1) and the list positions (kNoSelection for none);
//  texts:   "Manufacturer", "Model", "BarCode" (code page 936 bytes, as they go to the board
//           and the file), "Rate of Discharge" and "Resistor" (as typed), and the eleven
//           read-only "Protected Count" fields.
struct PageValues {
    std::map<int, int64_t> numbers;
    std::map<int, std::string> texts;

    int64_t Number(int control) const;
    const std::string& Text(int control) const;
    bool operator==(const PageValues&) const = default;
};

// The page as it opens: the defaults of the table, today's date, the lists' opening
// selections, only "LoadDetect" checked, the counters empty.
PageValues DefaultPageValues(const LocalTime& today);

// Record to page values, every conversion of the table. The counters become decimal text.
void ShowRecord(const ParamRecord& r, PageValues& v);

// Page values to record. Runs the day (1..31) and month (1..12) range checks of the page's
// data exchange, then the eleven checks in order; the first failing check ends the
// conversion. Then every parameter is converted; a value whose register form does not fit
// its register (a delay above 255 s, a word above 65535, a date past 2127), a tenths text
// that is not a number and a list without a selection are refused with a message naming the
// field. On failure the record is untouched and `prompts` holds the messages in the order
// they are shown; on success every parameter field is filled and the counters are kept.
bool CheckAndConvert(const PageValues& v, ParamRecord& r, std::vector<Prompt>& prompts);

// Tenths from text: with a decimal point the text is cut one character after it (2.5 -> 25,
// 0.15 -> 1, "3." -> 30, ".5" -> 5); without one it is a whole number times 10 (3 -> 30).
// Leading and trailing blanks and a sign are accepted; anything else is not a number.
// Magnitudes beyond kTenthsLimit are held at it (they fit no register anyway).
std::optional<int64_t> TenthsFromText(std::string_view text);
constexpr int64_t kTenthsLimit = 1'000'000'000'000'000;
// "%0.1f" of raw * 0.1, exactly: 25 -> "2.5".
std::string TenthsToText(uint32_t raw);

struct PageDate {
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
};
// raw = (year - 2000) * 512 + month * 32 + day; unpacking masks 7, 4 and 5 bits.
int64_t PackDate(const PageDate& d);
PageDate UnpackDate(uint32_t raw);

// A bit field from its controls' values (check boxes and list positions), and back.
uint32_t PackBits(std::span<const BitControl> bits, const PageValues& v);
void UnpackBits(std::span<const BitControl> bits, uint32_t raw, PageValues& v);

// The page's data exchange: the check boxes and edit fields in the order the page takes them.
std::span<const int> ExchangeOrder();
// Takes the edit fields' texts into the values in exchange order. The first entry refused
// (a number edit that does not hold a number of its kind, a day outside 1..31, a month
// outside 1..12) ends the exchange with the framework's message; that field (unless it held
// a number) and the later ones keep their values. Controls missing from `edits` keep theirs.
std::optional<Prompt> TakeEditTexts(const std::map<int, std::string>& edits, PageValues& v);
// The text an edit field shows for its value.
std::string EditText(const PageValues& v, int control);
// Any control's value as a reader sees it, in UTF-8: numbers, "on"/"off" for check boxes, a
// list's item ("(none)" without a selection), texts converted from code page 936.
std::string ShownControlValue(const PageValues& v, const PageControl& c);

// The eleven checks' messages, in check order.
extern const char* const kCheckMessages[11];

}  // namespace kxr
