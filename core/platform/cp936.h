#pragma once
#include <string>
#include <string_view>

namespace kxr {

// Code page 936 (GBK) <-> UTF-8. Bytes that come from the board or go into files stay in
// code page 936; the screen and the source use UTF-8. Undecodable bytes become U+FFFD
// on the way in and '?' on the way out, never an error.
std::string Cp936ToUtf8(std::string_view cp936);
std::string Utf8ToCp936(std::string_view utf8);

}  // namespace kxr
