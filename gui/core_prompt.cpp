/*
 * Turns the core's prompt and file-dialog descriptions into Qt strings and flag bits and hands
 * them to Prompts(), so every box goes through the Prompter in force.
 */
#include "core_prompt.h"

#include <QGuiApplication>

namespace kxr::gui {

FileDialogRequest ToFileDialogRequest(const kxr::FileDialogSpec& dialog) {
    FileDialogRequest r;
    r.save = dialog.save;
    r.filter = QString::fromStdString(dialog.filter);
    r.defaultName = QString::fromStdString(dialog.initialName);
    r.defaultExtension = QString::fromStdString(dialog.defaultExtension);
    // Each true option sets its own bit; for example, promptOverwrite and mustExist alone give
    // kAskOverwrite | kFileMustExist.
    r.flags = (dialog.promptOverwrite ? kAskOverwrite : 0u) | (dialog.promptCreate ? kAskCreate : 0u) |
              (dialog.hideReadOnly ? kHideReadOnly : 0u) | (dialog.resizable ? kResizable : 0u) |
              (dialog.mustExist ? kFileMustExist : 0u);
    return r;
}

PromptAnswer ShowPrompt(QWidget* parent, const kxr::Prompt& prompt) {
    const QString caption = prompt.caption ? QString::fromStdString(*prompt.caption)
                                           : QGuiApplication::applicationDisplayName();
    // Core prompts are shown with the Ok button alone, whatever icon they carry.
    return Prompts().MessageBox(parent, QString::fromStdString(prompt.text), caption,
                                prompt.icon, PromptButtons::Ok);
}

std::optional<QString> ShowFileDialog(QWidget* parent, const kxr::FileDialogSpec& dialog) {
    return Prompts().FileDialog(parent, ToFileDialogRequest(dialog));
}

}  // namespace kxr::gui
