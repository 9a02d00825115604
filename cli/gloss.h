#pragma once
#include <string>

namespace kxr::cli {

// The board's and the pages' own messages are Chinese, as the window shows them; on the
// command line each known one is followed by an English gloss in parentheses:
// "校准成功! (calibration succeeded)". Works line by line on the message's start, so
// "升级失败，请重试! a block was ..." becomes "升级失败，请重试! (update failed, try again) a
// block was ...". Text it does not know is returned unchanged.
std::string Glossed(const std::string& text);

}  // namespace kxr::cli
