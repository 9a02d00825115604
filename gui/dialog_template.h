#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kxr::gui {

// One control of a window template; positions in dialog units.
struct TemplateControl {
    QString kind;  // PUSHBUTTON, EDIT, ... (see res/templates/README.md)
    int id = -1;
    QString text;
    int x = 0, y = 0, w = 0, h = 0;
    QStringList flags;
    bool Has(const char* flag) const { return flags.contains(QLatin1String(flag)); }
};

// A window template: size in dialog units, caption, font and controls in creation order.
struct DialogTemplate {
    int id = 0;
    int width = 0, height = 0;
    QString caption;
    QString fontFace;
    int fontPoints = 9;
    QStringList style;
    std::vector<TemplateControl> controls;
    const TemplateControl* Find(int id) const;
};

// Parses a template's text; on a malformed line returns nothing and names the line in `error`.
std::optional<DialogTemplate> ParseDialogTemplate(const QString& text, QString* error = nullptr);

// The template with the given resource name (e.g. "main_window_102"), from the program's
// resources. A missing or malformed template is a build fault: it aborts with its reason.
const DialogTemplate& LoadDialogTemplate(const QString& name);

}  // namespace kxr::gui
