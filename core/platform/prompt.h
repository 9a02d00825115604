#pragma once
#include <optional>
#include <string>

namespace kxr {

// What the core asks the user, as plain data: the windows show it through their prompt layer,
// the command line prints its text, tests compare it.

// The message box's icon. The error icon and the stop icon are one and the same picture, so
// both names are given for the one value.
enum class PromptIcon { None, Information, Question, Warning, Stop, Error = Stop };

// A message box with an OK button.
struct Prompt {
    std::string text;                    // UTF-8
    std::optional<std::string> caption;  // none: the application's own title
    PromptIcon icon = PromptIcon::None;
    bool operator==(const Prompt&) const = default;
};

// An open or save file dialog.
struct FileDialogSpec {
    std::string filter;            // "Data files(*.fig)|*.fig|All files(*.*)|*.*||"
    std::string defaultExtension;  // added to a name typed without one ("fig")
    std::string initialName;       // the proposed name ("Viz-YYYYMMDD.fig", "*.fig")
    bool save = false;
    bool promptOverwrite = false;  // save: ask before replacing a file
    bool promptCreate = false;     // save: ask before creating a new file
    bool hideReadOnly = false;
    bool mustExist = false;  // open: existing files only
    bool resizable = true;
    bool operator==(const FileDialogSpec&) const = default;
};

}  // namespace kxr
