#include "template_page.h"

#include "key_filter.h"
#include "skin.h"

namespace kxr::gui {

CTemplatePage::CTemplatePage(const QString& templateName, QWidget* parent,
                             const ControlFactories& custom)
    : QWidget(parent) {
    SkinWindow(this);
    SwallowEnterEscape(this);
    metrics_ = BuildFromTemplate(this, LoadDialogTemplate(templateName), custom);
    // A page is a dialog of its own and paints its own face over the tab control.
    setAutoFillBackground(true);
}

}  // namespace kxr::gui
