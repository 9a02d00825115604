#include "prompt.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace kxr::gui {
namespace {

Prompter* g_installed = nullptr;

QMessageBox::Icon ToQtIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Information: return QMessageBox::Information;
        case PromptIcon::Question: return QMessageBox::Question;
        case PromptIcon::Warning: return QMessageBox::Warning;
        case PromptIcon::Error: return QMessageBox::Critical;
        case PromptIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(PromptButtons b) {
    switch (b) {
        case PromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case PromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case PromptButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case PromptButtons::Ok: break;
    }
    return QMessageBox::Ok;
}

}  // namespace

Prompter& Prompts() {
    static DialogPrompter real;
    return g_installed ? *g_installed : real;
}

void SetPrompter(Prompter* prompter) { g_installed = prompter; }

QString QtFileFilter(const QString& filter) {
    // Pairs of description and patterns; the patterns of a pair are separated by ';'.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (patterns == QLatin1String("*.*")) patterns = QStringLiteral("*");
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out.join(QStringLiteral(";;"));
}

PromptAnswer DialogPrompter::MessageBox(QWidget* parent, const QString& text,
                                        const QString& caption, PromptIcon icon,
                                        PromptButtons buttons) {
    QMessageBox box(ToQtIcon(icon), caption, text, ToQtButtons(buttons), parent);
    switch (box.exec()) {
        case QMessageBox::Cancel: return PromptAnswer::Cancel;
        case QMessageBox::Yes: return PromptAnswer::Yes;
        case QMessageBox::No: return PromptAnswer::No;
        default: return PromptAnswer::Ok;
    }
}

std::optional<QString> DialogPrompter::FileDialog(QWidget* parent,
                                                  const FileDialogRequest& request) {
    QFileDialog dlg(parent);
    dlg.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(request.save || !(request.flags & kFileMustExist) ? QFileDialog::AnyFile
                                                                       : QFileDialog::ExistingFile);
    dlg.setNameFilter(QtFileFilter(request.filter));
    dlg.setDefaultSuffix(request.defaultExtension);
    if (!(request.flags & kAskOverwrite)) dlg.setOption(QFileDialog::DontConfirmOverwrite);
    dlg.setOption(QFileDialog::ReadOnly, false);
    dlg.setSizeGripEnabled(request.flags & kResizable);
    if (!request.defaultName.isEmpty()) dlg.selectFile(request.defaultName);
    for (;;) {
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
        const QString path = dlg.selectedFiles().constFirst();
        if (!(request.flags & kAskCreate) || QFileInfo::exists(path)) return path;
        const auto answer = QMessageBox::question(
            &dlg, dlg.windowTitle(),
            QStringLiteral("%1\nThis file does not exist.\nDo you want to create it?")
                .arg(QFileInfo(path).fileName()));
        if (answer == QMessageBox::Yes) return path;
        // "No" returns to the file dialog, so another name can be chosen.
    }
}

}  // namespace kxr::gui
