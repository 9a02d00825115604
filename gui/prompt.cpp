/*
 * Routes every message box and file dialog through one replaceable prompter. The free functions
 * ask Prompts() for the installed prompter and fall back to a function-local DialogPrompter, so a
 * prompter installed by a test receives every request. DialogPrompter turns the core's prompt and
 * file dialog specs into modal Qt dialogs. It converts the core's "|"-separated filter into Qt's
 * ";;" list form. Its file dialog loops until the user cancels, picks an existing file, or agrees
 * to create a missing one.
 */
#include "prompt.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStringList>

#include "param_diff_dlg.h"

namespace kxr::gui {
namespace {

// Not owned, and null until SetPrompter installs a prompter. Passing null restores the real
// dialogs, and it has to be cleared before the installed object is destroyed.
Prompter* g_installed = nullptr;

// PromptIcon::None, and any value the switch does not list, falls through to NoIcon.
QMessageBox::Icon ToQtIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Information:
            return QMessageBox::Information;
        case PromptIcon::Question:
            return QMessageBox::Question;
        case PromptIcon::Warning:
            return QMessageBox::Warning;
        case PromptIcon::Error:
            return QMessageBox::Critical;
        case PromptIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

Prompter& Prompts() {
    // Built on first use and kept for the program's life, so falling back from an installed
    // prompter needs no allocation.
    static DialogPrompter real;
    return g_installed ? *g_installed : real;
}

void SetPrompter(Prompter* prompter) {
    g_installed = prompter;
}

void ShowPrompt(QWidget* parent, const kxr::Prompt& prompt) {
    Prompts().MessageBox(parent, prompt);
}

std::optional<QString> ShowFileDialog(QWidget* parent, const kxr::FileDialogSpec& dialog) {
    return Prompts().FileDialog(parent, dialog);
}

QString PromptCaption(const kxr::Prompt& prompt) {
    return prompt.caption ? QString::fromStdString(*prompt.caption)
                          : QGuiApplication::applicationDisplayName();
}

QString QtFileFilter(const QString& filter) {
    // Pairs of description and patterns; the patterns of a pair are separated by ';'.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Example: "Text (*.txt)|*.txt;*.log|All (*.*)|*.*||" splits into six parts and gives "Text
    // (*.txt) (*.txt *.log);;All (*.*) (*)". The empty description at index 4 stops the loop, and
    // the i + 1 bound drops a last description that has no patterns.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (patterns == QLatin1String("*.*")) patterns = QStringLiteral("*");
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out.join(QStringLiteral(";;"));
}

bool DialogPrompter::ConfirmWrite(QWidget* parent, const kxr::ParamDiff& diff,
                                  const QString& backupPath) {
    CParamDiffDlg dlg(diff, backupPath, parent);
    return dlg.exec() == QDialog::Accepted;
}

void DialogPrompter::MessageBox(QWidget* parent, const kxr::Prompt& prompt) {
    QMessageBox box(ToQtIcon(prompt.icon), PromptCaption(prompt),
                    QString::fromStdString(prompt.text), QMessageBox::Ok, parent);
    box.exec();
}

std::optional<QString> DialogPrompter::FileDialog(QWidget* parent,
                                                  const kxr::FileDialogSpec& dialog) {
    QFileDialog dlg(parent);
    dlg.setAcceptMode(dialog.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A save dialog, or an open dialog that allows new names, accepts any name; otherwise only an
    // existing file can be picked.
    dlg.setFileMode(dialog.save || !dialog.mustExist ? QFileDialog::AnyFile
                                                     : QFileDialog::ExistingFile);
    dlg.setNameFilter(QtFileFilter(QString::fromStdString(dialog.filter)));
    dlg.setDefaultSuffix(QString::fromStdString(dialog.defaultExtension));
    if (!dialog.promptOverwrite) dlg.setOption(QFileDialog::DontConfirmOverwrite);
    // Clearing ReadOnly leaves the dialog's file model changeable, for example for making new
    // folders.
    dlg.setOption(QFileDialog::ReadOnly, false);
    dlg.setSizeGripEnabled(dialog.resizable);
    if (!dialog.initialName.empty()) dlg.selectFile(QString::fromStdString(dialog.initialName));
    // Loops so that declining to create a missing file reopens the same dialog. Cancelling, or
    // accepting with no selection, ends with nullopt.
    for (;;) {
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
        const QString path = dlg.selectedFiles().constFirst();
        // With promptCreate off, or when the file already exists, the first selected path is
        // returned without a question.
        if (!dialog.promptCreate || QFileInfo::exists(path)) return path;
        const auto answer = QMessageBox::question(
            &dlg, dlg.windowTitle(),
            QStringLiteral("%1\nThis file does not exist.\nDo you want to create it?")
                .arg(QFileInfo(path).fileName()));
        if (answer == QMessageBox::Yes) return path;
        // "No" returns to the file dialog, so another name can be chosen.
    }
}

}  // namespace kxr::gui
