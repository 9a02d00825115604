/*
 * Wraps a control-page text in a Prompt: an error uses the error caption and stop icon, an outcome
 * the prompt caption and information icon.
 */
#include "service/control_texts.h"

#include "platform/error.h"

namespace kxr {

Prompt ControlErrorPrompt(const std::string& text) {
    return Prompt{text, std::string(kCaptionError), PromptIcon::Stop};
}

Prompt ControlOutcomePrompt(const std::string& text) {
    return Prompt{text, std::string(kCaptionPrompt), PromptIcon::Information};
}

}  // namespace kxr
