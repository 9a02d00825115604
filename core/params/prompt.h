#pragma once
#include <optional>
#include <string>

namespace kxr {

// A message box as the core asks for it; the window shows it, a test records it.
enum class PromptIcon { None, Information, Question, Warning, Stop };

struct Prompt {
    std::string text;                    // UTF-8
    std::optional<std::string> caption;  // none: the application's own title
    PromptIcon icon = PromptIcon::None;
    bool operator==(const Prompt&) const = default;
};

}  // namespace kxr
