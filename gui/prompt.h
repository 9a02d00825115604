#pragma once
#include <QString>
#include <optional>

#include "platform/prompt.h"

class QWidget;

namespace kxr::gui {

// Every message box and file dialog of the program goes through one Prompter: the program
// shows real dialogs; tests install a recorder that answers and remembers each prompt.

// The icons are the core's, so a core prompt and a window's own use the same names.
using PromptIcon = kxr::PromptIcon;
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No };

// File dialog options, after the flags of the classic open and save dialogs.
enum FileDialogFlag : unsigned {
    kAskOverwrite = 1u << 0,   // confirm before replacing an existing file
    kAskCreate = 1u << 1,      // confirm before a file that does not exist yet is created
    kHideReadOnly = 1u << 2,   // no "open read-only" check box
    kResizable = 1u << 3,
    kFileMustExist = 1u << 4,  // open: only existing files
};

struct FileDialogRequest {
    bool save = true;
    QString filter;          // "Data files(*.xls)|*.xls|All files(*.*)|*.*||"
    QString defaultName;     // proposed file name
    QString defaultExtension;  // added when the user types a name without one ("xls")
    unsigned flags = 0;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual PromptAnswer MessageBox(QWidget* parent, const QString& text, const QString& caption,
                                    PromptIcon icon, PromptButtons buttons) = 0;
    // The chosen full path, or nothing when the user cancelled.
    virtual std::optional<QString> FileDialog(QWidget* parent, const FileDialogRequest& request) = 0;
};

// The prompter in force (real dialogs unless one was installed).
Prompter& Prompts();
// Installs a prompter (nullptr restores the real dialogs); the caller keeps ownership.
void SetPrompter(Prompter* prompter);

// The "Name(pattern)|pattern|...||" filter as a Qt file dialog filter list.
QString QtFileFilter(const QString& filter);

// Real dialogs.
class DialogPrompter : public Prompter {
public:
    PromptAnswer MessageBox(QWidget* parent, const QString& text, const QString& caption,
                            PromptIcon icon, PromptButtons buttons) override;
    std::optional<QString> FileDialog(QWidget* parent, const FileDialogRequest& request) override;
};

}  // namespace kxr::gui
