#pragma once
#include <QString>
#include <optional>

#include "params/param_diff.h"
#include "platform/prompt.h"

class QWidget;

namespace kxr::gui {

// Every message box and file dialog of the program goes through one Prompter, which takes
// the core's requests as they are: the program shows real dialogs; tests install a recorder
// that answers and remembers each prompt.

// The icons are the core's, so a core prompt and a window's own use the same names.
using PromptIcon = kxr::PromptIcon;

class Prompter {
  public:
    virtual ~Prompter() = default;
    // A message box with an OK button.
    virtual void MessageBox(QWidget* parent, const kxr::Prompt& prompt) = 0;
    // The chosen full path, or nothing when the user cancelled.
    virtual std::optional<QString> FileDialog(QWidget* parent,
                                              const kxr::FileDialogSpec& dialog) = 0;
    // A parameter write's diff with "Write" and "Cancel": true to write. A prompter that does
    // not show it answers Cancel, so nothing is written unseen.
    virtual bool ConfirmWrite(QWidget* /*parent*/, const kxr::ParamDiff& /*diff*/,
                              const QString& /*backupPath*/) {
        return false;
    }
};

// The prompter in force (real dialogs unless one was installed).
Prompter& Prompts();
// Installs a prompter (nullptr restores the real dialogs); the caller keeps ownership.
void SetPrompter(Prompter* prompter);

// Through the prompter in force.
void ShowPrompt(QWidget* parent, const kxr::Prompt& prompt);
std::optional<QString> ShowFileDialog(QWidget* parent, const kxr::FileDialogSpec& dialog);

// The message box's caption: the prompt's own, or the application's title when it has none.
QString PromptCaption(const kxr::Prompt& prompt);
// The "Name(pattern)|pattern|...||" filter as a Qt file dialog filter list.
QString QtFileFilter(const QString& filter);

// Real dialogs.
class DialogPrompter : public Prompter {
  public:
    void MessageBox(QWidget* parent, const kxr::Prompt& prompt) override;
    std::optional<QString> FileDialog(QWidget* parent, const kxr::FileDialogSpec& dialog) override;
    bool ConfirmWrite(QWidget* parent, const kxr::ParamDiff& diff,
                      const QString& backupPath) override;
};

}  // namespace kxr::gui
