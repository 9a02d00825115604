#include "core_prompt.h"

#include <QGuiApplication>

namespace kxr::gui {

FileDialogRequest ToFileDialogRequest(const kxr::FileDialogSpec& spec) {
    FileDialogRequest r;
    r.save = spec.save;
    r.filter = QString::fromStdString(spec.filter);
    r.defaultName = QString::fromStdString(spec.initialName);
    r.defaultExtension = QString::fromStdString(spec.defaultExtension);
    r.flags = (spec.promptOverwrite ? kAskOverwrite : 0u) | (spec.promptCreate ? kAskCreate : 0u) |
              (spec.hideReadOnly ? kHideReadOnly : 0u) | (spec.resizable ? kResizable : 0u) |
              (spec.mustExist ? kFileMustExist : 0u);
    return r;
}

PromptAnswer ShowPrompt(QWidget* parent, const kxr::Prompt& prompt) {
    const QString caption = prompt.caption ? QString::fromStdString(*prompt.caption)
                                           : QGuiApplication::applicationDisplayName();
    return Prompts().MessageBox(parent, QString::fromStdString(prompt.text), caption,
                                prompt.icon, PromptButtons::Ok);
}

std::optional<QString> ShowFileDialog(QWidget* parent, const kxr::FileDialogSpec& spec) {
    return Prompts().FileDialog(parent, ToFileDialogRequest(spec));
}

}  // namespace kxr::gui
