#pragma once
#include <string>
#include <string_view>

namespace kxr {

// A JSON string literal for UTF-8 text (control characters escaped).
std::string JsonString(std::string_view utf8);
// A number with a fixed count of decimals, as JSON allows it.
std::string JsonFixed(double value, int decimals);

}  // namespace kxr
