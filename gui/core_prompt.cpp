#include "core_prompt.h"

#include <QGuiApplication>

namespace kxr::gui {

PromptIcon ToPromptIcon(kxr::PromptIcon icon) {
    switch (icon) {
        case kxr::PromptIcon::Information: return PromptIcon::Information;
        case kxr::PromptIcon::Question: return PromptIcon::Question;
        case kxr::PromptIcon::Warning: return PromptIcon::Warning;
        case kxr::PromptIcon::Stop: return PromptIcon::Error;
        case kxr::PromptIcon::None: break;
    }
    return PromptIcon::None;
}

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
                                ToPromptIcon(prompt.icon), PromptButtons::Ok);
}

std::optional<QString> ShowFileDialog(QWidget* parent, const kxr::FileDialogSpec& spec) {
    return Prompts().FileDialog(parent, ToFileDialogRequest(spec));
}

}  // namespace kxr::gui
