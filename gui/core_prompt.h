#pragma once
#include <QString>
#include <optional>

#include "platform/prompt.h"
#include "prompt.h"

class QWidget;

namespace kxr::gui {

// The core's message boxes and file dialogs, shown through the Prompter in force (so a test's
// recorder sees them like every other prompt). A message box without a caption carries the
// application's own title.
PromptAnswer ShowPrompt(QWidget* parent, const kxr::Prompt& prompt);
// The chosen full path, or nothing when the user cancelled.
std::optional<QString> ShowFileDialog(QWidget* parent, const kxr::FileDialogSpec& dialog);

// The file dialog request in the prompt layer's terms.
FileDialogRequest ToFileDialogRequest(const kxr::FileDialogSpec& dialog);

}  // namespace kxr::gui
